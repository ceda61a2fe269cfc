/*
 * Programs one channel of the PC's first DMA controller for a single transfer, or masks it. Both
 * functions clear dma_error on entry and, on failure, leave a code there that indexes DmaErrorText
 * and return -1. A refused request has written nothing to the ports.
 */
#include "src/capture/dma.h"

#include "platform/dos/dos.h"
#include "src/core/state_registry.h"

int16_t dma_error = 0;

namespace {
const StateReset registered_reset([] { dma_error = 0; });
}  // namespace
const uint8_t DmaPagePort[4] = {0x87, 0x83, 0x81, 0x82};
const char* const DmaErrorText[13] = {
    "",
    "Region not in contiguous memory.",
    "Region crossed a physical alignment boundary.",
    "Unable to lock pages.",
    "No buffer available.",
    "Region too large for buffer.",
    "Buffer currently in use.",
    "Invalid memory region.",
    "Region was not locked.",
    "Number of physical pages greater than table length.",
    "Ivalid buffer ID.",
    "Copy out of buffer range.",
    "Invalid DMA channel number.",
};

namespace {

constexpr int16_t DMA_CROSSED_BOUNDARY = 2;
constexpr int16_t DMA_INVALID_CHANNEL = 12;

constexpr uint16_t DMA_MASK_PORT = 0x0A;
constexpr uint16_t DMA_MODE_PORT = 0x0B;
constexpr uint16_t DMA_FLIP_FLOP_PORT = 0x0C;

void out_word(uint16_t port, uint16_t value) {
  outportb(port, static_cast<uint8_t>(value & 0xFF));
  outportb(port, static_cast<uint8_t>(value >> 8));
}

}  // namespace

// The count is one less than the number of bytes. Segment 0x1234 with offset 0x0010 gives physical
// address 0x12350, sent as page 1 and address 0x2350.
int dma_setup(uint16_t channel, uint16_t offset, uint16_t segment, uint16_t count, uint16_t direction) {
  dma_error = 0;
  const bool was_enabled = interrupts_enabled();
  const uint32_t physical = static_cast<uint32_t>(segment) * 16u + offset;
  const uint16_t address = static_cast<uint16_t>(physical & 0xFFFF);
  const uint8_t page = static_cast<uint8_t>((physical >> 16) & 0x0F);
  if (channel > 3) {
    dma_error = DMA_INVALID_CHANNEL;
    return -1;
  }
  const uint8_t mode = static_cast<uint8_t>((direction == 0 ? 0x44 : 0x48) + channel);
  // The page register does not advance during a transfer, so the last byte must lie in the same 64
  // KB: address 0xF000 with count 0x0FFF just fits.
  if (static_cast<uint32_t>(address) + count > 0xFFFF) {
    dma_error = DMA_CROSSED_BOUNDARY;
    return -1;
  }
  // Address and count go out as two bytes through one flip-flop, so no interrupt may touch the
  // controller between them.
  disable();
  outportb(DMA_FLIP_FLOP_PORT, 0);
  out_word(static_cast<uint16_t>(2 * channel), address);
  outportb(DmaPagePort[channel], page);
  out_word(static_cast<uint16_t>(2 * channel + 1), count);
  outportb(DMA_MODE_PORT, mode);
  outportb(DMA_MASK_PORT, static_cast<uint8_t>(channel));
  if (was_enabled) enable();
  return 0;
}

int dma_mask(uint16_t channel) {
  dma_error = 0;
  if (channel > 3) {
    dma_error = DMA_INVALID_CHANNEL;
    return -1;
  }
  // Bit 2 set masks the channel; dma_setup writes the bare number to unmask it.
  outportb(DMA_MASK_PORT, static_cast<uint8_t>(channel + 4));
  return 0;
}
