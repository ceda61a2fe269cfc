/*
 * Drives the VGA model through its ports, its memory window and its direct drawing calls, then
 * checks plane bytes, pixels, rendered colours and change reports. The table tests fill planes,
 * load the latches where needed, program the registers and compare the result with a row of
 * expected values. The order matters: fill_planes reprograms graphics registers 1, 3, 5 and 8 and
 * the map mask, so a test fills first and sets its own registers afterwards. No adapter is shared
 * between tests, so register state cannot carry over from one to the next.
 */
#include "platform/pc/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pc/vga_fixture.h"

namespace {

using namespace vga_test;

constexpr uint32_t OFFSET = 1234;

// One write through the graphics controller: the registers, the processor's byte, the latches
// before it and the four plane bytes after it.
struct WriteCase {
  const char* name;
  // rotate is the whole of register 3: the low three bits are the rotate count, bits 3 and 4
  // choose replace, AND, OR or XOR. enable_sr, set_reset and map hold one bit per plane, plane 0
  // lowest.
  uint8_t mode, rotate, enable_sr, set_reset, bit_mask, map;
  uint8_t data;
  Planes latch;
  Planes expected;
};

// The four bytes differ, so a result taken from the wrong plane's latch shows up.
const Planes LATCH = {0x0F, 0x3C, 0xF0, 0x55};

// Worked case, mode3_data_masks_set_reset: data 0xF0 AND bit mask 0x3C gives an effective mask of
// 0x30. Set/reset 0xA supplies ones to planes 1 and 3 and zeros to planes 0 and 2, so 0x55 becomes
// 0x75 in plane 3 and 0xF0 becomes 0xC0 in plane 2. Bits outside the mask come from the latches.
const WriteCase WRITE_CASES[] = {
    {"mode0_replace", 0, 0x00, 0x0, 0x0, 0xFF, 0xF, 0xA5, LATCH, {0xA5, 0xA5, 0xA5, 0xA5}},
    {"mode0_bit_mask_keeps_latch", 0, 0x00, 0x0, 0x0, 0x0F, 0xF, 0xFF, LATCH, {0x0F, 0x3F, 0xFF, 0x5F}},
    {"mode0_rotate", 0, 0x04, 0x0, 0x0, 0xFF, 0xF, 0x12, LATCH, {0x21, 0x21, 0x21, 0x21}},
    {"mode0_set_reset", 0, 0x00, 0x5, 0x1, 0xFF, 0xF, 0xA5, LATCH, {0xFF, 0xA5, 0x00, 0xA5}},
    {"mode0_and", 0, 0x08, 0x0, 0x0, 0xFF, 0xF, 0xF0, LATCH, {0x00, 0x30, 0xF0, 0x50}},
    {"mode0_or", 0, 0x10, 0x0, 0x0, 0xFF, 0xF, 0x81, LATCH, {0x8F, 0xBD, 0xF1, 0xD5}},
    {"mode0_xor", 0, 0x18, 0x0, 0x0, 0xFF, 0xF, 0xFF, LATCH, {0xF0, 0xC3, 0x0F, 0xAA}},
    {"mode0_map_mask", 0, 0x00, 0x0, 0x0, 0xFF, 0xC, 0xA5, LATCH, {0x11, 0x22, 0xA5, 0xA5}},
    {"mode1_copies_latch", 1, 0x00, 0x0, 0x0, 0x00, 0xF, 0x00, LATCH, LATCH},
    {"mode2_colour_bits", 2, 0x00, 0x0, 0x0, 0xFF, 0xF, 0x05, LATCH, {0xFF, 0x00, 0xFF, 0x00}},
    {"mode2_bit_mask", 2, 0x00, 0x0, 0x0, 0x81, 0xF, 0x06, LATCH, {0x0E, 0xBD, 0xF1, 0x54}},
    {"mode3_data_masks_set_reset", 3, 0x00, 0x0, 0xA, 0x3C, 0xF, 0xF0, LATCH, {0x0F, 0x3C, 0xC0, 0x75}},
};

class VgaWriteMode : public testing::TestWithParam<WriteCase> {};

TEST_P(VgaWriteMode, ProducesPlaneBytes) {
  const WriteCase& c = GetParam();
  pc::Vga vga = graphics_vga();
  fill_planes(vga, OFFSET, c.latch);
  // With map mask 0xC, planes 0 and 1 must still hold 0x11 and 0x22 afterwards.
  fill_planes(vga, OFFSET + 1, {0x11, 0x22, 0x44, 0x88});  // what a write must replace
  vga.read_mem(OFFSET);                                     // latches now hold c.latch
  // The case's registers go in only after both fills and the latch read, because fill_planes needs
  // write mode 0 with a full bit mask.
  gc(vga, 5, c.mode);
  gc(vga, 3, c.rotate);
  gc(vga, 1, c.enable_sr);
  gc(vga, 0, c.set_reset);
  gc(vga, 8, c.bit_mask);
  map_mask(vga, c.map);
  vga.write_mem(OFFSET + 1, c.data);
  EXPECT_EQ(planes_at(vga, OFFSET + 1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, VgaWriteMode, testing::ValuesIn(WRITE_CASES),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

struct ReadCase {
  const char* name;
  // read_map matters only in read mode 0; compare and dont_care only in read mode 1, which bit 3
  // of mode selects. A set bit in dont_care means that plane is compared.
  uint8_t mode, read_map, compare, dont_care;
  uint8_t expected;
};

// Planes 0-3 hold 0x0F, 0x3C, 0xF0, 0x55; pixel values from the left: 4, 12, 6, 14, 3, 11, 1, 9.
const ReadCase READ_CASES[] = {
    {"mode0_plane0", 0x00, 0, 0, 0, 0x0F},
    {"mode0_plane3", 0x00, 3, 0, 0, 0x55},
    {"mode0_map_uses_low_bits", 0x00, 6, 0, 0, 0xF0},
    {"mode1_compare_colour_14", 0x08, 0, 0x0E, 0x0F, 0x10},
    {"mode1_compare_absent_colour", 0x08, 0, 0x0F, 0x0F, 0x00},
    {"mode1_compare_colour_6", 0x08, 0, 0x06, 0x0F, 0x20},
    {"mode1_dont_care_plane0_only", 0x08, 0, 0x01, 0x01, 0x0F},
    {"mode1_nothing_cared_for", 0x08, 0, 0x03, 0x00, 0xFF},
};

class VgaReadMode : public testing::TestWithParam<ReadCase> {};

// In read mode 1 a result bit is set where the pixel matches. Colour 14 is the fourth pixel from
// the left, hence bit 4 and 0x10. With dont_care 0x01 only plane 0 counts, so comparing with 1
// returns that plane's own byte, 0x0F.
TEST_P(VgaReadMode, ReturnsByte) {
  const ReadCase& c = GetParam();
  pc::Vga vga = graphics_vga();
  fill_planes(vga, OFFSET, LATCH);
  gc(vga, 5, c.mode);
  gc(vga, 4, c.read_map);
  gc(vga, 2, c.compare);
  gc(vga, 7, c.dont_care);
  EXPECT_EQ(vga.read_mem(OFFSET), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, VgaReadMode, testing::ValuesIn(READ_CASES),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(Vga, EveryReadReloadsTheLatches) {
  pc::Vga vga = graphics_vga();
  fill_planes(vga, 10, {1, 2, 3, 4});
  fill_planes(vga, 20, {5, 6, 7, 8});
  vga.read_mem(10);
  vga.read_mem(20);
  // Write mode 1 ignores the processor's byte and stores the latches, which must come from the
  // second read, not the first.
  gc(vga, 5, 1);
  vga.write_mem(30, 0);
  EXPECT_EQ(planes_at(vga, 30), (Planes{5, 6, 7, 8}));
  // A write with an empty bit mask stores the latches too.
  gc(vga, 5, 0);
  gc(vga, 8, 0x00);
  vga.write_mem(40, 0xFF);
  EXPECT_EQ(planes_at(vga, 40), (Planes{5, 6, 7, 8}));
}

// The trace's register set-up and one read-modify-write, as the display code does it.
void trace_mode(pc::Vga& vga) {
  gc(vga, 1, 0x00);
  gc(vga, 3, 0x00);
  gc(vga, 4, 3);
  // The mode register is read back and masked, not overwritten: 0x70 clears the write mode and the
  // read mode bit and keeps bits 4 to 6.
  vga.write_port(0x3CE, 5);
  uint8_t old = vga.read_port(0x3CF);
  vga.write_port(0x3CF, old & 0x70);
  gc(vga, 8, 0xFF);
  map_mask(vga, 0x0C);
}

TEST(Vga, TraceReadModifyWriteTouchesOnlyPlanes2And3) {
  pc::Vga vga = graphics_vga();
  const uint8_t before[8] = {0, 8, 12, 13, 14, 15, 3, 4};
  const int y = 200, x0 = 64;
  for (int i = 0; i < 8; ++i) vga.put_pixel(x0 + i, y, before[i]);
  // Leftovers from the graphics library's own use of the registers.
  gc(vga, 5, 0x43);
  // Left in place, these two would replace the processor's byte with set/reset in each plane and
  // XOR it with the latches.
  gc(vga, 1, 0x0F);
  gc(vga, 3, 0x18);
  const uint32_t offset = y * 80 + x0 / 8;
  Planes old = planes_at(vga, offset);

  trace_mode(vga);
  vga.write_port(0x3CE, 5);
  // 0x43 AND 0x70 leaves 0x40.
  EXPECT_EQ(vga.read_port(0x3CF), 0x40);
  uint8_t read = vga.read_mem(offset);
  EXPECT_EQ(read, old[3]);
  vga.write_mem(offset, read | 0x02);  // light x0 + 6

  Planes now = planes_at(vga, offset);
  EXPECT_EQ(now[0], old[0]);
  EXPECT_EQ(now[1], old[1]);
  // The byte read from plane 3 is written to planes 2 and 3 alike, so plane 2 loses its own
  // contents.
  EXPECT_EQ(now[2], old[3] | 0x02);
  EXPECT_EQ(now[3], old[3] | 0x02);
  // Bits 2 and 3 of a pixel both take its old bit 3: 8 becomes 12 and 4 becomes 0. The pixel at x0
  // + 6 held 3 and is lit to 15.
  const uint8_t lit[8] = {0, 12, 12, 13, 14, 15, 15, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(vga.pixel(x0 + i, y), lit[i]) << "x " << x0 + i;

  vga.write_mem(offset, static_cast<uint8_t>(vga.read_mem(offset) & ~0x08));  // clear x0 + 4
  // The pixel was 14; clearing planes 2 and 3 leaves 2.
  EXPECT_EQ(vga.pixel(x0 + 4, y), 2);
  EXPECT_EQ(vga.pixel(x0 + 3, y), 13);
}

// The adapter's own run of read-modify-writes, on the inline path (the trace's registers) and on
// the general one.
class VgaRun : public testing::TestWithParam<RunCase> {};

TEST_P(VgaRun, MatchesTheReadsAndWritesOneByOne) {
  const RunCase& c = GetParam();
  pc::Vga run = patterned_vga(c);
  // The run must start from patterned_vga(c), since the helper builds its comparison adapter that
  // way and compares whole planes. It calls the lambda twice, the second time expecting no change.
  expect_run_as_one_by_one(c, run, [&] { run.modify_run(c.offset, c.count, c.stride, c.set, c.keep); });
}

INSTANTIATE_TEST_SUITE_P(Table, VgaRun, testing::ValuesIn(RUN_CASES), run_case_name);

using Rgb = std::array<uint8_t, 3>;

// Renders a whole frame for one pixel: three bytes each, row by row from the top, so pixel (1, 0)
// starts at byte 3.
Rgb colour_of(const pc::Vga& vga, int x, int y) {
  std::vector<uint8_t> frame(pc::SCREEN_WIDTH * pc::SCREEN_HEIGHT * 3);
  vga.render_rgb(frame.data());
  const uint8_t* p = &frame[(y * pc::SCREEN_WIDTH + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST(Vga, RenderGoesThroughAttributePaletteAndDac) {
  pc::Vga vga = graphics_vga();
  vga.put_pixel(0, 0, 6);
  vga.put_pixel(1, 0, 8);
  vga.put_pixel(639, 479, 15);
  // Six-bit DAC levels are scaled to eight bits: 42 becomes 170, 21 becomes 85 and 63 becomes 255.
  EXPECT_EQ(colour_of(vga, 0, 0), (Rgb{170, 85, 0}));  // DAC 20, brown
  EXPECT_EQ(colour_of(vga, 1, 0), (Rgb{85, 85, 85}));  // DAC 56
  EXPECT_EQ(colour_of(vga, 639, 479), (Rgb{255, 255, 255}));

  vga.set_dac(56, 63, 0, 0);
  EXPECT_EQ(colour_of(vga, 1, 0), (Rgb{255, 0, 0}));

  vga.write_port(0x3C8, 20);
  // After the index, three writes give red, green and blue of one entry.
  for (uint8_t level : {0, 21, 63}) vga.write_port(0x3C9, level);
  EXPECT_EQ(colour_of(vga, 0, 0), (Rgb{0, 85, 255}));

  // The attribute palette sends pixel value 8 to DAC 63 after this.
  vga.read_port(0x3DA);
  // The status read just before makes port 0x3C0 expect an index; the first write then selects
  // entry 8 and the second sets it.
  vga.write_port(0x3C0, 8);
  vga.write_port(0x3C0, 63);
  EXPECT_EQ(colour_of(vga, 1, 0), (Rgb{255, 255, 255}));
}

TEST(Vga, DacReadsBackWithAutoIncrement) {
  pc::Vga vga;
  vga.write_port(0x3C8, 59);
  // Six levels fill entries 59 and 60. Only six bits are kept, so 0x46 reads back as 6.
  for (uint8_t level : {1, 2, 3, 4, 5, 0x46}) vga.write_port(0x3C9, level);
  vga.write_port(0x3C7, 59);
  std::vector<uint8_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(vga.read_port(0x3C9));
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Vga, TextModeShowsNothing) {
  pc::Vga vga = graphics_vga();
  vga.put_pixel(5, 5, 15);
  vga.set_text_mode(true);
  EXPECT_EQ(colour_of(vga, 5, 5), (Rgb{0, 0, 0}));
  EXPECT_TRUE(vga.text_mode());
}

TEST(Vga, GenerationGrowsOnlyOnChange) {
  pc::Vga vga = graphics_vga();
  uint64_t g = vga.generation();
  vga.put_pixel(3, 3, 12);
  EXPECT_GT(vga.generation(), g);
  g = vga.generation();
  // Repeating the same pixel, reading memory and setting a DAC entry to the value it holds must
  // not count as changes.
  vga.put_pixel(3, 3, 12);
  vga.read_mem(0);
  vga.set_dac(1, 0, 0, 42);  // the EGA default already
  EXPECT_EQ(vga.generation(), g);
  vga.write_mem(100, 0xFF);
  EXPECT_GT(vga.generation(), g);
  g = vga.generation();
  vga.set_dac(1, 1, 2, 3);
  EXPECT_GT(vga.generation(), g);
}

// A window converts only where display memory changed: every way of writing it must show up in
// its byte column's rows, nothing else may, and copying just those rows gives the whole frame and
// names every cell (eight pixels) that changed, and only those.
TEST(Vga, ChangedSpansCoverEveryWriteAndCopyToTheWholeFrame) {
  pc::Vga vga = graphics_vga();
  std::vector<uint32_t> shown(pc::BYTES_PER_ROW * pc::SCREEN_HEIGHT);
  std::vector<uint32_t> changed;
  // A full conversion gives the baseline picture; taking the spans next discards what the mode set
  // had marked.
  vga.update_cells(shown.data(), pc::Vga::whole_frame(), &changed);
  const std::vector<uint32_t> before = shown;
  vga.take_changed_spans();
  vga.put_pixel(17, 3, 12);          // byte column 2, row 3
  vga.write_mem(100 * 80 + 9, 0xF0);  // column 9, row 100
  vga.fill_span(479, 630, 639, 5);    // columns 78 and 79, row 479
  gc(vga, 5, 0);
  gc(vga, 4, 3);
  map_mask(vga, 0x0C);
  vga.modify_run(200 * 80 + 40, 30, 80, 0x80, 0xFF);  // column 40, rows 200-229
  vga.modify_run(200 * 80 + 40, 30, 80, 0x40, 0xFF);
  map_mask(vga, 0x0F);
  vga.put_pixel(17, 3, 12);  // no change: adds nothing
  pc::Vga::ColumnSpans spans = vga.take_changed_spans();
  const struct {
    int column, first, last;
  } want[] = {{2, 3, 3}, {9, 100, 100}, {40, 200, 229}, {78, 479, 479}, {79, 479, 479}};
  for (int column = 0; column < pc::BYTES_PER_ROW; ++column) {
    SCOPED_TRACE(column);
    // An unchanged column reports an empty span, with first greater than last.
    int first = pc::SCREEN_HEIGHT, last = -1;
    for (const auto& w : want) {
      if (w.column == column) first = w.first, last = w.last;
    }
    EXPECT_EQ(spans[column].first, first);
    EXPECT_EQ(spans[column].last, last);
  }
  changed.clear();
  // Only cells inside the spans are refreshed, so a missed write would leave shown different from
  // the full conversion below.
  vga.update_cells(shown.data(), spans, &changed);
  std::vector<uint32_t> whole(shown.size());
  std::vector<uint32_t> all;
  vga.update_cells(whole.data(), pc::Vga::whole_frame(), &all);
  EXPECT_EQ(shown, whole);
  std::vector<uint32_t> differing;
  for (uint32_t i = 0; i < whole.size(); ++i) {
    if (whole[i] != before[i]) differing.push_back(i);
  }
  // The comparison includes order: changed cells must be listed by ascending index, column by
  // column and downwards within each.
  EXPECT_EQ(changed, differing);
  std::vector<uint8_t> pixels(pc::SCREEN_WIDTH * pc::SCREEN_HEIGHT);
  vga.render_indices(pixels.data());
  for (int y : {3, 100, 479}) {  // a cell's pixels, the leftmost lowest
    for (int column : {2, 9, 78}) {
      uint64_t eight = pc::Vga::cell_pixels(shown[column * pc::SCREEN_HEIGHT + y]);
      EXPECT_EQ(0, std::memcmp(&eight, &pixels[y * pc::SCREEN_WIDTH + 8 * column], 8)) << column << ", " << y;
    }
  }
  // Taking the spans also resets them, so a second take finds each one empty.
  for (const auto& span : vga.take_changed_spans()) EXPECT_GT(span.first, span.last);
  // A mode change alters the whole picture, so each column must report its full height.
  vga.set_text_mode(true);
  for (const auto& span : vga.take_changed_spans()) {
    EXPECT_EQ(span.first, 0);
    EXPECT_EQ(span.last, pc::SCREEN_HEIGHT - 1);
  }
}

TEST(Vga, ModeSetClearsPlanesAndRegisters) {
  pc::Vga vga = graphics_vga();
  vga.put_pixel(10, 10, 9);
  gc(vga, 5, 0x03);
  map_mask(vga, 0x01);
  vga.set_text_mode(true);
  vga.set_text_mode(false);
  EXPECT_EQ(vga.pixel(10, 10), 0);
  // Leftover write mode 3 would store zeros here, and leftover map mask 1 would reach plane 0
  // only; 0xFF in four planes shows both were reset.
  vga.write_mem(0, 0xFF);
  EXPECT_EQ(planes_at(vga, 0), (Planes{0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace

namespace {

TEST(VgaSpans, FillSpanSetsExactlyItsPixelsInEveryPlane) {
  const struct {
    int x1, x2;
  } spans[] = {{0, 639}, {3, 5}, {6, 9}, {7, 8}, {8, 15}, {13, 600}, {-20, 2}, {630, 700}};
  for (const auto& span : spans) {
    pc::Vga vga;
    vga.set_text_mode(false);
    for (int x = 0; x < pc::SCREEN_WIDTH; ++x) vga.put_pixel(x, 10, 5);
    // Colour 10 is the bitwise opposite of background 5 in four bits, so a plane left unwritten
    // gives a wrong pixel.
    vga.fill_span(10, span.x1, span.x2, 10);
    for (int x = 0; x < pc::SCREEN_WIDTH; ++x) {
      bool inside = x >= span.x1 && x <= span.x2;
      ASSERT_EQ(vga.pixel(x, 10), inside ? 10 : 5) << span.x1 << ".." << span.x2 << " at " << x;
    }
    EXPECT_EQ(vga.pixel(span.x1 < 0 ? 0 : span.x1, 9), 0) << "other rows untouched";
  }
}

}  // namespace
