// Arbitrary bytes as the recording a run reads: they become a file (or a pipe's stream), opened
// as TONESCAN_INPUT=file:... opens it, read by libsndfile, mixed to mono, scaled and converted to
// the rate the program sets on the emulated card, in fast mode, while the real program records
// and analyses. Whatever the bytes hold (odd channel counts, rates of 1 Hz or 10 MHz, lengths
// near 2^63, NaN and infinite floats), every input ends the run as the binary would: status 2
// when the input cannot be opened, else through the normal shutdown with status 0, or 3 when
// the file turned out shorter than it said.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host/audio_input.h"
#include "platform/host/file_source.h"
#include "tests/support/in_process_program.h"

namespace {

struct Setup {
  pc::CardModel model;
  const char* card_switch;
};

// The 16-bit driver, and the 8-bit one at both of its card's limits.
const Setup SETUPS[] = {
    {pc::CardModel::Sb16, "-C1"},
    {pc::CardModel::SbPro, "-C0"},
    {pc::CardModel::Sb20, "-C0"},
};

// The card's rate: the default, the lowest, one a file seldom has and the highest.
const char* const RATES[] = {"-S20000", "-S5000", "-S11111", "-S88200"};

enum class Reading { File, LoopedFile, Pipe };

// A run reads this much virtual time of audio at most, and no more of the file's frames than
// this (a header may give a rate of gigahertz); a looped file, or one whose few bytes decode to
// hours, is then ended by a quit request, as a signal would end it.
constexpr pc::Nanos AUDIO_LIMIT = pc::NS_PER_S / 2;
constexpr double FRAME_LIMIT = 50000;
// After the quit request the program sees it within this much virtual time.
constexpr pc::Nanos QUIT_LIMIT = 10 * pc::NS_PER_S;

constexpr int STATUS_INPUT_FAILED = 3;

void fail(const char* what, const in_process::Program& program, int status) {
  std::fprintf(stderr, "%s (status %d):\n%s\n", what, status, program.console().c_str());
  std::abort();
}

// The bytes as a file in the scratch directory, or as a pipe whose writer has given them all and
// gone (a pipe holds 64 KiB, more than libFuzzer's inputs here). The path names it.
std::string place(const uint8_t* data, size_t size, Reading reading, int* pipe_fd) {
  *pipe_fd = -1;
  if (reading != Reading::Pipe) {
    std::FILE* f = std::fopen("input", "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    return "input";
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  if (write(fds[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fds[1]);
  *pipe_fd = fds[0];
  return "/dev/fd/" + std::to_string(fds[0]);
}

// The run's status, as the session gives it.
int run(const Setup& setup, const char* rate, host::AudioInput& input) {
  in_process::Program program(setup.model, "none");
  pc::Machine& machine = program.machine();
  machine.memory.leave_display_runs_unseen();  // as in a run with no window and no screenshot
  program.plug_microphone(input.source(pc::Jack::Mic));
  input.set_on_end([&machine] { machine.request_quit(); });
  int status = 0;
  input.set_on_error([&status](const std::string&) { status = STATUS_INPUT_FAILED; });
  input.set_on_wait([&machine] { return machine.quit_requested(); });
  auto* file = static_cast<host::FileSource*>(input.source(pc::Jack::Mic));
  auto limit = std::min(AUDIO_LIMIT, static_cast<pc::Nanos>(FRAME_LIMIT / file->file_rate() * 1e9));
  machine.clock.schedule(limit, [&machine] { machine.request_quit(); });
  if (!program.start({setup.card_switch, rate})) fail("the program did not start", program, program.exit_code());
  while (program.pass()) {
    if (machine.clock.now() > AUDIO_LIMIT + QUIT_LIMIT) fail("the program ran on after a quit request", program, 0);
  }
  if (program.running() && quit_requested == 0) fail("a pass stopped without a quit", program, 0);
  if (program.stalled()) fail("no block came for 5 s of virtual time", program, 0);
  program.shut_down();
  if (program.exit_code() != 0) fail("the program did not end with status 0", program, program.exit_code());
  if (program.console().find("You have been using TONESCAN") == std::string::npos) fail("no exit banner", program, 0);
  if (machine.sound_blaster.transferring()) fail("the card still records after the shutdown", program, 0);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::enter_scratch_directory();
  return 0;
}

// The first byte picks the card, its rate and how the bytes after it are read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::remove("tonescan.ini");
  std::remove("tonescan.log");
  const Setup& setup = SETUPS[data[0] % 3];
  const char* rate = RATES[(data[0] / 3) % 4];
  auto reading = static_cast<Reading>((data[0] / 12) % 3);
  int pipe_fd = -1;
  std::string path = place(data + 1, size - 1, reading, &pipe_fd);
  std::string error;
  std::unique_ptr<host::AudioInput> input =
      host::AudioInput::create("file:" + path + (reading == Reading::LoopedFile ? ",loop" : ""), true, &error);
  if (pipe_fd >= 0) close(pipe_fd);
  if (!input) {
    if (error.empty()) std::abort();
    return 0;  // status 2, with the reason
  }
  int status = run(setup, rate, *input);
  if (status != 0 && status != STATUS_INPUT_FAILED) std::abort();
  return 0;
}
