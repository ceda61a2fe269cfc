/*
 * Drives the virtual clock through advance_to and checks which scheduled callbacks run and what
 * time they see. Callbacks write to locals captured by reference, so each clock stays within its
 * test.
 */
#include "platform/pc/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Clock, RunsEventsInTimeOrderAndEqualTimesInScheduleOrder) {
  pc::Clock clock;
  std::string order;
  clock.schedule(30, [&] { order += 'c'; });
  clock.schedule(10, [&] { order += 'a'; });
  clock.schedule(10, [&] { order += 'b'; });
  clock.advance_to(100);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(clock.now(), 100);
}

TEST(Clock, EventSeesItsOwnTimeAndMaySchedulePastTheTarget) {
  pc::Clock clock;
  std::vector<pc::Nanos> seen;
  clock.schedule(5, [&] {
    seen.push_back(clock.now());
    // Due at 15, inside the advance to 50 already under way, so that same call runs it; 105 stays
    // queued.
    clock.schedule(clock.now() + 10, [&] { seen.push_back(clock.now()); });
    clock.schedule(clock.now() + 100, [&] { seen.push_back(clock.now()); });
  });
  clock.advance_to(50);
  EXPECT_EQ(seen, (std::vector<pc::Nanos>{5, 15}));
  EXPECT_EQ(clock.next_due(), 105);
}

TEST(Clock, CancelledEventsNeverRun) {
  pc::Clock clock;
  int runs = 0;
  auto id = clock.schedule(10, [&] { ++runs; });
  clock.schedule(20, [&] { ++runs; });
  clock.cancel(id);
  EXPECT_EQ(clock.next_due(), 20);
  clock.advance_to(30);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(clock.next_due());
}

TEST(Clock, TimeNeverGoesBackward) {
  pc::Clock clock;
  clock.advance_to(100);
  clock.advance_to(50);
  EXPECT_EQ(clock.now(), 100);
  pc::Nanos when = -1;
  // Already overdue at 100, yet it must still run, and see 100 rather than 10.
  clock.schedule(10, [&] { when = clock.now(); });
  clock.advance_to(100);
  EXPECT_EQ(when, 100);
}

TEST(Clock, PeriodicTimesDoNotDrift) {
  // 1 000 000 samples at 22050 Hz end exactly where one long step would.
  EXPECT_EQ(pc::periodic_time(0, 22050 * 1000, 22050.0), 1000 * pc::NS_PER_S);
  // Three periods at 3 Hz make one whole second; summing three truncated periods would give 999
  // 999 999 ns.
  EXPECT_EQ(pc::periodic_time(7, 3, 3.0), 7 + pc::NS_PER_S);
}

}  // namespace
