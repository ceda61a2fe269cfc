#pragma once
// 1 MB of real-mode memory, a far heap inside it, and the VGA window at A0000-AFFFF.
#include <cstdint>
#include <map>
#include <vector>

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
  // `count` read-modify-writes (byte OR set) AND keep, `stride` bytes apart, in order.
  void modify_run(uint32_t linear, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep) {
    uint64_t last = linear + static_cast<uint64_t>(count - 1) * stride;
    if (display_unseen_ && linear >= VGA_WINDOW && last < VGA_WINDOW_END) return;
    if (count == 0 || !vga_ || linear < VGA_WINDOW || last >= VGA_WINDOW_END) return modify_bytes(linear, count, stride, set, keep);
    vga_->modify_run(linear - VGA_WINDOW, count, stride, set, keep);
  }
  // The same within the VGA window, `offset` from its start (no run of segment A000 that does
  // not wrap leaves it), in two steps. First, the adapter that display runs go to (none where
  // there is none or no one will look): its fold_run folds the run into the one it has waiting,
  // which passed every check the run would, so it is tried before them.
  Vga* display_runs() const { return display_runs_; }
  // Then, for a run the first step did not take.
  void modify_display_run(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep) {
    if (!vga_) return modify_bytes(VGA_WINDOW + offset, count, stride, set, keep);
    vga_->begin_run(offset, count, stride, set, keep);
  }
  void set_vga(Vga* vga) {
    vga_ = vga;
    display_runs_ = display_unseen_ ? nullptr : vga;
  }
  // Nothing will ever look at display memory (no window, no screenshot): from now on runs that
  // lie in the VGA window are left undone. Their reads feed only their own writes, and the
  // program reads display memory nowhere else, so no one can tell. Set before the program
  // starts, never undone.
  void leave_display_runs_unseen() {
    display_unseen_ = true;
    display_runs_ = nullptr;
  }
  bool display_unseen() const { return display_unseen_; }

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
  void modify_bytes(uint32_t linear, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep);
  std::vector<uint8_t> ram_;
  uint32_t heap_start_, heap_end_;
  std::map<uint32_t, uint32_t> blocks_;  // linear start -> size (paragraph rounded)
  int64_t forced_place_ = -1;
  int64_t heap_limit_ = -1;
  Vga* vga_ = nullptr;
  Vga* display_runs_ = nullptr;
  bool display_unseen_ = false;
};

}  // namespace pc
