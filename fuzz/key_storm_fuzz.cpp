// A key storm on the whole program: every input brings the program up on a fresh emulated PC
// with a generated signal, types its bytes as keys (in every state: live, frozen, DTMF and CTCSS
// mode, help pages, dialogs, dialling) and checks the screen tables after each main-loop pass.
// A host quit request (what a signal, the window closed or the end of the input give the
// machine) may come at any moment of virtual time; the program must then end by itself. Every
// run ends through the normal shutdown: status 0, the banner, the card stopped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_fuzz.h"
#include "tests/soak/key_table.h"

namespace {

using fuzz_support::fail;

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
// The host asks to quit after the next byte times 20 ms of virtual time, whatever the program is
// doing then (once per input).
constexpr uint8_t QUIT_AFTER = 0xF3;
constexpr pc::Nanos QUIT_STEP = 20 * pc::NS_PER_MS;
// After a quit request the program ends within this much virtual time (a dialling is cut short).
constexpr pc::Nanos QUIT_LIMIT = 30 * pc::NS_PER_S;

void check(const in_process::Program& program, size_t at) {
  std::string fault = program.stalled() ? "no block came for 5 s of virtual time" : program.check_tables();
  if (fault.empty()) return;
  std::fprintf(stderr, "after key byte %zu: %s\n", at, fault.c_str());
  std::abort();
}

// A quit request must end the program by itself: passes run on until it does.
void finish_quit(in_process::Program& program, pc::Nanos asked_at) {
  while (program.running() && program.pass()) {
    if (program.machine().clock.now() - asked_at > QUIT_LIMIT) fail("the program did not end after a quit request", program);
  }
  if (program.running() && quit_requested == 0) fail("a pass stopped without a quit", program);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_support::remove_run_files();
  const fuzz_support::CardSetup& setup = fuzz_support::CARD_SETUPS[data[0] % fuzz_support::CARD_SETUP_COUNT];
  in_process::Program program(setup.model, INPUTS[(data[0] / 3) % 4]);
  if (!program.start({setup.card_switch})) std::abort();
  check(program, 0);
  int copies = 1;
  bool queue = false;
  pc::Machine& machine = program.machine();
  pc::Nanos quit_at = -1;
  for (size_t i = 1; i < size && program.running(); ++i) {
    if (data[i] == QUIT_AFTER && quit_at < 0 && i + 1 < size) {
      quit_at = machine.clock.now() + data[++i] * QUIT_STEP;
      machine.clock.schedule(quit_at, [&machine] { machine.request_quit(); });
      continue;
    }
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
  if (quit_at >= 0) finish_quit(program, quit_at);
  fuzz_support::shut_down_normally(program);
  return 0;
}
