#pragma once
// The emulated PC: one object owns the clock, the bus, memory and every device.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/dma8237.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/opl.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/sound_blaster.h"
#include "platform/pc/vga.h"

namespace pc {

enum class Pacing { Realtime, Fast };

// What the machine needs of the real world: implemented by the host, or by a test.
class HostLink {
 public:
  virtual ~HostLink() = default;
  virtual Nanos host_now() = 0;  // monotonic
  // Sleeps until host time `until` or until host input arrives, whichever is first.
  virtual void wait_until(Nanos until) = 0;
  // Collects host input (window keys, terminal keys, signals) without waiting.
  virtual void poll_input() {}
  // True when no key can arrive any more (no window, no terminal, key script finished): a
  // blocking key read then returns Enter instead of hanging.
  virtual bool input_exhausted() { return false; }
  // Fast pacing: asked when the program waits for a key and none is waiting. True when the wait
  // would last for ever (no key can come and the input cannot end the run); the machine then
  // quits as at a host request.
  virtual bool waits_for_ever() { return false; }
  // Asked before the machine waits for a key and its time moves on to `t`: an input the card
  // would wait for on the way is waited for here, where the host's keys and quit are looked
  // after; false when one of those came first, so the program sees it before the time moves on.
  virtual bool wait_for_input(Nanos t) {
    (void)t;
    return true;
  }
};

struct MachineConfig {
  Pacing pacing = Pacing::Fast;
  CardConfig card;
  Nanos port_cost = NS_PER_US;  // virtual time one port access takes
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {}, HostLink* host = nullptr);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }

  Clock clock;
  PortBus bus;
  Memory memory;
  Pic pic;
  Pit pit;
  Dma dma;
  Vga vga;
  SoundBlaster sound_blaster;
  Opl opl;
  Keyboard keyboard;

  // Processor side. Each is an interrupt point.
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  void cli() { interrupt_flag_ = false; }
  void sti();
  bool interrupt_flag() const { return interrupt_flag_; }
  HostLink* host() const { return host_; }

  // Brings time up to date by `cost` (realtime: no event comes more than a few microseconds
  // before the host clock reaches it and virtual time runs at most 1 ms past the host clock, the
  // host sleeping; fallen far behind, it skips ahead while the card captures nothing) and delivers
  // pending interrupts when the flag is set.
  void interrupt_point(Nanos cost = 0);
  // A poll with nothing to do: fast jumps to the next event; realtime does too while that event
  // lies in the host's past, and otherwise sleeps until a little after it or until host input.
  void idle();

  // Interrupt vectors, stored in memory at 0000:0000.
  using Handler = void (*)();
  FarPtr handler_address(Handler handler);  // registers the handler on first use
  FarPtr get_vector(int vector);
  void set_vector(int vector, FarPtr address);

  // The BIOS tick count at 0040:006C that the DOS clock reads; advanced by the default
  // timer handler only.
  uint32_t bios_ticks() const;

  // Ctrl-Break (a key script's <Break>, Ctrl-C or Ctrl-Break typed in the window).
  void request_break() { break_pending_ = true; }
  bool break_requested() const { return break_pending_; }
  // A quit request from the host (a signal, the window closed, the end of the input): a break,
  // and from then on every wait for a key is answered with Esc, so whatever dialog is open
  // closes as Esc closes it and the program ends through its normal shutdown.
  void request_quit() { quit_pending_ = true; }
  bool quitting() const { return quitting_; }
  bool quit_requested() const { return quit_pending_ || quitting_; }
  void set_break_handler(std::function<void()> handler) { break_handler_ = std::move(handler); }

 private:
  // Inline for the usual case at a port access: nothing to deliver.
  void deliver_interrupts() {
    if (quit_pending_ || break_pending_ || (interrupt_flag_ && pic.has_request())) deliver_pending();
  }
  void deliver_pending();
  void call_vector(int vector);
  void bios_timer();
  void bios_default_irq(int vector);
  Nanos read_host_clock();  // the host clock since the machine started, kept in host_seen_
  Nanos paced(Nanos target);
  Nanos caught_up(Nanos target, Nanos host);
  void sleep_past(Nanos t);

  MachineConfig config_;
  HostLink* host_;
  Nanos host_origin_ = 0;
  Nanos host_seen_ = 0;     // the host clock when last read
  Nanos host_seen_at_ = 0;  // virtual time then
  bool interrupt_flag_ = true;
  bool delivering_ = false;
  bool break_pending_ = false;
  bool quit_pending_ = false;
  bool quitting_ = false;
  Nanos next_host_poll_ = 0;
  std::function<void()> break_handler_;
  FarPtr register_internal(std::function<void()> fn);
  std::vector<std::function<void()>> handlers_;  // F000:(0x100 + 4 * index) -> handlers_[index]
  std::vector<std::pair<Handler, FarPtr>> handler_addresses_;
};

}  // namespace pc
