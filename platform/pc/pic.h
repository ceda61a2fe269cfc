#pragma once
// The 8259 interrupt controller pair: master at 0x20/0x21 (vectors 8-15), slave at 0xA0/0xA1
// (vectors 0x70-0x77) cascaded through master line 2.
#include <cstdint>

#include "platform/pc/unmodelled.h"

namespace pc {

class Pic {
 public:
  Pic() { reset(); }
  void reset();

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);  // masks, and the non-specific end of interrupt
  void set_unmodelled(Unmodelled to) { unmodelled_ = std::move(to); }

  // Edge-triggered request on IRQ line 0..15.
  void raise(int line);

  // The vector of the highest-priority unmasked request that no in-service line of equal or
  // higher priority blocks, or -1.
  int pending_vector() const;
  // The processor takes that interrupt: request becomes in service. Asked at every port access,
  // so the usual answer, no unmasked request at all, comes first.
  int acknowledge() {
    if (!has_request()) return -1;
    return acknowledge_request();
  }
  // Any unmasked request at all, whether or not an in-service line blocks it.
  bool has_request() const { return ((irr_[0] & ~imr_[0]) | (irr_[1] & ~imr_[1])) != 0; }

  uint8_t mask(int chip) const { return imr_[chip]; }
  uint8_t in_service(int chip) const { return isr_[chip]; }
  uint8_t requests(int chip) const { return irr_[chip]; }

 private:
  int best_line(int chip) const;
  int acknowledge_request();

  uint8_t imr_[2] = {};
  uint8_t irr_[2] = {};
  uint8_t isr_[2] = {};
  Unmodelled unmodelled_;
};

}  // namespace pc
