/*
 * Checks where the capture blocks land in the emulated DOS memory and what happens when the heap
 * runs out. Each block must lie within one 64 KB page and start on a paragraph, so
 * page_safe_alloc() moves the start upward inside a larger heap block and keeps the heap's own
 * address in the four bytes below it, from which page_safe_free() finds what to release. The tests
 * choose the heap address through the machine, which has to be attached before any allocation.
 */
#include "src/core/sample_ring.h"
#include "src/display/trace.h"
#include "src/dsp/analysis_buffers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos_host.h"
#include "platform/pc/machine.h"

namespace {

class SampleRingTest : public testing::Test {
 protected:
  void SetUp() override {
    dos_attach(&m_);
    dos_reset();
    dos_set_console_sink([this](std::string_view s) { console_ += s; });
  }
  // The sink holds a pointer to this fixture, so it has to go before the fixture does.
  void TearDown() override {
    dos_set_console_sink(nullptr);
    dos_attach(nullptr);
  }
  // Reads the far pointer stored just below the block, offset word first, low byte first. For a
  // block at 0x30000 it lies at 0x2FFFC, addressed as segment 0x2FFF, offset 12.
  uint32_t header_target(FarPtr block) {
    const uint8_t* h = far_bytes(MK_FP(static_cast<uint16_t>((block.linear() - 4) >> 4), (block.linear() - 4) & 15), 4);
    return FarPtr{static_cast<uint16_t>(h[0] | (h[1] << 8)), static_cast<uint16_t>(h[2] | (h[3] << 8))}.linear();
  }
  pc::Machine m_;
  std::string console_;
};

TEST_F(SampleRingTest, BlockThatWouldCrossAPageStartsExactlyAtTheBoundary) {
  // The aligned start (heap block + 4, rounded up) lies 100 bytes below 0x30000.
  uint32_t heap_block = 0x30000 - 100 - 16;
  // 0x2FF8C + 4 = 0x2FF90 is already a paragraph, but 2048 bytes from there would run past
  // 0x30000.
  m_.memory.place_next_alloc(heap_block);
  FarPtr block = page_safe_alloc(2048);
  EXPECT_EQ(block.off, 0);
  EXPECT_EQ(block.linear(), 0x30000u);
  EXPECT_EQ(header_target(block), heap_block);
  page_safe_free(block);
  m_.memory.place_next_alloc(heap_block);
  EXPECT_EQ(farmalloc(16).linear(), heap_block) << "freeing released the heap block";
}

TEST_F(SampleRingTest, BlockInsideOnePageStartsJustAboveTheHeapBlock) {
  // The addresses cover both ends of the rounding: 0x2000C + 4 is a paragraph as it stands, 4
  // bytes up, while 0x2000D + 4 = 0x20011 goes on to 0x20020, 19 bytes up.
  for (uint32_t heap_block : {0x20000u, 0x20001u, 0x2000Cu, 0x2000Du}) {
    m_.memory.place_next_alloc(heap_block);
    FarPtr block = page_safe_alloc(2048);
    EXPECT_EQ(block.off, 0);
    EXPECT_GE(block.linear(), heap_block + 4);
    EXPECT_LE(block.linear(), heap_block + 19);
    EXPECT_EQ(block.linear() % 16, 0u);
    EXPECT_EQ(header_target(block), heap_block);
    page_safe_free(block);
  }
}

TEST_F(SampleRingTest, AllocationFillsTheRingAndTheWorkingArrays) {
  capture_driver.sample_bits = 16;
  alloc_buffers(MAX_FFT_LENGTH);
  alloc_analysis_buffers(MAX_FFT_LENGTH);
  alloc_column_heights();
  for (int i = 0; i < RING_BUFFERS; ++i) {
    FarPtr b = ring.buffer[i];
    // With 16-bit samples a block takes 2 * 2048 = 4096 bytes, so its first and last byte must
    // share a page number.
    EXPECT_EQ(b.linear() >> 16, (b.linear() + 4095) >> 16) << "block " << i << " stays inside one page";
    EXPECT_EQ(ring.ready[i], 0);
  }
  EXPECT_EQ(ColumnHeight[0], 380);
  EXPECT_EQ(ColumnHeight[512], 380);
}

TEST_F(SampleRingTest, ExhaustedHeapAtBlockSevenPrintsOnceAndExits) {
  capture_driver.sample_bits = 8;
  // Leaves 7 * 4128 = 28896 bytes, so the first blocks succeed and a later one fails.
  m_.memory.limit_heap(7 * (2 * 2048 + 32));
  // The 0 is returned only if allocation succeeds; on failure the program exits from inside
  // alloc_buffers() and dos_run() hands back its code.
  int code = dos_run([] {
    alloc_buffers(MAX_FFT_LENGTH);
    return 0;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(console_, "Unable to allocate enough memory for the buffers!\n");
}

TEST(RingIndex, AdvancesAndWrapsFromNineteenToZero) {
  volatile int16_t index = 18;
  advance_ring_index(index);
  EXPECT_EQ(index, 19);
  advance_ring_index(index);
  EXPECT_EQ(index, 0);
}

}  // namespace
