/*
 * Defines the key codes and the entry points that act on them.
 */
#pragma once
// Command keys and their dispatch.
#include <cstdint>

#include "src/core/program_state.h"

// Codes from 327 up are 256 plus the BIOS scan code: Home is 256 + 71.
enum : int16_t {
  KEY_TAB = 9,
  KEY_LINE_FEED = 10,
  KEY_ENTER = 13,
  KEY_ESC = 27,
  KEY_SPACE = 32,
  KEY_HOME = 327,
  KEY_UP = 328,
  KEY_PGUP = 329,
  KEY_LEFT = 331,
  KEY_RIGHT = 333,
  KEY_END = 335,
  KEY_DOWN = 336,
  KEY_PGDN = 337,
  KEY_CTRL_LEFT = 371,
  KEY_CTRL_RIGHT = 372,
  KEY_ALT_LEFT = 411,
  KEY_ALT_RIGHT = 413,
};


int handle_key(int16_t key, int16_t repeat_count);
void set_mode(bool ctcss);
void refresh_screen();
