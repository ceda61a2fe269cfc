/*
 * Draws the frequency cursor, its readout and the freeze prompt on the emulated screen and checks
 * the pixels. The readout computes its values from the FFT output at cursor_bin, while the marker
 * turns the same bin into a plot column through the current view and splits its colour where the
 * bar in ColumnHeight begins. Tests that change the view or the bar do so before drawing, since
 * both are read at that moment.
 */
#include "src/display/cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "src/display/trace.h"
#include "tests/display/display_fixture.h"

namespace {

using display_test::DisplayTest;

// Display memory holds four-bit pixel values, so the colour constants are cut to their low four
// bits before comparing.
constexpr uint8_t UPPER = COLOR_CURSOR_UPPER & 15;
constexpr uint8_t LOWER = COLOR_CURSOR_LOWER & 15;
constexpr uint8_t BAR = COLOR_GRAPH & 15;

class Cursor : public DisplayTest {
 protected:
  // The transform leaves its output in bit-reversed order, so a bin is found through the table,
  // with the imaginary part right after the real one.
  void set_bin(int bin, int16_t re, int16_t im) {
    fft[BitReversed[bin]] = re;
    fft[BitReversed[bin] + 1] = im;
  }
  // The column in which the marker stands, or -1.
  int marker_x() const {
    // Row 100 is the top of the marker, where its upper colour shows unless a bar reaches that
    // high.
    for (int x = 64; x <= 576; ++x)
      if (at(x, 100) == UPPER) return x;
    return -1;
  }
};

TEST_F(Cursor, ReadoutFormats) {
  struct Case {
    int bin;
    int16_t re, im;
    const char* freq;
    const char* amp;
    const char* db;
  };
  // Worked from 16-bit full scale: bin 100 is 100 * 20000 / 1024 = 1953.1 Hz, and 3 and 4 combine
  // to 5 / 32768 = 0.00015259, or -76.33 db. A silent bin has no logarithm and shows -100 db.
  const Case cases[] = {
      {100, 0, 0, " Freq:  1953.1 Hz ", "  Amp:       0   ", "          -100 db "},
      {100, -32768, 0, " Freq:  1953.1 Hz ", "  Amp:       1   ", "             0 db "},
      {7, 0, 16384, " Freq:  136.72 Hz ", "  Amp:     0.5   ", "       -6.0206 db "},
      {511, 3, 4, " Freq:  9980.5 Hz ", "  Amp: 0.00015259   ", "        -76.33 db "},
  };
  set_text_color(COLOR_TEXT);
  for (const Case& k : cases) {
    fill_bar(0, 0, 639, 479, COLOR_BACKGROUND);
    set_bin(k.bin, k.re, k.im);
    cursor_bin = static_cast<int16_t>(k.bin);
    draw_cursor_readout();
    EXPECT_TRUE(text_at(0, 22, k.freq, COLOR_TEXT & 15)) << k.bin;
    EXPECT_TRUE(text_at(0, 34, k.amp, COLOR_TEXT & 15)) << k.bin;
    EXPECT_TRUE(text_at(0, 46, k.db, COLOR_TEXT & 15)) << k.bin;
  }
}

TEST_F(Cursor, ReadoutErasesItsBoxOnly) {
  // Fills the screen with a visible colour, so the edges of the erased box, columns 0 to 160 and
  // rows 21 to 71, can be found.
  fill_bar(0, 0, 639, 479, COLOR_GRAPH);
  cursor_bin = 10;
  draw_cursor_readout();
  EXPECT_EQ(at(160, 21), 0);
  EXPECT_EQ(at(160, 71), 0);
  EXPECT_EQ(at(161, 21), BAR);
  EXPECT_EQ(at(0, 20), BAR);
  EXPECT_EQ(at(0, 72), BAR);
}

TEST_F(Cursor, MarkerColumns) {
  struct Case {
    int32_t rate;
    int16_t length, log_axis;
    float base, factor;
    int bin;
    int x;
  };
  // With 128 points a bin is 8 columns wide, so bin 5 stands at 5 * 8 = 40. In the zoomed case the
  // base of 2000 Hz is bin 102.4, and (120 - 102.4) * 4 = 70.4 gives column 70.
  const Case cases[] = {
      {20000, 1024, 0, 0.0f, 1.0f, 100, 164},
      {20000, 2048, 0, 0.0f, 1.0f, 199, 164},  // bins 2c - 1 and 2c share column c
      {20000, 2048, 0, 0.0f, 1.0f, 200, 164},
      {20000, 1024, 1, 0.0f, 1.0f, 49, 64 + 319},  // the neighbour of the column showing bin 49
      {5000, 128, 0, 0.0f, 1.0f, 5, 64 + 40},
      {20000, 1024, 0, 2000.0f, 4.0f, 120, 64 + 70},
  };
  for (const Case& k : cases) {
    use_view(k.rate, k.length, k.log_axis, k.base, k.factor);
    fill_bar(0, 0, 639, 479, COLOR_BACKGROUND);
    cursor_bin = static_cast<int16_t>(k.bin);
    draw_cursor_marker(1);
    EXPECT_EQ(marker_x(), k.x) << k.rate << "/" << k.length << " bin " << k.bin;
  }
}

TEST_F(Cursor, MarkerSplitsAtTheBarAndErasesToTheTrace) {
  magnitude[100] = 26215;  // bar from row 240
  plot_spectrum();
  cursor_bin = 100;
  draw_cursor_marker(1);
  EXPECT_EQ(at(164, 100), UPPER);
  EXPECT_EQ(at(164, 239), UPPER);
  EXPECT_EQ(at(164, 240), LOWER);
  EXPECT_EQ(at(164, 380), LOWER);
  EXPECT_EQ(at(164, 99), 0);
  EXPECT_EQ(at(164, 381), 0);
  // Erasing has to rebuild the column from its bar height: background above row 240 and bar colour
  // from there down, not one colour throughout.
  draw_cursor_marker(0);
  EXPECT_EQ(at(164, 100), 0);
  EXPECT_EQ(at(164, 239), 0);
  EXPECT_EQ(at(164, 240), BAR);
  EXPECT_EQ(at(164, 380), BAR);
}

// An empty column has height 380, the base line, so the lower colour is left with that single row.
TEST_F(Cursor, MarkerOnAnEmptyColumn) {
  cursor_bin = 100;
  draw_cursor_marker(1);
  EXPECT_EQ(at(164, 379), UPPER);
  EXPECT_EQ(at(164, 380), LOWER);
}

TEST_F(Cursor, BinOutsideTheTransformIsClamped) {
  use_view(5000, 128, 0, 0.0f, 1.0f);
  // A 128-point transform ends at bin 63, which stands at 63 * 8 = 504 and reads 63 * 5000 / 128 =
  // 2460.9 Hz. Only the drawing is limited; cursor_bin itself stays at 600.
  cursor_bin = 600;  // left from a 2048-point view
  draw_cursor_marker(1);
  EXPECT_EQ(marker_x(), 64 + 504);  // bin 63
  draw_cursor_readout();
  EXPECT_TRUE(text_at(0, 22, " Freq:  2460.9 Hz ", COLOR_TEXT & 15));
  EXPECT_EQ(cursor_bin, 600);
  use_view(20000, 1024, 1, 0.0f, 1.0f);
  cursor_bin = 0;  // no column on the logarithmic axis: shown as bin 1
  fill_bar(0, 0, 639, 479, COLOR_BACKGROUND);
  draw_cursor_marker(1);
  EXPECT_EQ(marker_x(), 64);
}

TEST_F(Cursor, FreezePrompt) {
  fill_bar(0, 0, 639, 479, COLOR_GRAPH);
  set_text_color(COLOR_TEXT);
  draw_freeze_prompt();
  std::string first = "Use arrows to move, Shift_arrows, Home & End to move quickly";
  std::string second = "Enter to save to disk, Space to continue";
  // Centred on x = 320 with cells 8 pixels wide, so half the width is 4 per character: 60
  // characters start at 80.
  EXPECT_TRUE(text_at(320 - 4 * static_cast<int>(first.size()), 74, first, COLOR_TEXT & 15));
  EXPECT_TRUE(text_at(320 - 4 * static_cast<int>(second.size()), 86, second, COLOR_TEXT & 15));
  // These pixels lie on either side of the box edges, showing that it covers columns 59 to 581 and
  // rows 46 to 94.
  EXPECT_EQ(at(59, 46), 0);
  EXPECT_EQ(at(581, 94), 0);
  EXPECT_EQ(at(58, 46), BAR);
  EXPECT_EQ(at(581, 95), BAR);
}

}  // namespace
