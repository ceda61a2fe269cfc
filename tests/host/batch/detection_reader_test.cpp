// The detection log's pieces, as the program writes them, turned into placed detections.
#include "platform/host/batch/detection_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using batch::Detection;
using batch::DetectionReader;
using batch::Kind;

// One call to feed: the text as written and its place in the recording in seconds.
struct Piece {
  const char* text;
  double at;
};

// Joins the detections into one string in the order reported, such as "dtmf 5 1.00-1.20;", so that
// a missing, extra or misplaced one shows in a single comparison.
std::string read(const std::vector<Piece>& pieces, double end) {
  std::string out;
  DetectionReader reader([&](const Detection& d) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %s %.2f-%.2f;", d.kind == Kind::Dtmf ? "dtmf" : "ctcss", d.value.c_str(),
                  d.start, d.end);
    out += line;
  });
  for (const Piece& p : pieces) reader.feed(p.text, p.at);
  // Ends a digit still open: "#" begun at 1.0 with an end of 9.0 gives 1.00-9.00.
  reader.finish(end);
  return out;
}

// Places come from the feed times, not from the clock text in the record. An opening quote starts
// the digits and the closing one ends the last. A squelch tone has no length, so its start and end
// are equal.
TEST(DetectionReader, RecordsBecomeDetectionsWithTheirPlaces) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    const char* expected;
  };
  const Case cases[] = {
      {"one digit", {{" 5-03-26  18:00:01 - '", 1.0}, {"5", 1.0}, {"'\n", 1.2}}, "dtmf 5 1.00-1.20;"},
      {"a change of digit without a gap ends the first where the second starts",
       {{" 5-03-26  18:00:01 - '", 1.0}, {"5", 1.0}, {"6", 1.3}, {"'\n", 1.5}},
       "dtmf 5 1.00-1.30;dtmf 6 1.30-1.50;"},
      {"a digit still sounding at the end ends with the recording",
       {{" 5-03-26  18:00:01 - '", 1.0}, {"#", 1.0}},
       "dtmf # 1.00-9.00;"},
      {"squelch tones, padded or not",
       {{" 5-03-26  18:00:01 -  67.0 Hz\n", 0.4}, {" 5-03-26  18:00:02 - 123.0 Hz\n", 2.0}},
       "ctcss 67.0 0.40-0.40;ctcss 123.0 2.00-2.00;"},
      {"text that is no record", {{"hello\n", 1.0}, {"x", 1.0}, {"'\n", 2.0}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.pieces, 9.0), c.expected);
  }
}

}  // namespace
