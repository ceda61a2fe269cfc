#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/pc/machine.h"

namespace {

class FarMemory : public testing::Test {
 protected:
  void SetUp() override { dos_attach(&machine_); }
  void TearDown() override { dos_attach(nullptr); }
  pc::Machine machine_;
};

// A run's offsets wrap inside the segment, as a processor's 16-bit offset register does.
TEST_F(FarMemory, ModifyRunWrapsItsOffsetAtTheSegmentEnd) {
  const uint16_t seg = 0x2000;
  for (uint16_t off : {0xFFE0, 0xFFF0, 0x0000, 0x0010, 0x0020}) pokeb(seg, off, 0x0F);
  pokeb(0x3000, 0x0000, 0x0F);  // the byte after the segment, which the run must not reach
  far_modify_run(seg, 0xFFF0, 3, 0x10, 0x80, 0xFE);
  EXPECT_EQ(peekb(seg, 0xFFE0), 0x0F);
  EXPECT_EQ(peekb(seg, 0xFFF0), 0x8E);
  EXPECT_EQ(peekb(seg, 0x0000), 0x8E);
  EXPECT_EQ(peekb(seg, 0x0010), 0x8E);
  EXPECT_EQ(peekb(seg, 0x0020), 0x0F);
  EXPECT_EQ(peekb(0x3000, 0x0000), 0x0F);
}

// Display memory goes through the VGA model's registers: with map mask 0x0C the run reads plane
// 3 (read map 3) and writes planes 2 and 3 only.
TEST_F(FarMemory, ModifyRunInDisplayMemoryUsesTheVgaRegisters) {
  pc::Vga& vga = machine_.vga;
  vga.set_text_mode(false);
  vga.put_pixel(0, 10, 0x03);
  vga.put_pixel(0, 11, 0x0B);
  outportb(0x3CE, 4);
  outportb(0x3CF, 3);
  outportb(0x3C4, 2);
  outportb(0x3C5, 0x0C);
  far_modify_run(0xA000, 10 * 80, 2, 80, 0x40, 0xFF);
  EXPECT_EQ(vga.pixel(0, 10), 0x03);
  EXPECT_EQ(vga.pixel(1, 10), 0x0C);
  EXPECT_EQ(vga.pixel(0, 11), 0x0F);
  EXPECT_EQ(vga.pixel(1, 11), 0x0C);
}

// Where no one will ever look at display memory, runs there are left undone; RAM runs are not.
TEST_F(FarMemory, UnseenDisplayRunsAreLeftUndone) {
  machine_.vga.set_text_mode(false);
  machine_.memory.leave_display_runs_unseen();
  far_modify_run(0xA000, 10 * 80, 2, 80, 0x40, 0xFF);
  EXPECT_EQ(machine_.vga.pixel(1, 10), 0);
  far_modify_run(0x2000, 0x10, 2, 0x10, 0x40, 0xFF);
  EXPECT_EQ(peekb(0x2000, 0x20), 0x40);
}

}  // namespace
