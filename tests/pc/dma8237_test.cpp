#include "platform/pc/dma8237.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace pc {
namespace {

constexpr uint16_t PAGE_PORT[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

class DmaTest : public ::testing::Test {
 protected:
  // Programs a channel as a driver does: mask, flip-flop, mode, address, count, page, unmask.
  // `address` is a byte address on channels 0-3 and a word address on 4-7.
  void program(int channel, uint8_t page, uint16_t address, uint16_t count, uint8_t mode) {
    bool second = channel >= 4;
    int index = channel & 3;
    uint16_t mask = second ? 0xD4 : 0x0A;
    uint16_t mode_port = second ? 0xD6 : 0x0B;
    uint16_t flip_flop = second ? 0xD8 : 0x0C;
    uint16_t addr_port = static_cast<uint16_t>(second ? 0xC0 + 4 * index : 2 * index);
    uint16_t count_port = static_cast<uint16_t>(second ? 0xC2 + 4 * index : 2 * index + 1);
    dma.write(mask, static_cast<uint8_t>(4 | index));
    dma.write(flip_flop, 0);
    dma.write(mode_port, static_cast<uint8_t>(mode | index));
    dma.write(addr_port, static_cast<uint8_t>(address));
    dma.write(addr_port, static_cast<uint8_t>(address >> 8));
    dma.write(count_port, static_cast<uint8_t>(count));
    dma.write(count_port, static_cast<uint8_t>(count >> 8));
    dma.write(PAGE_PORT[channel], page);
    dma.write(mask, static_cast<uint8_t>(index));
  }

  std::vector<uint8_t> ramp(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
  }

  uint8_t at(uint32_t linear) { return memory.read8(linear); }

  Memory memory;
  Dma dma{memory};
};

constexpr uint8_t SINGLE_WRITE = 0x44;
constexpr uint8_t AUTO_WRITE = 0x54;

TEST_F(DmaTest, SingleCycleStopsAtTerminalCountAndMasksTheChannel) {
  program(1, 0x01, 0x2340, 9, SINGLE_WRITE);
  auto data = ramp(16);
  EXPECT_EQ(dma.push_bytes(1, data.data(), data.size()), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(at(0x12340 + i), i + 1) << i;
  EXPECT_EQ(at(0x1234A), 0);
  EXPECT_TRUE(dma.masked(1));
  EXPECT_TRUE(dma.terminal_count(1));
  EXPECT_EQ(dma.current_count(1), 0xFFFF);

  // The status register shows terminal count once; reading clears it.
  EXPECT_EQ(dma.read(0x08) & 0x0F, 0x02);
  EXPECT_FALSE(dma.terminal_count(1));
  EXPECT_EQ(dma.read(0x08) & 0x0F, 0x00);

  // An exhausted channel takes nothing more.
  EXPECT_EQ(dma.push_bytes(1, data.data(), data.size()), 0u);
  EXPECT_EQ(at(0x1234A), 0);
}

TEST_F(DmaTest, AutoInitialisedChannelReloadsAndStaysOpen) {
  program(1, 0x01, 0x0000, 3, AUTO_WRITE);
  auto data = ramp(10);
  EXPECT_EQ(dma.push_bytes(1, data.data(), data.size()), 10u);
  // Bytes 1-4, then 5-8 over them, then 9-10 at the start again.
  EXPECT_EQ(at(0x10000), 9);
  EXPECT_EQ(at(0x10001), 10);
  EXPECT_EQ(at(0x10002), 7);
  EXPECT_EQ(at(0x10003), 8);
  EXPECT_EQ(at(0x10004), 0);
  EXPECT_FALSE(dma.masked(1));
  EXPECT_TRUE(dma.terminal_count(1));
  EXPECT_EQ(dma.current_address(1), 2);
  EXPECT_EQ(dma.current_count(1), 1);
}

TEST_F(DmaTest, ByteChannelWrapsInsideIts64KPage) {
  program(3, 0x02, 0xFFFE, 3, SINGLE_WRITE);
  auto data = ramp(4, 0x51);
  EXPECT_EQ(dma.push_bytes(3, data.data(), 4), 4u);
  EXPECT_EQ(at(0x2FFFE), 0x51);
  EXPECT_EQ(at(0x2FFFF), 0x52);
  EXPECT_EQ(at(0x20000), 0x53);
  EXPECT_EQ(at(0x20001), 0x54);
  EXPECT_EQ(at(0x30000), 0);
}

TEST_F(DmaTest, DecrementingChannelRunsDownwardInsideItsPage) {
  program(2, 0x05, 0x0001, 2, SINGLE_WRITE | 0x20);
  auto data = ramp(3, 0x61);
  EXPECT_EQ(dma.push_bytes(2, data.data(), 3), 3u);
  EXPECT_EQ(at(0x50001), 0x61);
  EXPECT_EQ(at(0x50000), 0x62);
  EXPECT_EQ(at(0x5FFFF), 0x63);
  EXPECT_EQ(at(0x4FFFF), 0);
}

TEST_F(DmaTest, WordChannelAddressesWordsAndWrapsInside128K) {
  // Page bit 0 is not used: page 3 means 0x20000.
  program(5, 0x03, 0xFFFF, 1, SINGLE_WRITE);
  const int16_t words[] = {0x1234, -2};
  EXPECT_EQ(dma.push_words(5, words, 2), 2u);
  EXPECT_EQ(at(0x3FFFE), 0x34);
  EXPECT_EQ(at(0x3FFFF), 0x12);
  EXPECT_EQ(at(0x20000), 0xFE);
  EXPECT_EQ(at(0x20001), 0xFF);
  EXPECT_EQ(at(0x40000), 0);
  EXPECT_TRUE(dma.masked(5));
  EXPECT_EQ(dma.read(0xD0) & 0x0F, 0x02);  // channel 5 is bit 1 of the second controller
}

// Runs move in one step where they can; cut anywhere, a transfer must leave the same memory and
// registers: here across the page wrap, the terminal count and the auto-initialised reload.
TEST_F(DmaTest, PiecesOfATransferEndWhereOnePushEnds) {
  auto data = ramp(200, 0x10);
  program(1, 0x04, 0xFFC0, 99, AUTO_WRITE);
  EXPECT_EQ(dma.push_bytes(1, data.data(), data.size()), data.size());
  std::vector<uint8_t> whole(0x10000);
  for (uint32_t i = 0; i < whole.size(); ++i) {
    whole[i] = at(0x40000 + i);
    memory.write8(0x40000 + i, 0);
  }
  uint16_t address = dma.current_address(1), count = dma.current_count(1);

  program(1, 0x04, 0xFFC0, 99, AUTO_WRITE);
  for (size_t done = 0, piece = 1; done < data.size(); done += piece, piece = piece * 3 % 41 + 1) {
    size_t n = std::min(piece, data.size() - done);
    EXPECT_EQ(dma.push_bytes(1, data.data() + done, n), n);
  }
  for (uint32_t i = 0; i < whole.size(); ++i) ASSERT_EQ(at(0x40000 + i), whole[i]) << i;
  EXPECT_EQ(dma.current_address(1), address);
  EXPECT_EQ(dma.current_count(1), count);
  EXPECT_EQ(at(0x4FFC0), 0x10 + 100);  // the second round over the first
  EXPECT_EQ(at(0x40000), 0x10 + 164);
}

// Display memory is no plain RAM: what a channel writes there goes through the VGA model.
TEST_F(DmaTest, BytesTowardDisplayMemoryReachTheVga) {
  Vga vga;
  vga.set_text_mode(false);
  memory.set_vga(&vga);
  program(1, 0x0A, 0x0010, 3, SINGLE_WRITE);
  const uint8_t bytes[] = {0xFF, 0x0F, 0xF0, 0x55};
  EXPECT_EQ(dma.push_bytes(1, bytes, 4), 4u);
  for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(vga.plane_byte(plane, 0x12), 0xF0) << plane;
  memory.set_vga(nullptr);
}

TEST_F(DmaTest, WordChannelsRunOnTheirOwnRegisters) {
  program(7, 0x04, 0x1000, 7, AUTO_WRITE);
  EXPECT_EQ(dma.current_address(7), 0x1000);
  EXPECT_EQ(dma.current_count(7), 7);
  EXPECT_EQ(dma.mode(7), AUTO_WRITE | 3);
  const int16_t w[3] = {1, 2, 3};
  EXPECT_EQ(dma.push_words(7, w, 3), 3u);
  EXPECT_EQ(at(0x42000), 1);
  EXPECT_EQ(at(0x42004), 3);
  EXPECT_EQ(dma.current_address(7), 0x1003);
  EXPECT_EQ(dma.current_count(7), 4);
  EXPECT_EQ(dma.current_count(5), 0);  // the other channels untouched
}

TEST_F(DmaTest, FlipFlopOrdersLowAndHighBytes) {
  dma.write(0x0C, 0);
  dma.write(0x02, 0x34);
  dma.write(0x02, 0x12);
  EXPECT_EQ(dma.current_address(1), 0x1234);
  EXPECT_EQ(dma.read(0x02), 0x34);
  EXPECT_EQ(dma.read(0x02), 0x12);

  // A stray byte leaves the flip-flop on the high byte; clearing it puts writes back in step.
  dma.write(0x03, 0xAB);
  dma.write(0x0C, 0);
  dma.write(0x03, 0x78);
  dma.write(0x03, 0x56);
  EXPECT_EQ(dma.current_count(1), 0x5678);

  // The flip-flop is shared between address and count registers.
  dma.write(0x0C, 0);
  dma.write(0x02, 0xCD);
  dma.write(0x03, 0x9A);
  EXPECT_EQ(dma.current_address(1), 0x12CD);
  EXPECT_EQ(dma.current_count(1), 0x9A78);
}

TEST_F(DmaTest, ChannelsThatCannotWriteMemoryTakeNothing) {
  struct Case {
    const char* what;
    int channel;
    uint8_t mode;
    bool unmask;
  };
  const Case cases[] = {
      {"masked", 1, SINGLE_WRITE, false},
      {"read transfer", 1, 0x48, true},
      {"verify transfer", 1, 0x40, true},
      {"16-bit channel pushed as bytes", 5, SINGLE_WRITE, true},
  };
  for (const auto& c : cases) {
    dma.reset();
    program(c.channel, 0x01, 0x0000, 15, c.mode);
    if (!c.unmask) dma.write(c.channel >= 4 ? 0xD4 : 0x0A, static_cast<uint8_t>(4 | (c.channel & 3)));
    auto data = ramp(4);
    EXPECT_EQ(dma.push_bytes(c.channel, data.data(), 4), 0u) << c.what;
    EXPECT_EQ(at(0x10000), 0) << c.what;
  }
  const int16_t w = 1;
  EXPECT_EQ(dma.push_words(1, &w, 1), 0u);
  EXPECT_EQ(dma.push_words(4, &w, 1), 0u);  // the cascade channel
}

TEST_F(DmaTest, MaskRegistersAndPages) {
  EXPECT_TRUE(dma.masked(0));
  EXPECT_TRUE(dma.masked(5));
  EXPECT_FALSE(dma.masked(4));  // cascade, left open
  dma.write(0x0E, 0);           // clear all masks
  EXPECT_FALSE(dma.masked(2));
  dma.write(0x0F, 0x05);  // write all masks
  EXPECT_TRUE(dma.masked(0));
  EXPECT_FALSE(dma.masked(1));
  EXPECT_TRUE(dma.masked(2));
  EXPECT_EQ(dma.read(0x0F) & 0x0F, 0x05);
  dma.write(0xD4, 0x06);
  EXPECT_TRUE(dma.masked(6));
  dma.write(0xD4, 0x02);
  EXPECT_FALSE(dma.masked(6));

  for (uint16_t port : PAGE_PORT) dma.write(port, static_cast<uint8_t>(port));
  for (uint16_t port : PAGE_PORT) EXPECT_EQ(dma.read(port), port & 0xFF);
  dma.write(0x0D, 0);  // master clear
  EXPECT_TRUE(dma.masked(1));
  EXPECT_EQ(dma.read(0xC1), 0xFF);  // the second controller sits on even ports only
}

}  // namespace
}  // namespace pc
