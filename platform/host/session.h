#pragma once
// One run of the program on the emulated PC, wired to the real world: the terminal, the window,
// audio in and out, key scripts, screenshots and the port trace.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/audio_input.h"
#include "platform/host/audio_output.h"
#include "platform/host/host_config.h"
#include "platform/host/terminal.h"
#include "platform/host/window.h"
#include "platform/pc/machine.h"

namespace host {

class Session : public pc::HostLink {
 public:
  explicit Session(const HostConfig& config);
  ~Session() override;

  // Creates what the configuration names; false with a one-line message on a bad value.
  bool prepare(std::string* error);
  // prepare failed because a quit request came while the input was awaited (a FIFO's writer):
  // a request granted, not an error.
  bool quit_before_start() const { return quit_before_start_; }
  using Program = int (*)(int argc, char** argv, char** envp);
  // Runs the program with these arguments; returns its exit status: the program's own, unless
  // an input or an output failed during the run (the first failure seen decides).
  int run(Program program, int argc, char** argv, char** environ);

  // What a batch worker learns of a run: each piece of text the program writes to a file, with
  // the time (s) at which the card's last finished block began, which for a file input is its
  // place in the recording; and, every quarter second of host time, how far the input has played.
  struct Observer {
    std::function<void(const char* name, std::string_view text, double block_start)> file_written;
    std::function<void(double played)> progress;
  };
  void set_observer(Observer observer) { observer_ = std::move(observer); }
  static constexpr int EXIT_INPUT_FAILED = 3;
  static constexpr int EXIT_OUTPUT_FAILED = 4;

  pc::Nanos host_now() override;
  void wait_until(pc::Nanos until) override;
  void poll_input() override;
  bool input_exhausted() override;
  bool waits_for_ever() override;
  bool wait_for_input(pc::Nanos t) override;

 private:
  bool open_window(std::string* error);
  // A window shows the screen, or a screenshot will keep it.
  bool can_be_watched() const;
  FileSource* stalled_pipe(pc::Nanos t) const;
  void announce_fallbacks(bool fast);
  bool screenshot_writable(std::string* error);
  void schedule_keys();
  void schedule_next_keys();
  void press(const ScriptKey& key);
  void take_screenshot();
  void show_progress(pc::Nanos now);
  void erase_progress();
  std::vector<char*> program_environment(char** environ);
  void end_console_line();
  void finish();
  void close_trace();
  void end_run(const char* why);
  // One line on standard error; the first failure decides the exit status.
  void fail(int status, const std::string& message);

  HostConfig config_;
  Terminal terminal_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Window> window_;
  std::string no_window_;  // why the window the default asked for could not be had
  std::unique_ptr<AudioInput> input_;
  std::unique_ptr<AudioOutput> output_;
  bool quit_before_start_ = false;
  bool progress_ = false;
  bool progress_shown_ = false;
  pc::Nanos last_progress_ = 0;
  bool screenshot_taken_ = false;
  std::FILE* screenshot_fifo_ = nullptr;  // a FIFO named for the screenshot, held open from the probe
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  pc::Nanos last_poll_ = -1;
  int unclocked_asks_ = 0;  // fast mode: asks since the host clock was last read
  size_t scripted_keys_pending_ = 0;
  KeyScript::Reader key_reader_;
  pc::Nanos card_idle_since_ = -1;  // while no key can come: since when the card reads no input
  bool end_told_ = false;
  bool console_line_open_ = false;  // the console's last byte was not a newline
  std::FILE* trace_ = nullptr;
  std::string blaster_;
  Observer observer_;
  pc::Nanos last_observed_ = 0;
  int failure_status_ = 0;
  std::vector<std::string> output_failures_;  // said again at exit
};

}  // namespace host
