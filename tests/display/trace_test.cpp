/*
 * Checks the spectrum bars, from amplitude scaling to the bits in display memory. plot_spectrum()
 * turns magnitude[] into a ColumnHeight row per column, using the bin tables from use_view() and
 * the multipliers from compute_amp_scale(), and draws only the rows that changed since the last
 * pass. ColumnHeight must therefore match the screen at all times, and most tests compare the two.
 * Bars are drawn in planes 2 and 3 alone, which decides what happens to other pixels they meet.
 * The same pass finds the peak.
 */
#include "src/display/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "src/display/status_panel.h"
#include "tests/display/display_fixture.h"

namespace {

using display_test::DisplayTest;

constexpr uint8_t BAR = COLOR_GRAPH & 15;

class Trace : public DisplayTest {
 protected:
  // Display memory of column c holds exactly the bar ColumnHeight describes.
  testing::AssertionResult column_matches(int c) const {
    for (int y = 100; y <= 380; ++y) {
      // ColumnHeight is the bar's top row, not its length: 100 is a full bar, and 380 is the
      // lowest, still one row high.
      uint8_t want = y >= ColumnHeight[c] ? BAR : 0;
      if (at(64 + c, y) != want)
        return testing::AssertionFailure() << "column " << c << " row " << y << " is " << int(at(64 + c, y))
                                           << " with height " << ColumnHeight[c];
    }
    return testing::AssertionSuccess();
  }
  testing::AssertionResult all_columns_match() const {
    for (int c = 0; c < PLOT_COLUMNS; ++c) {
      auto r = column_matches(c);
      if (!r) return r;
    }
    return testing::AssertionSuccess();
  }
};

TEST_F(Trace, ScaleKeepsTwelveSignificantBits) {
  struct Case {
    float max_amp;
    int shift;
    int multiplier;
  };
  // A multiplier over 2 to the power of shift gives rows per magnitude unit. For 0.1, 5600 / 2^20
  // turns 52429 into 280 rows. The shift grows with max_amp, which keeps the multiplier large
  // enough to be precise.
  const Case cases[] = {{0.01f, 17, 7000}, {0.1f, 20, 5600}, {2.0f, 24, 4480}};
  for (const Case& k : cases) {
    settings.max_amp = k.max_amp;
    compute_amp_scale();
    EXPECT_EQ(amp_shift, k.shift) << k.max_amp;
    EXPECT_EQ(ColumnScale[0], k.multiplier) << k.max_amp;
  }
  settings.max_amp = 0.1f;
  use_view(5000, 128, 0, 0.0f, 1.0f);
  // Repeated columns take no magnitude of their own, so their multiplier is 0.
  for (int c = 0; c < PLOT_COLUMNS; ++c)
    ASSERT_EQ(ColumnScale[c], ColumnStartBin[c] == -1 ? 0 : 5600) << c;
}

TEST_F(Trace, HeightsOfAKnownSpectrum) {
  // 26215 * 5600 / 2^20 is just over 140 and is truncated; 26214 would give 139.
  magnitude[10] = 26215;   // half of max_amp 0.1: 140 rows
  magnitude[20] = 600000;  // above max_amp: pinned to the top row
  magnitude[30] = 5243;    // 28 rows
  plot_spectrum();
  EXPECT_EQ(ColumnHeight[10], 240);
  EXPECT_EQ(ColumnHeight[20], 100);
  EXPECT_EQ(ColumnHeight[30], 352);
  EXPECT_EQ(ColumnHeight[11], 380);
  EXPECT_TRUE(all_columns_match());
  // Only planes 2 and 3 are written.
  uint32_t offset = 300 * 80 + (64 + 10) / 8;
  // The leftmost pixel of a byte is its highest bit, so x = 74 is bit 0x20 of byte 9 in the row.
  uint8_t bit = static_cast<uint8_t>(0x80 >> ((64 + 10) % 8));
  EXPECT_EQ(machine.vga.plane_byte(0, offset) & bit, 0);
  EXPECT_EQ(machine.vga.plane_byte(1, offset) & bit, 0);
  EXPECT_NE(machine.vga.plane_byte(2, offset) & bit, 0);
  EXPECT_NE(machine.vga.plane_byte(3, offset) & bit, 0);
}

TEST_F(Trace, ProductDoesNotWrap) {
  settings.max_amp = 2.0f;
  compute_amp_scale();
  magnitude[5] = 741440;  // times 4480 passes 2^31
  plot_spectrum();
  // 741440 * 4480 is 3321651200, which would be negative as a signed 32-bit number. Shifted right
  // by 24 it gives 197, and 380 - 197 is 183.
  EXPECT_EQ(ColumnHeight[5], 183);
  EXPECT_TRUE(column_matches(5));
}

TEST_F(Trace, BarsGrowAndShrinkByTheirDifference) {
  magnitude[10] = 26215;
  plot_spectrum();
  magnitude[10] = 13108;  // 70 rows
  plot_spectrum();
  EXPECT_EQ(ColumnHeight[10], 310);
  EXPECT_TRUE(column_matches(10));
  magnitude[10] = 600000;
  plot_spectrum();
  EXPECT_EQ(ColumnHeight[10], 100);
  EXPECT_TRUE(column_matches(10));
  magnitude[10] = 1;
  plot_spectrum();
  EXPECT_EQ(ColumnHeight[10], 380);
  EXPECT_TRUE(column_matches(10));
}

// Many passes of changing spectra and scales: memory always matches the heights.
TEST_F(Trace, MemoryFollowsTheHeightsOverManyPasses) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  const int16_t lengths[] = {2048, 128, 1024};
  const float scales[] = {0.1f, 0.01f, 2.0f, 0.05f};
  for (int16_t n : lengths) {
    use_view(20000, n, n == 1024 ? 1 : 0, 0.0f, 1.0f);
    for (int pass = 0; pass < 8; ++pass) {
      // The scale changes without a reset of the heights, so each pass must correct bars drawn at
      // another scale. Only agreement between memory and ColumnHeight is checked here, not the
      // heights themselves.
      settings.max_amp = scales[pass % 4];
      compute_amp_scale();
      std::uniform_int_distribution<int32_t> level(1, pass % 2 ? 741440 : 60000);
      for (int k = 0; k < n / 2; ++k) magnitude[k] = level(rng);
      plot_spectrum();
      ASSERT_TRUE(all_columns_match()) << n << " pass " << pass;
    }
  }
}

TEST_F(Trace, RepeatedColumnsTakeTheirLeftNeighboursHeight) {
  use_view(5000, 128, 0, 0.0f, 1.0f);
  magnitude[3] = 26215;
  magnitude[4] = 5243;
  plot_spectrum();
  int first3 = -1, first4 = -1;
  for (int c = 0; c < PLOT_COLUMNS; ++c) {
    if (ColumnStartBin[c] == 3) first3 = c;
    if (ColumnStartBin[c] == 4) first4 = c;
  }
  // Makes sure that bin 3 really has repeated columns, or the loop below would prove little.
  ASSERT_GT(first4, first3 + 2);
  for (int c = first3; c < first4; ++c) EXPECT_EQ(ColumnHeight[c], 240) << c;
  EXPECT_EQ(ColumnHeight[first4], 352);
  EXPECT_EQ(ColumnHeight[first4 + 1], 352);
  EXPECT_EQ(ColumnHeight[first3 - 1], 380);
  EXPECT_TRUE(all_columns_match());
}

TEST_F(Trace, ShrinkingBarLeavesPlaneOneOfTheThresholdLine) {
  draw_threshold_line(COLOR_TEXT);  // row 240 at the defaults
  // 14 is planes 1, 2 and 3. A bar sets planes 2 and 3, which the line already has, so growing
  // over it changes nothing; shrinking clears both and leaves plane 1, value 2.
  ASSERT_EQ(at(164, 240), 14);
  magnitude[100] = 33000;  // row 204
  plot_spectrum();
  EXPECT_EQ(at(164, 240), 14);
  magnitude[100] = 1;
  plot_spectrum();
  EXPECT_EQ(at(164, 240), 2);
  EXPECT_EQ(at(165, 240), 14);
}

TEST_F(Trace, TouchedByteCopiesPlaneThreeIntoPlaneTwo) {
  // The drawing reads a byte from plane 3, changes its own column's bit and writes the result to
  // planes 2 and 3. A neighbour of value 8 thus becomes 12, while planes 0 and 1 keep their bits.
  const uint8_t before[] = {8, 13, 14, 15, 12, 0, 8};  // x = 65 to 71, all in the byte of x = 64
  for (int i = 0; i < 7; ++i) machine.vga.put_pixel(65 + i, 300, before[i]);
  machine.vga.put_pixel(65, 120, 8);
  magnitude[0] = 26215;  // grows to row 240: rows 240 to 380 are touched
  plot_spectrum();
  const uint8_t after[] = {12, 13, 14, 15, 12, 0, 12};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(at(65 + i, 300), after[i]) << 65 + i;
  EXPECT_EQ(at(65, 120), 8);
  machine.vga.put_pixel(66, 260, 8);
  machine.vga.put_pixel(66, 350, 8);
  magnitude[0] = 13108;  // shrinks to row 310: only rows 240 to 309 are touched
  plot_spectrum();
  EXPECT_EQ(at(66, 260), 12);
  EXPECT_EQ(at(66, 350), 8);
}

TEST_F(Trace, RightFrameEdgeSurvivesTheLastColumn) {
  draw_plot_frame();
  use_view(20000, 2048, 0, 0.0f, 1.0f);
  // In this view bin 1023 belongs to column 512, at x = 576, whose byte also holds the frame at x
  // = 578. The frame colour has planes 2 and 3 both set, so copying one into the other leaves it
  // unchanged.
  magnitude[1023] = 600000;
  plot_spectrum();
  ASSERT_EQ(ColumnHeight[512], 100);
  for (int y = 100; y <= 380; ++y) {
    ASSERT_EQ(at(578, y), COLOR_BORDER & 15) << y;
    ASSERT_EQ(at(577, y), 0) << y;
  }
}

TEST_F(Trace, RegisterWritesBracketTheColumns) {
  machine.out(0x3CE, 5);
  machine.out(0x3CF, 0x4B);  // write mode 3 and read mode 1 left by someone else
  // Tracing starts after the two setup writes, so they are not recorded.
  machine.bus.set_tracing(true);
  plot_spectrum();
  const auto& t = machine.bus.trace();
  struct Access {
    uint16_t port;
    uint8_t value;
    bool write;
  };
  // Set/reset and the logical function are switched off, plane 3 is selected for reading, and the
  // mode register is read first so that only its read and write mode bits are cleared: 0x4B
  // becomes 0x40. Then come a full bit mask and a map mask for planes 2 and 3.
  const Access head[] = {
      {0x3CE, 1, true}, {0x3CF, 0x00, true}, {0x3CE, 3, true}, {0x3CF, 0x00, true}, {0x3CE, 4, true},
      {0x3CF, 3, true}, {0x3CE, 5, true},    {0x3CF, 0x4B, false}, {0x3CF, 0x40, true}, {0x3CE, 8, true},
      {0x3CF, 0xFF, true}, {0x3C4, 2, true}, {0x3C5, 0x0C, true},
  };
  // The two extra accesses restore the map mask to all four planes. An exact count also rules out
  // port writes per column.
  ASSERT_EQ(t.size(), std::size(head) + 2);
  for (size_t i = 0; i < std::size(head); ++i) {
    EXPECT_EQ(t[i].port, head[i].port) << i;
    EXPECT_EQ(t[i].value, head[i].value) << i;
    EXPECT_EQ(t[i].write, head[i].write) << i;
  }
  EXPECT_EQ(t[t.size() - 2].port, 0x3C4);
  EXPECT_EQ(t[t.size() - 2].value, 2);
  EXPECT_EQ(t[t.size() - 1].port, 0x3C5);
  EXPECT_EQ(t[t.size() - 1].value, 0x0F);
}

TEST_F(Trace, PeakSearchAndTies) {
  struct Case {
    int16_t length;
    std::vector<std::pair<int, int32_t>> bins;
    int want_bin;
  };
  // 9001 and 9000 both give 48 rows, so the third case shows that magnitudes are compared, not
  // heights.
  const Case cases[] = {
      {1024, {}, 0},                               // silence: the first column wins
      {1024, {{40, 9000}, {20, 9000}}, 20},        // equal columns: the leftmost
      {1024, {{40, 9001}, {20, 9000}}, 40},
      {2048, {{9, 5000}, {10, 5000}}, 9},          // one column, equal bins: the lower
      {2048, {{9, 5000}, {10, 5001}}, 10},         // the column's larger bin, not its first
  };
  for (const Case& k : cases) {
    use_view(20000, k.length, 0, 0.0f, 1.0f);
    // Clears the peaks left by the previous case.
    std::fill(magnitude.begin(), magnitude.end(), 1);
    for (auto [bin, v] : k.bins) magnitude[bin] = v;
    plot_spectrum();
    EXPECT_EQ(peak_bin, k.want_bin) << k.length;
  }
}

TEST_F(Trace, PeakReadout) {
  peak_mode = 1;
  set_text_color(COLOR_AXIS_LABEL);
  plot_spectrum();
  EXPECT_TRUE(text_at(550, 470, "    0.0", COLOR_AXIS_LABEL & 15));
  magnitude[100] = 9000;
  plot_spectrum();
  // Bin 100 times 20000 / 1024 is 1953.125 Hz; the text is padded to seven characters so that a
  // shorter number covers a longer one.
  EXPECT_TRUE(text_at(550, 470, " 1953.1", COLOR_AXIS_LABEL & 15));
  use_view(88200, 8, 0, 0.0f, 1.0f);
  // use_view() redraws the scales and leaves COLOR_TEXT current, so the colour is set again.
  set_text_color(COLOR_AXIS_LABEL);
  magnitude[3] = 9000;
  plot_spectrum();
  EXPECT_TRUE(text_at(550, 470, "33075.0", COLOR_AXIS_LABEL & 15));
}

TEST_F(Trace, ResetColumnHeights) {
  magnitude[10] = 26215;
  plot_spectrum();
  fill_bar(0, 0, 639, 479, COLOR_BACKGROUND);
  // Once the screen is erased the old heights are wrong, and without this reset the next pass
  // would draw only differences from bars that are gone.
  reset_column_heights();
  for (int c = 0; c < PLOT_COLUMNS; ++c) ASSERT_EQ(ColumnHeight[c], 380);
  plot_spectrum();
  EXPECT_TRUE(all_columns_match());
}

}  // namespace
