#include "platform/host/batch/detection_reader.h"

#include <cstring>

namespace batch {

namespace {

constexpr const char* DTMF_KEYS = "123A456B789C*0#D";
constexpr std::string_view RECORD_START = " - '";
constexpr std::string_view TONE_END = " Hz\n";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// "dd-mm-yy  hh:mm:ss - %5.1lf Hz\n": the number between the separator and the unit.
std::string tone_of(std::string_view text) {
  size_t dash = text.rfind(" - ");
  if (dash == std::string_view::npos) return {};
  std::string_view number = text.substr(dash + 3, text.size() - TONE_END.size() - dash - 3);
  size_t first = number.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(number.substr(first));
}

}  // namespace

void DetectionReader::close_digit(double end) {
  if (!digit_open_) return;
  digit_.end = end;
  digit_open_ = false;
  found_(digit_);
}

// A DTMF record is written as its start, then one character per digit, then "'\n"; a CTCSS
// record is one line.
void DetectionReader::feed(std::string_view text, double block_start) {
  if (text == "'\n") {
    close_digit(block_start);
    return;
  }
  if (text.size() == 1 && std::strchr(DTMF_KEYS, text[0]) != nullptr) {
    close_digit(block_start);
    digit_ = Detection{Kind::Dtmf, std::string(text), block_start, block_start};
    digit_open_ = true;
    return;
  }
  if (ends_with(text, RECORD_START)) return;
  if (!ends_with(text, TONE_END)) return;
  std::string tone = tone_of(text);
  if (!tone.empty()) found_(Detection{Kind::Ctcss, tone, block_start, block_start});
}

void DetectionReader::finish(double end) { close_digit(end); }

}  // namespace batch
