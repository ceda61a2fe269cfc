#pragma once
// 1 MB of real-mode memory, a far heap inside it, and the VGA window at A0000-AFFFF, whose runs
// of read-modify-writes go to the display runs.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/pc/display_runs.h"
#include "platform/pc/vga.h"

namespace pc {

struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;
  uint32_t linear() const { return static_cast<uint32_t>(seg) * 16u + off; }
  bool is_null() const { return off == 0 && seg == 0; }
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

constexpr uint32_t MEMORY_SIZE = 1u << 20;
constexpr uint32_t VGA_WINDOW = 0xA0000;
constexpr uint32_t VGA_WINDOW_END = 0xB0000;
constexpr uint16_t VGA_SEGMENT = VGA_WINDOW >> 4;

class Memory {
 public:
  // The far heap spans [heap_start, heap_end) of conventional memory.
  Memory(uint32_t heap_start = 0x10000, uint32_t heap_end = 0x9F000);

  // Byte access as the processor sees it: the VGA window goes to the VGA model.
  uint8_t read8(uint32_t linear) {
    linear &= MEMORY_SIZE - 1;
    if (linear >= VGA_WINDOW && linear < VGA_WINDOW_END && vga_) return vga_->read_mem(linear - VGA_WINDOW);
    return ram_[linear];
  }
  void write8(uint32_t linear, uint8_t value) {
    linear &= MEMORY_SIZE - 1;
    if (linear < VGA_WINDOW || linear >= VGA_WINDOW_END) {
      ram_[linear] = value;
      return;
    }
    if (vga_) vga_->write_mem(linear - VGA_WINDOW, value);
  }
  // `count` reads, each written back as (byte OR set) AND keep, at `start` and every `stride`
  // bytes after it, one after the other; the offset wraps at 64 KB as a processor's offset
  // register does. The VGA window is one segment, whose runs never leave it: they go to the
  // display runs.
  void modify_run(FarPtr start, uint16_t count, uint16_t stride, uint8_t set, uint8_t keep) {
    if (start.seg == VGA_SEGMENT) return display_runs_.modify(start.off, count, stride, set, keep);
    modify_bytes(start, count, stride, set, keep);
  }
  void set_vga(Vga* vga) {
    vga_ = vga;
    display_runs_.set_vga(vga);
  }
  // Nothing will ever look at display memory: the display runs are left undone (display_runs.h).
  void leave_display_runs_unseen() { display_runs_.leave_unseen(); }

  // Bulk access to RAM (not the VGA window): a host pointer valid for `length` bytes.
  uint8_t* ram(uint32_t linear, uint32_t length);

  // Far heap: first fit; returns a null pointer when no block of n bytes is free.
  FarPtr far_alloc(uint32_t n);
  void far_free(FarPtr p);
  // The next allocation is placed at this linear address if it is free: lets a
  // test reproduce a block near a 64 KB boundary.
  void place_next_alloc(uint32_t linear) { forced_place_ = linear; }
  // Limits the heap to `bytes` more bytes from now on (a test's way to exhaust it).
  void limit_heap(uint32_t bytes) { heap_limit_ = bytes; }

 private:
  void modify_bytes(FarPtr start, uint16_t count, uint16_t stride, uint8_t set, uint8_t keep);
  std::vector<uint8_t> ram_;
  uint32_t heap_start_, heap_end_;
  std::map<uint32_t, uint32_t> blocks_;  // linear start -> size (paragraph rounded)
  int64_t forced_place_ = -1;
  int64_t heap_limit_ = -1;
  Vga* vga_ = nullptr;
  DisplayRuns display_runs_;
};

}  // namespace pc
