/*
 * Checks the basic drawing calls: opening graphics mode, placing text, drawing shapes and the plot
 * frame, and loading the palette. Tests draw, then compare pixels in display memory or colour
 * entries read with dac(). The current text colour is state shared by the drawing calls, so
 * several tests draw again afterwards to see that it survived. Palette changes recolour what is
 * already on the screen without touching its pixels.
 */
#include "src/display/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/display/display_fixture.h"

namespace {

using display_test::DisplayTest;

using Screen = DisplayTest;

TEST_F(Screen, InitGraphicsOpensTheModeWithTextAtTheTopLeft) {
  // Wrong values are set first, so the checks below fail if init_graphics() does not reset them.
  set_text_color(COLOR_GRAPH);
  char_width = 3;
  init_graphics();
  EXPECT_TRUE(graph_is_open());
  EXPECT_EQ(current_color, COLOR_TEXT);
  EXPECT_EQ(char_width, 8);
  EXPECT_EQ(char_height, 8);
  put_text(100, 50, "Ab");
  EXPECT_TRUE(text_at(100, 50, "Ab", COLOR_TEXT & 15));
}

TEST_F(Screen, CentredAndRightAlignedText) {
  // Sixty characters are 480 pixels wide, so centring on 320 starts them at 80.
  std::string sixty(60, 'x');
  put_text_centered(320, 10, sixty.c_str());
  EXPECT_TRUE(text_at(80, 10, sixty, COLOR_TEXT & 15));
  put_text_centered(320, 30, "abc");  // odd length: half a cell to the left
  EXPECT_TRUE(text_at(308, 30, "abc", COLOR_TEXT & 15));
  put_text_right(55, 50, "0.100");
  EXPECT_TRUE(text_at(15, 50, "0.100", COLOR_TEXT & 15));
  // The right edge is exclusive: the last cell covers x = 48 to 55 minus one, and 55 itself stays
  // dark.
  EXPECT_EQ(at(55, 50), 0);
  int lit = lit_inside(0, 0, 639, 479);
  put_text_centered(320, 100, "");
  put_text_right(320, 100, "");
  EXPECT_EQ(lit_inside(0, 0, 639, 479), lit);
}

TEST_F(Screen, VerticalTextReadsUpwardRightOfX) {
  set_text_color(COLOR_AXIS_LABEL);
  put_text_vertical(100, 200, "123");
  EXPECT_TRUE(vertical_text_at(108, 200, "123", COLOR_AXIS_LABEL & 15));
  // Equal counts show that no pixel is lit outside the one column of cells, eight pixels right of
  // the given x.
  EXPECT_EQ(lit_inside(108, 200, 115, 223), lit_inside(90, 180, 130, 240));
  put_text(300, 300, "h");  // back to horizontal afterwards
  EXPECT_TRUE(text_at(300, 300, "h", COLOR_AXIS_LABEL & 15));
}

TEST_F(Screen, ShapesKeepTheTextColour) {
  set_text_color(COLOR_AXIS_LABEL);
  put_text(10, 10, "one");
  draw_line(0, 30, 100, 30, COLOR_BORDER);
  fill_bar(200, 200, 210, 210, COLOR_BACKGROUND);
  draw_rect(300, 300, 310, 310, COLOR_GRAPH);
  put_text(10, 50, "two");
  EXPECT_TRUE(text_at(10, 50, "two", COLOR_AXIS_LABEL & 15));
  EXPECT_EQ(current_color, COLOR_AXIS_LABEL);
  EXPECT_EQ(at(50, 30), COLOR_BORDER & 15);
  EXPECT_EQ(at(305, 300), COLOR_GRAPH & 15);
  // The inside stays dark, since draw_rect() draws only an outline.
  EXPECT_EQ(at(305, 305), 0);
}

TEST_F(Screen, PlotFrame) {
  draw_plot_frame();
  const int corners[][2] = {{62, 98}, {578, 98}, {62, 382}, {578, 382}, {320, 98}, {62, 240}};
  for (auto [x, y] : corners) EXPECT_EQ(at(x, y), COLOR_BORDER & 15) << x << "," << y;
  // The frame is one pixel thick and lies two pixels outside the plot area of x 64 to 576 and rows
  // 100 to 380.
  EXPECT_EQ(lit_inside(63, 99, 577, 381), 0);
  EXPECT_EQ(at(61, 98), 0);
  EXPECT_EQ(at(579, 382), 0);
}

TEST_F(Screen, PalettesFillTheSevenSlots) {
  // All 21 components differ, so a swapped slot or channel shows up.
  settings.background_color = {1, 2, 3};
  settings.axis_label_color = {4, 5, 6};
  settings.border_color = {7, 8, 9};
  settings.text_color = {10, 11, 12};
  settings.graph_color = {13, 14, 15};
  settings.cursor_upper_color = {16, 17, 18};
  settings.cursor_lower_color = {19, 20, 21};
  set_color_palette();
  EXPECT_EQ(dac(0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(dac(59), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(dac(61), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(dac(62), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(dac(60), (std::vector<int>{13, 14, 15}));
  EXPECT_EQ(dac(56), (std::vector<int>{16, 17, 18}));
  EXPECT_EQ(dac(63), (std::vector<int>{19, 20, 21}));
  set_mono_palette();
  EXPECT_EQ(dac(0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(dac(56), (std::vector<int>{20, 20, 20}));
  for (int slot : {59, 60, 61, 62, 63}) EXPECT_EQ(dac(slot), (std::vector<int>{63, 63, 63})) << slot;
}

TEST_F(Screen, TickMarkColourShowsNowhere) {
  set_color_palette();
  draw_plot_frame();
  std::vector<uint8_t> before(640 * 480 * 3), after(640 * 480 * 3);
  // Comparing rendered colours rather than pixel values catches any use of the tick mark colour,
  // because only the palette is reloaded between the two pictures.
  machine.vga.render_rgb(before.data());
  settings.tick_mark_color = {33, 0, 33};
  set_color_palette();
  machine.vga.render_rgb(after.data());
  EXPECT_EQ(before, after);
}

TEST_F(Screen, ClippingSwapsTheBackgroundOnly) {
  settings.background_color = {0, 0, 10};
  settings.clipping_warning_color = {40, 0, 0};
  set_color_palette();
  show_clipping(true);
  EXPECT_EQ(dac(0), (std::vector<int>{40, 0, 0}));
  EXPECT_EQ(dac(62), (std::vector<int>{settings.text_color.r, settings.text_color.g, settings.text_color.b}));
  show_clipping(false);
  EXPECT_EQ(dac(0), (std::vector<int>{0, 0, 10}));
  // The mono palette blackens slot 0, and show_clipping(false) must restore the colour from the
  // settings even though no warning was showing.
  set_mono_palette();  // the next processed block brings the background colour back
  show_clipping(false);
  EXPECT_EQ(dac(0), (std::vector<int>{0, 0, 10}));
}

}  // namespace
