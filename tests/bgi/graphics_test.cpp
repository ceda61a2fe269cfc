/*
 * Draws with the BGI-style graphics library on an emulated VGA and checks the resulting pixels,
 * registers and colours. The fixture registers the driver, opens 640 by 480 mode and sets left and
 * top text alignment, so a test's coordinates name the corner of the first character cell. Tests
 * compare single pixels, whole glyphs from the font table, and the number of lit pixels inside a
 * box against the whole screen, which reveals stray drawing. Opening without a registered driver
 * is tested outside the fixture.
 */
#include "platform/bgi/graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/machine.h"
#include "tests/support/lit_pixels.h"

namespace {

// Eight bytes per character code, one for each row from the top; the highest bit is the leftmost
// pixel.
const uint8_t FONT[256][8] = {
#include "font8x8.inc"
};

class Graphics : public testing::Test {
 protected:
  void SetUp() override {
    dos_attach(&machine);
    bgi_reset();
    // The driver must be registered before initgraph, which otherwise fails with grFileNotFound.
    registerbgidriver(EGAVGA_driver);
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  }
  void TearDown() override { bgi_reset(); }

  uint8_t at(int x, int y) const { return machine.vga.pixel(x, y); }

  // The pixels that are not 0 inside the given inclusive box, and whether any lies outside it.
  int lit_inside(int x1, int y1, int x2, int y2) const { return test_support::lit_pixels(machine.vga, x1, y1, x2, y2); }
  int lit_total() const { return lit_inside(0, 0, 639, 479); }

  // True when the glyph, turned as text in that direction would be, sits with its cell at (left, top).
  ::testing::AssertionResult glyph_at(unsigned char code, int left, int top, bool vertical, uint8_t value) const {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        bool ink = FONT[code][row] & (0x80 >> col);
        // Vertical text is turned a quarter anticlockwise: glyph rows become screen columns and
        // glyph columns run upwards. The glyph's top left pixel, row 0 and column 0, lands at
        // (left, top + 7).
        int x = vertical ? left + row : left + col;
        int y = vertical ? top + 7 - col : top + row;
        // Pixels without ink must be 0, so the cell has to be blank before the text is drawn.
        if (at(x, y) != (ink ? value : 0))
          return ::testing::AssertionFailure() << "glyph " << int(code) << " differs at " << x << "," << y;
      }
    }
    return ::testing::AssertionSuccess();
  }

  pc::Machine machine;
};

TEST_F(Graphics, FontHasArrowsAndLetters) {
  // Codes 24 to 27 are the up, down, right and left arrows of the PC character set.
  for (int code : {24, 25, 26, 27, int('A'), int('0')}) {
    bool any = false;
    for (uint8_t row : FONT[code]) any = any || row != 0;
    EXPECT_TRUE(any) << code;
  }
  // Up arrow: a stem in the middle columns with the head in the top rows.
  EXPECT_EQ(FONT[24][0] & 0x18, 0x18);
  EXPECT_EQ(FONT[24][6] & 0x18, 0x18);
  EXPECT_NE(std::memcmp(FONT[24], FONT[25], 8), 0);
  EXPECT_NE(std::memcmp(FONT[26], FONT[27], 8), 0);
}

TEST_F(Graphics, TextStartsAtTopLeftOfFirstCell) {
  setcolor(14);
  outtextxy(100, 50, "A1");
  EXPECT_TRUE(glyph_at('A', 100, 50, false, 14));
  EXPECT_TRUE(glyph_at('1', 108, 50, false, 14));
  // Two cells cover x 100 to 115 and y 50 to 57. Equal counts mean that nothing was drawn outside
  // them.
  EXPECT_EQ(lit_inside(100, 50, 115, 57), lit_total());
}

// left and top are the expected corner of the first character cell, not the point passed to
// outtextxy.
struct JustifyCase {
  int horiz, vert;
  int left, top;
};

// The text is 24 pixels wide and 8 high. Centred on x = 200 it starts at 188, and right-aligned at
// 176; vertically, centring moves it up 4 rows to 96 and bottom alignment 8 rows to 92.
TEST_F(Graphics, JustificationMovesTheTextBlock) {
  const JustifyCase cases[] = {
      {LEFT_TEXT, TOP_TEXT, 200, 100},   {CENTER_TEXT, TOP_TEXT, 188, 100}, {RIGHT_TEXT, TOP_TEXT, 176, 100},
      {LEFT_TEXT, CENTER_TEXT, 200, 96}, {LEFT_TEXT, BOTTOM_TEXT, 200, 92},
  };
  setcolor(15);
  setfillstyle(SOLID_FILL, 0);
  for (const JustifyCase& c : cases) {
    // Wipes the previous case, whose pixels would otherwise show up in cells that overlap.
    bar(0, 0, 639, 479);
    settextjustify(c.horiz, c.vert);
    outtextxy(200, 100, "HI!");
    EXPECT_TRUE(glyph_at('H', c.left, c.top, false, 15)) << c.horiz << "," << c.vert;
    EXPECT_TRUE(glyph_at('!', c.left + 16, c.top, false, 15)) << c.horiz << "," << c.vert;
  }
}

TEST_F(Graphics, VerticalTextReadsUpwardEndingAtThePoint) {
  setcolor(11);
  settextstyle(DEFAULT_FONT, VERT_DIR, 1);
  outtextxy(72, 389, "0.5k");
  // The last character's cell is at the point; each earlier one lies 8 rows lower.
  EXPECT_TRUE(glyph_at('k', 72, 389, true, 11));
  EXPECT_TRUE(glyph_at('5', 72, 397, true, 11));
  EXPECT_TRUE(glyph_at('.', 72, 405, true, 11));
  EXPECT_TRUE(glyph_at('0', 72, 413, true, 11));
  // Four cells of 8 rows from y = 389 end at 420.
  EXPECT_EQ(lit_inside(72, 389, 79, 420), lit_total());
}

TEST_F(Graphics, VerticalTextTurnsAnticlockwise) {
  setcolor(15);
  settextstyle(DEFAULT_FONT, VERT_DIR, 1);
  outtextxy(300, 300, "\x1A");  // a right arrow must come out pointing up
  // The arrow's last column is blank and becomes the top row, so the tip appears one row below the
  // given point.
  EXPECT_EQ(at(303, 300), 0);
  EXPECT_EQ(at(303, 301), 15);                    // the tip
  EXPECT_EQ(lit_inside(300, 302, 307, 302), 3);   // the head widens below it
  EXPECT_EQ(lit_inside(300, 306, 307, 306), 1);   // the shaft
}

TEST_F(Graphics, ShapesIncludeBothCorners) {
  setcolor(13);
  rectangle(62, 98, 578, 382);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{62, 98}, {578, 98}, {62, 382}, {578, 382}, {300, 98}, {62, 200}})
    EXPECT_EQ(at(x, y), 13) << x << "," << y;
  EXPECT_EQ(at(61, 98), 0);
  EXPECT_EQ(at(579, 382), 0);
  EXPECT_EQ(at(62, 383), 0);
  EXPECT_EQ(at(300, 200), 0);
  // The two horizontal sides have 517 pixels each. The vertical ones count only the 283 between
  // them, so the corners are not counted twice; the total is 1600.
  EXPECT_EQ(lit_total(), 2 * (578 - 62 + 1) + 2 * (382 - 98 - 1));

  setfillstyle(SOLID_FILL, 15);
  bar(30, 40, 20, 35);  // corners in either order
  EXPECT_EQ(lit_inside(20, 35, 30, 40), 11 * 6);
  // Pixel values are unsigned, so the sum is 0 only when all four neighbours are blank.
  EXPECT_EQ(at(19, 35) + at(31, 40) + at(20, 34) + at(30, 41), 0);
}

TEST_F(Graphics, LineRunsFromPointToPointAndMovesTheCurrentPosition) {
  setcolor(14);
  moveto(63, 240);
  lineto(577, 240);
  // Both end points are drawn, hence the added 1: 515 pixels.
  EXPECT_EQ(lit_inside(63, 240, 577, 240), 577 - 63 + 1);
  EXPECT_EQ(lit_total(), 577 - 63 + 1);
  lineto(577, 250);  // continues from where the last line ended
  // The corner at y = 240 belongs to the first line, which leaves rows 241 to 250.
  EXPECT_EQ(lit_inside(577, 241, 577, 250), 10);
  setcolor(12);
  moveto(10, 10);
  lineto(20, 15);
  EXPECT_EQ(at(10, 10), 12);
  EXPECT_EQ(at(20, 15), 12);
  EXPECT_EQ(lit_inside(10, 10, 20, 15), 11);  // one pixel per column of a shallow line
}

TEST_F(Graphics, ColourKeepsItsLowFourBits) {
  // Only the colour modulo 16 reaches the screen: 59 is 48 + 11 and gives 11, while 16 gives 0.
  const std::array<std::pair<int, uint8_t>, 7> cases = {{{0, 0}, {56, 8}, {59, 11}, {60, 12}, {62, 14}, {63, 15}, {16, 0}}};
  int x = 0;
  for (auto [colour, value] : cases) {
    setcolor(colour);
    moveto(x, 0);
    lineto(x, 5);
    setfillstyle(SOLID_FILL, colour);
    bar(x, 10, x, 15);
    EXPECT_EQ(at(x, 3), value) << colour;
    EXPECT_EQ(at(x, 12), value) << colour;
    // Each case gets its own column, so no pixel is left over from the case before.
    x += 2;
  }
}

// The fill colour is kept apart from the drawing colour: filling with 0 must leave later lines and
// text at 14.
TEST_F(Graphics, FillsAndLinesBetweenTextsLeaveTheTextColour) {
  setcolor(14);
  outtextxy(0, 0, "X");
  setfillstyle(SOLID_FILL, 0);
  bar(0, 20, 100, 30);
  moveto(0, 40);
  lineto(100, 40);
  outtextxy(0, 50, "X");
  EXPECT_TRUE(glyph_at('X', 0, 0, false, 14));
  EXPECT_TRUE(glyph_at('X', 0, 50, false, 14));
  EXPECT_EQ(at(50, 40), 14);
}

TEST_F(Graphics, DrawingIgnoresTheRegistersTheTraceLeftBehind) {
  // Register values a trace pass leaves behind, and stranger ones.
  auto gc = [](uint8_t index, uint8_t value) {
    outportb(0x3CE, index);
    outportb(0x3CF, value);
  };
  // These turn off set/reset, select the XOR function, read from plane 3 and let only the lowest
  // bit of each byte through. The sequencer's map mask then allows writes to planes 2 and 3 only.
  // Drawing under these settings would spoil the glyph, so the library has to set its own values.
  gc(1, 0);
  gc(3, 0x18);
  gc(4, 3);
  gc(8, 0x01);
  outportb(0x3C4, 2);
  outportb(0x3C5, 0x0C);
  setcolor(62);
  outtextxy(40, 40, "Z");
  setfillstyle(SOLID_FILL, 0);
  bar(0, 0, 10, 10);
  EXPECT_TRUE(glyph_at('Z', 40, 40, false, 14));
  // The index is selected again before each read because drawing may have moved it. The old
  // contents must be back, since the trace code relies on them between library calls.
  outportb(0x3CE, 8);
  EXPECT_EQ(inportb(0x3CF), 0x01);
  outportb(0x3C4, 2);
  EXPECT_EQ(inportb(0x3C5), 0x0C);
}

TEST_F(Graphics, TraceWritesAndLibraryShareOnePicture) {
  setcolor(62);
  moveto(64, 240);
  lineto(71, 240);  // a threshold-line byte, pixel value 14
  outportb(0x3CE, 4);
  outportb(0x3CF, 3);
  outportb(0x3C4, 2);
  outportb(0x3C5, 0x0C);
  // A row takes 80 bytes with 8 pixels each, so the byte holding x = 64 to 71 on row 240 is at
  // 19208.
  const uint16_t offset = 240 * 80 + 64 / 8;
  uint8_t byte = peekb(0xA000, offset);
  // Reads come from plane 3, and value 14 has that bit set in all eight pixels.
  EXPECT_EQ(byte, 0xFF);
  pokeb(0xA000, offset, byte & 0x7F);  // a shrinking bar clears x = 64 in planes 2 and 3
  outportb(0x3C5, 0x0F);
  // Clearing bits 2 and 3 of 14 leaves 2; only x = 64 changes because 0x7F drops just the highest
  // bit of the byte.
  EXPECT_EQ(at(64, 240), 2);
  EXPECT_EQ(at(65, 240), 14);
  setcolor(15);
  moveto(64, 240);
  lineto(64, 240);
  EXPECT_EQ(at(64, 240), 15);
}

TEST_F(Graphics, PaletteLoadsDacRegistersByNumber) {
  std::vector<uint8_t> frame(640 * 480 * 3);
  auto colour = [&](int x, int y) {
    machine.vga.render_rgb(frame.data());
    const uint8_t* p = &frame[(y * 640 + x) * 3];
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  };
  // The pixel value is 11, but the default palette sends it to DAC register 59. That is why
  // setrgbpalette is called with 59 and not with 11.
  setcolor(59);
  moveto(5, 5);
  lineto(5, 5);
  EXPECT_EQ(colour(5, 5), (std::array<uint8_t, 3>{85, 255, 255}));  // the EGA light cyan
  // DAC values have 6 bits and are scaled to 8: 63 becomes 255 and 21 becomes 85.
  setrgbpalette(59, 63, 0, 0);
  EXPECT_EQ(colour(5, 5), (std::array<uint8_t, 3>{255, 0, 0}));
  // Register 0 colours the untouched background, so a pixel that was never drawn changes too.
  setrgbpalette(0, 0, 0, 21);
  EXPECT_EQ(colour(6, 6), (std::array<uint8_t, 3>{0, 0, 85}));
}

TEST_F(Graphics, CloseReturnsToTextMode) {
  setcolor(15);
  outtextxy(0, 0, "A");
  EXPECT_TRUE(graph_is_open());
  closegraph();
  EXPECT_FALSE(graph_is_open());
  EXPECT_TRUE(machine.vga.text_mode());
  outtextxy(0, 20, "B");
  // Drawing without an open screen sets an error. Reading graphresult clears it, so the second
  // call reports grOk.
  EXPECT_EQ(graphresult(), grNoInitGraph);
  EXPECT_EQ(graphresult(), grOk);
}

// Runs without the fixture because its SetUp would already have registered the driver.
TEST(GraphicsInit, NeedsTheRegisteredDriver) {
  pc::Machine machine;
  dos_attach(&machine);
  bgi_reset();
  int driver = VGA, mode = VGAHI;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grFileNotFound);
  EXPECT_FALSE(graph_is_open());
  EXPECT_TRUE(machine.vga.text_mode());

  EXPECT_EQ(registerbgidriver(EGAVGA_driver), VGA);
  // A failed initgraph overwrites the driver argument with the error code, so it is set again
  // before each new attempt.
  driver = VGA;
  // Registration alone is not enough: the 640 by 200 mode is refused while VGAHI is accepted
  // below.
  mode = VGALO;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grInvalidMode);
  EXPECT_EQ(driver, grInvalidMode);  // the failure comes back in the driver argument as well
  driver = VGA;
  mode = VGAHI;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_FALSE(machine.vga.text_mode());
  bgi_reset();
}

}  // namespace
