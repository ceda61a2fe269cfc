/*
 * Checks the tables that map plot columns to spectrum bins, together with the view settings behind
 * them. Each test calls use_view() with a rate, length, axis kind, base and factor, then reads the
 * tables, top_frequency and the settings as that call left them. A start of -1 marks a column that
 * repeats its left neighbour. An end of 0 means there is no range to scan, and any other end is
 * exclusive. Most tests pin exact entries for one view; the last checks rules that hold across
 * many.
 */
#include "src/display/freq_axis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/config/settings.h"
#include "tests/display/display_fixture.h"

namespace {

using display_test::DisplayTest;

class FreqAxis : public DisplayTest {
 protected:
  int count_start(int16_t value) const {
    int n = 0;
    for (int c = 0; c < PLOT_COLUMNS; ++c) n += ColumnStartBin[c] == value;
    return n;
  }
  int first_scanned_column() const {
    for (int c = 0; c < PLOT_COLUMNS; ++c)
      if (ColumnEndBin[c] != 0) return c;
    return -1;
  }
  int column_starting_at(int16_t bin) const {
    for (int c = 0; c < PLOT_COLUMNS; ++c)
      if (ColumnStartBin[c] == bin) return c;
    return -1;
  }
};

TEST_F(FreqAxis, Linear1024ShowsOneBinPerColumn) {
  use_view(20000, 1024, 0, 0.0f, 1.0f);
  for (int c = 0; c < 512; ++c) ASSERT_EQ(ColumnStartBin[c], c) << c;
  EXPECT_EQ(ColumnStartBin[512], -1);
  EXPECT_EQ(first_scanned_column(), -1);
  EXPECT_FLOAT_EQ(top_frequency, 10000.0f);
}

TEST_F(FreqAxis, Linear2048ScansTwoBinsPerColumn) {
  use_view(20000, 2048, 0, 0.0f, 1.0f);
  EXPECT_EQ(ColumnStartBin[0], 0);
  EXPECT_EQ(ColumnEndBin[0], 0);
  // Column 1 covers bins 1 and 2, column 2 bins 3 and 4: each end is the next column's start.
  // Column 512 gets bin 1023 alone, so its end is 0.
  for (int c = 1; c < 512; ++c) {
    ASSERT_EQ(ColumnStartBin[c], 2 * c - 1) << c;
    ASSERT_EQ(ColumnEndBin[c], 2 * c + 1) << c;
  }
  EXPECT_EQ(ColumnStartBin[512], 1023);
  EXPECT_EQ(ColumnEndBin[512], 0);
}

TEST_F(FreqAxis, DtmfViewRepeatsEachBinOverEightColumns) {
  use_view(5000, 128, 0, 0.0f, 1.0f);
  // The 64 bins start one column each, and the other 449 of the 513 columns repeat.
  EXPECT_EQ(count_start(-1), 449);
  EXPECT_EQ(ColumnStartBin[0], 0);
  EXPECT_EQ(first_scanned_column(), -1);
}

TEST_F(FreqAxis, LogarithmicStartsOneBinUp) {
  use_view(20000, 1024, 1, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(settings.base_frequency, 19.53125f);
  EXPECT_NEAR(top_frequency, 10000.0f, 0.01f);
  EXPECT_EQ(ColumnStartBin[0], 1);
  for (int c = 1; c <= 33; ++c) ASSERT_EQ(ColumnStartBin[c], -1) << c;
  // The axis spans nine octaves in 512 columns. Bin 2 becomes the nearest at 512 * log2(1.5) / 9 =
  // 33.3, hence column 34; bin 3 follows at 75.2, hence 76.
  EXPECT_EQ(column_starting_at(2), 34);
  EXPECT_EQ(column_starting_at(3), 76);
  EXPECT_EQ(first_scanned_column(), 372);
}

TEST_F(FreqAxis, LogarithmicBaseKeepsTheTopBelowHalfRate) {
  use_view(20000, 1024, 1, 9000.0f, 2.0f);
  // The full span is a ratio of 512, and a factor of 2 takes its square root, 22.6. A base of 9000
  // Hz would overshoot, so it drops to 10000 / 22.6, about 442 Hz.
  double ratio = std::sqrt(512.0);
  EXPECT_FLOAT_EQ(settings.base_frequency, static_cast<float>(10000.0 / ratio));
  EXPECT_NEAR(top_frequency, 10000.0f, 0.01f);
  EXPECT_EQ(ColumnStartBin[512], 511);
}

TEST_F(FreqAxis, ClampsFactorAndBase) {
  struct Case {
    int32_t rate;
    int16_t log_axis;
    float base, factor;
    float want_base, want_factor, want_top;
  };
  // The factor is held to 1 through 16, and the base then gives way so that base plus span ends at
  // the half rate. At 20001 Hz the span is 10000.5 but the limit 10000, which leaves a base of
  // -0.5.
  const Case cases[] = {
      {20000, 0, 0.0f, 0.5f, 0.0f, 1.0f, 10000.0f},
      {20000, 0, 0.0f, 20.0f, 0.0f, 16.0f, 625.0f},
      {20000, 0, 1234.0f, 1.0f, 0.0f, 1.0f, 10000.0f},   // base + span passes the half rate
      {20000, 0, -50.0f, 4.0f, 0.0f, 4.0f, 2500.0f},
      {20000, 0, 9000.0f, 4.0f, 7500.0f, 4.0f, 10000.0f},
      {20001, 0, 0.0f, 1.0f, -0.5f, 1.0f, 10000.0f},     // odd rate: the half rate is truncated
      {11025, 0, 300.0f, 1.0f, -0.5f, 1.0f, 5512.0f},
  };
  for (const Case& k : cases) {
    use_view(k.rate, 1024, k.log_axis, k.base, k.factor);
    EXPECT_FLOAT_EQ(settings.base_frequency, k.want_base) << k.rate << " " << k.base << " " << k.factor;
    EXPECT_FLOAT_EQ(settings.frequency_factor, k.want_factor) << k.factor;
    EXPECT_FLOAT_EQ(top_frequency, k.want_top) << k.rate << " " << k.base << " " << k.factor;
  }
}

// Whatever the view, the trace may rely on the table's shape.
TEST_F(FreqAxis, TablesKeepTheirShapeForEveryView) {
  struct View {
    int32_t rate;
    int16_t length, log_axis;
    float base, factor;
  };
  const View views[] = {
      {20000, 1024, 0, 0, 1},    {20000, 2048, 0, 0, 1},   {5000, 128, 0, 0, 1},     {44100, 8, 0, 0, 1},
      {44100, 8, 1, 0, 1},       {8000, 2048, 1, 0, 16},   {20001, 512, 0, 0, 1},    {22050, 2048, 0, 3000, 7.5f},
      {11025, 64, 1, 100, 3.3f}, {5000, 2048, 1, 0, 1},    {88200, 2048, 0, 40000, 16}, {20000, 1024, 1, 5000, 1},
  };
  for (const View& v : views) {
    use_view(v.rate, v.length, v.log_axis, v.base, v.factor);
    int half_n = v.length / 2;
    // Column 0 has no left neighbour to repeat, so it must start a bin.
    ASSERT_NE(ColumnStartBin[0], -1);
    int last = -1;
    for (int c = 0; c < PLOT_COLUMNS; ++c) {
      int s = ColumnStartBin[c], e = ColumnEndBin[c];
      if (s == -1) {
        ASSERT_EQ(e, 0) << v.rate << "/" << v.length << " column " << c;
        continue;
      }
      ASSERT_GT(s, last) << v.rate << "/" << v.length << " column " << c;
      ASSERT_LT(s, half_n);
      if (e != 0) {
        // The end is exclusive, so a scanned range holds at least two bins; a single bin is stored
        // with end 0.
        ASSERT_GE(e, s + 2) << v.rate << "/" << v.length << " column " << c;
        ASSERT_LE(e, half_n - 1);
      }
      last = s;
    }
  }
}

}  // namespace
