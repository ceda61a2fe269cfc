#pragma once
// What a run tells the batch through its pipe, a line each: "D START END DIGIT" for a digit,
// "C START TONE" for a squelch tone, "P SECONDS" for how far into the recording it has got.
#include <string>
#include <string_view>

#include "platform/host/batch/detection_reader.h"

namespace batch {

struct WorkerMessage {
  enum class Type { None, Played, Found };
  Type type = Type::None;
  double played = 0.0;  // s, of Played
  Detection found;      // of Found
};

void append_found(std::string& out, const Detection& d);
void append_played(std::string& out, double seconds);

// One line, without its newline; None for a line that is no message (garbled, or cut short).
WorkerMessage parse_message(std::string_view line);

}  // namespace batch
