/*
 * Sets up the 640 x 480 graphics mode and draws text, lines and boxes through the BGI library.
 * Text takes its colour from current_color, while shapes are given theirs with each call. The
 * COLOR_ constants serve as drawing colours and as DAC indices, so a palette change recolours what
 * is already on screen.
 */
#include "src/display/screen.h"

#include <cstring>

#include "platform/bgi/graphics.h"
#include "src/config/settings.h"
#include "src/display/screen_layout.h"
#include "src/core/state_registry.h"

int16_t current_color = COLOR_TEXT;
int16_t char_width = 8;
int16_t char_height = 8;
int16_t mono_display = 0;

namespace {

// Holds for the fixed-width font at size 1; char_width has to follow any change of text style.
int text_width(const char* text) { return static_cast<int>(std::strlen(text)) * char_width; }

void set_dac(int index, const RgbColor& c) { setrgbpalette(index, c.r, c.g, c.b); }

}  // namespace

void init_graphics() {
  // Must come before initgraph, which then finds the driver linked into the program.
  registerbgidriver(EGAVGA_driver);
  int driver = VGA;
  int mode = VGAHI;
  initgraph(&driver, &mode, "");
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  char_height = 8;
  char_width = 8;
  current_color = COLOR_TEXT;
}

void put_text(int x, int y, const char* text) {
  // Set on each call, because the shape functions leave their own colour behind.
  setcolor(current_color);
  outtextxy(x, y, text);
}

void put_text_centered(int x, int y, const char* text) { put_text(x - text_width(text) / 2, y, text); }

// Here x is the column just past the text: three characters at x = 55 fill 31 to 54.
void put_text_right(int x, int y, const char* text) { put_text(x - text_width(text), y, text); }

void put_text_vertical(int x, int y, const char* text) {
  settextstyle(DEFAULT_FONT, VERT_DIR, 1);
  setcolor(current_color);
  outtextxy(x + char_width, y, text);
  // Back to horizontal, which put_text relies on without setting it.
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
}

void set_text_color(int c) { current_color = static_cast<int16_t>(c); }

void draw_rect(int x1, int y1, int x2, int y2, int c) {
  setcolor(c);
  rectangle(x1, y1, x2, y2);
}

void draw_line(int x1, int y1, int x2, int y2, int c) {
  setcolor(c);
  moveto(x1, y1);
  lineto(x2, y2);
}

void fill_bar(int x1, int y1, int x2, int y2, int c) {
  setfillstyle(SOLID_FILL, c);
  bar(x1, y1, x2, y2);
}

void set_color_palette() {
  set_dac(COLOR_BACKGROUND, settings.background_color);
  set_dac(COLOR_AXIS_LABEL, settings.axis_label_color);
  set_dac(COLOR_BORDER, settings.border_color);
  set_dac(COLOR_TEXT, settings.text_color);
  set_dac(COLOR_GRAPH, settings.graph_color);
  set_dac(COLOR_CURSOR_UPPER, settings.cursor_upper_color);
  set_dac(COLOR_CURSOR_LOWER, settings.cursor_lower_color);
}

void set_mono_palette() {
  setrgbpalette(COLOR_BACKGROUND, 0, 0, 0);
  setrgbpalette(COLOR_AXIS_LABEL, 63, 63, 63);
  setrgbpalette(COLOR_BORDER, 63, 63, 63);
  setrgbpalette(COLOR_TEXT, 63, 63, 63);
  setrgbpalette(COLOR_GRAPH, 63, 63, 63);
  setrgbpalette(COLOR_CURSOR_UPPER, 20, 20, 20);
  setrgbpalette(COLOR_CURSOR_LOWER, 63, 63, 63);
}

void draw_plot_frame() { draw_rect(FRAME_LEFT, FRAME_TOP, FRAME_RIGHT, FRAME_BOTTOM, COLOR_BORDER); }

// Rewrites one DAC entry, so the whole background changes without any pixel being redrawn.
void show_clipping(bool clipping) {
  set_dac(COLOR_BACKGROUND, clipping ? settings.clipping_warning_color : settings.background_color);
}

void reset_screen_state() {
  current_color = COLOR_TEXT;
  char_width = 8;
  char_height = 8;
  mono_display = 0;
}

namespace {
const StateReset registered_reset(reset_screen_state);
}  // namespace
