#pragma once
// An OPL-style FM synthesizer on two register banks (ports base+0/+1 and base+2/+3).
#include <cstdint>

#include "platform/pc/clock.h"

namespace pc {

class Opl {
 public:
  explicit Opl(const Clock& clock);
  void reset();

  uint8_t read(uint16_t offset);               // offset 0..3: status
  void write(uint16_t offset, uint8_t value);  // offset 0..3

  // The mono output (full scale +-1.0) at virtual time t, for t at or after the last write.
  double output_at(Nanos t);
};

}  // namespace pc
