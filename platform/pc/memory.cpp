/*
 * Keeps the heap's whole bookkeeping in a host-side map of start to size, so nothing is stored in
 * emulated RAM. far_alloc searches the gaps between mapped blocks and far_free drops the entry,
 * while ram and modify_bytes work on the bytes without consulting the map.
 */
#include "platform/pc/memory.h"

#include <stdexcept>

namespace pc {

namespace {
uint32_t paragraphs(uint32_t n) { return (n + 15u) & ~15u; }
}  // namespace

Memory::Memory(uint32_t heap_start, uint32_t heap_end)
    : ram_(MEMORY_SIZE, 0), heap_start_(heap_start), heap_end_(heap_end) {}

uint8_t* Memory::ram(uint32_t linear, uint32_t length) {
  // Subtracting instead of adding keeps a huge length from wrapping past 32 bits and passing.
  if (linear > MEMORY_SIZE || length > MEMORY_SIZE - linear) throw std::out_of_range("memory access beyond 1 MB");
  return ram_.data() + linear;
}

void Memory::modify_bytes(FarPtr start, uint16_t count, uint16_t stride, uint8_t set, uint8_t keep) {
  for (uint16_t i = 0; i < count; ++i, start.off = static_cast<uint16_t>(start.off + stride)) {
    write8(start.linear(), static_cast<uint8_t>((read8(start.linear()) | set) & keep));
  }
}

FarPtr Memory::far_alloc(uint32_t n) {
  uint32_t size = paragraphs(n == 0 ? 1 : n);
  if (heap_limit_ >= 0 && size > static_cast<uint64_t>(heap_limit_)) return {};
  auto fits = [&](uint32_t start) {
    if (start < heap_start_ || start + size > heap_end_) return false;
    auto next = blocks_.lower_bound(start);
    // Starts are sorted, so only the first block at or after the candidate and the one before it
    // can overlap.
    if (next != blocks_.end() && next->first < start + size) return false;
    if (next != blocks_.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second > start) return false;
    }
    return true;
  };
  int64_t chosen = -1;
  if (forced_place_ >= 0) {
    uint32_t want = static_cast<uint32_t>(forced_place_);
    // Cleared before the test, so a place that is taken is not tried again by a later call.
    forced_place_ = -1;
    if (fits(want)) chosen = want;
  }
  if (chosen < 0) {
    uint32_t candidate = heap_start_;
    for (const auto& [start, length] : blocks_) {
      if (fits(candidate)) break;
      candidate = std::max(candidate, start + length);
    }
    if (fits(candidate)) chosen = candidate;
  }
  if (chosen < 0) return {};
  blocks_[static_cast<uint32_t>(chosen)] = size;
  if (heap_limit_ >= 0) heap_limit_ -= size;
  uint32_t linear = static_cast<uint32_t>(chosen);
  // The offset holds only the low four bits: linear 0x12340 becomes 1234:0000.
  return FarPtr{static_cast<uint16_t>(linear & 15u), static_cast<uint16_t>(linear >> 4)};
}

void Memory::far_free(FarPtr p) {
  if (p.is_null()) return;
  blocks_.erase(p.linear());
}

}  // namespace pc
