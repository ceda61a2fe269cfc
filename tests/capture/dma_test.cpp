/*
 * Checks the port writes with which dma_setup and dma_mask program the PC's 8-bit DMA controller.
 * The fixture boots a machine with a card and then records bus traffic, so a test can compare the
 * exact sequence of writes or show that a refused request made none. Failures return -1 and leave
 * a code in dma_error, which also indexes DmaErrorText.
 */
#include "src/capture/dma.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

class DmaSetupTest : public CaptureTest {
 protected:
  void SetUp() override {
    boot(card(pc::CardModel::SbPro));
    // Recording starts after the boot, so start-up writes stay out of the comparison.
    start_tracing();
  }
};

TEST_F(DmaSetupTest, ProgramsChannelOneInTheFixedOrder) {
  for (uint16_t direction : {0, 1}) {
    m().bus.clear_trace();
    // 0x2345:0x0010 is physical 0x23460: page 2, address 0x3460.
    ASSERT_EQ(dma_setup(1, 0x0010, 0x2345, 0x03FF, direction), 0);
    EXPECT_EQ(dma_error, 0);
    uint8_t mode = direction == 0 ? 0x45 : 0x49;
    // The write to 0x0C resets the byte pointer, so address and count are each taken low byte
    // first. The channel is released through 0x0A only at the end, when address, page, count and
    // mode are complete.
    Writes expected = {{0x0C, 0}, {0x02, 0x60}, {0x02, 0x34}, {0x83, 0x02}, {0x03, 0xFF}, {0x03, 0x03}, {0x0B, mode}, {0x0A, 1}};
    EXPECT_EQ(writes(), expected) << "direction " << direction;
  }
  EXPECT_EQ(m().dma.mode(1) & pc::DMA_TRANSFER_MASK, pc::DMA_TRANSFER_READ);
  EXPECT_FALSE(m().dma.masked(1));
  // The controller counts transfers less one, so 0x03FF stands for 1024 bytes.
  EXPECT_EQ(m().dma.current_count(1), 0x03FF);
}

TEST_F(DmaSetupTest, UsesEachChannelsPageRegister) {
  // The page ports follow no arithmetic rule, unlike the address and count ports at 2 * channel
  // and 2 * channel + 1.
  const uint16_t page_ports[4] = {0x87, 0x83, 0x81, 0x82};
  for (uint16_t channel = 0; channel < 4; ++channel) {
    m().bus.clear_trace();
    ASSERT_EQ(dma_setup(channel, 0, 0x5000, 10, 0), 0);
    Writes w = writes();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[1].first, 2 * channel);
    // Segment 0x5000 is physical 0x50000, hence page 5.
    EXPECT_EQ(w[3], std::make_pair(page_ports[channel], uint8_t{5}));
    EXPECT_EQ(w[4].first, 2 * channel + 1);
    EXPECT_EQ(w[6].second, 0x44 + channel);
    EXPECT_EQ(w[7].second, channel);
  }
}

TEST_F(DmaSetupTest, ABlockEndingInTheNextPageIsRefusedWithoutAWrite) {
  // Physical 0x1FF00: the last byte of 0x100 bytes is at 0x1FFFF.
  EXPECT_EQ(dma_setup(1, 0xFF00, 0x1000, 0x00FF, 0), 0);
  m().bus.clear_trace();
  // A count of 0x0100 means 0x101 bytes, and the last one falls on 0x20000 in the next page. The
  // controller cannot carry an address into the page register.
  EXPECT_EQ(dma_setup(1, 0xFF00, 0x1000, 0x0100, 0), -1);
  EXPECT_EQ(dma_error, 2);
  EXPECT_STREQ(DmaErrorText[dma_error], "Region crossed a physical alignment boundary.");
  EXPECT_TRUE(writes().empty());
}

TEST_F(DmaSetupTest, ChannelsAboveThreeAreRefusedWithoutAWrite) {
  EXPECT_EQ(dma_setup(4, 0, 0x1000, 10, 0), -1);
  EXPECT_EQ(dma_error, 12);
  EXPECT_EQ(dma_mask(4), -1);
  EXPECT_EQ(dma_error, 12);
  EXPECT_EQ(dma_mask(0xFFFF), -1);
  EXPECT_TRUE(writes().empty());
  EXPECT_STREQ(DmaErrorText[12], "Invalid DMA channel number.");
  EXPECT_STREQ(DmaErrorText[10], "Ivalid buffer ID.");
  EXPECT_STREQ(DmaErrorText[0], "");
}

TEST_F(DmaSetupTest, KeepsTheInterruptStateItFound) {
  // Both states are tried, because enabling interrupts unconditionally at the end would pass only
  // the second half.
  disable();
  ASSERT_EQ(dma_setup(1, 0, 0x3000, 10, 0), 0);
  EXPECT_FALSE(interrupts_enabled()) << "must not enable interrupts that were off";
  enable();
  ASSERT_EQ(dma_setup(1, 0, 0x3000, 10, 0), 0);
  EXPECT_TRUE(interrupts_enabled());
}

TEST_F(DmaSetupTest, MaskSetsTheChannelsMaskBitAndClearsTheError) {
  // Channel 9 is invalid and leaves an error behind for the successful call to clear.
  dma_setup(9, 0, 0, 0, 0);
  ASSERT_EQ(dma_error, 12);
  m().bus.clear_trace();
  EXPECT_EQ(dma_mask(2), 0);
  EXPECT_EQ(dma_error, 0);
  // Bit 2 of the written value sets the mask and the low bits name the channel: 4 + 2 = 6.
  EXPECT_EQ(writes(), (Writes{{0x0A, 6}}));
}

}  // namespace
}  // namespace capture_test
