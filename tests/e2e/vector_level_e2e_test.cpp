// TONESCAN_VECTOR chooses the vector level of a run; every level the processor has must show and
// log exactly what every other shows, and a level it lacks is refused before the run starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/cpu_features.h"
#include "tests/support/recording.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
  int exit_code;
  std::string out, err, log, screenshot;
};

// A session that takes every vector path: the 8- and 16-bit cards' converters, the polyphase
// filter from a 22050 Hz file, long and short transforms, the detectors and the log.
Outcome session(const std::string& level, const std::string& driver, const std::string& keys) {
  test_support::TempDir dir;
  test_support::Recording(22050).silence(0.3).digit('5', 0.2).silence(0.2).tones({1000.0}, 0.3, 1.0).write("in.wav");
  std::vector<std::string> env = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=mic=file:in.wav line=gen:demo",
                                  "TONESCAN_CLOCK=2026-03-05T09:05:07", "TONESCAN_SCREENSHOT=shot.png",
                                  "TONESCAN_KEYS=" + keys};
  if (!level.empty()) env.push_back("TONESCAN_VECTOR=" + level);
  test_support::ProgramRun run = test_support::run_tonescan({driver}, env, ".");
  return {run.exit_code, run.out, run.err, test_support::read_file("tonescan.log"),
          test_support::read_file("shot.png")};
}

TEST(VectorLevel, EveryLevelTheProcessorHasShowsAndLogsTheSame) {
  const std::string sessions[][2] = {{"-C0", "L +1s F F F +500ms D G +1s <Esc>"},
                                     {"-C1", "L +1s f f +500ms T G +1s <Esc>"}};
  for (const auto& [driver, keys] : sessions) {
    Outcome plain = session("plain", driver, keys);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    ASSERT_FALSE(plain.screenshot.empty());
    for (pc::VectorLevel level : pc::vector_levels_available()) {
      const std::string name = pc::vector_level_name(level);
      Outcome other = session(name, driver, keys);
      EXPECT_EQ(other.exit_code, 0) << name << " " << driver;
      EXPECT_EQ(other.out, plain.out) << name << " " << driver;
      EXPECT_EQ(other.log, plain.log) << name << " " << driver;
      EXPECT_TRUE(other.screenshot == plain.screenshot) << "the screens differ: " << name << " " << driver;
    }
  }
}

TEST(VectorLevel, ALevelTheProcessorLacksOrAnUnknownOneIsRefusedInOneLine) {
#if defined(__x86_64__)
  const std::string lacking = "neon";
#else
  const std::string lacking = "avx2";
#endif
  const std::string available = pc::vector_level_name(pc::vector_levels_available().back());
  for (const std::string& value : {lacking, std::string("sse9"), std::string("AVX2")}) {
    test_support::TempDir dir;
    test_support::ProgramRun run =
        test_support::run_tonescan({}, test_support::with(test_support::FAST, "TONESCAN_VECTOR=" + value), ".");
    EXPECT_EQ(run.exit_code, 2) << value;
    EXPECT_EQ(run.err.find("tonescan: TONESCAN_VECTOR: "), 0u) << run.err;
    EXPECT_NE(run.err.find("plain"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(available), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

}  // namespace
