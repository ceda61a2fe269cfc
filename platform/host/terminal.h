#pragma once
// The text terminal: console keys when there is no window, and the signals that end the program
// through its normal shutdown (Ctrl-C, SIGTERM, SIGHUP).
#include <cstdint>
#include <functional>

namespace host {

class Terminal {
 public:
  Terminal();   // raw, unechoed keys when standard input is a terminal; installs signal handlers
  ~Terminal();  // restores the terminal
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Delivers waiting keys as PC (scan, character) pairs; returns without waiting.
  void poll(const std::function<void(uint8_t scan, uint8_t character)>& key);
  // Waits up to timeout_ms for a key on standard input (or a signal).
  void wait(int timeout_ms);
  // True once standard input has ended (or never could give keys).
  bool exhausted() const { return ended_; }
  // True once after each Ctrl-C, SIGTERM or SIGHUP. A second of these within 2 s of the one
  // before ends the process at once (it dies of that signal).
  bool take_break();
  // Puts the handlers back (a library may have replaced them while starting).
  static void reinstall_signals();
  // A quit signal ends a read of this descriptor that is blocked (a stalled pipe or FIFO): the
  // read sees the end of its input.
  static void release_on_signal(int fd);
  // Undoes release_on_signal before the descriptor is closed (its number may be reused).
  static void forget_on_signal(int fd);
  // True once a quit signal has arrived.
  static bool quit_signalled();
  // Standard input is read as audio: the terminal gives no keys from it.
  static void leave_standard_input();

  static void restore();  // also safe from an exit path

 private:
  void decode(const unsigned char* bytes, int n, const std::function<void(uint8_t, uint8_t)>& key);

  bool ended_ = false;
};

}  // namespace host
