// The view keys: amplitude steps, zoom about the centre, shifts, Home/End, the log axis.
#include "src/ui/view_keys.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/display/trace.h"
#include "tests/ui/ui_fixture.h"

namespace {

// Drives the view keys through the fixture's key() and checks the settings they leave behind. Most
// cases set a known view with use_view, press keys and compare base_frequency, top_frequency or
// frequency_factor with values worked out from the sample rate, FFT length and factor. With 20000
// Hz and 1024 points a bin is 19.53125 Hz wide and the spectrum ends at 10000 Hz. The two centre
// helpers give the middle of the view, in Hz for the linear axis and as a natural logarithm for
// the log axis. The last two cases press space first, after which the keys must also keep
// cursor_bin inside the view.
class ViewKeys : public ui_test::UiTest {
 protected:
  double linear_centre() { return settings.base_frequency + settings.sample_rate / (4.0 * settings.frequency_factor); }
  double log_centre() {
    return std::log(settings.base_frequency) + std::log(settings.fft_length / 2.0) / (2.0 * settings.frequency_factor);
  }
};

TEST_F(ViewKeys, AmplitudeStepsSwitchBetweenFineAndCoarseAtTheirPoints) {
  struct Case {
    float start;
    bool up;
    int16_t repeat;
    float expected;
  };
  // KEY_UP lowers max_amp and KEY_DOWN raises it, within 0.01 to 2.0. Steps are 0.1 unless that
  // would drop below 0.1, so 0.12 goes up to 0.11, not 0.02. Going down, 0.09 takes a fine step to
  // exactly 0.1, but 0.097 would overshoot 0.1 with a fine step and takes a coarse one to 0.197.
  const Case cases[] = {
      {0.1f, true, 1, 0.09f},   {0.1f, false, 1, 0.2f},  {0.1f, true, 20, 0.01f},
      {0.09f, false, 1, 0.1f},  {0.09f, false, 2, 0.2f}, {0.2f, true, 1, 0.1f},
      {0.2f, true, 2, 0.09f},   {1.9f, false, 1, 2.0f},  {1.95f, false, 1, 2.0f},
      {2.0f, false, 1, 2.0f},   {0.01f, true, 1, 0.01f}, {0.015f, true, 1, 0.01f},
      {0.1f, false, 30, 2.0f},  {0.05f, false, 5, 0.1f},  {0.097f, false, 1, 0.197f},
      {0.12f, true, 1, 0.11f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << (c.up ? " up x" : " down x") << c.repeat);
    settings.max_amp = c.start;
    key(c.up ? KEY_UP : KEY_DOWN, c.repeat);
    EXPECT_FLOAT_EQ(settings.max_amp, c.expected);
  }
}

TEST_F(ViewKeys, FineStepsLandOnTheHundredthsOneByOne) {
  settings.max_amp = 0.1f;
  // The tolerance absorbs the float rounding that builds up over nine subtractions of 0.01.
  for (int k = 9; k >= 1; --k) {
    key(KEY_UP);
    EXPECT_NEAR(settings.max_amp, k / 100.0, 1e-6) << k;
  }
  key(KEY_UP);
  EXPECT_NEAR(settings.max_amp, 0.01, 1e-6);
}

TEST_F(ViewKeys, AmplitudeScaleIsRecomputedOnlyWhenTheValueChanged) {
  settings.max_amp = 0.01f;
  compute_amp_scale();
  uint16_t at_limit = ColumnScale[0];
  // A deliberately wrong entry acts as a marker: any recomputation overwrites it, so its survival
  // shows that the key at the limit left the scale alone.
  ColumnScale[0] = static_cast<uint16_t>(at_limit + 1);
  key(KEY_UP);
  EXPECT_EQ(ColumnScale[0], at_limit + 1) << "a step that changed nothing recomputed the scale";
  key(KEY_DOWN);
  EXPECT_NE(ColumnScale[0], at_limit + 1);
}

TEST_F(ViewKeys, FourZoomStepsInDoubleTheFactorAboutTheCentreAndFourOutReturn) {
  struct Case {
    int16_t log_axis;
    float base;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{1, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << "log " << c.log_axis << " base " << c.base);
    use_view(20000, 1024, c.log_axis, c.base, 1.0f);
    // Read back rather than taken from c.base, because on the log axis a requested base of 0
    // becomes the first bin's frequency.
    float start_base = settings.base_frequency;
    double centre = c.log_axis ? log_centre() : linear_centre();
    for (int k = 0; k < 4; ++k) key('>');
    EXPECT_NEAR(settings.frequency_factor, 2.0, 1e-5);
    EXPECT_NEAR(c.log_axis ? log_centre() : linear_centre(), centre, 1e-3);
    // Three different keys share the four steps out (1 + 2 + 1), so each must zoom by the same
    // ratio, the fourth root of 2, to return to factor 1.
    key(KEY_CTRL_LEFT);
    key(KEY_ALT_LEFT, 2);
    key('<');
    EXPECT_NEAR(settings.frequency_factor, 1.0, 1e-5);
    EXPECT_NEAR(settings.base_frequency, start_base, 1e-2);
  }
}

TEST_F(ViewKeys, ZoomStopsAtItsLimitsAndPastThemDoesNothing) {
  use_view(20000, 1024, 0, 0.0f, 1.0f);
  key('<', 5);
  EXPECT_EQ(settings.frequency_factor, 1.0f);
  EXPECT_EQ(settings.base_frequency, 0.0f);
  key(KEY_ALT_RIGHT, 40);
  EXPECT_NEAR(settings.frequency_factor, 16.0, 1e-4) << "16 steps reach the limit, the rest do nothing";
  EXPECT_NEAR(linear_centre(), 5000.0, 1.0) << "steps past the limit moved the view";
  key(KEY_CTRL_RIGHT);
  EXPECT_EQ(settings.frequency_factor, 16.0f);
}

TEST_F(ViewKeys, ShiftsMoveAnEighthOfTheSpanAndStopAtTheEdges) {
  use_view(20000, 1024, 0, 0.0f, 1.0f);
  key(',');
  key('.');
  EXPECT_EQ(settings.base_frequency, 0.0f) << "the full view has nowhere to go";
  use_view(20000, 1024, 0, 0.0f, 2.0f);
  key('.', 3);
  EXPECT_EQ(settings.base_frequency, 0.0f);
  key(',');
  // At factor 2 the span is 10000 / 2 = 5000 Hz, and an eighth of it is 625 Hz.
  EXPECT_FLOAT_EQ(settings.base_frequency, 625.0f);
  key(KEY_LEFT, 2);
  EXPECT_FLOAT_EQ(settings.base_frequency, 1875.0f);
  key(',', 100);
  // The base stops at 10000 - 5000, where the top of the view meets the end of the spectrum.
  EXPECT_FLOAT_EQ(settings.base_frequency, 5000.0f);
  EXPECT_FLOAT_EQ(top_frequency, 10000.0f);
  key(KEY_RIGHT);
  EXPECT_FLOAT_EQ(settings.base_frequency, 4375.0f);
  key('.', 100);
  EXPECT_EQ(settings.base_frequency, 0.0f);
}

TEST_F(ViewKeys, LogarithmicShiftsMultiplyByTheStepRatio) {
  use_view(20000, 1024, 1, 0.0f, 2.0f);
  float lowest = settings.base_frequency;
  ASSERT_FLOAT_EQ(lowest, 19.53125f);
  key('.');
  EXPECT_EQ(settings.base_frequency, lowest);
  key(',');
  // The full log axis covers a ratio of 512, from bin 1 to 10000 Hz. Factor 2 shows half of its
  // logarithm and a shift is an eighth of that, hence the division by 16: a ratio of about 1.477.
  double ratio = std::exp(std::log(512.0) / 16.0);
  EXPECT_NEAR(settings.base_frequency, lowest * ratio, 1e-3);
  key(',', 100);
  EXPECT_NEAR(top_frequency, 10000.0, 1e-2);
  key('.', 100);
  EXPECT_FLOAT_EQ(settings.base_frequency, lowest);
}

TEST_F(ViewKeys, HomeAndEndMoveToTheEdgesOfTheSpectrum) {
  use_view(20000, 1024, 0, 3000.0f, 2.0f);
  key(KEY_END);
  EXPECT_FLOAT_EQ(settings.base_frequency, 5000.0f);
  EXPECT_FLOAT_EQ(top_frequency, 10000.0f);
  key(KEY_HOME);
  EXPECT_EQ(settings.base_frequency, 0.0f);
  use_view(20000, 1024, 1, 500.0f, 2.0f);
  key(KEY_HOME);
  EXPECT_FLOAT_EQ(settings.base_frequency, 19.53125f);
  key(KEY_END);
  EXPECT_NEAR(top_frequency, 10000.0, 1e-2);
}

TEST_F(ViewKeys, LogKeyTogglesTheAxis) {
  key('L');
  EXPECT_EQ(settings.log_freq_scale, 1);
  EXPECT_FLOAT_EQ(settings.base_frequency, 19.53125f);
  key('l');
  EXPECT_EQ(settings.log_freq_scale, 0);
  EXPECT_EQ(settings.base_frequency, 0.0f);
}

TEST_F(ViewKeys, FrozenZoomAndAxisSwitchKeepTheCursorInView) {
  use_view(20000, 1024, 0, 0.0f, 1.0f);
  key(KEY_SPACE);
  key(KEY_END);
  ASSERT_EQ(cursor_bin, 511);
  // Frequency of the last bin, about 9980.47 Hz. Zooming about the centre alone would show 2500 to
  // 7500 Hz and lose the cursor.
  double c = 511 * 20000.0 / 1024;
  key('>', 4);
  EXPECT_NEAR(top_frequency, c, 1e-2) << "the view follows the cursor to the right edge";
  key(KEY_HOME);
  ASSERT_EQ(cursor_bin, 0);
  key('>', 4);
  EXPECT_EQ(settings.base_frequency, 0.0f);
  key('L');
  // Bin 0 is 0 Hz and has no logarithm, so the switch moves the cursor to bin 1.
  EXPECT_EQ(cursor_bin, 1);
  EXPECT_LE(settings.base_frequency, 1 * 20000.0f / 1024);
  EXPECT_GE(top_frequency, 1 * 20000.0f / 1024);
}

TEST_F(ViewKeys, FrozenShiftsPullTheCursorBackToTheEdgeItLeft) {
  use_view(20000, 1024, 0, 0.0f, 2.0f);
  key(KEY_SPACE);
  cursor_bin = 10;
  key(',');
  EXPECT_FLOAT_EQ(settings.base_frequency, 625.0f);
  // 625 / 19.53125 is exactly 32, so a bin lying on the edge counts as visible.
  EXPECT_EQ(cursor_bin, 32) << "first bin at or above 625 Hz";
  // Runs the view to its upper stop, 5000 to 10000 Hz, so that the single shift back leaves bin
  // 511 beyond the new top.
  key(',', 100);
  cursor_bin = 511;
  key('.');
  EXPECT_FLOAT_EQ(top_frequency, 9375.0f);
  EXPECT_EQ(cursor_bin, 480) << "last bin at or below 9375 Hz";
}

}  // namespace
