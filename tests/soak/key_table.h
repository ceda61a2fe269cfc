#pragma once
// Every key the program acts on except the quit keys, in one table for the key storms: commands
// in both cases, dialog input, and the extended keys.
#include <cstddef>

#include "platform/pc/keyboard.h"
#include "tests/support/in_process_program.h"

namespace in_process {

// No path separator is among them, so a typed file name stays in the current directory.
inline constexpr const char STORM_CHARACTERS[] = " DdTtGgHh?FfRrIiAaSsPpVvCcLl<>,.()[]{}0123456789*#Bb\r\n\t\b";

inline constexpr Key STORM_EXTENDED[] = {
    {pc::SCAN_UP, 0},        {pc::SCAN_DOWN, 0},       {pc::SCAN_LEFT, 0},      {pc::SCAN_RIGHT, 0},
    {pc::SCAN_HOME, 0},      {pc::SCAN_END, 0},        {pc::SCAN_PGUP, 0},      {pc::SCAN_PGDN, 0},
    {pc::SCAN_CTRL_LEFT, 0}, {pc::SCAN_CTRL_RIGHT, 0}, {pc::SCAN_ALT_LEFT, 0},  {pc::SCAN_ALT_RIGHT, 0},
    {pc::SCAN_DELETE, 127},
};

inline constexpr size_t STORM_CHARACTER_COUNT = sizeof STORM_CHARACTERS - 1;
inline constexpr size_t STORM_KEYS = STORM_CHARACTER_COUNT + sizeof STORM_EXTENDED / sizeof STORM_EXTENDED[0];

inline Key character_key(char c) {
  uint8_t scan = c == '\r' ? pc::SCAN_ENTER : c == '\t' ? pc::SCAN_TAB : c == '\b' ? pc::SCAN_BACKSPACE : pc::SCAN_SPACE;
  return Key{scan, static_cast<uint8_t>(c)};
}

inline Key storm_key(size_t index) {
  index %= STORM_KEYS;
  if (index >= STORM_CHARACTER_COUNT) return STORM_EXTENDED[index - STORM_CHARACTER_COUNT];
  return character_key(STORM_CHARACTERS[index]);
}

// A byte as a key: a character of the table stands for itself, any other byte for one of the
// extended keys.
inline Key byte_key(uint8_t byte) {
  for (size_t i = 0; i < STORM_CHARACTER_COUNT; ++i) {
    if (static_cast<uint8_t>(STORM_CHARACTERS[i]) == byte) return character_key(STORM_CHARACTERS[i]);
  }
  return STORM_EXTENDED[byte % (STORM_KEYS - STORM_CHARACTER_COUNT)];
}

}  // namespace in_process
