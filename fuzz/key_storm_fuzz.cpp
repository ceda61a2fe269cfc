// A key storm on the whole program: every input brings the program up on a fresh emulated PC
// with a generated signal, types its bytes as keys (in every state: live, frozen, DTMF and CTCSS
// mode, help pages, dialogs) and checks the screen tables after each main-loop pass; it ends
// through the normal shutdown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/support/in_process_program.h"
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

// The first byte picks the card and the input. Then each byte is a key (a character the program
// reads stands for itself, other bytes for the extended keys), followed by a pass, unless one of
// these bytes comes before it:
constexpr uint8_t QUEUE_NEXT = 0xF0;   // the next key waits in the buffer with the ones after it
constexpr uint8_t REPEAT_NEXT = 0xF1;  // the next key arrives three times in a row
constexpr uint8_t RUN_BLOCKS = 0xF2;   // passes that process blocks for a while
constexpr int BLOCK_PASSES = 8;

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
  int copies = 1;
  bool queue = false;
  for (size_t i = 1; i < size && program.running(); ++i) {
    if (data[i] == QUEUE_NEXT || data[i] == REPEAT_NEXT) {
      queue = queue || data[i] == QUEUE_NEXT;
      copies = data[i] == REPEAT_NEXT ? 3 : copies;
      continue;
    }
    if (data[i] == RUN_BLOCKS) {
      for (int b = 0; b < BLOCK_PASSES && program.pass(); ++b) check(program, i);
      continue;
    }
    for (int n = 0; n < copies; ++n) program.type(in_process::byte_key(data[i]));
    bool pass_now = !queue || program.machine().keyboard.count() >= pc::Keyboard::CAPACITY - 3;
    copies = 1;
    queue = false;
    if (!pass_now) continue;
    if (!program.pass()) break;
    check(program, i);
  }
  program.shut_down();
  if (program.exit_code() != 0) {
    std::fprintf(stderr, "the program ended with status %d:\n%s\n", program.exit_code(), program.console().c_str());
    std::abort();
  }
  return 0;
}
