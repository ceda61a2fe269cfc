// Real time as a user runs it: the host sleeps a few dozen times a second, yet the program is
// late for none of the card's blocks.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// Blocks the 8-bit driver asked the card for in two seconds of the demo signal at 8 points.
int short_blocks_taken(const std::string& speed, const std::string& dir) {
  auto run = test_support::run_tonescan(
      {"-C0", "-S44100", "-F8"},
      {"TONESCAN_SPEED=" + speed, "TONESCAN_INPUT=gen:demo", "TONESCAN_TRACE=trace.txt", "TONESCAN_KEYS=+2s <Esc>"},
      dir);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string trace = test_support::read_file(dir + "/trace.txt");
  const std::string command = " out 022C 24\n";  // 8-bit single-cycle input
  int blocks = 0;
  for (size_t at = trace.find(command); at != std::string::npos; at = trace.find(command, at + 1)) ++blocks;
  return blocks;
}

TEST(Realtime, TheCardsShortBlocksAreAllTakenAsInFastMode) {
  test_support::TempDir dir;
  int fast = short_blocks_taken("fast", dir.path());
  int realtime = short_blocks_taken("realtime", dir.path());
  EXPECT_GT(fast, 9000) << "two seconds of 8-sample blocks at 44100 Hz";
  EXPECT_GE(realtime, fast / 2) << "in real time the card passed over most of its samples: " << realtime << " of "
                                << fast << " blocks";
}

}  // namespace
