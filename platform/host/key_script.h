#pragma once
// Key scripts: timed key presses in virtual time that drive the program without a person.
#include <cstdint>
#include <string>
#include <utility>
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

// A script's keys in the order of their times, kept compactly: a script may be millions of keys
// (16 MB of typed text), so a press takes 4 bytes, and its time more only when it is not the
// usual gap after the press before it.
class KeyScript {
 public:
  static constexpr pc::Nanos KEY_GAP = 50 * pc::NS_PER_MS;

  // At the time of the last key added or later.
  void add(const ScriptKey& key);
  size_t size() const { return presses_.size(); }
  bool empty() const { return presses_.empty(); }

  // Gives the keys back in order.
  class Reader {
   public:
    explicit Reader(const KeyScript* script = nullptr) : script_(script) {}
    bool done() const { return !script_ || next_ >= script_->presses_.size(); }
    pc::Nanos next_at() const { return at_ + gap(); }
    ScriptKey next();

   private:
    pc::Nanos gap() const;
    const KeyScript* script_;
    size_t next_ = 0;
    size_t next_gap_ = 0;
    pc::Nanos at_ = 0;
  };
  Reader reader() const { return Reader(this); }

 private:
  struct Press {
    uint8_t scan, character;
    uint8_t flags;  // the shift flags, and BREAK
    uint8_t count;
  };
  static constexpr uint8_t BREAK = 0x80;
  struct Gap {
    size_t index;  // of the press that follows it
    pc::Nanos gap;
  };
  std::vector<Press> presses_;
  std::vector<Gap> gaps_;  // where the time from one press to the next is not KEY_GAP
  pc::Nanos last_at_ = 0;
};

// Parses a script ("@FILE" reads it from a file) into an empty `keys`. Returns false with a
// message naming the problem when a token is malformed.
bool parse_key_script(const std::string& text, KeyScript* keys, std::string* error);

// The PC key for a character typed on a keyboard: (scan, character).
std::pair<uint8_t, uint8_t> pc_key_for_char(unsigned char c);

}  // namespace host
