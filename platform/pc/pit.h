#pragma once
// The 8253 timer, channel 0: 1 193 182 Hz input, counter reloaded every 65536 counts, IRQ 0 at
// each reload (18.2 Hz).
#include <cstdint>
#include <functional>

#include "platform/pc/clock.h"
#include "platform/pc/unmodelled.h"

namespace pc {

constexpr double PIT_HZ = 1193182.0;

class Pit {
 public:
  Pit(Clock& clock, std::function<void()> irq0);
  void start();  // begins ticking at the current time

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);
  void set_unmodelled(Unmodelled to) { unmodelled_ = std::move(to); }

  uint16_t count_now() const;  // the down-counter at this moment (0 reads as 0)
  // Reloads of the counter since its start: the time of day in timer periods, whoever handles
  // the interrupt they raise.
  int64_t reloads() const { return reloads_ > 0 ? reloads_ - 1 : 0; }

 private:
  void schedule_next();

  Clock& clock_;
  std::function<void()> irq0_;
  Unmodelled unmodelled_;
  Nanos origin_ = 0;
  int64_t reloads_ = 0;
  uint16_t latched_ = 0;
  bool latch_valid_ = false;
  bool read_high_next_ = false;
};

}  // namespace pc
