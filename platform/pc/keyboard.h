#pragma once
// The BIOS keyboard buffer (16 entries of scan code + character) and shift-state flags.
#include <cstdint>

namespace pc {

// PC scan codes of the keys the program uses.
enum Scan : uint8_t {
  SCAN_ESC = 1, SCAN_BACKSPACE = 14, SCAN_TAB = 15, SCAN_ENTER = 28, SCAN_SPACE = 57,
  SCAN_HOME = 71, SCAN_UP = 72, SCAN_PGUP = 73, SCAN_LEFT = 75, SCAN_RIGHT = 77, SCAN_END = 79,
  SCAN_DOWN = 80, SCAN_PGDN = 81, SCAN_DELETE = 83, SCAN_CTRL_LEFT = 115, SCAN_CTRL_RIGHT = 116,
  SCAN_ALT_LEFT = 155, SCAN_ALT_RIGHT = 157,
};

class Keyboard {
 public:
  static constexpr int CAPACITY = 16;

  // False (key dropped) when the buffer is full, as a PC beeps and drops it. A key pushed with
  // `shift` >= 0 sets shift_flags to that value when it is read (a scripted Shift held until
  // the program has read the key).
  bool push(uint8_t scan, uint8_t character, int shift = -1);
  bool has_key() const { return count_ > 0; }
  // The oldest entry as (scan << 8) | character; 0 when empty.
  uint16_t pop();
  uint16_t peek() const;
  int count() const { return count_; }
  void clear() { count_ = 0; }

  uint8_t shift_flags = 0;  // bit 0 right Shift, bit 1 left Shift

 private:
  uint16_t entries_[CAPACITY] = {};
  int16_t shift_[CAPACITY] = {};
  int head_ = 0;
  int count_ = 0;
};

}  // namespace pc
