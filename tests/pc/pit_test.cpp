/*
 * Checks timer channel 0 against a virtual clock that moves when a test advances it, so ticks and
 * counts can be predicted from the 1193182 Hz input.
 */
#include "platform/pc/pit.h"

#include <gtest/gtest.h>

namespace {

// Freezes the count with the latch command, then reads the low byte before the high one, the order
// in which port 0x40 gives them.
uint16_t latch_and_read(pc::Pit& pit) {
  pit.write(0x43, 0x00);
  uint8_t low = pit.read(0x40);
  uint8_t high = pit.read(0x40);
  return static_cast<uint16_t>(low | (high << 8));
}

TEST(Pit, InterruptsAtEighteenPointTwoHertz) {
  pc::Clock clock;
  int ticks = 0;
  pc::Pit pit(clock, [&] { ++ticks; });
  pit.start();
  clock.advance_to(10 * pc::NS_PER_S);
  EXPECT_EQ(ticks, 182);  // 1193182 / 65536 = 18.2065 Hz
}

TEST(Pit, LatchedCountCountsDownAndHoldsUntilRead) {
  pc::Clock clock;
  pc::Pit pit(clock, [] {});
  pit.start();
  clock.advance_to(1 * pc::NS_PER_MS);  // 1193 counts
  uint16_t count = latch_and_read(pit);
  EXPECT_NEAR(65536 - count, 1193, 1);
  pit.write(0x43, 0x00);
  clock.advance_to(2 * pc::NS_PER_MS);
  uint8_t low = pit.read(0x40);
  uint8_t high = pit.read(0x40);
  EXPECT_EQ(static_cast<uint16_t>(low | (high << 8)), count) << "the latch keeps the value of the latch moment";
  EXPECT_NEAR(65536 - latch_and_read(pit), 2386, 1);
}

TEST(Pit, CountReloadsAtTheInterrupt) {
  pc::Clock clock;
  int ticks = 0;
  pc::Pit pit(clock, [&] { ++ticks; });
  pit.start();
  pc::Nanos period = pc::periodic_time(0, 65536, pc::PIT_HZ);
  // 1000 ns is about 1.2 counts, so the count is near 1 just before the period ends and near 65535
  // just after the reload.
  clock.advance_to(period - 1000);
  EXPECT_LT(latch_and_read(pit), 10);
  clock.advance_to(period + 1000);
  EXPECT_EQ(ticks, 1);
  EXPECT_GT(latch_and_read(pit), 65520);
}

}  // namespace
