/*
 * Checks the frequency and amplitude scales by reading pixels back from the screen. use_view()
 * redraws the frequency scale as part of changing the view, while the amplitude scale is drawn by
 * calling draw_amp_labels() after setting max_amp. The helpers turn a tick number into the
 * position of its label, so the tests state only the expected text. Both drawing paths must leave
 * COLOR_TEXT as the current colour.
 */
#include "src/display/scale_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/display/display_fixture.h"

namespace {

using display_test::DisplayTest;

// A pixel read back holds four bits, so colours are compared by their low four bits.
constexpr uint8_t LABEL = COLOR_AXIS_LABEL & 15;
constexpr uint8_t TICK = COLOR_BORDER & 15;

class ScaleLabels : public DisplayTest {
 protected:
  // The vertical label under tick i reads upward from row 389, four columns right of the tick.
  testing::AssertionResult freq_label(int i, const std::string& text) const {
    return vertical_text_at(64 + 16 * i + 4, 389, text, LABEL);
  }
  // The amplitude label of tick i on both sides: ending at x = 55 and starting at x = 585.
  testing::AssertionResult amp_label(int i, const std::string& text) const {
    // Glyphs are eight rows high, so starting four rows above the tick centres the label on it.
    int y = 380 - 28 * i - 4;
    auto left = text_at(55 - 8 * static_cast<int>(text.size()), y, text, LABEL);
    if (!left) return left;
    return text_at(585, y, text, LABEL);
  }
};

TEST_F(ScaleLabels, LinearTicksAndLabels) {
  use_view(20000, 1024, 0, 0.0f, 1.0f);
  for (int i = 0; i <= 32; ++i) {
    int x = 64 + 16 * i;
    for (int y = 383; y <= 386; ++y) ASSERT_EQ(at(x, y), TICK) << x << "," << y;
    // The neighbouring pixel must be dark: a tick is one pixel wide.
    ASSERT_EQ(at(x + 1, 384), 0);
  }
  EXPECT_TRUE(freq_label(0, "0"));
  EXPECT_TRUE(freq_label(16, "5000"));
  EXPECT_TRUE(freq_label(32, "10000"));
  EXPECT_EQ(current_color, COLOR_TEXT);
}

TEST_F(ScaleLabels, FrequencyLabelCases) {
  struct Case {
    int32_t rate;
    int16_t length, log_axis;
    float base, factor;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {20000, 1024, 1, 0.0f, 1.0f, "20", "10000"},    // base one bin up: 19.53 Hz
      {20001, 1024, 0, 0.0f, 1.0f, "0", "10000"},     // a base of -0.5 Hz reads 0
      {20000, 1024, 0, 3000.0f, 4.0f, "3000", "5500"},
      {5000, 128, 0, 0.0f, 1.0f, "0", "2500"},
  };
  for (const Case& k : cases) {
    use_view(k.rate, k.length, k.log_axis, k.base, k.factor);
    EXPECT_TRUE(freq_label(0, k.first)) << k.rate << " " << k.log_axis;
    EXPECT_TRUE(freq_label(32, k.last)) << k.rate << " " << k.log_axis;
  }
}

TEST_F(ScaleLabels, LogarithmicTicksStepByAConstantRatio) {
  use_view(20000, 1024, 1, 0.0f, 1.0f);
  // The axis spans nine octaves over 32 ticks. Tick 8 lies 2.25 octaves up, at 92.9 Hz, and reads
  // "93".
  double f = 19.53125 * std::pow(2.0, 9.0 / 32.0 * 8);  // tick 8: one quarter of the span
  EXPECT_TRUE(freq_label(8, std::to_string(static_cast<int>(std::lround(f)))));
}

TEST_F(ScaleLabels, RebuildErasesTheOldScale) {
  use_view(20000, 1024, 0, 0.0f, 1.0f);
  use_view(8000, 1024, 0, 0.0f, 1.0f);
  EXPECT_TRUE(freq_label(32, "4000"));
  // Labels take eight rows per character from row 389, so "4000" ends at row 420 and rows 421 to
  // 428 must be dark again.
  EXPECT_EQ(lit_inside(580, 421, 587, 428), 0);  // the fifth cell of the old "10000"
}

TEST_F(ScaleLabels, AmplitudeFormats) {
  struct Case {
    float max_amp;
    const char* bottom;
    const char* middle;
    const char* top;
  };
  // Scales below 0.1 get three decimals. 0.095f lies slightly under 0.095, so its half falls just
  // short of 0.0475 and prints as 0.047; likewise half of 0.11f prints as 0.05.
  const Case cases[] = {
      {0.1f, "0.00", "0.05", "0.10"},
      {0.05f, "0.000", "0.025", "0.050"},
      {0.095f, "0.000", "0.047", "0.095"},
      {0.11f, "0.00", "0.05", "0.11"},
      {2.0f, "0.00", "1.00", "2.00"},
  };
  for (const Case& k : cases) {
    settings.max_amp = k.max_amp;
    draw_amp_labels();
    EXPECT_TRUE(amp_label(0, k.bottom)) << k.max_amp;
    EXPECT_TRUE(amp_label(5, k.middle)) << k.max_amp;
    EXPECT_TRUE(amp_label(10, k.top)) << k.max_amp;
  }
  EXPECT_EQ(current_color, COLOR_TEXT);
}

TEST_F(ScaleLabels, AmplitudeTicksOnBothSides) {
  draw_amp_labels();
  for (int i = 0; i <= 10; ++i) {
    // Ten steps of 28 rows cover the plot from row 380 up to row 100.
    int y = 380 - 28 * i;
    for (int x = 58; x <= 61; ++x) ASSERT_EQ(at(x, y), TICK) << x << "," << y;
    for (int x = 579; x <= 582; ++x) ASSERT_EQ(at(x, y), TICK) << x << "," << y;
    ASSERT_EQ(at(57, y), 0);
    ASSERT_EQ(at(583, y), 0);
  }
}

}  // namespace
