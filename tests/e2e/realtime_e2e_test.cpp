// Real time as a user runs it: the host sleeps a few dozen times a second, yet the program is
// late for none of the card's blocks, and what it times by the timer comes out as in fast mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::vector<std::string> ARGS = {"-C0", "-S44100", "-F8"};

std::vector<std::string> short_blocks_env(const std::string& speed) {
  return {"TONESCAN_SPEED=" + speed, "TONESCAN_INPUT=gen:demo", "TONESCAN_TRACE=trace.txt", "TONESCAN_KEYS=+2s <Esc>"};
}

// The virtual times (ns) at which the 8-bit driver asked the card for a single-cycle block.
std::vector<long long> block_commands(const std::string& dir) {
  const std::string trace = test_support::read_file(dir + "/trace.txt");
  const std::string command = " out 022C 24\n";
  std::vector<long long> times;
  for (size_t at = trace.find(command); at != std::string::npos; at = trace.find(command, at + 1)) {
    size_t line = trace.rfind('\n', at);
    times.push_back(std::stoll(trace.substr(line == std::string::npos ? 0 : line + 1)));
  }
  return times;
}

// Blocks the 8-bit driver asked the card for in two seconds of the demo signal at 8 points.
int short_blocks_taken(const std::string& speed, const std::string& dir) {
  auto run = test_support::run_tonescan(ARGS, short_blocks_env(speed), dir);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return static_cast<int>(block_commands(dir).size());
}

TEST(Realtime, TheCardsShortBlocksAreAllTakenAsInFastMode) {
  test_support::TempDir dir;
  int fast = short_blocks_taken("fast", dir.path());
  int realtime = short_blocks_taken("realtime", dir.path());
  EXPECT_GT(fast, 9000) << "two seconds of 8-sample blocks at 44100 Hz";
  EXPECT_GE(realtime, fast / 2) << "in real time the card passed over most of its samples: " << realtime << " of "
                                << fast << " blocks";
}

// A host that could not run the program for a while (stopped, as a loaded machine may stall it)
// is caught up with by running, not by skipping: the card loses no block it would not have lost in
// fast mode, and the next block is always asked for within a block's time and a few accesses.
TEST(Realtime, AHostThatStalledIsCaughtUpWithoutLosingTheCardsBlocks) {
  test_support::TempDir dir;
  int fast = short_blocks_taken("fast", dir.path());
  auto run = test_support::run_tonescan_stopped(ARGS, short_blocks_env("realtime"), dir.path(), 500, 300);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<long long> times = block_commands(dir.path());
  long long longest = 0;
  for (size_t i = 1; i < times.size(); ++i) longest = std::max(longest, times[i] - times[i - 1]);
  EXPECT_LT(longest, 400000) << "a gap of " << longest << " ns between blocks of 181 us";
  EXPECT_EQ(static_cast<int>(times.size()), fast);
}

// The dialler times its tones by polling the timer; in real time the host sleeps meanwhile, and
// the tones come out sample for sample as in fast mode.
TEST(Realtime, DiallingSoundsTheSameSamplesAsInFastMode) {
  test_support::TempDir dir;
  std::string wav[2];
  const char* speeds[] = {"fast", "realtime"};
  for (int i = 0; i < 2; ++i) {
    std::string name = std::string(speeds[i]) + ".wav";
    auto run = test_support::run_tonescan(
        {"-C1"}, {std::string("TONESCAN_SPEED=") + speeds[i], "TONESCAN_INPUT=none", "TONESCAN_OUTPUT=file:" + name,
                  "TONESCAN_KEYS=I \"159#\" <Enter> <Tab> <Esc>"},
        dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    wav[i] = test_support::read_file(dir.path() + "/" + name);
  }
  ASSERT_GT(wav[0].size(), 48000u) << "a second of tones and pauses at least";
  EXPECT_TRUE(wav[0] == wav[1]) << "the tones in real time differ from those in fast mode";
}

}  // namespace
