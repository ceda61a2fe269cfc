/*
 * Plays sequences of magnitude blocks to the DTMF detector and checks the digits it collects,
 * draws and logs. A digit needs exactly one row bin and one column bin above the threshold; a
 * changed pair adds a digit to the current tone, and a block without a valid pair ends the tone
 * and closes its log record. Tone state, digit buffer and write position are globals kept between
 * passes, so a table loop has to reset the ones it depends on.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/detect/detect_fixture.h"
#include "src/dsp/analysis_buffers.h"

namespace {

using detect_test::LABEL;

class DtmfDetectorTest : public detect_test::DetectTest {
 protected:
  void SetUp() override {
    DetectTest::SetUp();
    use_view(5000, 128, 0, 0.0f, 1.0f);
  }

 public:
  // Public, because the plain functions in the table of sequences are not members and call it
  // through a reference.
  void pass(std::initializer_list<int> loud_bins, int times = 1) {
    block(loud_bins);
    for (int i = 0; i < times; ++i) dtmf_detect();
  }
  void gap() { pass({}); }
};

TEST_F(DtmfDetectorTest, PairsGiveTheirKeys) {
  struct Case {
    int row_bin, column_bin;
    char key;
    int index;
  };
  // The index is 4 * row + column: bins 22 and 34 are row 2 and column 1, giving 4 * 2 + 1 = 9,
  // the key '8'.
  const Case cases[] = {{18, 31, '1', 0}, {24, 42, 'D', 15}, {24, 37, '#', 14}, {22, 34, '8', 9}, {20, 37, '6', 6}};
  for (const Case& c : cases) {
    // Back at position 0 the next digit overwrites the string, so it holds one key however many
    // cases came before.
    dtmf_number_pos = 0;
    fill_bar(156, 60, 476, 90, COLOR_BACKGROUND);
    gap();
    pass({c.row_bin, c.column_bin});
    EXPECT_EQ(last_detected, c.index) << c.key;
    EXPECT_EQ(std::string(dtmf_number), std::string(1, c.key));
    EXPECT_TRUE(text_at(156, 60, std::string(1, c.key), LABEL));
    EXPECT_EQ(dtmf_in_tone, 1);
    EXPECT_EQ(current_color, COLOR_AXIS_LABEL);
  }
}

TEST_F(DtmfDetectorTest, AnythingButOneRowAndOneColumnEndsTheTone) {
  const std::initializer_list<int> invalid[] = {{18, 20, 31}, {18, 31, 34}, {18}, {31}, {18, 20, 31, 34}, {}};
  for (auto bins : invalid) {
    // Starts from a running tone each time, so the check that the tone has ended means something.
    pass({18, 31});
    ASSERT_EQ(dtmf_in_tone, 1);
    int before = dtmf_number_pos;
    pass(bins);
    EXPECT_EQ(dtmf_in_tone, 0);
    EXPECT_EQ(dtmf_number_pos, before) << "no digit";
  }
}

TEST_F(DtmfDetectorTest, BinEqualToTheThresholdIsNotPresent) {
  block({18}, AT_THRESHOLD);
  Magnitude[31] = LOUD;
  dtmf_detect();
  EXPECT_EQ(DtmfPresent[0], 0);
  EXPECT_EQ(dtmf_in_tone, 0);
  // One step above the threshold is enough; the comparison is strict.
  Magnitude[18] = AT_THRESHOLD + 1;
  dtmf_detect();
  EXPECT_EQ(DtmfPresent[0], 1);
  EXPECT_EQ(std::string(dtmf_number), "1");
}

TEST_F(DtmfDetectorTest, ZeroThresholdRecognisesNothing) {
  // Quiet bins hold 100, which is above 0, so all rows and columns count as present and no single
  // pair is left.
  settings.threshold_level = 0.0f;
  pass({18, 31});
  EXPECT_EQ(dtmf_in_tone, 0);
  EXPECT_EQ(dtmf_number_pos, 0);
}

TEST_F(DtmfDetectorTest, SequencesOfBlocks) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture and get the fixture as their
    // argument.
    void (*play)(DtmfDetectorTest&);
    const char* digits;
    const char* log;
  };
  const Case cases[] = {
      {"held 50 blocks", [](DtmfDetectorTest& t) { t.pass({20, 31}, 50); t.gap(); }, "4", "21-12-97  14:30:00 - '4'\r\n"},
      {"gap between", [](DtmfDetectorTest& t) { t.pass({20, 34}, 3); t.gap(); t.pass({20, 34}); t.gap(); }, "55",
       "21-12-97  14:30:00 - '5'\r\n21-12-97  14:30:00 - '5'\r\n"},
      {"change without gap", [](DtmfDetectorTest& t) { t.pass({20, 34}); t.pass({20, 37}); t.gap(); }, "56",
       "21-12-97  14:30:00 - '56'\r\n"},
      {"back and forth", [](DtmfDetectorTest& t) { t.pass({18, 31}); t.pass({18, 34}); t.pass({18, 31}); t.gap(); }, "121",
       "21-12-97  14:30:00 - '121'\r\n"},
  };
  for (const Case& c : cases) {
    // Closed before the file is emptied, so the log starts the case on an empty file with no
    // record open.
    log_close();
    test_support::write_file("tonescan.log", "");
    log_open();
    ASSERT_EQ(log_enabled, 1);
    dtmf_number_pos = 0;
    last_detected = -1;
    fill_bar(156, 60, 476, 90, COLOR_BACKGROUND);
    c.play(*this);
    EXPECT_EQ(std::string(dtmf_number), c.digits) << c.name;
    EXPECT_TRUE(text_at(156, 60, c.digits, LABEL)) << c.name;
    EXPECT_EQ(log_bytes(), c.log) << c.name;
  }
}

TEST_F(DtmfDetectorTest, DigitAreaWrapsAfter120Digits) {
  // Two keys take turns, so each pass is a change and adds a digit without a gap. The last, i =
  // 118, is an '8' in the third row of 40: column 118 - 80 = 38, x = 156 + 38 * 8 = 460.
  for (int i = 0; i < 119; ++i) {
    pass(i % 2 ? std::initializer_list<int>{18, 31} : std::initializer_list<int>{22, 34});
  }
  EXPECT_EQ(dtmf_number_pos, 119);
  EXPECT_TRUE(text_at(460, 80, "8", LABEL));
  pass({24, 42});
  EXPECT_EQ(dtmf_number_pos, 0);
  // The digit is stored at the last place before the position returns to 0, although the screen
  // area is already blank.
  EXPECT_EQ(dtmf_number[119], 'D');
  EXPECT_EQ(lit_inside(156, 60, 476, 90), 0) << "the 120th digit clears the area";
  pass({24, 37});
  EXPECT_EQ(std::string(dtmf_number), "#");
  EXPECT_TRUE(text_at(156, 60, "#", LABEL));
  EXPECT_EQ(dtmf_number_pos, 1);
}

// Logging switched on during a tone: no record start, only what follows.
// The digit sounding when logging begins opens a whole record, stamped when its tone began.
TEST_F(DtmfDetectorTest, LogOpenedDuringATone) {
  struct Case {
    int column_bin_after_opening;
    const char* log;
  };
  const Case cases[] = {{31, "21-12-97  14:30:00 - '1'\r\n"}, {34, "21-12-97  14:30:00 - '2'\r\n"}};
  for (const Case& c : cases) {
    std::remove("tonescan.log");
    pass({18, 31}, 2);
    // The clock moves on a minute between the start of the tone and the opening of the log. The
    // record still carries 14:30:00, even when the digit changes to '2' after the opening, because
    // the stamp belongs to the start of the unbroken tone.
    dos_set_clock(detect_test::local_time(1997, 12, 21, 14, 31, 0));
    log_open();
    pass({18, c.column_bin_after_opening});
    gap();
    log_close();
    EXPECT_EQ(log_bytes(), c.log);
    dos_set_clock(detect_test::local_time(1997, 12, 21, 14, 30, 0));
  }
}

}  // namespace
