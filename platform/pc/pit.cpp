/*
 * Derives the counter from the clock instead of counting: its value follows from the time since
 * start, and each reload is a clock event that calls the interrupt handler and schedules the next
 * one. A read returns the low byte, then the high byte.
 */
#include "platform/pc/pit.h"

#include <cmath>

namespace pc {

namespace {
constexpr int64_t RELOAD = 65536;
constexpr uint16_t CHANNEL0 = 0x40;
constexpr uint16_t COMMAND = 0x43;

int64_t counts_since(Nanos origin, Nanos now) {
  return static_cast<int64_t>(std::floor(static_cast<double>(now - origin) * PIT_HZ / 1e9));
}
}  // namespace

Pit::Pit(Clock& clock, std::function<void()> irq0) : clock_(clock), irq0_(std::move(irq0)) {}

void Pit::start() {
  origin_ = clock_.now();
  reloads_ = 0;
  schedule_next();
}

void Pit::schedule_next() {
  ++reloads_;
  // Measured from the origin rather than from the previous reload, so rounding errors do not add
  // up.
  Nanos due = periodic_time(origin_, reloads_ * RELOAD, PIT_HZ);
  clock_.schedule(due, [this] {
    if (irq0_) irq0_();
    schedule_next();
  });
}

uint16_t Pit::count_now() const {
  int64_t elapsed = counts_since(origin_, clock_.now()) % RELOAD;
  // At a reload elapsed is 0 and 65536 wraps to 0; one count later the result is 65535.
  return static_cast<uint16_t>((RELOAD - elapsed) & 0xFFFF);
}

uint8_t Pit::read(uint16_t port) {
  if (port != CHANNEL0) {
    if (port != COMMAND) report_unmodelled(unmodelled_, "timer: read of port %02X (channel 1 or 2)", port);
    return 0xFF;
  }
  // A latched value serves both bytes and is dropped after the high one; unlatched, each byte
  // samples the counter at its own moment.
  uint16_t value = latch_valid_ ? latched_ : count_now();
  if (!read_high_next_) {
    read_high_next_ = true;
    return static_cast<uint8_t>(value & 0xFF);
  }
  read_high_next_ = false;
  latch_valid_ = false;
  return static_cast<uint8_t>(value >> 8);
}

void Pit::write(uint16_t port, uint8_t value) {
  if (port != COMMAND) {
    report_unmodelled(unmodelled_, "timer: write of %02X to port %02X (a count)", value, port);
    return;
  }
  if ((value & 0xC0) != 0) {
    report_unmodelled(unmodelled_, "timer: command %02X (channel 1 or 2)", value);
    return;
  }
  read_high_next_ = false;
  if ((value & 0x30) != 0) {
    report_unmodelled(unmodelled_, "timer: command %02X (a new mode for channel 0)", value);
    return;
  }
  latched_ = count_now();  // the counter latch command
  latch_valid_ = true;
}

}  // namespace pc
