// The whole program through its main paths on every card model and both drivers: the emulated
// PC models everything it is sent, so it has nothing to say about it.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::run_tonescan;

// Both modes with the log, freeze with the cursor and an export, the help pages, the mixer
// keys, a dialled number, a generated CTCSS tone, a save, a new rate and FFT length.
constexpr const char* MAIN_PATHS =
    "TONESCAN_KEYS=+300ms D G +1500ms D T G +3s T <Space> <Right>*3 <Enter> \"s.txt\" <Enter> +200ms <Space> "
    "H H H ( ) [ ] { } I \"123\" <Enter> <Tab> +1s a <Up>*4 <Enter> +1s <Esc> +200ms S <Enter> +200ms "
    "R <Backspace>*5 \"8000\" <Enter> +500ms f F +300ms <Esc>";

TEST(UnmodelledE2e, NoDeviceMeetsAnythingItDoesNotModelOnAnyCard) {
  const struct {
    const char* card;
    const char* driver;
    int status;
  } cases[] = {
      {"sb16", "-C0", 0}, {"sb16", "-C1", 0}, {"sbpro", "-C0", 0},
      {"sbpro", "-C1", 1}, {"sb20", "-C0", 0}, {"sb20", "-C1", 1},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    auto run = run_tonescan({c.driver},
                            {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:demo", std::string("TONESCAN_CARD=") + c.card,
                             MAIN_PATHS},
                            dir.path());
    EXPECT_EQ(run.exit_code, c.status) << c.card << " " << c.driver << "\n" << run.out;
    EXPECT_EQ(run.err.find("does not model"), std::string::npos) << c.card << " " << c.driver << ": " << run.err;
  }
}

}  // namespace
