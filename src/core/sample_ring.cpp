#include "src/core/sample_ring.h"
#include "src/core/state_registry.h"

#include <cstring>

SampleRing ring;

namespace {
const StateReset registered_reset([] {
  for (FarPtr& block : ring.buffer) block = {};
  empty_ring();
});
}  // namespace

namespace {

constexpr uint32_t PAGE_MASK = 0xFFFF0000u;

FarPtr linear_ptr(uint32_t linear) { return FarPtr{static_cast<uint16_t>(linear & 15u), static_cast<uint16_t>(linear >> 4)}; }

}  // namespace

void empty_ring() {
  ring.queue_index = 0;
  ring.fill_index = 0;
  ring.process_index = 0;
  for (auto& flag : ring.ready) flag = 0;
}

void out_of_memory() {
  dos_printf("Unable to allocate enough memory for the buffers!\n");
  dos_exit(1);
}

FarPtr page_safe_alloc(uint32_t bytes) {
  FarPtr block = farmalloc(2 * bytes + 32);
  if (block.is_null()) return {};
  uint32_t a = (block.linear() + 4 + 15) & ~15u;
  uint32_t last = a + bytes - 1;
  // Moves the start up to the next page when the block would straddle it: 2048 bytes at 0x1F900
  // would end at 0x200FF, so they start at 0x20000. The doubled allocation leaves room for this.
  if ((a & PAGE_MASK) != (last & PAGE_MASK)) a = last & PAGE_MASK;
  // page_safe_free finds farmalloc's own pointer in these four bytes.
  uint8_t* below = far_bytes(linear_ptr(a - 4), 4);
  below[0] = static_cast<uint8_t>(block.off);
  below[1] = static_cast<uint8_t>(block.off >> 8);
  below[2] = static_cast<uint8_t>(block.seg);
  below[3] = static_cast<uint8_t>(block.seg >> 8);
  return FarPtr{0, static_cast<uint16_t>(a >> 4)};
}

void page_safe_free(FarPtr block) {
  if (block.is_null()) return;
  const uint8_t* below = far_bytes(linear_ptr(block.linear() - 4), 4);
  farfree(FarPtr{static_cast<uint16_t>(below[0] | (below[1] << 8)), static_cast<uint16_t>(below[2] | (below[3] << 8))});
}

void alloc_buffers(int samples_per_block) {
  // The driver must be installed first, as its sample_bits sets the size.
  uint32_t block_bytes = static_cast<uint32_t>(samples_per_block) * static_cast<uint32_t>(capture_driver.sample_bits / 8);
  for (int i = 0; i < RING_BUFFERS; ++i) {
    FarPtr block = page_safe_alloc(block_bytes);
    if (block.is_null()) out_of_memory();
    std::memset(far_bytes(block, block_bytes), 0, block_bytes);
    ring.buffer[i] = block;
    ring.ready[i] = 0;
  }
}
