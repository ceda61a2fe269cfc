// A run that nobody can watch (no window, no screenshot) leaves the trace's display-memory
// writes undone; everything a user gets from it must be what a watched run gives.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
  int exit_code;
  std::string out, err, log;
};

Outcome decode_demo(bool screenshot) {
  test_support::TempDir dir;
  std::vector<std::string> env = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:demo", "TONESCAN_CLOCK=2026-03-05T09:05:07",
                                  "TONESCAN_KEYS=D G +4s C +1s <Space> <Right>*3 +1s <Space> P +1s T +3s <Esc>"};
  if (screenshot) env.push_back("TONESCAN_SCREENSHOT=shot.png");
  test_support::ProgramRun run = test_support::run_tonescan({}, env, ".");
  return {run.exit_code, run.out, run.err, test_support::read_file("tonescan.log")};
}

TEST(UnseenDisplay, AnUnwatchedRunGivesWhatAWatchedOneGives) {
  Outcome watched = decode_demo(true);
  Outcome unwatched = decode_demo(false);
  EXPECT_EQ(watched.exit_code, 0);
  EXPECT_NE(watched.log.find(" - '"), std::string::npos) << "digits were decoded";
  EXPECT_EQ(unwatched.exit_code, watched.exit_code);
  EXPECT_EQ(unwatched.out, watched.out);
  EXPECT_EQ(unwatched.err, watched.err);
  EXPECT_EQ(unwatched.log, watched.log);
}

}  // namespace
