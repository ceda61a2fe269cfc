/*
 * Models the PC's pair of DMA controllers: port writes program them, and devices then push data
 * through them into memory. A device calls push_bytes for channels 0-3 or push_words for 4-7. Both
 * hand transfer two lambdas, one storing a single item and one copying a run, while transfer
 * itself steps the address and count registers. The result is the number of items taken, which
 * falls short of the number offered when the channel is not ready or masks itself at terminal
 * count.
 */
#include "platform/pc/dma8237.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pc {

namespace {

// Page register (low nibble of its port 0x80-0x8F) of each channel.
constexpr int PAGE_INDEX[8] = {0x7, 0x3, 0x1, 0x2, 0xF, 0xB, 0x9, 0xA};

enum Register {
  REG_STATUS = 8,  // read: status; write: command
  REG_REQUEST = 9,
  REG_SINGLE_MASK = 10,
  REG_MODE = 11,
  REG_CLEAR_FLIP_FLOP = 12,
  REG_MASTER_CLEAR = 13,  // read: temporary register
  REG_CLEAR_MASK = 14,
  REG_ALL_MASK = 15,
};

constexpr uint8_t COMMAND_DISABLE = 0x04;

bool valid_channel(int channel) { return channel >= 0 && channel < 8; }

}  // namespace

Dma::Dma(Memory& memory) : memory_(memory) { reset(); }

void Dma::reset() {
  for (auto& c : controllers_) clear_controller(c);
  for (auto& p : pages_) p = 0;
  // As the BIOS leaves it: channel 4 cascades the first controller and is unmasked.
  controllers_[1].channels[0].mode = DMA_MODE_CASCADE;
  // Bit 0 is clear for channel 4; channels 5-7 start masked.
  controllers_[1].mask = 0x0E;
}

void Dma::clear_controller(Controller& c) {
  // The page registers lie outside Controller, so a master clear from the guest leaves them as
  // they were.
  c = Controller{};
}

uint8_t Dma::read(uint16_t port) {
  if (port >= 0x80 && port <= 0x8F) return pages_[port & 0x0F];
  if (port <= 0x0F) return read_register(controllers_[0], port);
  // The second controller's registers sit on even ports: 0xD4 gives (0xD4 - 0xC0) >> 1 = 10, the
  // single mask register.
  if (port >= 0xC0 && port <= 0xDF && (port & 1) == 0) return read_register(controllers_[1], (port - 0xC0) >> 1);
  return 0xFF;
}

void Dma::write(uint16_t port, uint8_t value) {
  if (port >= 0x80 && port <= 0x8F) {
    pages_[port & 0x0F] = value;
    return;
  }
  if (port <= 0x0F) {
    write_register(controllers_[0], port, value);
    return;
  }
  if (port >= 0xC0 && port <= 0xDF && (port & 1) == 0) write_register(controllers_[1], (port - 0xC0) >> 1, value);
}

uint8_t Dma::read_register(Controller& c, int reg) {
  if (reg < REG_STATUS) {
    // Registers 0-7 are address and count pairs, so 5 is the count of channel 2. Each 16-bit value
    // passes low byte first, and the four channels share one flip-flop, so an odd number of
    // accesses swaps the halves for whichever channel comes next.
    const Channel& ch = c.channels[reg >> 1];
    uint16_t v = (reg & 1) ? ch.count : ch.address;
    bool high = c.high_byte;
    c.high_byte = !c.high_byte;
    return static_cast<uint8_t>(high ? v >> 8 : v);
  }
  if (reg == REG_STATUS) {
    uint8_t status = c.status;
    // Reading clears the terminal count bits, so terminal_count() also turns false after the guest
    // has looked.
    c.status = 0;
    return status;
  }
  if (reg == REG_ALL_MASK) return static_cast<uint8_t>(0xF0 | c.mask);
  if (reg == REG_MASTER_CLEAR) return 0;
  return 0xFF;
}

void Dma::write_register(Controller& c, int reg, uint8_t value) {
  if (reg < REG_STATUS) {
    Channel& ch = c.channels[reg >> 1];
    uint16_t& base = (reg & 1) ? ch.base_count : ch.base_address;
    // Each write replaces one half and keeps the other: 0x1234 becomes 0x1278 after 0x78, then
    // 0x5678 after 0x56.
    base = c.high_byte ? static_cast<uint16_t>((base & 0x00FF) | (value << 8))
                       : static_cast<uint16_t>((base & 0xFF00) | value);
    // The current register is loaded together with the base register.
    ((reg & 1) ? ch.count : ch.address) = base;
    c.high_byte = !c.high_byte;
    return;
  }
  switch (reg) {
    case REG_STATUS: c.command = value; return;
    case REG_SINGLE_MASK: {
      // Bits 0-1 pick the channel and bit 2 the new state: 0x06 masks channel 2, 0x02 unmasks it.
      uint8_t bit = static_cast<uint8_t>(1 << (value & 3));
      c.mask = static_cast<uint8_t>((value & 4) ? (c.mask | bit) : (c.mask & ~bit));
      return;
    }
    case REG_MODE: c.channels[value & 3].mode = value; return;
    case REG_CLEAR_FLIP_FLOP: c.high_byte = false; return;
    case REG_MASTER_CLEAR: clear_controller(c); return;
    case REG_CLEAR_MASK: c.mask = 0; return;
    case REG_ALL_MASK: c.mask = value & 0x0F; return;
    case REG_REQUEST:  // devices request by pushing their bytes
      report_unmodelled(unmodelled_, "DMA controller: software request %02X", value);
      return;
  }
}

uint8_t Dma::page(int channel) const { return pages_[PAGE_INDEX[channel]]; }

// True when the whole range is installed memory clear of the VGA window, so it can be copied
// directly. Anything else goes item by item through write8.
bool Dma::plain_ram(uint64_t linear, uint64_t length) {
  uint64_t end = linear + length;
  return end <= VGA_WINDOW || (linear >= VGA_WINDOW_END && end <= MEMORY_SIZE);
}

// Takes up to n items and returns how many it took. store_run may refuse a run by returning false,
// and must then have written nothing, because store handles the item at the same place next.
template <typename Store, typename StoreRun>
size_t Dma::transfer(int channel, size_t n, Store store, StoreRun store_run) {
  Controller& c = controllers_[channel >> 2];
  int index = channel & 3;
  Channel& ch = c.channels[index];
  uint8_t bit = static_cast<uint8_t>(1 << index);
  if ((c.mask & bit) || (c.command & COMMAND_DISABLE)) return 0;
  if ((ch.mode & DMA_TRANSFER_MASK) != DMA_TRANSFER_WRITE || (ch.mode & DMA_MODE_MASK) == DMA_MODE_CASCADE) return 0;
  bool words = channel >= 4;
  // The address counter wraps inside its page: 64 KB of bytes, or 128 KB of words with page bit
  // 0 unused.
  auto linear_of = [&](uint16_t address) {
    // For words, page 0x03 and address 0x8000 give 0x20000 | 0x10000 = 0x30000.
    return words ? (static_cast<uint32_t>(page(channel) & 0xFE) << 16) | (static_cast<uint32_t>(address) << 1)
                 : (static_cast<uint32_t>(page(channel)) << 16) | address;
  };
  for (size_t i = 0; i < n;) {
    // A run that counts up, stays in its page and ends before the terminal count's cycle moves
    // in one step, with the registers left as its cycles one by one leave them.
    if ((ch.mode & DMA_DECREMENT) == 0) {
      // The count register holds the items left minus one, so a run of ch.count stops just before
      // the last. With count 3 and n = 10, three items move as a run and the fourth goes through
      // the single step below, which raises terminal count.
      size_t run = std::min({n - i, size_t{0x10000} - ch.address, size_t{ch.count}});
      if (run > 0 && store_run(linear_of(ch.address), i, run)) {
        ch.address = static_cast<uint16_t>(ch.address + run);
        ch.count = static_cast<uint16_t>(ch.count - run);
        i += run;
        continue;
      }
    }
    store(linear_of(ch.address), i);
    ++i;
    ch.address = static_cast<uint16_t>((ch.mode & DMA_DECREMENT) ? ch.address - 1 : ch.address + 1);
    // The test sees the value before the decrement, so a channel programmed with count 0 still
    // moves one item.
    if (ch.count-- != 0) continue;
    c.status = static_cast<uint8_t>(c.status | bit);
    if (ch.mode & DMA_AUTO_INIT) {
      // The channel stays unmasked and the loop goes on, so one push can go round a short buffer
      // several times.
      ch.address = ch.base_address;
      ch.count = ch.base_count;
      continue;
    }
    // Without auto-init the channel masks itself and the rest of the data is not taken; later
    // pushes return 0 until the guest unmasks it.
    c.mask = static_cast<uint8_t>(c.mask | bit);
    return i;
  }
  return n;
}

size_t Dma::push_bytes(int channel, const uint8_t* data, size_t n) {
  if (channel < 0 || channel > 3) return 0;
  return transfer(
      channel, n,
      [&](uint32_t linear, size_t i) {
        // Addresses above the installed memory go nowhere.
        if (linear < MEMORY_SIZE) memory_.write8(linear, data[i]);
      },
      [&](uint32_t linear, size_t i, size_t count) {
        if (!plain_ram(linear, count)) return false;
        std::memcpy(memory_.ram(linear, static_cast<uint32_t>(count)), data + i, count);
        return true;
      });
}

size_t Dma::push_words(int channel, const int16_t* data, size_t n) {
  if (channel < 4 || channel > 7) return 0;
  return transfer(
      channel, n,
      [&](uint32_t linear, size_t i) {
        // A word whose high byte would fall beyond memory is dropped whole, yet still counts as
        // transferred.
        if (linear + 1 >= MEMORY_SIZE) return;
        uint16_t w = static_cast<uint16_t>(data[i]);
        memory_.write8(linear, static_cast<uint8_t>(w));
        memory_.write8(linear + 1, static_cast<uint8_t>(w >> 8));
      },
      [&](uint32_t linear, size_t i, size_t count) {
        // Memory holds a word low byte first, as the host does.
        if (std::endian::native != std::endian::little || !plain_ram(linear, 2 * count)) return false;
        std::memcpy(memory_.ram(linear, static_cast<uint32_t>(2 * count)), data + i, 2 * count);
        return true;
      });
}

bool Dma::masked(int channel) const {
  if (!valid_channel(channel)) return true;
  return (controllers_[channel >> 2].mask >> (channel & 3)) & 1;
}

bool Dma::terminal_count(int channel) const {
  if (!valid_channel(channel)) return false;
  // The bit stays set until the guest reads the status register or the controller is cleared, even
  // if an auto-init channel has since started over.
  return (controllers_[channel >> 2].status >> (channel & 3)) & 1;
}

uint16_t Dma::current_address(int channel) const {
  return valid_channel(channel) ? controllers_[channel >> 2].channels[channel & 3].address : 0;
}

uint16_t Dma::current_count(int channel) const {
  return valid_channel(channel) ? controllers_[channel >> 2].channels[channel & 3].count : 0;
}

uint8_t Dma::mode(int channel) const {
  return valid_channel(channel) ? controllers_[channel >> 2].channels[channel & 3].mode : 0;
}

}  // namespace pc
