#pragma once
// Key scripts: timed key presses in virtual time that drive the program without a person.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/clock.h"

namespace host {

struct ScriptKey {
  pc::Nanos at;     // virtual time of the press
  bool brk;         // Ctrl-Break instead of a key
  uint8_t scan;
  uint8_t character;
  int shift;        // BIOS shift flags while the key is read
  int count;        // identical presses put into the buffer at once; 0: the script's closing wait
};

// Parses a script ("@FILE" reads it from a file). Returns false with a message naming the
// problem when a token is malformed.
bool parse_key_script(const std::string& text, std::vector<ScriptKey>* keys, std::string* error);

// The PC key for a character typed on a keyboard: (scan, character).
std::pair<uint8_t, uint8_t> pc_key_for_char(unsigned char c);

}  // namespace host
