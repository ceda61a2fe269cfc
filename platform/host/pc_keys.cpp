/*
 * Translates an SDL key and its modifiers into the scan code and character a PC's BIOS would
 * store. A key-down is tried against a table of keys without text, then the function keys, then
 * the Ctrl and Alt chords; what is left is a text key, whose character has to come from a later
 * event. The shift-state byte is worked out separately, from the modifiers alone. Nothing is
 * remembered between calls.
 */
#include "platform/host/pc_keys.h"

#include <utility>

namespace host {

namespace {

// A key's codes for each modifier state.
struct SpecialKey {
  SDL_Scancode code;
  PcKey plain, shift, ctrl, alt;
};

// Keys that give no text. Extended keys carry character 0; Delete gives 127 because that is
// the character the program takes for it.
const SpecialKey SPECIAL_KEYS[] = {
    {SDL_SCANCODE_ESCAPE, {1, 27}, {1, 27}, {1, 27}, {1, 0}},
    {SDL_SCANCODE_BACKSPACE, {14, 8}, {14, 8}, {14, 127}, {14, 0}},
    {SDL_SCANCODE_TAB, {15, 9}, {15, 0}, {148, 0}, {165, 0}},
    {SDL_SCANCODE_RETURN, {28, 13}, {28, 13}, {28, 10}, {28, 0}},
    {SDL_SCANCODE_KP_ENTER, {28, 13}, {28, 13}, {28, 10}, {166, 0}},
    {SDL_SCANCODE_INSERT, {82, 0}, {82, 0}, {146, 0}, {162, 0}},
    {SDL_SCANCODE_DELETE, {83, 127}, {83, 127}, {147, 0}, {163, 0}},
    {SDL_SCANCODE_HOME, {71, 0}, {71, 0}, {119, 0}, {151, 0}},
    {SDL_SCANCODE_END, {79, 0}, {79, 0}, {117, 0}, {159, 0}},
    {SDL_SCANCODE_PAGEUP, {73, 0}, {73, 0}, {132, 0}, {153, 0}},
    {SDL_SCANCODE_PAGEDOWN, {81, 0}, {81, 0}, {118, 0}, {161, 0}},
    {SDL_SCANCODE_UP, {72, 0}, {72, 0}, {141, 0}, {152, 0}},
    {SDL_SCANCODE_DOWN, {80, 0}, {80, 0}, {145, 0}, {160, 0}},
    {SDL_SCANCODE_LEFT, {75, 0}, {75, 0}, {115, 0}, {155, 0}},
    {SDL_SCANCODE_RIGHT, {77, 0}, {77, 0}, {116, 0}, {157, 0}},
    {SDL_SCANCODE_F11, {133, 0}, {135, 0}, {137, 0}, {139, 0}},
};

// The keypad with Num Lock off acts as the cursor block.
const std::pair<SDL_Scancode, SDL_Scancode> KEYPAD_NAVIGATION[] = {
    {SDL_SCANCODE_KP_7, SDL_SCANCODE_HOME},   {SDL_SCANCODE_KP_8, SDL_SCANCODE_UP},
    {SDL_SCANCODE_KP_9, SDL_SCANCODE_PAGEUP}, {SDL_SCANCODE_KP_4, SDL_SCANCODE_LEFT},
    {SDL_SCANCODE_KP_6, SDL_SCANCODE_RIGHT},  {SDL_SCANCODE_KP_1, SDL_SCANCODE_END},
    {SDL_SCANCODE_KP_2, SDL_SCANCODE_DOWN},   {SDL_SCANCODE_KP_3, SDL_SCANCODE_PAGEDOWN},
    {SDL_SCANCODE_KP_0, SDL_SCANCODE_INSERT}, {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_DELETE},
};

// PC scan codes of the letter keys A to Z, in the host's (alphabetical) scancode order.
constexpr uint8_t LETTER_SCANS[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Goes by the key's position, not the host's layout; 0 means the key has no code here.
uint8_t pc_scan_of(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return LETTER_SCANS[code - SDL_SCANCODE_A];
  // SDL orders the digits 1 to 9 and then 0, as the PC's top row does, so 1 gives 2 and 0 gives 2
  // + 9 = 11.
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return static_cast<uint8_t>(2 + (code - SDL_SCANCODE_1));
  switch (code) {
    case SDL_SCANCODE_SPACE: return 57;
    case SDL_SCANCODE_MINUS: return 12;
    case SDL_SCANCODE_EQUALS: return 13;
    case SDL_SCANCODE_LEFTBRACKET: return 26;
    case SDL_SCANCODE_RIGHTBRACKET: return 27;
    case SDL_SCANCODE_BACKSLASH: return 43;
    case SDL_SCANCODE_SEMICOLON: return 39;
    case SDL_SCANCODE_APOSTROPHE: return 40;
    case SDL_SCANCODE_GRAVE: return 41;
    case SDL_SCANCODE_COMMA: return 51;
    case SDL_SCANCODE_PERIOD: return 52;
    case SDL_SCANCODE_SLASH: return 53;
    case SDL_SCANCODE_KP_MULTIPLY: return 55;
    case SDL_SCANCODE_KP_MINUS: return 74;
    case SDL_SCANCODE_KP_PLUS: return 78;
    case SDL_SCANCODE_KP_DIVIDE: return 53;
    // The keypad digits other than 5 get here only with Num Lock on; with it off, special_key has
    // already taken them as cursor keys.
    case SDL_SCANCODE_KP_7: return 71;
    case SDL_SCANCODE_KP_8: return 72;
    case SDL_SCANCODE_KP_9: return 73;
    case SDL_SCANCODE_KP_4: return 75;
    case SDL_SCANCODE_KP_5: return 76;
    case SDL_SCANCODE_KP_6: return 77;
    case SDL_SCANCODE_KP_1: return 79;
    case SDL_SCANCODE_KP_2: return 80;
    case SDL_SCANCODE_KP_3: return 81;
    case SDL_SCANCODE_KP_0: return 82;
    case SDL_SCANCODE_KP_PERIOD: return 83;
    default: return 0;
  }
}

// Returns an entry of the static table, or null when the key is not in it.
const SpecialKey* special_key(SDL_Scancode code, uint16_t mod) {
  // The loop can run on after a match, since no cursor key appears on the keypad side of the
  // pairs.
  if (!(mod & KMOD_NUM)) {
    for (const auto& [keypad, cursor] : KEYPAD_NAVIGATION)
      if (code == keypad) code = cursor;
  }
  for (const SpecialKey& key : SPECIAL_KEYS)
    if (key.code == code) return &key;
  return nullptr;
}

// F1 to F10 by modifier: 59, 84, 94 and 104 are the codes of F1.
bool function_key(SDL_Scancode code, uint16_t mod, PcKey* out) {
  if (code < SDL_SCANCODE_F1 || code > SDL_SCANCODE_F10) return false;
  // Alt wins over Ctrl and Ctrl over Shift, the order pc_key_down also uses for the table.
  // Shift+F3 gives 84 + 2 = 86.
  int base = (mod & KMOD_ALT) ? 104 : (mod & KMOD_CTRL) ? 94 : (mod & KMOD_SHIFT) ? 84 : 59;
  *out = {static_cast<uint8_t>(base + (code - SDL_SCANCODE_F1)), 0};
  return true;
}

// Ctrl and Alt with a letter or digit give no text on a PC but a code of their own.
bool chord_key(const SDL_Keysym& key, uint16_t mod, PcKey* out) {
  uint8_t scan = pc_scan_of(key.scancode);
  // Only the left Alt counts. The right one is AltGr on many layouts, where it types characters,
  // so without Ctrl it falls through and the key stays a text key.
  if (mod & KMOD_LALT) {
    // Alt with the digits has a run of codes of its own, 120 for 1 up to 129 for 0, unlike the
    // letters, which keep their plain scan code.
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0) {
      *out = {static_cast<uint8_t>(120 + (key.scancode - SDL_SCANCODE_1)), 0};
      return true;
    }
    if (key.scancode < SDL_SCANCODE_A || key.scancode > SDL_SCANCODE_Z) return false;
    *out = {scan, 0};
    return true;
  }
  if (!(mod & KMOD_CTRL)) return false;
  // The character follows the host's layout through `sym`, while the scan code follows the
  // position. Ctrl+C gives 3; on a French layout Ctrl+A gives character 1 with the scan code of
  // the PC's Q, 16.
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
    *out = {scan, static_cast<uint8_t>(key.sym - SDLK_a + 1)};
    return true;
  }
  // These are the ASCII control codes, a character's low five bits: '[' is 0x5B and gives 27.
  // Minus gives 31, the code of the underscore that shares its key on a US keyboard.
  switch (key.sym) {
    case SDLK_LEFTBRACKET: *out = {scan, 27}; return true;
    case SDLK_BACKSLASH: *out = {scan, 28}; return true;
    case SDLK_RIGHTBRACKET: *out = {scan, 29}; return true;
    case SDLK_MINUS: *out = {scan, 31}; return true;
    default: return false;
  }
}

}  // namespace

// The table has to come first: it turns keypad keys into cursor keys when Num Lock is off, and
// pc_scan_of would otherwise report them as text keys.
PcKeyDown pc_key_down(const SDL_Keysym& key, uint16_t mod) {
  PcKeyDown down{PcKeyDown::SPECIAL, {}};
  if (const SpecialKey* special = special_key(key.scancode, mod)) {
    // Either Alt key selects the Alt code here, unlike in chord_key.
    down.key = (mod & KMOD_ALT)     ? special->alt
               : (mod & KMOD_CTRL)  ? special->ctrl
               : (mod & KMOD_SHIFT) ? special->shift
                                    : special->plain;
    return down;
  }
  down.kind = PcKeyDown::CHORD;
  // Both helpers write the key only when they return true, so a miss leaves nothing behind.
  if (function_key(key.scancode, mod, &down.key) || chord_key(key, mod, &down.key)) return down;
  return PcKeyDown{PcKeyDown::TEXT, {pc_scan_of(key.scancode), 0}};
}

// Each Shift key has a bit of its own, while Ctrl and Alt have one for both sides. Left Shift with
// Caps Lock on gives 0x02 + 0x40 = 0x42. Bit 0x10, the BIOS's Scroll Lock, is never set.
uint8_t bios_shift_state(uint16_t mod) {
  uint8_t flags = 0;
  if (mod & KMOD_RSHIFT) flags |= 0x01;
  if (mod & KMOD_LSHIFT) flags |= 0x02;
  if (mod & KMOD_CTRL) flags |= 0x04;
  if (mod & KMOD_ALT) flags |= 0x08;
  if (mod & KMOD_NUM) flags |= 0x20;
  if (mod & KMOD_CAPS) flags |= 0x40;
  return flags;
}

}  // namespace host
