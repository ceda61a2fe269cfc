#pragma once
// The program brought up inside this process on an emulated PC with a generated input, and run
// one main-loop pass at a time, so that a driver can type keys, change the input and check the
// screen tables between passes. Start-up, the pass and shutdown are the program's own steps in
// the program's own order; only the loop around them belongs to the caller.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host/audio_input.h"
#include "platform/host/host_config.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "tests/support/program_state.h"
#include "src/capture/blaster.h"
#include "src/app/command_line.h"
#include "src/config/settings.h"
#include "src/app/main_loop.h"
#include "src/core/sample_ring.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/detection_log.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/freq_axis.h"
#include "src/display/scale_labels.h"
#include "src/display/screen.h"
#include "src/display/status_panel.h"
#include "src/display/trace.h"
#include "src/dsp/fft.h"
#include "src/dsp/block_analysis.h"
#include "src/ui/dialogs.h"
#include "src/ui/dispatch.h"
#include "src/ui/freeze.h"
#include "src/dsp/analysis_buffers.h"

namespace in_process {

// A pass that has waited for a key for 5 s of virtual time gets Esc, so a dialog left open
// closes. The main loop never waits that long for a block (the slowest block is 0.41 s), so an
// Esc that reaches it means the capture stalled.
class ScriptedHost : public pc::HostLink {
 public:
  static constexpr pc::Nanos PATIENCE = 5 * pc::NS_PER_S;

  void watch(pc::Machine* machine) { machine_ = machine; }
  void pass_begins() {
    waiting_since_ = machine_->clock.now();
    nudged_ = false;
    in_pass_ = true;
  }
  void pass_ends() { in_pass_ = false; }
  bool nudged() const { return nudged_; }

  pc::Nanos host_now() override { return 0; }
  void wait_until(pc::Nanos) override {}
  bool input_exhausted() override { return true; }
  bool waits_for_ever() override {
    if (!in_pass_ || machine_->clock.now() - waiting_since_ < PATIENCE) return false;
    machine_->keyboard.push(pc::SCAN_ESC, 27);
    waiting_since_ = machine_->clock.now();
    nudged_ = true;
    return false;
  }

 private:
  pc::Machine* machine_ = nullptr;
  pc::Nanos waiting_since_ = 0;
  bool nudged_ = false;
  bool in_pass_ = false;
};

struct Key {
  uint8_t scan;
  uint8_t character;  // 0 for an extended key
};

class Program {
 public:
  Program(pc::CardModel model, const std::string& input) : machine_(config_for(model), &host_) {
    host_.watch(&machine_);
    use_input(input);
    blaster_ = "BLASTER=" + host::blaster_for(machine_.config().card);
    dos_attach(&machine_);
    dos_reset();
    dos_set_console_sink([this](std::string_view text) { console_.append(text); });
    test_support::reset_program_state();
  }

  ~Program() {
    release_memory();
    dos_set_console_sink(nullptr);
    dos_attach(nullptr);
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up with these switches; false when it ended the program (see exit_code()).
  bool start(std::vector<std::string> switches) {
    switches_ = std::move(switches);
    switches_.insert(switches_.begin(), "tonescan");
    std::vector<char*> argv;
    for (std::string& s : switches_) argv.push_back(s.data());
    argv.push_back(nullptr);
    char* envp[] = {blaster_.data(), nullptr};
    bool started = false;
    exit_code_ = dos_run([&] {
      start_up(static_cast<int>(switches_.size()), argv.data(), envp);
      started = true;
      return 0;
    });
    running_ = started;
    return started;
  }

  // Replaces what is plugged into the card's jacks ("gen:demo", "line=gen:sine:100@-20", ...).
  void use_input(const std::string& words) {
    std::string error;
    std::unique_ptr<host::AudioInput> next = host::AudioInput::create(words, true, &error);
    if (!next) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    for (pc::Jack jack : {pc::Jack::Mic, pc::Jack::Line, pc::Jack::Cd}) machine_.sound_blaster.plug(jack, nullptr);
    next->plug_into(machine_.sound_blaster);
    input_ = std::move(next);
  }

  // Plugs a source of the caller's into the microphone jack, the only one in use from now on.
  void plug_microphone(pc::AudioSource* source) {
    for (pc::Jack jack : {pc::Jack::Mic, pc::Jack::Line, pc::Jack::Cd}) machine_.sound_blaster.plug(jack, nullptr);
    machine_.sound_blaster.plug(pc::Jack::Mic, source);
    input_.reset();
  }

  // Dropped once the host asked to quit, as the host drops them.
  void type(Key key) {
    if (!machine_.quitting()) machine_.keyboard.push(key.scan, key.character);
  }

  // One main-loop pass. Frozen with no key waiting, the loop would wait for ever: virtual time
  // moves on to the next event instead. False once the program asked to end (or ended).
  bool pass() {
    if (!running_) return false;
    if (freeze && !machine_.keyboard.has_key()) {
      machine_.idle();
      return quit_requested == 0;
    }
    bool completed = false;
    host_.pass_begins();
    int code = dos_run([&] {
      main_loop_pass();
      completed = true;
      return 0;
    });
    host_.pass_ends();
    if (!completed) {
      running_ = false;
      exit_code_ = code;
    }
    if (host_.nudged() && quit_requested != 0 && !machine_.quitting()) stalled_ = true;
    return running_ && quit_requested == 0;
  }

  // The normal shutdown and the return from the program, which runs its exit handlers; the
  // console text it printed is in console().
  void shut_down() {
    if (!running_) return;
    exit_code_ = dos_run_program([] {
      shutdown_program();
      return 0;
    });
    running_ = false;
  }

  // Empty when the tables the trace and the cursor read are in range, else what is wrong.
  std::string check_tables() const {
    char what[160] = "";
    int half_n = settings.fft_length / 2;
    for (int c = 0; c < PLOT_COLUMNS && !*what; ++c) {
      if (ColumnHeight[c] < 100 || ColumnHeight[c] > 380)
        std::snprintf(what, sizeof what, "ColumnHeight[%d] = %d", c, ColumnHeight[c]);
    }
    for (int c = 0; c < PLOT_COLUMNS && !*what; ++c) {
      int start = ColumnStartBin[c], end = ColumnEndBin[c];
      bool start_ok = start == -1 ? c > 0 : start >= 0 && start < half_n;
      bool end_ok = end == 0 || (start >= 0 && end >= start + 2 && end <= half_n - 1);
      if (!start_ok || !end_ok)
        std::snprintf(what, sizeof what, "column %d shows bins %d..%d of %d", c, start, end, half_n);
    }
    const volatile int16_t* indices[] = {&ring.fill_index, &ring.process_index, &ring.queue_index};
    for (const volatile int16_t* index : indices) {
      if (!*what && (*index < 0 || *index >= RING_BUFFERS)) std::snprintf(what, sizeof what, "ring index %d", *index);
    }
    if (!*what && freeze && (cursor_bin < 0 || cursor_bin >= half_n))
      std::snprintf(what, sizeof what, "cursor_bin %d outside 0..%d", cursor_bin, half_n - 1);
    if (!*what && fft_points != settings.fft_length)
      std::snprintf(what, sizeof what, "FFT tables for %d points, fft_length %d", fft_points, settings.fft_length);
    if (!*what && dtmf_mode && ctcss_mode) std::snprintf(what, sizeof what, "both detector modes on");
    if (!*what && (help_page < 0 || help_page > 2)) std::snprintf(what, sizeof what, "help_page %d", help_page);
    return what;
  }

  pc::Machine& machine() { return machine_; }
  bool running() const { return running_; }
  // The main loop waited 5 s of virtual time for a block that never came.
  bool stalled() const { return stalled_; }
  int exit_code() const { return exit_code_; }
  const std::string& console() const { return console_; }
  double virtual_seconds() const { return static_cast<double>(machine_.clock.now()) / 1e9; }

 private:
  static pc::MachineConfig config_for(pc::CardModel model) {
    pc::MachineConfig config;
    config.pacing = pc::Pacing::Fast;
    config.card.model = model;
    return config;
  }

  // What the process exit gives back: the working arrays and the FFT tables.
  static void release_memory() {
    if (log_enabled) log_close();
    log_enabled = 0;
    free_fft_tables();
    delete[] FftBuffer;
    delete[] WindowTable;
    delete[] Magnitude;
    delete[] ColumnHeight;
    FftBuffer = WindowTable = ColumnHeight = nullptr;
    Magnitude = nullptr;
  }

  ScriptedHost host_;
  pc::Machine machine_;
  std::unique_ptr<host::AudioInput> input_;
  std::string blaster_;
  std::vector<std::string> switches_;
  std::string console_;
  bool running_ = false;
  bool stalled_ = false;
  int exit_code_ = 0;
};

}  // namespace in_process
