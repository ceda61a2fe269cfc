#pragma once
// VGA in mode 12h: four 64 KB planes behind the A0000 window, graphics controller
// (0x3CE/0x3CF), sequencer map mask (0x3C4/0x3C5), latches, attribute palette, DAC (0x3C7-0x3C9).
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace pc {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int BYTES_PER_ROW = SCREEN_WIDTH / 8;
constexpr uint32_t PLANE_SIZE = 0x10000;

class Vga {
 public:
  Vga();
  // Power-on state: text mode, planes cleared, BIOS register defaults, EGA palette in the DAC.
  void reset();

  uint8_t read_port(uint16_t port);
  void write_port(uint16_t port, uint8_t value);
  // Offset into the A0000 window.
  uint8_t read_mem(uint32_t offset) {
    if (!plain_read_ || offset >= PLANE_SIZE) return read_mem_general(offset);
    const uint8_t* at = &planes_[offset * 4];
    std::memcpy(latch_.data(), at, 4);
    return at[read_plane_];
  }
  // The four planes' bytes of an offset change as one word: the value in the enabled planes.
  void write_mem(uint32_t offset, uint8_t value) {
    if (!plain_write_ || offset >= PLANE_SIZE) return write_mem_general(offset, value);
    uint8_t* at = &planes_[offset * 4];
    uint32_t old;
    std::memcpy(&old, at, 4);
    uint32_t now = (old & ~write_mask_) | ((value * 0x01010101u) & write_mask_);
    if (now == old) return;
    std::memcpy(at, &now, 4);
    ++generation_;
  }

  // Direct plane access for the graphics library (bypasses the registers).
  void put_pixel(int x, int y, uint8_t value);
  // Pixels x1..x2 of row y (clipped to the screen), a byte at a time.
  void fill_span(int y, int x1, int x2, uint8_t value);
  uint8_t pixel(int x, int y) const;
  uint8_t plane_byte(int plane, uint32_t offset) const;

  void set_dac(int index, uint8_t r, uint8_t g, uint8_t b);  // 6-bit levels
  // 640 x 480 x 3 bytes of 8-bit RGB.
  void render_rgb(uint8_t* rgb) const;
  // The frame as pixel values 0..15 (640 x 480 bytes) and the 8-bit RGB each value shows: what a
  // display needs to redraw only what changed.
  void render_indices(uint8_t* pixels) const;
  void palette_rgb(uint8_t rgb[16][3]) const;
  // Grows whenever display memory or the DAC changes.
  uint64_t generation() const;
  // Leaving text mode is a mode 12h set: planes cleared, registers and attribute palette at
  // their defaults (the DAC is left alone). In text mode the frame is black.
  void set_text_mode(bool text);
  bool text_mode() const;
  // Called just before the adapter leaves graphics mode, while the picture is still there
  // (the host takes its exit screenshot here).
  void set_leave_graphics_listener(std::function<void()> listener) { leave_graphics_ = std::move(listener); }

 private:
  uint8_t read_mem_general(uint32_t offset);
  void write_mem_general(uint32_t offset, uint8_t value);
  void choose_memory_paths();
  void store(int plane, uint32_t offset, uint8_t value) {
    uint8_t& slot = planes_[offset * 4 + plane];
    if (slot == value) return;
    slot = value;
    ++generation_;
  }
  bool plain_read_ = true;
  bool plain_write_ = false;
  uint8_t read_plane_ = 0;
  uint32_t write_mask_ = 0xFFFFFFFF;  // all ones in the bytes of the planes the map mask enables
  std::function<void()> leave_graphics_;
  void reset_registers();
  void write_planes(uint32_t offset, uint8_t data);
  uint8_t apply_function(uint8_t value, uint8_t latch) const;
  void write_dac_component(uint8_t value);
  uint8_t read_dac_component();
  int dac_index_of(uint8_t pixel_value) const;

  std::vector<uint8_t> planes_;  // the four planes' bytes of each offset side by side
  std::array<uint8_t, 4> latch_{};
  std::array<uint8_t, 9> gc_{};
  uint8_t gc_index_ = 0;
  std::array<uint8_t, 5> seq_{};
  uint8_t seq_index_ = 0;
  std::array<uint8_t, 21> attr_{};
  uint8_t attr_index_ = 0;
  bool attr_flip_flop_ = false;  // false: the next 0x3C0 write is an index
  uint8_t misc_output_ = 0;
  uint8_t status_toggle_ = 0;

  std::array<std::array<uint8_t, 3>, 256> dac_{};
  uint8_t dac_write_index_ = 0;
  uint8_t dac_read_index_ = 0;
  int dac_component_ = 0;
  bool dac_reading_ = false;
  uint8_t dac_pixel_mask_ = 0xFF;

  bool text_mode_ = true;
  uint64_t generation_ = 0;
};

}  // namespace pc
