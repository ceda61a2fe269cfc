// The graphics library on the emulated VGA. It draws with direct plane writes, so the
// adapter's registers (which the program's own trace code programs) are never disturbed.
#include "platform/bgi/graphics.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/pc/machine.h"

namespace {

// Text, lines, outlines and filled bars are drawn into the VGA of the attached machine, with the
// pen, fill, text style, current point and last error kept in one shared state. A driver must be
// registered before initgraph, which loads the palette, resets the drawing state and opens the
// screen. Drawing calls made while it is closed draw nothing and leave an error for graphresult to
// collect. Style setters work at any time, but initgraph discards what they set earlier.
const uint8_t FONT[256][8] = {
#include "font8x8.inc"
};

constexpr int CELL = 8;
constexpr int EGAVGA_DRIVER_NUMBER = VGA;

// The standard 16 colours that initgraph loads, as DAC register and 6-bit RGB.
struct PaletteEntry {
  uint8_t dac, r, g, b;
};
// The index is the drawing colour and the first number its DAC register. They differ for colour 6,
// held in register 20, and for colours 8 to 15, held in 56 to 63.
constexpr PaletteEntry EGA_PALETTE[16] = {
    {0, 0, 0, 0},     {1, 0, 0, 42},    {2, 0, 42, 0},    {3, 0, 42, 42},
    {4, 42, 0, 0},    {5, 42, 0, 42},   {20, 42, 21, 0},  {7, 42, 42, 42},
    {56, 21, 21, 21}, {57, 21, 21, 63}, {58, 21, 63, 21}, {59, 21, 63, 63},
    {60, 63, 21, 21}, {61, 63, 21, 63}, {62, 63, 63, 21}, {63, 63, 63, 63},
};

// The initial values are also the defaults that initgraph and bgi_reset return to.
struct GraphState {
  bool open = false;
  bool driver_registered = false;
  int result = grOk;
  uint8_t color = 15;
  uint8_t fill_color = 15;
  int fill_pattern = SOLID_FILL;
  int justify_h = LEFT_TEXT;
  int justify_v = TOP_TEXT;
  int direction = HORIZ_DIR;
  int char_size = 1;
  int cp_x = 0;
  int cp_y = 0;
};

GraphState state;

pc::Vga& screen() { return dos_machine().vga; }

bool require_open() {
  if (state.open) return true;
  state.result = grNoInitGraph;
  return false;
}

void plot(int x, int y, uint8_t value) { screen().put_pixel(x, y, value); }

// Bresenham's algorithm for every slope, with dy kept negative so one error term serves both axes.
// Both ends are drawn, and equal ends give one pixel. From (0,0) to (4,2) it plots (0,0), (1,1),
// (2,1), (3,2) and (4,2).
void draw_line(int x1, int y1, int x2, int y2, uint8_t value) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x1, y1, value);
    if (x1 == x2 && y1 == y2) return;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Corners may come in either order and both edges are filled, so equal corners fill one pixel.
void fill_rect(int left, int top, int right, int bottom, uint8_t value) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  for (int y = top; y <= bottom; ++y) screen().fill_span(y, left, right, value);
}

// Where a block of w x h pixels starts when its reference point is (x, y).
int justified(int at, int extent, int justify, int start, int middle) {
  // With at = 100 and an extent of 40, the block starts at 100, 80 or 60 for start, middle and any
  // other value.
  if (justify == start) return at;
  if (justify == middle) return at - extent / 2;
  return at - extent;
}

// One glyph with its cell's top-left corner at (left, top); vertical glyphs are turned a
// quarter turn anticlockwise, so the glyph's top row becomes the cell's left column.
void draw_glyph(int left, int top, unsigned char code, bool vertical, int size, uint8_t value) {
  for (int row = 0; row < CELL; ++row) {
    for (int col = 0; col < CELL; ++col) {
      // The top bit of a row is its leftmost pixel. Clear bits are skipped, so text leaves the
      // background between strokes as it was.
      if ((FONT[code][row] & (0x80 >> col)) == 0) continue;
      int cx = vertical ? row : col;
      int cy = vertical ? CELL - 1 - col : row;
      // The edges are inclusive, hence the - 1: at size 2, column 3 covers offsets 6 and 7.
      fill_rect(left + cx * size, top + cy * size, left + cx * size + size - 1, top + cy * size + size - 1, value);
    }
  }
}

}  // namespace

void EGAVGA_driver() {}

int registerbgidriver(void (*driver)()) {
  // The driver is recognised by its address alone; it is never called.
  if (driver != EGAVGA_driver) {
    state.result = grInvalidDriver;
    return grInvalidDriver;
  }
  state.driver_registered = true;
  return EGAVGA_DRIVER_NUMBER;
}

void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
  // DETECT settles on the one driver and mode accepted below. Each failing check reports through
  // both the stored result and *graphdriver, and returns before the screen or the drawing state is
  // touched.
  if (*graphdriver == DETECT) {
    *graphdriver = VGA;
    *graphmode = VGAHI;
  }
  if (*graphdriver != VGA) {
    state.result = grInvalidDriver;
    *graphdriver = grInvalidDriver;
    return;
  }
  if (*graphmode != VGAHI) {
    state.result = grInvalidMode;
    *graphdriver = grInvalidMode;
    return;
  }
  if (!state.driver_registered) {
    state.result = grFileNotFound;
    *graphdriver = grFileNotFound;
    return;
  }
  pc::Vga& vga = screen();
  vga.set_text_mode(false);
  for (const PaletteEntry& e : EGA_PALETTE) vga.set_dac(e.dac, e.r, e.g, e.b);
  // Registration outlives the reset, so the program can close and reopen graphics without
  // registering again.
  bool registered = state.driver_registered;
  state = GraphState{};
  state.driver_registered = registered;
  state.open = true;
}

// Reading the result clears it, so a second call in a row gives grOk.
int graphresult() { return std::exchange(state.result, grOk); }

void closegraph() {
  // A repeated close must not switch the screen mode again.
  if (!state.open) return;
  screen().set_text_mode(true);
  state.open = false;
}

bool graph_is_open() { return state.open; }

// Unlike closegraph, this also forgets the registered driver, and it leaves the screen mode alone.
void bgi_reset() { state = GraphState{}; }

void setlinestyle(int /*linestyle*/, unsigned /*upattern*/, int /*thickness*/) {
  // Only solid lines of normal width are drawn: the program asks for nothing else.
}

void settextjustify(int horiz, int vert) {
  state.justify_h = horiz;
  state.justify_v = vert;
}

void settextstyle(int /*font*/, int direction, int charsize) {
  state.direction = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
  state.char_size = charsize < 1 ? 1 : charsize;
}

// Only the low four bits count, so 17 selects colour 1.
void setcolor(int color) { state.color = static_cast<uint8_t>(color & 15); }

int getcolor() { return state.color; }

void outtextxy(int x, int y, const char* text) {
  if (!require_open()) return;
  int n = static_cast<int>(std::strlen(text));
  if (n == 0) return;
  int size = state.char_size, cell = CELL * size;
  bool vertical = state.direction == VERT_DIR;
  int width = vertical ? cell : n * cell;
  int height = vertical ? n * cell : cell;
  int left = justified(x, width, state.justify_h, LEFT_TEXT, CENTER_TEXT);
  int top = justified(y, height, state.justify_v, TOP_TEXT, CENTER_TEXT);
  for (int i = 0; i < n; ++i) {
    auto code = static_cast<unsigned char>(text[i]);
    // Vertical text reads upwards, so the first character goes lowest: with three characters at
    // size 1, it starts 16 pixels below top.
    if (vertical)
      draw_glyph(left, top + (n - 1 - i) * cell, code, true, size, state.color);
    else
      draw_glyph(left + i * cell, top, code, false, size, state.color);
  }
}

void rectangle(int left, int top, int right, int bottom) {
  if (!require_open()) return;
  draw_line(left, top, right, top, state.color);
  draw_line(right, top, right, bottom, state.color);
  draw_line(right, bottom, left, bottom, state.color);
  draw_line(left, bottom, left, top, state.color);
}

void moveto(int x, int y) {
  state.cp_x = x;
  state.cp_y = y;
}

void lineto(int x, int y) {
  if (!require_open()) return;
  draw_line(state.cp_x, state.cp_y, x, y, state.color);
  // The end becomes the new current point, so successive calls draw a connected path.
  moveto(x, y);
}

void setfillstyle(int pattern, int color) {
  state.fill_pattern = pattern;
  state.fill_color = static_cast<uint8_t>(color & 15);
}

void bar(int left, int top, int right, int bottom) {
  if (!require_open()) return;
  // Every pattern other than EMPTY_FILL is drawn solid.
  fill_rect(left, top, right, bottom, state.fill_pattern == EMPTY_FILL ? 0 : state.fill_color);
}

void setrgbpalette(int colornum, int red, int green, int blue) {
  if (!require_open()) return;
  // colornum is a DAC register, not a drawing colour: colour 6 is changed through 20. Levels wrap
  // at 6 bits, so 64 becomes 0.
  screen().set_dac(colornum & 0xFF, static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                   static_cast<uint8_t>(blue & 63));
}
