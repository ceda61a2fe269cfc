/*
 * Drives the interrupt controller pair through its ports and checks which vector it offers next.
 * Each test builds its own Pic; the interrupt tests set masks, raise lines and acknowledge, and
 * acknowledging is what moves a request into service.
 */
#include "platform/pc/pic.h"

#include <gtest/gtest.h>

namespace {

TEST(Pic, MaskedLinesWaitAndUnmaskingDeliversThem) {
  pc::Pic pic;
  pic.write(0x21, 0xFF);
  pic.raise(5);
  EXPECT_EQ(pic.pending_vector(), -1);
  pic.write(0x21, static_cast<uint8_t>(0xFF & ~(1 << 5)));
  EXPECT_EQ(pic.pending_vector(), 13);
  EXPECT_EQ(pic.acknowledge(), 13);
  EXPECT_EQ(pic.in_service(0), 1 << 5);
  EXPECT_EQ(pic.pending_vector(), -1);
}

TEST(Pic, PriorityAndInServiceBlocking) {
  pc::Pic pic;
  pic.write(0x21, 0x00);
  pic.raise(5);
  pic.raise(0);
  EXPECT_EQ(pic.acknowledge(), 8);  // line 0 first
  EXPECT_EQ(pic.pending_vector(), -1) << "line 5 waits while line 0 is in service";
  pic.write(0x20, 0x20);
  EXPECT_EQ(pic.acknowledge(), 13);
  pic.raise(3);
  EXPECT_EQ(pic.acknowledge(), 11) << "a higher-priority line interrupts a lower one in service";
  pic.write(0x20, 0x20);  // EOI clears the highest in service: line 3
  EXPECT_EQ(pic.in_service(0), 1 << 5);
}

TEST(Pic, SlaveLinesCascadeThroughLineTwo) {
  pc::Pic pic;
  pic.write(0x21, 0xFB);  // only the cascade open on the master
  pic.write(0xA1, 0xFB);  // line 10 open on the slave
  pic.raise(10);
  EXPECT_EQ(pic.pending_vector(), 0x72);
  EXPECT_EQ(pic.acknowledge(), 0x72);
  EXPECT_EQ(pic.in_service(1), 0x04);
  EXPECT_EQ(pic.in_service(0), 0x04);
  pic.write(0x21, 0xFF);
  pic.raise(10);
  EXPECT_EQ(pic.pending_vector(), -1) << "a masked cascade line holds every slave request";
}

TEST(Pic, MaskRegistersReadBack) {
  pc::Pic pic;
  pic.write(0x21, 0x5A);
  pic.write(0xA1, 0xA5);
  EXPECT_EQ(pic.read(0x21), 0x5A);
  EXPECT_EQ(pic.read(0xA1), 0xA5);
}

}  // namespace
