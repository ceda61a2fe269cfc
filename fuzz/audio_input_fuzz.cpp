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
#include "fuzz/program_fuzz.h"
#include "platform/host/audio_input.h"
#include "platform/host/file_source.h"

namespace {

using fuzz_support::fail;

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

// The bytes as a file in the scratch directory, or as a pipe whose writer has given them all and
// gone (as many as a pipe holds, 64 KiB). The path names it.
std::string place(const uint8_t* data, size_t size, Reading reading, int* pipe_fd) {
  *pipe_fd = -1;
  if (reading != Reading::Pipe) {
    std::FILE* f = std::fopen("input", "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    return "input";
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  size = std::min<size_t>(size, 1 << 16);
  if (write(fds[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fds[1]);
  *pipe_fd = fds[0];
  return "/dev/fd/" + std::to_string(fds[0]);
}

// The run's status, as the session gives it.
int run(const fuzz_support::CardSetup& setup, const char* rate, host::AudioInput& input) {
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
  if (!program.start({setup.card_switch, rate})) fail("the program did not start", program);
  while (program.pass()) {
    if (machine.clock.now() > AUDIO_LIMIT + QUIT_LIMIT) fail("the program ran on after a quit request", program);
  }
  if (program.running() && quit_requested == 0) fail("a pass stopped without a quit", program);
  if (program.stalled()) fail("no block came for 5 s of virtual time", program);
  fuzz_support::shut_down_normally(program);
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
  fuzz_support::remove_run_files();
  const fuzz_support::CardSetup& setup = fuzz_support::CARD_SETUPS[data[0] % fuzz_support::CARD_SETUP_COUNT];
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
