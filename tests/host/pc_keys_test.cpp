/*
 * Checks how an SDL key press and its modifiers turn into a PC scan code and character, and how
 * SDL's modifier bits turn into the BIOS shift byte. Each press is also sorted into a kind:
 * SPECIAL, CHORD or TEXT. The functions are given all they need as arguments, so no window or
 * keyboard is involved.
 */
#include "platform/host/pc_keys.h"

#include <gtest/gtest.h>

namespace {

// Leaves the modifiers inside the keysym at zero, since pc_key_down takes them as an argument of
// its own.
SDL_Keysym keysym(SDL_Scancode code, SDL_Keycode sym = SDLK_UNKNOWN) {
  SDL_Keysym key{};
  key.scancode = code;
  key.sym = sym;
  return key;
}

// Each kind of key with the modifiers that change what a PC keyboard gives for it.
TEST(PcKeys, KeysGiveWhatAPcKeyboardGives) {
  struct Case {
    const char* name;
    SDL_Scancode code;
    SDL_Keycode sym;
    uint16_t mod;
    host::PcKeyDown::Kind kind;
    uint8_t scan, ch;
  };
  // The modifiers can change the kind as well as the codes: keypad 8 is SPECIAL without Num Lock
  // and TEXT with it, at scan code 72 both times. TEXT rows have character 0 and still give the
  // scan code. Ctrl with a letter gives its place in the alphabet, so Ctrl-A is 1.
  const Case cases[] = {
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, host::PcKeyDown::SPECIAL, 1, 27},
      {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, host::PcKeyDown::SPECIAL, 83, 127},
      {"Ctrl-Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, host::PcKeyDown::SPECIAL, 115, 0},
      {"Alt-Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LALT, host::PcKeyDown::SPECIAL, 165, 0},
      {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, host::PcKeyDown::SPECIAL, 72, 0},
      {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, host::PcKeyDown::TEXT, 72, 0},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, host::PcKeyDown::CHORD, 59, 0},
      {"Alt-F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT, host::PcKeyDown::CHORD, 113, 0},
      {"Alt-1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, host::PcKeyDown::CHORD, 120, 0},
      {"Ctrl-A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, host::PcKeyDown::CHORD, 30, 1},
      {"Ctrl-]", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LCTRL, host::PcKeyDown::CHORD, 27, 29},
      {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, host::PcKeyDown::TEXT, 30, 0},
      {"Ctrl-comma, no code of its own", SDL_SCANCODE_COMMA, SDLK_COMMA, KMOD_LCTRL, host::PcKeyDown::TEXT, 51, 0},
  };
  for (const Case& c : cases) {
    host::PcKeyDown down = host::pc_key_down(keysym(c.code, c.sym), c.mod);
    EXPECT_EQ(down.kind, c.kind) << c.name;
    EXPECT_EQ(down.key.scan, c.scan) << c.name;
    EXPECT_EQ(down.key.ch, c.ch) << c.name;
  }
}

TEST(PcKeys, ShiftStateByteAsTheBiosKeepsIt) {
  EXPECT_EQ(host::bios_shift_state(KMOD_NONE), 0x00);
  EXPECT_EQ(host::bios_shift_state(KMOD_RSHIFT), 0x01);
  // Left Shift is 0x02, Ctrl 0x04 and Alt 0x08, which make 0x0E. Only Shift has a bit for each
  // side here, so right Ctrl sets the common one.
  EXPECT_EQ(host::bios_shift_state(KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT), 0x0E);
  // Num Lock is 0x20 and Caps Lock 0x40, together 0x60.
  EXPECT_EQ(host::bios_shift_state(KMOD_NUM | KMOD_CAPS), 0x60);
}

}  // namespace
