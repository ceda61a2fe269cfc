#pragma once
// The two 8237 DMA controllers with their page registers. Channels 0-3 move bytes (first
// controller, ports 0x00-0x0F), channels 4-7 move words (second controller, ports 0xC0-0xDF);
// page registers at 0x81-0x8F.
#include <cstddef>
#include <cstdint>

#include "platform/pc/memory.h"

namespace pc {

class Dma {
 public:
  explicit Dma(Memory& memory);
  void reset();

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  // A device pushes data through its channel. Returns how many bytes (channels 0-3) or words
  // (channels 5-7) the controller took; a masked or exhausted channel takes none.
  size_t push_bytes(int channel, const uint8_t* data, size_t n);
  size_t push_words(int channel, const int16_t* data, size_t n);

  bool masked(int channel) const;
  bool terminal_count(int channel) const;  // since the status register was last read
};

}  // namespace pc
