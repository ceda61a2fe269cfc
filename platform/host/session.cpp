#include "platform/host/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host/file_source.h"
#include "platform/host/output_file.h"
#include "platform/host/pipe_reader.h"
#include "platform/host/quiet_stderr.h"
#include "platform/host/screenshot.h"
#include "platform/host/sdl_library.h"

namespace host {

namespace {
constexpr pc::Nanos POLL_INTERVAL = 10 * pc::NS_PER_MS;
// In fast mode the machine asks about every microsecond or two; the host clock, which says
// whether the interval has passed, is read at one ask in this many (reading it at each was 2 %
// of a DTMF run).
constexpr int FAST_ASKS_PER_CLOCK_READ = 16;
constexpr pc::Nanos PROGRESS_INTERVAL = 250 * pc::NS_PER_MS;
// A card that reads no input for this long while no key can come will not read any more.
constexpr pc::Nanos CARD_STALL = pc::NS_PER_S;
}  // namespace

Session::Session(const HostConfig& config) : config_(config) {}

Session::~Session() {
  if (trace_) std::fclose(trace_);
  if (screenshot_fifo_) std::fclose(screenshot_fifo_);
  dos_set_console_sink(nullptr);
  dos_set_write_observer(nullptr);
  dos_set_file_failure_sink(nullptr);
  dos_attach(nullptr);
}

bool Session::prepare(std::string* error) {
  pc::MachineConfig mc;
  mc.pacing = config_.pacing;
  mc.card = config_.card;
  bool fast = config_.pacing == pc::Pacing::Fast;
  {
    QuietStderr quiet;
    input_ = AudioInput::create(config_.input, fast, error);
    if (input_) output_ = AudioOutput::create(config_.output, fast, error);
  }
  if (!input_ && Terminal::quit_signalled()) {
    // The wait for the input's first bytes was let go, so what the library said of them is moot.
    quit_before_start_ = true;
    *error = "quit before the input began: nothing was run";
    return false;
  }
  if (!input_ || !output_) return false;
  if (!screenshot_writable(error)) return false;
  if (!config_.trace.empty()) {
    trace_ = open_for_writing(config_.trace, "w");
    if (!trace_) {
      *error = "TONESCAN_TRACE: cannot write " + config_.trace + ": " + write_error_text(errno);
      return false;
    }
  }
  machine_ = std::make_unique<pc::Machine>(mc, this);
  if (!open_window(error)) return false;
  if (!can_be_watched()) machine_->memory.leave_display_runs_unseen();
  machine_->vga.set_leave_graphics_listener([this] { take_screenshot(); });
  output_->attach(*machine_);
  input_->plug_into(machine_->sound_blaster);
  // With nothing to watch the run, nothing is gained by running on past the file's end.
  if (fast || !can_be_watched()) input_->set_on_end([this] { end_run("the input file has ended"); });
  input_->set_on_error([this](const std::string& message) { fail(EXIT_INPUT_FAILED, message); });
  // A pipe's writer that stalls holds the machine, not the window: it is looked after meanwhile,
  // and a quit (the window closed, a signal) lets the read go.
  input_->set_on_wait([this] {
    poll_input();
    return machine_->quit_requested();
  });
  progress_ = fast && input_->has_file() && isatty(STDERR_FILENO);
  if (trace_) {
    machine_->bus.set_trace_sink([this](const pc::PortAccess& a) {
      if (!trace_) return;
      if (std::fprintf(trace_, "%lld %s %04X %02X\n", static_cast<long long>(a.time), a.write ? "out" : "in", a.port,
                       a.value) < 0)
        close_trace();
    });
    machine_->bus.set_note_sink([this](pc::Nanos time, const std::string& what) {
      if (trace_ && std::fprintf(trace_, "%lld not modelled: %s\n", static_cast<long long>(time), what.c_str()) < 0)
        close_trace();
    });
  }
  machine_->bus.set_notice_sink([this](const std::string& what) {
    erase_progress();
    std::fprintf(stderr, "tonescan: the emulated PC does not model this: %s\n", what.c_str());
  });
  dos_attach(machine_.get());
  dos_set_console_sink([this](std::string_view text) {
    erase_progress();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (!text.empty()) console_line_open_ = text.back() != '\n';
  });
  dos_set_file_failure_sink([this](const std::string& message) { fail(EXIT_OUTPUT_FAILED, message); });
  if (config_.clock) dos_set_clock(*config_.clock);
  schedule_keys();
  announce_fallbacks(fast);
  Terminal::reinstall_signals();
  return true;
}

bool Session::open_window(std::string* error) {
  if (config_.display == DisplayChoice::None) return true;
  QuietStderr quiet;
  std::string unloadable;
  if (!sdl_loadable(&unloadable)) {
    no_window_ = "no window library (" + unloadable + ")";
    if (config_.display == DisplayChoice::Auto) return true;
    *error = "TONESCAN_DISPLAY=window: cannot load the window library: " + unloadable;
    return false;
  }
  if (!display_available()) {
    std::string named = named_display();
    no_window_ = named.empty() ? "no display" : "cannot reach the display " + named;
    if (config_.display == DisplayChoice::Auto) return true;
    *error = named.empty()
                 ? "TONESCAN_DISPLAY=window: no display to open a window on (set DISPLAY or WAYLAND_DISPLAY, or use none)"
                 : "TONESCAN_DISPLAY=window: cannot reach the display " + named + " (is it running?), or use none";
    return false;
  }
  window_ = std::make_unique<Window>(machine_->keyboard);
  std::string why;
  if (!window_->open("tonescan", &why)) {
    window_.reset();
    no_window_ = "cannot open the window (" + why + ")";
    if (config_.display == DisplayChoice::Auto) return true;
    *error = "TONESCAN_DISPLAY: cannot open the window: " + why;
    return false;
  }
  window_->set_break_handler([this] { machine_->request_break(); });
  window_->set_close_handler([this] { machine_->request_quit(); });
  return true;
}

bool Session::can_be_watched() const { return window_ || !config_.screenshot.empty(); }

// A default that could not be had is said once, with the way to choose for oneself.
void Session::announce_fallbacks(bool fast) {
  if (config_.input.empty() && !fast && !input_->has_live())
    std::fprintf(stderr,
                 "tonescan: no capture device: the demonstration signal plays (choose an input with "
                 "TONESCAN_INPUT, e.g. file:PATH)\n");
  if (config_.display == DisplayChoice::Auto && !window_)
    std::fprintf(stderr, "tonescan: %s: running without a window (Q, Esc or Ctrl-C quits)\n", no_window_.c_str());
  if (config_.output.empty() && !fast && !output_->active())
    std::fprintf(stderr,
                 "tonescan: no audio output device: FM tones are not heard (TONESCAN_OUTPUT=file:PATH.wav "
                 "writes them)\n");
}

// Probed without leaving a file behind, so a bad path stops the run before it starts. A FIFO (a
// pipe to another program, as a shell's process substitution gives) is held open from here, as
// closing it would end its reader's input before the picture comes.
bool Session::screenshot_writable(std::string* error) {
  const std::string& path = config_.screenshot;
  if (path.empty()) return true;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    screenshot_fifo_ = open_for_writing(path, "wb");
    if (screenshot_fifo_) return true;
    *error = "TONESCAN_SCREENSHOT: cannot write " + path + ": " + write_error_text(errno);
    return false;
  }
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  if (fd < 0) {
    *error = "TONESCAN_SCREENSHOT: cannot write " + path + ": " + write_error_text(errno);
    return false;
  }
  close(fd);
  if (created) unlink(path.c_str());
  return true;
}

// One event at a time, for the keys of the next time in the script: a script of millions of keys
// costs its few bytes a key, not an event each.
void Session::schedule_keys() {
  scripted_keys_pending_ = config_.keys.size();
  key_reader_ = config_.keys.reader();
  schedule_next_keys();
}

void Session::schedule_next_keys() {
  if (key_reader_.done()) return;
  machine_->clock.schedule(key_reader_.next_at(), [this] {
    pc::Nanos now = key_reader_.next_at();
    while (!key_reader_.done() && key_reader_.next_at() == now) press(key_reader_.next());
    schedule_next_keys();
  });
}

void Session::press(const ScriptKey& key) {
  --scripted_keys_pending_;
  if (machine_->quitting()) return;  // the host's quit request outranks what the script had left
  if (key.brk) {
    machine_->request_break();
    return;
  }
  for (int i = 0; i < key.count; ++i) machine_->keyboard.push(key.scan, key.character, key.shift);
}

std::vector<char*> Session::program_environment(char** environ) {
  std::vector<char*> env;
  bool has_blaster = false;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "BLASTER=", 8) == 0) has_blaster = true;
    env.push_back(*e);
  }
  if (!has_blaster) {
    blaster_ = "BLASTER=" + blaster_for(config_.card);
    env.push_back(blaster_.data());
  }
  env.push_back(nullptr);
  return env;
}

int Session::run(Program program, int argc, char** argv, char** environ) {
  std::vector<char*> env = program_environment(environ);
  if (observer_.file_written) {
    dos_set_write_observer([this](const char* name, std::string_view text) {
      observer_.file_written(name, text, static_cast<double>(machine_->sound_blaster.last_block_start()) / 1e9);
    });
  }
  int code = dos_run_program([&] { return program(argc, argv, env.data()); });
  end_console_line();
  if (failure_status_ == 0) failure_status_ = code;
  finish();
  return failure_status_;
}

// The program's last line may have no newline (its exit banner has none), which DOS's command
// interpreter took care of; a shell would put its prompt, and the host a later line, on it. What
// goes to a pipe or a file stays as the program wrote it.
void Session::end_console_line() {
  if (!console_line_open_ || !isatty(STDOUT_FILENO)) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  console_line_open_ = false;
}

// The first write that fails ends the trace; what it holds up to there is kept.
void Session::close_trace() {
  if (!trace_) return;
  int error = std::ferror(trace_) ? errno : 0;
  bool closed = std::fclose(trace_) == 0;
  trace_ = nullptr;
  if (closed && error == 0) return;
  if (error == 0) error = errno;
  fail(EXIT_OUTPUT_FAILED, "TONESCAN_TRACE: cannot write " + config_.trace + ": " + std::strerror(error) +
                               "; tracing stopped");
}

void Session::fail(int status, const std::string& message) {
  erase_progress();
  std::fprintf(stderr, "tonescan: %s\n", message.c_str());
  if (failure_status_ == 0) failure_status_ = status;
  if (status == EXIT_OUTPUT_FAILED) output_failures_.push_back(message);
}

void Session::take_screenshot() {
  if (config_.screenshot.empty() || screenshot_taken_) return;
  screenshot_taken_ = true;
  std::FILE* fifo = std::exchange(screenshot_fifo_, nullptr);
  if (!(fifo ? write_png(machine_->vga, fifo) : write_png(machine_->vga, config_.screenshot.c_str())))
    fail(EXIT_OUTPUT_FAILED, "TONESCAN_SCREENSHOT: cannot write " + config_.screenshot + ": " + write_error_text(errno));
}

void Session::show_progress(pc::Nanos now) {
  if (!progress_ || now - last_progress_ < PROGRESS_INTERVAL) return;
  last_progress_ = now;
  double position = input_->position_seconds();
  double speed = position / (static_cast<double>(now) / 1e9);
  double duration = input_->duration_seconds();
  if (duration > 0.0) std::fprintf(stderr, "\r%9.1f s of %.1f s  %6.0fx real time ", position, duration, speed);
  else std::fprintf(stderr, "\r%9.1f s  %6.0fx real time ", position, speed);
  std::fflush(stderr);
  progress_shown_ = true;
}

void Session::erase_progress() {
  if (!progress_shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  progress_shown_ = false;
}

void Session::finish() {
  erase_progress();
  close_trace();
  // Said again, as the first report may have scrolled away with the program's own output.
  for (const std::string& message : output_failures_)
    std::fprintf(stderr, "tonescan: this run lost output: %s\n", message.c_str());
  take_screenshot();
  std::string why;
  if (output_ && !output_->finish(&why)) fail(EXIT_OUTPUT_FAILED, why);
  window_.reset();
  Terminal::restore();
  std::fflush(stdout);
}

pc::Nanos Session::host_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
}

void Session::wait_until(pc::Nanos until) {
  pc::Nanos remaining = until - host_now();
  if (remaining <= 0) return;
  last_poll_ = -1;  // whatever ends the wait is collected at once
  int timeout_ms = static_cast<int>((remaining + pc::NS_PER_MS - 1) / pc::NS_PER_MS);
  if (timeout_ms > 100) timeout_ms = 100;
  if (window_) {
    window_->present(machine_->vga);
    window_->wait(timeout_ms);
    return;
  }
  terminal_.wait(timeout_ms);
}

void Session::poll_input() {
  if (config_.pacing == pc::Pacing::Fast && last_poll_ >= 0 && ++unclocked_asks_ < FAST_ASKS_PER_CLOCK_READ) return;
  unclocked_asks_ = 0;
  pc::Nanos now = host_now();
  if (last_poll_ >= 0 && now - last_poll_ < POLL_INTERVAL) return;
  last_poll_ = now;
  show_progress(now);
  if (observer_.progress && now - last_observed_ >= PROGRESS_INTERVAL) {
    last_observed_ = now;
    observer_.progress(input_->position_seconds());
  }
  terminal_.poll([this](uint8_t scan, uint8_t ch) {
    if (!machine_->quitting()) machine_->keyboard.push(scan, ch);
  });
  if (terminal_.take_break()) machine_->request_quit();
  if (!window_) return;
  window_->pump();
  window_->present(machine_->vga);
}

// Only a pipe can stall: without one the card is not asked (this is asked at every wait).
FileSource* Session::stalled_pipe(pc::Nanos t) const {
  if (!input_->has_pipe()) return nullptr;
  int64_t samples = machine_->sound_blaster.samples_due_by(t);
  return samples > 0 ? input_->stalled_pipe(static_cast<size_t>(samples)) : nullptr;
}

// A pipe's writer that stalls holds the program's time, not its keys: a key typed, a break or a
// quit asked for meanwhile reaches it first. A key that was waiting already is the program's to
// take when it will, so it does not end the wait.

bool Session::wait_for_input(pc::Nanos t) {
  bool key_before = machine_->keyboard.has_key();
  while (FileSource* stalled = stalled_pipe(t)) {
    last_poll_ = -1;  // each wait for the writer takes milliseconds: a key or break is seen at once
    poll_input();
    bool key_came = !key_before && machine_->keyboard.has_key();
    if (key_came || machine_->break_requested() || machine_->quit_requested()) return false;
    stalled->wait_for_writer(PipeReader::WAIT_MS);
  }
  return true;
}

bool Session::input_exhausted() { return !window_ && terminal_.exhausted() && scripted_keys_pending_ == 0; }

// No key can come, so only the end of a file can end the run, and only while the card reads it.
bool Session::waits_for_ever() {
  if (!input_exhausted()) return false;
  if (!input_->can_end()) {
    end_run("the key script is spent and no terminal can give keys");
    return true;
  }
  pc::Nanos now = machine_->clock.now();
  if (machine_->sound_blaster.transferring() || card_idle_since_ < 0) {
    card_idle_since_ = machine_->sound_blaster.transferring() ? -1 : now;
    return false;
  }
  if (now - card_idle_since_ < CARD_STALL) return false;
  end_run("the key script is spent, no terminal can give keys and the input file is no longer read");
  return true;
}

// A run ends by itself: one line says why, then the machine quits as at a host request.
void Session::end_run(const char* why) {
  bool asked = machine_->quit_requested();
  machine_->request_quit();
  // A quit (a signal, the window closed) may be what ended the input: a stalled pipe is let go.
  if (end_told_ || asked || terminal_.take_break()) return;
  end_told_ = true;
  erase_progress();
  std::fprintf(stderr, "tonescan: %s: the run ends\n", why);
}

}  // namespace host
