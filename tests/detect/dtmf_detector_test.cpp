/*
 * Checks how dtmf_detect() turns blocks of magnitudes into digits on the panel, in dtmf_number and
 * in the log. One row bin and one column bin above the threshold make a digit; the same pair in
 * the next block only extends the tone, a different pair adds a digit to the same log record, and
 * any other combination ends both tone and record. Position, buffer, log and clock outlast a case,
 * so the loops reset what they rely on.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/detect/detect_fixture.h"
#include "src/display/screen_layout.h"
#include "src/dsp/analysis_buffers.h"

namespace {

using detect_test::LABEL;

// The keypad's bins: rows 0 to 3, columns 0 to 3.
constexpr int ROW[4] = {DtmfBins[0], DtmfBins[1], DtmfBins[2], DtmfBins[3]};
constexpr int COLUMN[4] = {DtmfBins[4], DtmfBins[5], DtmfBins[6], DtmfBins[7]};

// Where digit `position` of the digit area is drawn.
constexpr int digit_x(int position) { return DTMF_DIGITS_LEFT + 8 * (position % DTMF_DIGITS_PER_LINE); }
constexpr int digit_y(int position) { return PANEL_MODE_ROW + DTMF_DIGIT_LINE_HEIGHT * (position / DTMF_DIGITS_PER_LINE); }

void clear_digit_area() { fill_bar(DTMF_DIGITS_LEFT, PANEL_MODE_ROW, DTMF_DIGITS_RIGHT, DTMF_DIGITS_BOTTOM, COLOR_BACKGROUND); }

class DtmfDetectorTest : public detect_test::DetectTest {
 protected:
  void SetUp() override {
    DetectTest::SetUp();
    use_view(5000, 128, 0, 0.0f, 1.0f);
  }

 public:
  // Public because the function pointers in SequencesOfBlocks call it through a DtmfDetectorTest&;
  // from the class TEST_F derives, protected access through a base reference does not compile.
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
  // The index is 4 * row + column: row 2, column 1 gives 9 for '8', and row 3, column 2 gives 14
  // for '#'.
  const Case cases[] = {{ROW[0], COLUMN[0], '1', 0},
                        {ROW[3], COLUMN[3], 'D', 15},
                        {ROW[3], COLUMN[2], '#', 14},
                        {ROW[2], COLUMN[1], '8', 9},
                        {ROW[1], COLUMN[2], '6', 6}};
  for (const Case& c : cases) {
    dtmf_number_pos = 0;
    clear_digit_area();
    gap();
    pass({c.row_bin, c.column_bin});
    EXPECT_EQ(last_detected, c.index) << c.key;
    EXPECT_EQ(std::string(dtmf_number), std::string(1, c.key));
    EXPECT_TRUE(text_at(digit_x(0), digit_y(0), std::string(1, c.key), LABEL));
    EXPECT_EQ(dtmf_in_tone, 1);
    EXPECT_EQ(current_color, COLOR_AXIS_LABEL);
  }
}

TEST_F(DtmfDetectorTest, AnythingButOneRowAndOneColumnEndsTheTone) {
  const std::initializer_list<int> invalid[] = {{ROW[0], ROW[1], COLUMN[0]}, {ROW[0], COLUMN[0], COLUMN[1]}, {ROW[0]}, {COLUMN[0]}, {ROW[0], ROW[1], COLUMN[0], COLUMN[1]}, {}};
  for (auto bins : invalid) {
    pass({ROW[0], COLUMN[0]});
    ASSERT_EQ(dtmf_in_tone, 1);
    int before = dtmf_number_pos;
    pass(bins);
    EXPECT_EQ(dtmf_in_tone, 0);
    EXPECT_EQ(dtmf_number_pos, before) << "no digit";
  }
}

TEST_F(DtmfDetectorTest, BinEqualToTheThresholdIsNotPresent) {
  block({ROW[0]}, AT_THRESHOLD);
  Magnitude[COLUMN[0]] = LOUD;
  dtmf_detect();
  EXPECT_EQ(DtmfPresent[0], 0);
  EXPECT_EQ(dtmf_in_tone, 0);
  Magnitude[ROW[0]] = AT_THRESHOLD + 1;
  dtmf_detect();
  EXPECT_EQ(DtmfPresent[0], 1);
  EXPECT_EQ(std::string(dtmf_number), "1");
}

TEST_F(DtmfDetectorTest, ZeroThresholdRecognisesNothing) {
  // The quiet bins hold 100, which is above 0, so all four rows and all four columns count as
  // present and no single pair is left.
  settings.threshold_level = 0.0f;
  pass({ROW[0], COLUMN[0]});
  EXPECT_EQ(dtmf_in_tone, 0);
  EXPECT_EQ(dtmf_number_pos, 0);
}

TEST_F(DtmfDetectorTest, SequencesOfBlocks) {
  struct Case {
    const char* name;
    void (*play)(DtmfDetectorTest&);
    const char* digits;
    const char* log;
  };
  const Case cases[] = {
      {"held 50 blocks", [](DtmfDetectorTest& t) { t.pass({ROW[1], COLUMN[0]}, 50); t.gap(); }, "4", "21-12-97  14:30:00 - '4'\r\n"},
      {"gap between", [](DtmfDetectorTest& t) { t.pass({ROW[1], COLUMN[1]}, 3); t.gap(); t.pass({ROW[1], COLUMN[1]}); t.gap(); }, "55",
       "21-12-97  14:30:00 - '5'\r\n21-12-97  14:30:00 - '5'\r\n"},
      {"change without gap", [](DtmfDetectorTest& t) { t.pass({ROW[1], COLUMN[1]}); t.pass({ROW[1], COLUMN[2]}); t.gap(); }, "56",
       "21-12-97  14:30:00 - '56'\r\n"},
      {"back and forth", [](DtmfDetectorTest& t) { t.pass({ROW[0], COLUMN[0]}); t.pass({ROW[0], COLUMN[1]}); t.pass({ROW[0], COLUMN[0]}); t.gap(); }, "121",
       "21-12-97  14:30:00 - '121'\r\n"},
  };
  for (const Case& c : cases) {
    // The previous case's log is closed before its file is emptied. log_open keeps existing
    // contents, so without the emptying log_bytes would include earlier records.
    log_close();
    test_support::write_file("tonescan.log", "");
    log_open();
    ASSERT_EQ(log_enabled, 1);
    dtmf_number_pos = 0;
    last_detected = -1;
    clear_digit_area();
    c.play(*this);
    EXPECT_EQ(std::string(dtmf_number), c.digits) << c.name;
    EXPECT_TRUE(text_at(digit_x(0), digit_y(0), c.digits, LABEL)) << c.name;
    EXPECT_EQ(log_bytes(), c.log) << c.name;
  }
}

TEST_F(DtmfDetectorTest, DigitAreaWrapsAfter120Digits) {
  // Even passes give '8' and odd ones '1', so each pass changes the key and adds a digit without a
  // gap. Pass 118 is even, hence the '8' at position 118.
  for (int i = 0; i < 119; ++i) {
    pass(i % 2 ? std::initializer_list<int>{ROW[0], COLUMN[0]} : std::initializer_list<int>{ROW[2], COLUMN[1]});
  }
  EXPECT_EQ(dtmf_number_pos, 119);
  EXPECT_TRUE(text_at(digit_x(118), digit_y(118), "8", LABEL));
  pass({ROW[3], COLUMN[3]});
  // 'D' goes to index 119 and the position returns to 0. The next digit then overwrites index 0,
  // and the terminator after it cuts off the older digits.
  EXPECT_EQ(dtmf_number_pos, 0);
  EXPECT_EQ(dtmf_number[119], 'D');
  EXPECT_EQ(lit_inside(DTMF_DIGITS_LEFT, PANEL_MODE_ROW, DTMF_DIGITS_RIGHT, DTMF_DIGITS_BOTTOM), 0) << "the 120th digit clears the area";
  pass({ROW[3], COLUMN[2]});
  EXPECT_EQ(std::string(dtmf_number), "#");
  EXPECT_TRUE(text_at(digit_x(0), digit_y(0), "#", LABEL));
  EXPECT_EQ(dtmf_number_pos, 1);
}

// Logging switched on during a tone: no record start, only what follows.
// The digit sounding when logging begins opens a whole record, stamped when its tone began.
TEST_F(DtmfDetectorTest, LogOpenedDuringATone) {
  struct Case {
    int column_bin_after_opening;
    const char* log;
  };
  // Both stamps stay at 14:30:00 although the clock reads 14:31 when the log opens: the time is
  // that of the tone's start, and changing the column without a gap does not restart it. In the
  // second case '1' has given way to '2' by the first pass with the log open, so only '2' is
  // recorded.
  const Case cases[] = {{COLUMN[0], "21-12-97  14:30:00 - '1'\r\n"}, {COLUMN[1], "21-12-97  14:30:00 - '2'\r\n"}};
  for (const Case& c : cases) {
    std::remove("tonescan.log");
    pass({ROW[0], COLUMN[0]}, 2);
    dos_set_clock(detect_test::local_time(1997, 12, 21, 14, 31, 0));
    log_open();
    pass({ROW[0], c.column_bin_after_opening});
    gap();
    log_close();
    EXPECT_EQ(log_bytes(), c.log);
    dos_set_clock(detect_test::local_time(1997, 12, 21, 14, 30, 0));
  }
}

}  // namespace
