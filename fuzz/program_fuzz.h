#pragma once
// What the fuzz targets that run the whole program share: the cards they run it on, a fresh
// start's files, and the check that a run ended through the normal shutdown.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/in_process_program.h"

namespace fuzz_support {

struct CardSetup {
  pc::CardModel model;
  const char* card_switch;
};

// The 16-bit driver, and the 8-bit one on both of its cards.
inline const CardSetup CARD_SETUPS[] = {
    {pc::CardModel::Sb16, "-C1"},
    {pc::CardModel::SbPro, "-C0"},
    {pc::CardModel::Sb20, "-C0"},
};
inline constexpr int CARD_SETUP_COUNT = 3;

// No settings file or log is left from the input before.
inline void remove_run_files() {
  std::remove("tonescan.ini");
  std::remove("tonescan.log");
}

[[noreturn]] inline void fail(const char* what, const in_process::Program& program) {
  std::fprintf(stderr, "%s (status %d):\n%s\n", what, program.exit_code(), program.console().c_str());
  std::abort();
}

// The normal shutdown: status 0, the banner, the card stopped.
inline void shut_down_normally(in_process::Program& program) {
  program.shut_down();
  if (program.exit_code() != 0) fail("the program did not end with status 0", program);
  if (program.console().find("You have been using TONESCAN") == std::string::npos) fail("no exit banner", program);
  if (program.machine().sound_blaster.transferring()) fail("the card still records after the shutdown", program);
}

}  // namespace fuzz_support
