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
// polls of a busy card see the card get ready without the host spinning on its clock; less than
// the shortest block of samples, and the next wait for the host brings the two together again.
constexpr Nanos REALTIME_LEAD = 50 * NS_PER_US;
// In realtime a wait for the next event sleeps past it by this much; the machine then runs the
// events of that stretch one after another at their own virtual times. A program that waits on a
// quick succession of events (a card's short blocks) is woken a few dozen times a second instead
// of at every event, and is late for none of them: virtual time trails the host clock instead.
constexpr Nanos REALTIME_BATCH = 20 * NS_PER_MS;
// In realtime, where no event falls due on the way, virtual time may run this far ahead of the host
// clock before the host sleeps until its clock catches up: a program that polls the timer (the
// dialler's delays) sleeps most of the time instead of spinning on the host clock.
constexpr Nanos REALTIME_FREE_LEAD = NS_PER_MS;
// A wait for the host clock shorter than this is spun out: a sleep would cost more than it saves.
constexpr Nanos REALTIME_SHORTEST_SLEEP = 200 * NS_PER_US;
// Trailing by more than this, the host has not kept up: virtual time skips ahead.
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

// Where virtual time may go in realtime: to `target` while it keeps close to the host clock, or,
// while no event falls due on the way, up to REALTIME_FREE_LEAD ahead of it, where the host sleeps
// until its clock has come close. An event on the way waits for the host clock to come within
// REALTIME_LEAD of it (the host sleeping, or spinning for a short wait).
Nanos Machine::paced(Nanos target) {
  Nanos host = host_seen_;
  if (target > host + REALTIME_LEAD || target - host_seen_at_ >= HOST_READ_SPAN) host = read_host_clock();
  if (target <= host + REALTIME_LEAD) {
    // Fallen behind: caught up at once, unless the input the card would take on the way has
    // stalled; the program then runs on meanwhile, and catches up once the input comes.
    Nanos caught_up = host - REALTIME_MAX_LAG;
    if (caught_up <= target) return target;
    return host_->input_stalled(caught_up) ? target : caught_up;
  }
  auto due = clock.next_due();
  bool event_on_the_way = due && *due <= target;
  if (!event_on_the_way && target - host < REALTIME_FREE_LEAD) return target;
  Nanos close_enough = (event_on_the_way ? *due : target) - REALTIME_LEAD;
  if (close_enough - host >= REALTIME_SHORTEST_SLEEP) {
    host_->wait_until(close_enough + host_origin_);
    host = read_host_clock();
  }
  return std::max(clock.now(), std::min(target, host + REALTIME_LEAD));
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
  Nanos to = std::max(due ? std::min(*due, host) : host, host - REALTIME_MAX_LAG);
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
