#pragma once
// The two 8237 DMA controllers with their page registers. Channels 0-3 move bytes (first
// controller, ports 0x00-0x0F), channels 4-7 move words (second controller, ports 0xC0-0xDF);
// page registers at 0x81-0x8F.
#include <cstddef>
#include <cstdint>

#include "platform/pc/memory.h"
#include "platform/pc/unmodelled.h"

namespace pc {

// Mode register fields.
constexpr uint8_t DMA_TRANSFER_MASK = 0x0C;
constexpr uint8_t DMA_TRANSFER_WRITE = 0x04;  // device to memory
constexpr uint8_t DMA_TRANSFER_READ = 0x08;   // memory to device
constexpr uint8_t DMA_AUTO_INIT = 0x10;
constexpr uint8_t DMA_DECREMENT = 0x20;
constexpr uint8_t DMA_MODE_MASK = 0xC0;
constexpr uint8_t DMA_MODE_CASCADE = 0xC0;

class Dma {
 public:
  explicit Dma(Memory& memory);
  void reset();

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);
  void set_unmodelled(Unmodelled to) { unmodelled_ = std::move(to); }

  // A device pushes data through its channel. Returns how many bytes (channels 0-3) or words
  // (channels 5-7) the controller took; a masked or exhausted channel takes none.
  size_t push_bytes(int channel, const uint8_t* data, size_t n);
  size_t push_words(int channel, const int16_t* data, size_t n);

  bool masked(int channel) const;
  bool terminal_count(int channel) const;  // since the status register was last read

  // The registers as the controller holds them now (a word address on channels 4-7).
  uint16_t current_address(int channel) const;
  uint16_t current_count(int channel) const;
  uint8_t mode(int channel) const;

 private:
  struct Channel {
    uint16_t base_address = 0;
    uint16_t base_count = 0;
    uint16_t address = 0;
    uint16_t count = 0;
    uint8_t mode = 0;
  };
  struct Controller {
    Channel channels[4];
    uint8_t mask = 0x0F;
    uint8_t status = 0;
    uint8_t command = 0;
    bool high_byte = false;  // the byte flip-flop
  };

  void clear_controller(Controller& c);
  uint8_t read_register(Controller& c, int reg);
  void write_register(Controller& c, int reg, uint8_t value);
  uint8_t page(int channel) const;
  // Runs up to n write cycles on `channel`; `store(linear, i)` puts unit i at that address,
  // `store_run(linear, i, count)` units i.. at once where it can (false: one at a time instead).
  template <typename Store, typename StoreRun>
  size_t transfer(int channel, size_t n, Store store, StoreRun store_run);
  // Plain RAM, neither display memory nor beyond the installed memory: a bulk copy may go there.
  static bool plain_ram(uint64_t linear, uint64_t length);

  Memory& memory_;
  Controller controllers_[2];
  uint8_t pages_[16] = {};
  Unmodelled unmodelled_;
};

}  // namespace pc
