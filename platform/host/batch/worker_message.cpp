/*
 * Turns a run's detections and progress into lines of text, and such lines back into messages. The
 * writers append to a buffer that the caller sends. The parser eats a line from its front, blank
 * then field, and sets the type last, so a line that fails midway stays None.
 */
#include "platform/host/batch/worker_message.h"

#include <charconv>

#include "platform/host/batch/fixed_text.h"

namespace batch {

namespace {

bool take_blank(std::string_view& s) {
  if (s.empty() || s.front() != ' ') return false;
  s.remove_prefix(1);
  return true;
}

bool take_number(std::string_view& s, double* value) {
  // Takes no leading blank or plus sign, so two blanks in a row fail the line.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), *value);
  if (error != std::errc()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

// The rest of the line: one word.
bool take_value(std::string_view s, std::string* value) {
  // "D 1.0 1.1 5 6" leaves "5 6" here and is refused.
  if (s.empty() || s.find(' ') != std::string_view::npos) return false;
  value->assign(s);
  return true;
}

}  // namespace

void append_found(std::string& out, const Detection& d) {
  out += d.kind == Kind::Dtmf ? "D " : "C ";
  append_fixed(out, d.start, 6);
  if (d.kind == Kind::Dtmf) {
    out += ' ';
    append_fixed(out, d.end, 6);
  }
  out += ' ';
  out += d.value;
  out += '\n';
}

void append_played(std::string& out, double seconds) {
  out += "P ";
  append_fixed(out, seconds, 3);
  out += '\n';
}

WorkerMessage parse_message(std::string_view line) {
  WorkerMessage m;
  // The front of an empty line must not be read.
  if (line.size() < 2) return m;
  char type = line.front();
  line.remove_prefix(1);
  if (type == 'P') {
    if (take_blank(line) && take_number(line, &m.played) && line.empty()) m.type = WorkerMessage::Type::Played;
    return m;
  }
  if (type != 'D' && type != 'C') return m;
  Detection& d = m.found;
  d.kind = type == 'D' ? Kind::Dtmf : Kind::Ctcss;
  if (!take_blank(line) || !take_number(line, &d.start)) return m;
  // A tone's line carries no end, so it ends where it starts.
  d.end = d.start;
  if (d.kind == Kind::Dtmf && (!take_blank(line) || !take_number(line, &d.end))) return m;
  if (take_blank(line) && take_value(line, &d.value)) m.type = WorkerMessage::Type::Found;
  return m;
}

}  // namespace batch
