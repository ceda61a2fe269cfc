// A key storm on the whole program: every input brings the program up on a fresh emulated PC
// with a generated signal, types its bytes as keys (in every state: live, frozen, DTMF and CTCSS
// mode, help pages, dialogs) and checks the screen tables after each main-loop pass; it ends
// through the normal shutdown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/soak/in_process_program.h"
#include "tests/soak/key_table.h"

namespace {

struct Setup {
  pc::CardModel model;
  const char* card_switch;
};

const Setup SETUPS[] = {
    {pc::CardModel::Sb16, "-C1"},
    {pc::CardModel::SbPro, "-C0"},
    {pc::CardModel::Sb20, "-C0"},
};

const char* const INPUTS[] = {
    "gen:demo",
    "gen:dtmf:1234567890*#ABCD@-6/60/40+sine:131.8@-18",
    "gen:sine:1000@0+noise:-10",  // clips
    "mic=gen:silence line=gen:sine:250.3@-12 cd=gen:noise:-30",
};

// A byte names a key (its value modulo the table size) and what follows it (the quotient): a
// pass, nothing (the keys pile up and arrive as one run), a pass and then blocks processed for
// a while, or the key three times.
enum Follow { PASS = 0, QUEUE = 1, PASS_AND_BLOCKS = 2, REPEAT = 3 };
constexpr int BLOCK_PASSES = 4;

void check(const in_process::Program& program, size_t at) {
  std::string fault = program.stalled() ? "no block came for 5 s of virtual time" : program.check_tables();
  if (fault.empty()) return;
  std::fprintf(stderr, "after key byte %zu: %s\n", at, fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::remove("tonescan.ini");
  std::remove("tonescan.log");
  const Setup& setup = SETUPS[data[0] % 3];
  in_process::Program program(setup.model, INPUTS[(data[0] / 3) % 4]);
  if (!program.start({setup.card_switch})) std::abort();
  check(program, 0);
  for (size_t i = 1; i < size && program.running(); ++i) {
    in_process::Key key = in_process::storm_key(data[i]);
    Follow follow = static_cast<Follow>(data[i] / in_process::STORM_KEYS % 4);
    if (program.machine().keyboard.count() >= pc::Keyboard::CAPACITY) follow = PASS;
    program.type(key);
    if (follow == QUEUE) continue;
    if (follow == REPEAT) {
      program.type(key);
      program.type(key);
    }
    if (!program.pass()) break;
    check(program, i);
    for (int b = 0; follow == PASS_AND_BLOCKS && b < BLOCK_PASSES && program.pass(); ++b) check(program, i);
  }
  program.shut_down();
  if (program.exit_code() != 0) {
    std::fprintf(stderr, "the program ended with status %d:\n%s\n", program.exit_code(), program.console().c_str());
    std::abort();
  }
  return 0;
}
