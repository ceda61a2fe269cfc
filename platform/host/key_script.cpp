/*
 * Turns a key script's text into timed presses and packs them for replay. The text is cut into
 * tokens, and each is at once read as a wait, quoted text or a single press, then added with a
 * running virtual time. Storage leaves out the time of a press that follows its predecessor by the
 * usual gap, so a Reader has to rebuild the times by walking from the first press. Adding and
 * reading must therefore use the same gap rule. Errors are passed up as one message, and the first
 * one ends the parse.
 */
#include "platform/host/key_script.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace host {

namespace {

constexpr pc::Nanos KEY_GAP = KeyScript::KEY_GAP;
// The same bit that bios_shift_state sets for the left Shift key.
constexpr int LEFT_SHIFT = 0x02;
// Far beyond any run, and leaves room to add to a time without overflow.
constexpr pc::Nanos MAX_SCRIPT_TIME = 100LL * 365 * 86400 * pc::NS_PER_S;

// What a name between angle brackets stands for; character 0 marks a key known by its scan code
// alone.
struct NamedKey {
  uint8_t scan;
  uint8_t character;
  int shift;
};

// Names are case-sensitive. The S- entries share the plain key's scan code and differ only in the
// shift flag, while C-Enter differs from Enter only in its character, 10 instead of 13.
const std::map<std::string, NamedKey>& named_keys() {
  static const std::map<std::string, NamedKey> keys = {
      {"Space", {pc::SCAN_SPACE, 32, 0}},       {"Enter", {pc::SCAN_ENTER, 13, 0}},
      {"Esc", {pc::SCAN_ESC, 27, 0}},           {"Tab", {pc::SCAN_TAB, 9, 0}},
      {"Backspace", {pc::SCAN_BACKSPACE, 8, 0}}, {"Delete", {pc::SCAN_DELETE, 127, 0}},
      {"Up", {pc::SCAN_UP, 0, 0}},              {"Down", {pc::SCAN_DOWN, 0, 0}},
      {"Left", {pc::SCAN_LEFT, 0, 0}},          {"Right", {pc::SCAN_RIGHT, 0, 0}},
      {"PgUp", {pc::SCAN_PGUP, 0, 0}},          {"PgDn", {pc::SCAN_PGDN, 0, 0}},
      {"Home", {pc::SCAN_HOME, 0, 0}},          {"End", {pc::SCAN_END, 0, 0}},
      {"C-Left", {pc::SCAN_CTRL_LEFT, 0, 0}},   {"C-Right", {pc::SCAN_CTRL_RIGHT, 0, 0}},
      {"A-Left", {pc::SCAN_ALT_LEFT, 0, 0}},    {"A-Right", {pc::SCAN_ALT_RIGHT, 0, 0}},
      {"C-Enter", {pc::SCAN_ENTER, 10, 0}},     {"S-Left", {pc::SCAN_LEFT, 0, LEFT_SHIFT}},
      {"S-Right", {pc::SCAN_RIGHT, 0, LEFT_SHIFT}}, {"S-Home", {pc::SCAN_HOME, 0, LEFT_SHIFT}},
      {"S-End", {pc::SCAN_END, 0, LEFT_SHIFT}},
  };
  return keys;
}

// Splits on blanks, keeping "quoted text" (with its blanks) as one token, and hands each token
// to `take` as it is found (false from it stops there).
template <typename Take>
bool tokenize(std::string_view text, Take take, std::string* error) {
  size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    // A quote followed by a blank or the end of the text is the quote key itself, not the start of
    // quoted text.
    bool lone_quote = i + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 1]));
    if (text[i] == '"' && !lone_quote) {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) {
        *error = "unterminated text " + std::string(text.substr(start));
        return false;
      }
      i = end + 1;
    }
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // `take` has to fill in the error itself before it returns false, as nothing is added here.
    if (!take(text.substr(start, i - start))) return false;
  }
  return true;
}

// Reads "+250ms" as 250 x 1e6 ns and "+1.5s" as 1.5 x 1e9 ns. A number without a unit is refused.
bool parse_wait(const std::string& token, pc::Nanos* wait) {
  std::string body = token.substr(1);
  double scale = 0;
  // Tested before the plain "s", which would also match the end of "250ms" and leave "250m" as the
  // number.
  if (body.size() > 2 && body.compare(body.size() - 2, 2, "ms") == 0) {
    scale = 1e6;
    body.resize(body.size() - 2);
  } else if (body.size() > 1 && body.back() == 's') {
    scale = 1e9;
    body.pop_back();
  } else {
    return false;
  }
  char* end = nullptr;
  double value = std::strtod(body.c_str(), &end);
  // strtod also accepts "inf" and "nan" and stops quietly at the first character it cannot use, so
  // both cases are refused here.
  if (body.empty() || *end != '\0' || !std::isfinite(value) || value < 0) return false;
  double nanos = value * scale;
  // Compared while still a double: converting a value too large for the integer type is undefined.
  if (nanos > static_cast<double>(MAX_SCRIPT_TIME)) return false;
  *wait = static_cast<pc::Nanos>(nanos);
  return true;
}

// Fills everything in `key` except its time, which the caller sets once the token has proved good.
bool parse_press(const std::string& token, ScriptKey* key, std::string* error) {
  std::string name = token;
  int count = 1;
  size_t star = token.rfind('*');
  // The last star counts, and only with something on both sides: "*" is the star key, "**3" is
  // that key three times, and "a*" is left whole and refused further down.
  if (star != std::string::npos && star > 0 && star + 1 < token.size()) {
    std::string digits = token.substr(star + 1);
    if (digits.find_first_not_of("0123456789") == std::string::npos) {
      // Checked as text first: a count of more than two digits is out of range whatever it is.
      count = digits.size() <= 2 ? std::stoi(digits) : 0;
      name = token.substr(0, star);
      // The message spells the limit out as 16, so it has to change along with CAPACITY.
      if (count < 1 || count > pc::Keyboard::CAPACITY) {
        *error = "bad repeat count in " + token + " (1 to 16)";
        return false;
      }
    }
  }
  key->count = count;
  key->brk = false;
  key->shift = 0;
  if (name.size() == 1) {
    auto [scan, ch] = pc_key_for_char(static_cast<unsigned char>(name[0]));
    key->scan = scan;
    key->character = ch;
    return true;
  }
  // Leaves the scan code and character as the caller set them, so the caller passes a zeroed key.
  if (name == "<Break>") {
    key->brk = true;
    return true;
  }
  if (name.size() > 2 && name.front() == '<' && name.back() == '>') {
    auto it = named_keys().find(name.substr(1, name.size() - 2));
    if (it != named_keys().end()) {
      key->scan = it->second.scan;
      key->character = it->second.character;
      key->shift = it->second.shift;
      return true;
    }
    *error = "unknown key name " + name;
    return false;
  }
  *error = "cannot read " + token + " (a key is one character, <Name>, \"text\" or +WAIT)";
  return false;
}

// A script of a million keys is a few megabytes; a file far larger (a device, the wrong file) is
// refused rather than read until memory runs out.
constexpr size_t MAX_SCRIPT_FILE_BYTES = 16u << 20;
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool read_script_file(const std::string& path, std::string* text, std::string* error) {
  // The pointer closes the file on each way out, and does not call fclose when the open failed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
  auto fail = [&](const std::string& why) {
    *error = "cannot read key script file " + path + ": " + why;
    return false;
  };
  if (!in) return fail(std::strerror(errno));
  text->clear();
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
    // Checked before the append, so the text never grows past the limit; a file of exactly 16 MB
    // still passes.
    if (text->size() + got > MAX_SCRIPT_FILE_BYTES) return fail("larger than 16 MB");
    text->append(chunk, got);
  }
  // fread returns 0 at the end of the file and on an error alike; only this tells them apart.
  if (std::ferror(in.get())) return fail(std::strerror(errno));
  // An editor's byte order mark is not a key.
  if (std::string_view(*text).starts_with(UTF8_BOM)) text->erase(0, UTF8_BOM.size());
  return true;
}

}  // namespace

// Each row holds keys with consecutive scan codes, so a key's code is its row's first plus its
// place: 's' is 30 + 1 = 31. 'S' gets the same code but keeps its own character. A character in no
// row, such as '!', comes back with scan code 0.
std::pair<uint8_t, uint8_t> pc_key_for_char(unsigned char c) {
  static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
  static const uint8_t first_scan[] = {2, 16, 30, 44};
  if (c == ' ') return {pc::SCAN_SPACE, c};
  if (c == '\r' || c == '\n') return {pc::SCAN_ENTER, 13};
  unsigned char lower = static_cast<unsigned char>(std::tolower(c));
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; rows[r][i]; ++i) {
      if (static_cast<unsigned char>(rows[r][i]) == lower) return {static_cast<uint8_t>(first_scan[r] + i), c};
    }
  }
  return {0, c};
}

// With "+2s a b", a gap of 2 s is stored for press 0 and nothing for press 1, which comes 50 ms
// later.
void KeyScript::add(const ScriptKey& key) {
  pc::Nanos gap = key.at - last_at_;
  if (gap != KEY_GAP) gaps_.push_back({presses_.size(), gap});
  auto shift = static_cast<uint8_t>(key.shift);
  // The break mark shares a byte with the shift flags, so those must stay below 0x80.
  presses_.push_back({key.scan, key.character, static_cast<uint8_t>(key.brk ? shift | BREAK : shift),
                      static_cast<uint8_t>(key.count)});
  last_at_ = key.at;
}

// Gaps are stored in rising order of index, so only the first unused one can belong to the next
// press.
pc::Nanos KeyScript::Reader::gap() const {
  const std::vector<Gap>& gaps = script_->gaps_;
  return next_gap_ < gaps.size() && gaps[next_gap_].index == next_ ? gaps[next_gap_].gap : KEY_GAP;
}

// Must not be called once done() is true. The time is advanced first, because gap() depends on
// both positions that the following lines move on.
ScriptKey KeyScript::Reader::next() {
  at_ += gap();
  if (next_gap_ < script_->gaps_.size() && script_->gaps_[next_gap_].index == next_) ++next_gap_;
  const Press& p = script_->presses_[next_++];
  return {at_, (p.flags & BREAK) != 0, p.scan, p.character, p.flags & ~BREAK, p.count};
}

bool parse_key_script(const std::string& source, KeyScript* keys, std::string* error) {
  std::string from_file;
  // Only the very first character is looked at, so a script that begins with the @ key needs a
  // blank before it.
  bool in_file = !source.empty() && source[0] == '@';
  if (in_file && !read_script_file(source.substr(1), &from_file, error)) return false;
  std::string_view text = in_file ? from_file : source;
  pc::Nanos t = 0;
  bool waited = false;
  // A wait replaces the usual gap instead of adding to it: in "a +2s b", a comes at 50 ms and b at
  // 2050 ms. Waits in a row add up.
  auto next_time = [&] {
    if (!waited) t += KEY_GAP;
    waited = false;
    return t;
  };
  auto take = [&](std::string_view token) {
    if (token[0] == '+' && token.size() > 1) {
      pc::Nanos wait = 0;
      // Subtracting from the limit, rather than adding the wait to `t`, keeps the test itself from
      // overflowing.
      if (!parse_wait(std::string(token), &wait) || wait > MAX_SCRIPT_TIME - t) {
        *error = "bad wait " + std::string(token) + " (use +2s or +250ms; a script lasts at most 100 years)";
        return false;
      }
      t += wait;
      waited = true;
      return true;
    }
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
      // Goes byte by byte, so a character of several UTF-8 bytes becomes several presses. A wait
      // before the text delays its first key only, and "" adds no key.
      for (size_t i = 1; i + 1 < token.size(); ++i) {
        auto [scan, ch] = pc_key_for_char(static_cast<unsigned char>(token[i]));
        keys->add({next_time(), false, scan, ch, 0, 1});
      }
      return true;
    }
    ScriptKey key{};
    if (!parse_press(std::string(token), &key, error)) return false;
    key.at = next_time();
    keys->add(key);
    return true;
  };
  // Presses are added as their tokens are read, so after a failure `keys` still holds those before
  // the bad token.
  if (!tokenize(text, take, error)) return false;
  // A closing wait is part of the script: it is spent only once that time has passed.
  if (waited) keys->add({t, false, 0, 0, 0, 0});
  return true;
}

}  // namespace host
