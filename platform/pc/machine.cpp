#include "platform/pc/machine.h"

#include <algorithm>

namespace pc {

namespace {
constexpr uint16_t HANDLER_SEGMENT = 0xF000;
constexpr uint16_t HANDLER_BASE = 0x0100;
constexpr uint32_t BIOS_TICKS = 0x046C;
// The host looks at its input this often also while the program does not wait (dialling, a long
// computation), so a quit request is seen at once.
constexpr Nanos HOST_POLL_PERIOD = 10 * NS_PER_MS;
// In realtime a run of port accesses may take virtual time this far ahead of the host clock where
// an event falls due on the way: more than the accesses a driver makes to start a block, so its
// polls of a busy card see the card get ready without the host reading its clock at each; less
// than the shortest block of samples.
constexpr Nanos REALTIME_LEAD = 50 * NS_PER_US;
// In realtime, where virtual time would pass an event the host clock has not reached, or run
// further ahead than REALTIME_FREE_LEAD, the host sleeps until its clock is this far past that
// point; the machine then runs what comes due meanwhile one after another at its own virtual
// times. A program waiting on a quick succession of events (a card's short blocks), or polling
// the timer (the dialler's delays), is woken a few dozen times a second and is late for none of
// them: virtual time trails the host clock instead.
constexpr Nanos REALTIME_BATCH = 20 * NS_PER_MS;
// Where no event falls due on the way, virtual time may run this far ahead of the host clock.
constexpr Nanos REALTIME_FREE_LEAD = NS_PER_MS;
// Trailing by more than this, the host has not kept up: virtual time skips ahead, but only while
// the card captures nothing. While it does, the machine catches up by running, event after event as
// fast mode does, so the card's blocks come and are served as in fast mode.
constexpr Nanos REALTIME_MAX_LAG = 100 * NS_PER_MS;
// While virtual time trails, the host clock is read again after this much virtual time; reading
// it at every port access would cost more than the accesses.
constexpr Nanos HOST_READ_SPAN = NS_PER_MS;
}  // namespace

Machine::Machine(const MachineConfig& config, HostLink* host)
    : clock(),
      bus(clock),
      memory(),
      pic(),
      pit(clock, [this] { pic.raise(0); }),
      dma(memory),
      vga(),
      sound_blaster(config.card, clock, dma, [this](int line) { pic.raise(line); }),
      opl(clock),
      keyboard(),
      config_(config),
      host_(host) {
  if (host_) host_origin_ = host_->host_now();
  auto map = [this](uint16_t first, uint16_t last, auto read, auto write) { bus.map(first, last, read, write); };
  map(0x20, 0x21, [this](uint16_t p) { return pic.read(p); }, [this](uint16_t p, uint8_t v) { pic.write(p, v); });
  map(0xA0, 0xA1, [this](uint16_t p) { return pic.read(p); }, [this](uint16_t p, uint8_t v) { pic.write(p, v); });
  map(0x40, 0x43, [this](uint16_t p) { return pit.read(p); }, [this](uint16_t p, uint8_t v) { pit.write(p, v); });
  auto dma_read = [this](uint16_t p) { return dma.read(p); };
  auto dma_write = [this](uint16_t p, uint8_t v) { dma.write(p, v); };
  map(0x00, 0x0F, dma_read, dma_write);
  map(0x81, 0x8F, dma_read, dma_write);
  map(0xC0, 0xDF, dma_read, dma_write);
  map(0x3C0, 0x3DF, [this](uint16_t p) { return vga.read_port(p); }, [this](uint16_t p, uint8_t v) { vga.write_port(p, v); });
  uint16_t base = config.card.base;
  auto fm_read = [this, base](uint16_t p) { return opl.read(static_cast<uint16_t>((p - base) & 3)); };
  auto fm_write = [this, base](uint16_t p, uint8_t v) { opl.write(static_cast<uint16_t>((p - base) & 3), v); };
  map(base, static_cast<uint16_t>(base + 3), fm_read, fm_write);
  map(0x388, 0x38B, [this](uint16_t p) { return opl.read(static_cast<uint16_t>(p & 3)); },
      [this](uint16_t p, uint8_t v) { opl.write(static_cast<uint16_t>(p & 3), v); });
  map(static_cast<uint16_t>(base + 4), static_cast<uint16_t>(base + 0xF),
      [this](uint16_t p) { return sound_blaster.read(p); }, [this](uint16_t p, uint8_t v) { sound_blaster.write(p, v); });
  memory.set_vga(&vga);
  Unmodelled report = [this](const std::string& what) { bus.unmodelled(what); };
  pic.set_unmodelled(report);
  pit.set_unmodelled(report);
  dma.set_unmodelled(report);
  vga.set_unmodelled(report);
  opl.set_unmodelled(report);
  sound_blaster.set_unmodelled(report);
  sound_blaster.set_fm_source([this](Nanos t) { return opl.output_at(t); },
                              [this](Nanos from, Nanos to) { return opl.silent_between(from, to); });

  set_vector(8, register_internal([this] { bios_timer(); }));
  for (int v = 9; v <= 15; ++v) set_vector(v, register_internal([this, v] { bios_default_irq(v); }));
  for (int v = 0x70; v <= 0x77; ++v) set_vector(v, register_internal([this, v] { bios_default_irq(v); }));
  pit.start();
}

uint8_t Machine::in(uint16_t port) {
  uint8_t value = bus.in(port);
  interrupt_point(config_.port_cost);
  return value;
}

void Machine::out(uint16_t port, uint8_t value) {
  bus.out(port, value);
  interrupt_point(config_.port_cost);
}

void Machine::sti() {
  interrupt_flag_ = true;
  interrupt_point();
}

Nanos Machine::read_host_clock() {
  host_seen_ = host_->host_now() - host_origin_;
  host_seen_at_ = clock.now();
  return host_seen_;
}

// Where virtual time may go in realtime: to `target`, always, so a port access takes its bus
// time as in fast mode and what the program times by the timer comes out the same. Where that
// would pass an event the host clock has not reached, or lead the host clock by
// REALTIME_FREE_LEAD, the host sleeps first.
Nanos Machine::paced(Nanos target) {
  Nanos host = host_seen_;
  if (target > host + REALTIME_LEAD || target - host_seen_at_ >= HOST_READ_SPAN) host = read_host_clock();
  if (target <= host + REALTIME_LEAD) return caught_up(target, host);
  auto due = clock.next_due();
  if (due && *due <= target) {
    if (*due > host) sleep_past(*due);
  } else if (target - host >= REALTIME_FREE_LEAD) {
    sleep_past(target);
  }
  return target;
}

// Fallen behind, virtual time skips ahead while the card captures nothing. While it captures, the
// program runs on and catches up (an input that stalls meanwhile holds the card's blocks, not
// the program).
Nanos Machine::caught_up(Nanos target, Nanos host) {
  Nanos to = host - REALTIME_MAX_LAG;
  return to <= target || sound_blaster.capturing() ? target : to;
}

// The host sleeps until its clock is REALTIME_BATCH past virtual time `t`; a wake for host input
// collects it and sleeps on while the clock has not reached `t`.
void Machine::sleep_past(Nanos t) {
  while (read_host_clock() < t && !quit_requested()) {
    host_->wait_until(t + REALTIME_BATCH + host_origin_);
    host_->poll_input();
  }
}

void Machine::interrupt_point(Nanos cost) {
  Nanos target = clock.now() + cost;
  if (config_.pacing == Pacing::Realtime && host_) target = paced(target);
  clock.advance_to(target);
  if (host_ && clock.now() >= next_host_poll_) {
    next_host_poll_ = clock.now() + HOST_POLL_PERIOD;
    host_->poll_input();
  }
  deliver_interrupts();
}

void Machine::idle() {
  if (quitting_) {
    if (!keyboard.has_key()) keyboard.push(SCAN_ESC, 27);
    return;
  }
  auto due = clock.next_due();
  if (config_.pacing == Pacing::Fast || !host_) {
    if (due && host_ && !host_->wait_for_input(*due)) return deliver_interrupts();
    if (due) clock.advance_to(*due);
    if (host_) host_->poll_input();
    deliver_interrupts();
    if (host_ && !keyboard.has_key() && host_->waits_for_ever()) request_quit();
    return;
  }
  // Only a fresh reading of the host clock tells whether the event lies ahead.
  Nanos host = due && *due > host_seen_ ? read_host_clock() : host_seen_;
  if (due && *due > host) {
    host_->wait_until(*due + REALTIME_BATCH + host_origin_);
    host = read_host_clock();
  }
  host_->poll_input();
  Nanos to = due ? std::min(*due, host) : host;
  if (!sound_blaster.capturing()) to = std::max(to, host - REALTIME_MAX_LAG);
  if (host_->wait_for_input(to)) clock.advance_to(to);
  interrupt_point();
}

void Machine::deliver_pending() {
  if (delivering_) return;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{delivering_};
  delivering_ = true;
  if (quit_pending_) {
    quit_pending_ = false;
    quitting_ = true;
    break_pending_ = true;
  }
  if (break_pending_) {
    // As the BIOS does: the buffer is emptied and a zero key put in, so a program waiting for a
    // key wakes up and sees the break.
    break_pending_ = false;
    keyboard.clear();
    keyboard.push(0, 0);
    if (break_handler_) break_handler_();
  }
  while (interrupt_flag_) {
    int vector = pic.acknowledge();
    if (vector < 0) break;
    interrupt_flag_ = false;
    call_vector(vector);
    interrupt_flag_ = true;
  }
}

void Machine::call_vector(int vector) {
  FarPtr address = get_vector(vector);
  if (address.seg != HANDLER_SEGMENT || address.off < HANDLER_BASE) return;
  size_t index = (address.off - HANDLER_BASE) / 4u;
  if (index < handlers_.size()) handlers_[index]();
}

FarPtr Machine::register_internal(std::function<void()> fn) {
  FarPtr address{static_cast<uint16_t>(HANDLER_BASE + 4 * handlers_.size()), HANDLER_SEGMENT};
  handlers_.push_back(std::move(fn));
  return address;
}

FarPtr Machine::handler_address(Handler handler) {
  for (const auto& [h, address] : handler_addresses_) {
    if (h == handler) return address;
  }
  FarPtr address = register_internal(handler);
  handler_addresses_.emplace_back(handler, address);
  return address;
}

FarPtr Machine::get_vector(int vector) {
  const uint8_t* entry = memory.ram(static_cast<uint32_t>(vector & 0xFF) * 4u, 4);
  return FarPtr{static_cast<uint16_t>(entry[0] | (entry[1] << 8)), static_cast<uint16_t>(entry[2] | (entry[3] << 8))};
}

void Machine::set_vector(int vector, FarPtr address) {
  uint8_t* entry = memory.ram(static_cast<uint32_t>(vector & 0xFF) * 4u, 4);
  entry[0] = static_cast<uint8_t>(address.off);
  entry[1] = static_cast<uint8_t>(address.off >> 8);
  entry[2] = static_cast<uint8_t>(address.seg);
  entry[3] = static_cast<uint8_t>(address.seg >> 8);
}

uint32_t Machine::bios_ticks() const {
  const uint8_t* t = const_cast<Memory&>(memory).ram(BIOS_TICKS, 4);
  return static_cast<uint32_t>(t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<uint32_t>(t[3]) << 24));
}

void Machine::bios_timer() {
  uint32_t ticks = bios_ticks() + 1;
  uint8_t* t = memory.ram(BIOS_TICKS, 4);
  for (int i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(ticks >> (8 * i));
  pic.write(0x20, 0x20);
}

void Machine::bios_default_irq(int vector) {
  if (vector >= 0x70) pic.write(0xA0, 0x20);
  pic.write(0x20, 0x20);
}

}  // namespace pc
