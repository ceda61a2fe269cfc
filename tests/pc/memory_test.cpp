/*
 * Checks the simulated PC memory from three sides: the far heap, whose block addresses can be
 * predicted or forced, plain RAM, and the window at 0xA0000, whose accesses go to an attached VGA
 * model.
 */
#include "platform/pc/memory.h"
#include "platform/pc/vga.h"

#include <gtest/gtest.h>

namespace {

TEST(Memory, FarHeapPlacesFirstFitAndReusesFreedBlocks) {
  pc::Memory memory(0x10000, 0x20000);
  pc::FarPtr a = memory.far_alloc(100);
  pc::FarPtr b = memory.far_alloc(100);
  EXPECT_EQ(a.linear(), 0x10000u);
  EXPECT_EQ(b.linear(), 0x10070u);  // 100 rounded up to whole paragraphs
  memory.far_free(a);
  EXPECT_EQ(memory.far_alloc(50).linear(), 0x10000u);
}

TEST(Memory, PlacementChosenByATestAndExhaustion) {
  pc::Memory memory(0x10000, 0x20000);
  // The forced address, 0x1FE9C, is not a multiple of 16, yet the block lands on exactly that
  // byte.
  memory.place_next_alloc(0x1FF00 - 100);
  pc::FarPtr p = memory.far_alloc(16);
  EXPECT_EQ(p.linear(), 0x1FF00u - 100);
  EXPECT_TRUE(memory.far_alloc(0x20000).is_null());
  // The limit counts from here on: the 16-byte block above is still held, and 64 bytes still fit.
  memory.limit_heap(64);
  EXPECT_FALSE(memory.far_alloc(64).is_null());
  EXPECT_TRUE(memory.far_alloc(16).is_null());
}

TEST(Memory, VgaWindowGoesToTheModelAndRamStaysRam) {
  pc::Memory memory;
  pc::Vga vga;
  vga.set_text_mode(false);
  memory.set_vga(&vga);
  memory.write8(0xA0000 + 0x1234, 0x5A);  // power-on registers: every plane takes the byte
  EXPECT_EQ(vga.plane_byte(3, 0x1234), 0x5A);
  EXPECT_EQ(memory.read8(0xA1234), 0x5A);
  EXPECT_EQ(memory.ram(0xA1234, 1)[0], 0) << "RAM behind the window is untouched";
  memory.write8(0x9FFFF, 7);
  EXPECT_EQ(memory.ram(0x9FFFF, 1)[0], 7);
  EXPECT_THROW(memory.ram(0xFFFFF, 2), std::out_of_range);
}

}  // namespace

// With nothing to look at display memory, runs there are left undone; runs in RAM and the
// adapter's other writes are not.
namespace {

TEST(Memory, UnseenDisplayRunsAreLeftUndone) {
  pc::Memory memory;
  pc::Vga vga;
  vga.set_text_mode(false);
  memory.set_vga(&vga);
  memory.leave_display_runs_unseen();
  memory.modify_run(pc::FarPtr{8000, pc::VGA_SEGMENT}, 10, 80, 0xFF, 0xFF);
  EXPECT_EQ(vga.plane_byte(3, 8000), 0);
  memory.write8(0xA0000 + 8000, 0x5A);
  EXPECT_EQ(vga.plane_byte(3, 8000), 0x5A);
  // Three bytes 16 apart touch offsets 0, 16 and 32, so the check below reads the last of them.
  memory.modify_run(pc::FarPtr{0, 0x2000}, 3, 16, 0x81, 0xFF);
  EXPECT_EQ(memory.read8(0x20000 + 32), 0x81);
  // vga is declared after memory and so destroyed first; detaching it leaves no pointer to it
  // behind.
  memory.set_vga(nullptr);
}

}  // namespace
