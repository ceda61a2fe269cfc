// Card set-up failures through the real binary: each prints its message and ends with status 1.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::run_tonescan;

// Each row is a separate run of the binary. No keys are scripted, because the program has to end
// by itself during set-up. The checks are EXPECTs, so one failing row does not hide the rest.
TEST(CardErrorsE2e, EachFailureHasItsMessageAndStatusOne) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // The address in a "not found" message is the one BLASTER gives: with the card at A240 and
    // BLASTER at A220, the text says 0x0220.
    const char* message;
  } cases[] = {
      {{"-C0"}, {"BLASTER=A240 I5 D1"}, "Soundblaster not found at 0x0240\n"},
      {{"-C0"}, {"TONESCAN_CARD=sb16 A240", "BLASTER=A220 I5 D1 H5"}, "Soundblaster not found at 0x0220\n"},
      {{"-C0"}, {"BLASTER=A220 I10 D1"}, "Only SB IRQs up to 7 are supported.\n"},
      {{"-C0"}, {"BLASTER=A220 I5 D5"}, "Only SB DMA channels up to 3 are supported.\n"},
      {{"-C1"}, {"TONESCAN_CARD=sbpro"}, "Unable to initialize the Soundblaster16 card, aborting...\n"},
      {{"-C1"}, {"TONESCAN_CARD=sb16 I3"}, "Error: Soundblaster has no IRQ enabled, aborting ...\n"},
      {{"-C1"}, {"TONESCAN_CARD=sb16 H4"}, "Error: Soundblaster has no 16-bit DMA enabled, aborting ...\n"},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    // A copy, since the table is const and the settings common to all rows are added to it.
    std::vector<std::string> env = c.env;
    env.push_back("TONESCAN_SPEED=fast");
    env.push_back("TONESCAN_INPUT=none");
    auto run = run_tonescan(c.args, env, dir.path());
    EXPECT_EQ(run.exit_code, 1) << c.message;
    // A substring match, so other output may surround the message, but its final newline must
    // follow directly.
    EXPECT_NE(run.out.find(c.message), std::string::npos) << "wanted: " << c.message << "got: " << run.out;
  }
}

// The card has I7 H6 and BLASTER says I5 H5, so both values differ and each needs its own warning.
// Unlike the failures above, the run goes on until <Esc> and exits with 0.
TEST(CardErrorsE2e, AMismatchedBlasterOnAnSb16IsCorrectedFromTheMixerWithAWarning) {
  test_support::TempDir dir;
  auto run = run_tonescan({"-C1"},
                          {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_CARD=sb16 I7 H6",
                           "BLASTER=A220 I5 D1 H5", "TONESCAN_KEYS=+500ms <Esc>"},
                          dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Warning: Soundblaster has IRQ7 selected, using that value instead\n"), std::string::npos);
  EXPECT_NE(run.out.find("Warning: Soundblaster has DMA6 selected, using that value instead\n"), std::string::npos);
}

}  // namespace
