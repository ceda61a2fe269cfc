#pragma once
// The host's keys as a PC keyboard hands them to the BIOS: a scan code and a character for each
// key and modifier state, and the BIOS shift-state byte.
#include <SDL.h>

#include <cstdint>

namespace host {

// A key as the BIOS stores it: scan code and character (0 for an extended key).
struct PcKey {
  uint8_t scan, ch;
};

// What a key-down gives: a key that gives no text (Esc, the cursor block, ...), a function key or
// Ctrl and Alt chord, which give a code but no text (the text event that may follow is dropped),
// or a key whose character comes with the text event that follows, and `key` holds only its scan
// code.
struct PcKeyDown {
  enum Kind { SPECIAL, CHORD, TEXT } kind;
  PcKey key;
};
PcKeyDown pc_key_down(const SDL_Keysym& key, uint16_t mod);

// The BIOS shift-state byte: right and left Shift, Ctrl, Alt, then Num and Caps Lock.
uint8_t bios_shift_state(uint16_t mod);

}  // namespace host
