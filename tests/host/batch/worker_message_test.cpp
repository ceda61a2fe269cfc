// A run's messages to the batch: what one end writes the other reads back, and a line that is
// garbled or cut short is no message.
#include "platform/host/batch/worker_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using batch::Detection;
using batch::Kind;
using batch::WorkerMessage;
using Type = WorkerMessage::Type;

// Takes off the line end, which the writers put there and parse_message is not given. The text
// must not be empty, as back() needs a character.
std::string line_of(const std::string& written) {
  EXPECT_EQ(written.back(), '\n');
  return written.substr(0, written.size() - 1);
}

TEST(WorkerMessage, WhatIsWrittenIsReadBack) {
  // The end of 599.999999 needs six decimals to survive the trip as text. The Ctcss case starts
  // and ends at the same time.
  const Detection found[] = {
      {Kind::Dtmf, "5", 1.25, 1.355}, {Kind::Dtmf, "#", 0.0, 599.999999}, {Kind::Ctcss, "100.0", 3.5, 3.5}};
  for (const Detection& d : found) {
    std::string text;
    batch::append_found(text, d);
    SCOPED_TRACE(text);
    WorkerMessage m = batch::parse_message(line_of(text));
    ASSERT_EQ(m.type, Type::Found);
    EXPECT_EQ(m.found.kind, d.kind);
    EXPECT_EQ(m.found.value, d.value);
    EXPECT_DOUBLE_EQ(m.found.start, d.start);
    EXPECT_DOUBLE_EQ(m.found.end, d.end);
  }
  std::string text;
  // Played time is written to the millisecond, so 12.3456 is sent as 12.346 and the reader gets
  // the rounded value, not the one passed in.
  batch::append_played(text, 12.3456);
  EXPECT_EQ(text, "P 12.346\n");
  WorkerMessage m = batch::parse_message(line_of(text));
  ASSERT_EQ(m.type, Type::Played);
  EXPECT_DOUBLE_EQ(m.played, 12.346);
}

TEST(WorkerMessage, AGarbledOrCutLineIsNoMessage) {
  // Covers missing fields, an empty field after a space, a doubled space, text where a number
  // belongs, a field too many, no space after the letter, and unknown letters.
  const char* lines[] = {"",           "P",          "P ",          "P x",       "P 1.5 2",   "P  1.5",
                         "D 1.0",      "D 1.0 ",     "D 1.0 2.0",   "D 1.0 2.0 ", "D 1.0 x 5", "D 1.0 2.0 5 6",
                         "C 1.0",      "C 1.0 ",     "C 1.0 100.0 x", "X 1.0 5",  "D1.0 2.0 5", "Q"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(batch::parse_message(line).type, Type::None);
  }
}

}  // namespace
