#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/host/key_script.h"
#include "platform/pc/keyboard.h"

namespace host {

namespace {

std::atomic<bool> g_break{false};
std::atomic<bool> g_raw{false};
termios g_saved{};
termios g_raw_mode{};  // what the terminal is set to while the program reads keys from it

// The second of two quit signals that come within this time of each other ends the process at
// once, in case the shutdown the first one started hangs.
constexpr int64_t SECOND_SIGNAL_MS = 2000;
std::atomic<int64_t> g_last_signal_ms{-1};

// Input descriptors (pipes, FIFOs) whose blocking reads a quit signal must end: the handler
// puts /dev/null in their place, so a stalled read sees the end of its input.
constexpr int MAX_RELEASED = 8;
std::atomic<int> g_released[MAX_RELEASED];
std::atomic<int> g_released_count{0};
int g_null_fd = -1;
bool g_stdin_taken = false;  // standard input carries the audio input: no keys come from it

int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Async-signal-safe throughout.
void on_signal(int signal_number) {
  int64_t now = monotonic_ms();
  int64_t last = g_last_signal_ms.exchange(now);
  if (last >= 0 && now - last <= SECOND_SIGNAL_MS) {
    if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  g_break = true;
  int count = g_released_count.load();
  for (int i = 0; i < count && i < MAX_RELEASED; ++i) {
    if (g_null_fd >= 0) dup2(g_null_fd, g_released[i].load());
  }
}

// Back in the foreground after Ctrl-Z: the shell gave the terminal its own settings meanwhile, so
// keys are read unechoed, one by one, again.
void on_continue(int) {
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
}

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  struct sigaction cont {};
  cont.sa_handler = on_continue;
  cont.sa_flags = SA_RESTART;
  sigemptyset(&cont.sa_mask);
  sigaction(SIGCONT, &cont, nullptr);
  // A reader that goes away (of a log or trace FIFO, of a pipe on standard output) makes the next
  // write fail, which ends the run through its normal shutdown, instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
}

struct Sequence {
  const char* bytes;
  uint8_t scan;
  uint8_t character;
};

// ANSI cursor keys as terminals send them.
const Sequence SEQUENCES[] = {
    {"\x1b[A", pc::SCAN_UP, 0},         {"\x1b[B", pc::SCAN_DOWN, 0},     {"\x1b[C", pc::SCAN_RIGHT, 0},
    {"\x1b[D", pc::SCAN_LEFT, 0},       {"\x1b[H", pc::SCAN_HOME, 0},     {"\x1b[F", pc::SCAN_END, 0},
    {"\x1b[1~", pc::SCAN_HOME, 0},      {"\x1b[4~", pc::SCAN_END, 0},     {"\x1b[5~", pc::SCAN_PGUP, 0},
    {"\x1b[6~", pc::SCAN_PGDN, 0},      {"\x1b[3~", pc::SCAN_DELETE, 127}, {"\x1b[1;5D", pc::SCAN_CTRL_LEFT, 0},
    {"\x1b[1;5C", pc::SCAN_CTRL_RIGHT, 0}, {"\x1b[1;3D", pc::SCAN_ALT_LEFT, 0}, {"\x1b[1;3C", pc::SCAN_ALT_RIGHT, 0},
};

}  // namespace

Terminal::Terminal() {
  install_signals();
  if (!isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_raw_mode = g_saved;
  g_raw_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  g_raw_mode.c_cc[VMIN] = 0;
  g_raw_mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode) == 0) g_raw = true;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() {
  if (!g_raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = false;
}

bool Terminal::take_break() { return g_break.exchange(false); }

void Terminal::reinstall_signals() { install_signals(); }

bool Terminal::quit_signalled() { return g_last_signal_ms.load() >= 0; }

void Terminal::leave_standard_input() { g_stdin_taken = true; }

void Terminal::release_on_signal(int fd) {
  if (g_null_fd < 0) g_null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int slot = g_released_count.load();
  if (slot >= MAX_RELEASED) return;
  g_released[slot] = fd;
  g_released_count = slot + 1;
}

void Terminal::forget_on_signal(int fd) {
  for (int i = 0; i < g_released_count.load() && i < MAX_RELEASED; ++i) {
    if (g_released[i].load() == fd) g_released[i] = -1;
  }
}

void Terminal::wait(int timeout_ms) {
  if (ended_) {
    if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
    return;
  }
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  ::poll(&fd, 1, timeout_ms);
}

void Terminal::poll(const std::function<void(uint8_t, uint8_t)>& key) {
  if (g_stdin_taken) ended_ = true;
  while (!ended_) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return;
    if (fd.revents & (POLLERR | POLLNVAL)) {
      ended_ = true;
      return;
    }
    unsigned char bytes[64];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
      if (n == 0 || !g_raw) ended_ = true;
      return;
    }
    decode(bytes, static_cast<int>(n), key);
  }
}

void Terminal::decode(const unsigned char* bytes, int n, const std::function<void(uint8_t, uint8_t)>& key) {
  int i = 0;
  while (i < n) {
    if (bytes[i] == 0x1b) {
      bool matched = false;
      for (const Sequence& s : SEQUENCES) {
        int len = static_cast<int>(std::strlen(s.bytes));
        if (i + len <= n && std::memcmp(bytes + i, s.bytes, static_cast<size_t>(len)) == 0) {
          key(s.scan, s.character);
          i += len;
          matched = true;
          break;
        }
      }
      if (matched) continue;
      key(pc::SCAN_ESC, 27);
      ++i;
      continue;
    }
    unsigned char c = bytes[i++];
    if (c == '\n' || c == '\r') {
      key(pc::SCAN_ENTER, 13);
      continue;
    }
    if (c == 0x7f) {
      key(pc::SCAN_BACKSPACE, 8);
      continue;
    }
    auto [scan, ch] = pc_key_for_char(c);
    key(scan, ch);
  }
}

}  // namespace host
