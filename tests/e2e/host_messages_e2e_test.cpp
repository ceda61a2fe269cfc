// What the binary says around the program: --help and --version, warnings about the
// environment, and errors that quote what was given.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::run_tonescan;

const std::vector<std::string> FAST = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none"};

std::vector<std::string> with(std::vector<std::string> env, const std::string& extra) {
  env.push_back(extra);
  return env;
}

TEST(HostOptions, HelpListsSwitchesAndEveryVariableBeforeThePcStarts) {
  test_support::TempDir dir;
  // A key script that would end the run if the program started: it must not be touched.
  auto run = run_tonescan({"--help"}, with(FAST, "TONESCAN_KEYS=<Esc>"), dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("Usage: tonescan ", 0), 0u) << run.out;
  for (const char* item : {"-Cnumber selects the soundcard (0=SB, 1=SB16).", "-? or -H displays this message.",
                           "TONESCAN_SPEED ", "TONESCAN_INPUT ", "TONESCAN_OUTPUT ", "TONESCAN_CARD ",
                           "TONESCAN_DISPLAY ", "TONESCAN_SCREENSHOT ", "TONESCAN_KEYS ", "TONESCAN_CLOCK ",
                           "TONESCAN_TRACE ", "man tonescan"})
    EXPECT_NE(run.out.find(item), std::string::npos) << item;
  EXPECT_EQ(run.out.find("You have been using"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/tonescan.ini"));
}

TEST(HostOptions, VersionPrintsTheVersionOnly) {
  test_support::TempDir dir;
  auto run = run_tonescan({"--version"}, FAST, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "tonescan 1.10\n");
  EXPECT_EQ(run.err, "");
}

TEST(HostOptions, AnUnknownVariableIsNamedWithTheClosestKnownOnes) {
  test_support::TempDir dir;
  const struct {
    const char* variable;
    const char* line;
  } cases[] = {
      {"TONESCAN_SPEEED=fast", "tonescan: warning: unknown variable TONESCAN_SPEEED is ignored (did you mean TONESCAN_SPEED?)\n"},
      {"TONESCAN_INPTU=none", "tonescan: warning: unknown variable TONESCAN_INPTU is ignored (did you mean TONESCAN_INPUT?)\n"},
      {"TONESCAN_CARDS=sb16", "tonescan: warning: unknown variable TONESCAN_CARDS is ignored (did you mean TONESCAN_CARD?)\n"},
  };
  for (const auto& c : cases) {
    auto run = run_tonescan({}, with(with(FAST, "TONESCAN_KEYS=<Esc>"), c.variable), dir.path());
    EXPECT_EQ(run.exit_code, 0) << c.variable;
    EXPECT_EQ(run.err, c.line);
  }
  auto quiet = run_tonescan({}, with(with(FAST, "TONESCAN_KEYS=<Esc>"), "TONESCAN_JOBS=4"), dir.path());
  EXPECT_EQ(quiet.err, "") << "the test script's own variable";
}

TEST(HostMessages, AGeneratorErrorQuotesTheValueAsGiven) {
  test_support::TempDir dir;
  auto run = run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@+10"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "tonescan: TONESCAN_INPUT: gen:sine:1000@+10: bad level '+10' (dBFS, 0 or below)\n");
}

}  // namespace
