#pragma once
// VGA in mode 12h: four 64 KB planes behind the A0000 window, graphics controller
// (0x3CE/0x3CF), sequencer map mask (0x3C4/0x3C5), latches, attribute palette, DAC (0x3C7-0x3C9).
#include <cstdint>

namespace pc {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

class Vga {
 public:
  Vga();
  void reset();

  uint8_t read_port(uint16_t port);
  void write_port(uint16_t port, uint8_t value);
  uint8_t read_mem(uint32_t offset);   // offset into the A0000 window
  void write_mem(uint32_t offset, uint8_t value);

  // Direct plane access for the graphics library (bypasses the registers).
  void put_pixel(int x, int y, uint8_t value);
  uint8_t pixel(int x, int y) const;
  uint8_t plane_byte(int plane, uint32_t offset) const;

  void set_dac(int index, uint8_t r, uint8_t g, uint8_t b);  // 6-bit levels
  // 640 x 480 x 3 bytes of 8-bit RGB.
  void render_rgb(uint8_t* rgb) const;
  // Grows whenever display memory or the DAC changes.
  uint64_t generation() const;
  void set_text_mode(bool text);
  bool text_mode() const;
};

}  // namespace pc
