/*
 * Queues keys in a ring in which head_ and count_ give the next free slot, so clearing needs only
 * a zero count.
 */
#include "platform/pc/keyboard.h"

namespace pc {

bool Keyboard::push(uint8_t scan, uint8_t character, int shift) {
  if (count_ == CAPACITY) return false;
  int slot = (head_ + count_) % CAPACITY;
  entries_[slot] = static_cast<uint16_t>((scan << 8) | character);
  shift_[slot] = static_cast<int16_t>(shift);
  ++count_;
  return true;
}

uint16_t Keyboard::peek() const { return count_ ? entries_[head_] : 0; }

uint16_t Keyboard::pop() {
  if (count_ == 0) return 0;
  uint16_t e = entries_[head_];
  // A negative value, the default for push(), leaves shift_flags alone.
  if (shift_[head_] >= 0) shift_flags = static_cast<uint8_t>(shift_[head_]);
  head_ = (head_ + 1) % CAPACITY;
  --count_;
  return e;
}

}  // namespace pc
