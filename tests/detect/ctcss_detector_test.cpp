/*
 * Drives ctcss_detect() with hand-set magnitudes and checks what it leaves in the ctcss_* state,
 * on the panel and in the log file. A detection test sets the bins of one block, runs the detector
 * once or more, then reads display memory or the log back. The state lives in globals that the
 * base fixture resets, so passes within a test build on one another: the results for a held tone,
 * a changed tone or a log opened midway depend on earlier passes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "src/display/screen_layout.h"
#include "tests/detect/detect_fixture.h"
#include "src/dsp/analysis_buffers.h"

namespace {

using detect_test::GRAPH;
using detect_test::LABEL;

class CtcssDetectorTest : public detect_test::DetectTest {
 protected:
  void SetUp() override {
    DetectTest::SetUp();
    // Must follow the base SetUp, which installs a 20000 Hz, 1024-point view. At 5000 / 2048 =
    // 2.44 Hz per bin, 67.0 Hz falls at 27.4 and 69.4 Hz at 28.4, so even these neighbours get
    // bins of their own.
    use_view(5000, 2048, 0, 0.0f, 1.0f);
  }

  void pass(std::initializer_list<int> loud_bins, int times = 1) {
    block(loud_bins);
    for (int i = 0; i < times; ++i) ctcss_detect();
  }
  int bin_of(double hz) {
    for (int i = 0; i < CTCSS_TONES; ++i)
      if (CtcssTones[i] == hz) return ctcss_bin(i);
    ADD_FAILURE() << hz << " Hz is no tone";
    return 0;
  }
  int log_lines() {
    std::string bytes = log_bytes();
    return static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
  }
};

TEST_F(CtcssDetectorTest, ToneTableAndBins) {
  EXPECT_EQ(CtcssTones[0], 67.0);
  EXPECT_EQ(CtcssTones[1], 69.4);
  EXPECT_EQ(CtcssTones[49], 254.1);
  std::set<int> bins;
  for (int i = 0; i < CTCSS_TONES; ++i) bins.insert(ctcss_bin(i));
  EXPECT_EQ(bins.size(), 50u);
  EXPECT_EQ(ctcss_bin(0), 27);
  EXPECT_EQ(ctcss_bin(1), 28);
  EXPECT_EQ(ctcss_bin(48), 103);
  EXPECT_EQ(ctcss_bin(49), 104);
}

TEST_F(CtcssDetectorTest, DefaultMasksLeaveOutTwelveTones) {
  const std::set<int> inactive = {1, 26, 28, 30, 32, 34, 36, 38, 39, 41, 45, 49};
  for (int i = 0; i < CTCSS_TONES; ++i) EXPECT_EQ(ctcss_tone_active(i), !inactive.count(i)) << i;
  EXPECT_FALSE(ctcss_tone_active(CTCSS_NO_TONE));
  ctcss_toggle_active(1);
  ctcss_toggle_active(40);
  EXPECT_TRUE(ctcss_tone_active(1));
  EXPECT_FALSE(ctcss_tone_active(40));
  // Tone i is bit i % 32 of word i / 32. Tones 26, 28 and 30 leave the top byte at 0xAB; tone 40,
  // just switched off, is bit 8 of the second word.
  EXPECT_EQ(settings.ctcss_active[0], 0xABFFFFFFu);
  EXPECT_EQ(settings.ctcss_active[1], 0x0001DC2Au);
  ctcss_toggle_active(CTCSS_NO_TONE);
  EXPECT_EQ(settings.ctcss_active[1], 0x0001DC2Au);
}

TEST_F(CtcssDetectorTest, ReportsTheStrongestSelectedTone) {
  log_open();
  pass({27});
  EXPECT_EQ(ctcss_best, 0);
  EXPECT_TRUE(text_at(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, " 67.0 Hz", GRAPH));
  EXPECT_TRUE(text_at(CTCSS_STATE_LEFT, PANEL_MODE_ROW, "on", LABEL));
  EXPECT_EQ(current_color, COLOR_AXIS_LABEL);
  EXPECT_EQ(log_bytes(), "21-12-97  14:30:00 -  67.0 Hz\r\n");
}

TEST_F(CtcssDetectorTest, StrongestAndTies) {
  ctcss_toggle_active(1);  // 69.4 Hz on as well
  struct Case {
    int32_t at27, at28;
    int best;
  };
  // A later tone wins only with a strictly greater magnitude: 40000 against 40000 stays with tone
  // 0, 40001 moves to tone 1.
  const Case cases[] = {{LOUD, LOUD, 0}, {LOUD, LOUD + 1, 1}, {LOUD + 1, LOUD, 0}, {LOUD, QUIET, 0}};
  for (const Case& c : cases) {
    block({});
    Magnitude[27] = c.at27;
    Magnitude[28] = c.at28;
    ctcss_detect();
    EXPECT_EQ(ctcss_best, c.best) << c.at27 << " " << c.at28;
    EXPECT_EQ(ctcss_in_tone, 1);
  }
}

TEST_F(CtcssDetectorTest, NothingAboveTheThreshold) {
  log_open();
  ctcss_toggle_active(0);
  pass({27});
  EXPECT_EQ(ctcss_in_tone, 0) << "deselected tone";
  EXPECT_TRUE(text_at(CTCSS_STATE_LEFT, PANEL_MODE_ROW, "off", LABEL));
  ctcss_toggle_active(0);
  block({27}, AT_THRESHOLD);
  ctcss_detect();
  EXPECT_EQ(ctcss_in_tone, 0) << "equal to the threshold";
  EXPECT_EQ(log_bytes(), "");
}

TEST_F(CtcssDetectorTest, ZeroThresholdAlwaysReportsASelectedTone) {
  settings.threshold_level = 0.0f;
  block({});
  // 1 is above a threshold of 0, so every selected tone qualifies; all are equal, and the first,
  // tone 0, wins.
  for (int k = 0; k < 1024; ++k) Magnitude[k] = 1;
  ctcss_detect();
  EXPECT_EQ(ctcss_in_tone, 1);
  EXPECT_EQ(ctcss_best, 0);
}

TEST_F(CtcssDetectorTest, ToneHeldEndsAndChanges) {
  log_open();
  pass({bin_of(123.0)}, 10);
  EXPECT_EQ(log_lines(), 1);
  EXPECT_TRUE(text_at(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, "123.0 Hz", GRAPH));
  pass({});
  EXPECT_TRUE(text_at(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, "123.0", GRAPH)) << "frequency kept";
  EXPECT_TRUE(text_at(CTCSS_STATE_LEFT, PANEL_MODE_ROW, "off", LABEL));
  pass({bin_of(100.0)});
  pass({bin_of(103.5)});
  EXPECT_EQ(log_bytes(),
            "21-12-97  14:30:00 - 123.0 Hz\r\n21-12-97  14:30:00 - 100.0 Hz\r\n21-12-97  14:30:00 - 103.5 Hz\r\n");
}

// Logging switched on during a tone logs it in the next pass, unless it is the tone logged last.
TEST_F(CtcssDetectorTest, LoggingSwitchedOnDuringATone) {
  log_open();
  pass({bin_of(100.0)});
  log_close();
  pass({bin_of(100.0)}, 2);
  log_open();
  pass({bin_of(100.0)});
  // 100.0 Hz was the tone logged last, so reopening adds no second line. log_open keeps the
  // earlier contents, which is why the count later reaches 2.
  EXPECT_EQ(log_lines(), 1);
  log_close();
  pass({bin_of(103.5)});
  log_open();
  pass({bin_of(103.5)});
  EXPECT_EQ(log_lines(), 2);
  EXPECT_EQ(last_detected, 13);
}

}  // namespace
