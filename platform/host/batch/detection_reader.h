#pragma once
// Turns what the program writes to its detection log, piece by piece, into detections placed in
// the recording: each piece comes with the start (s) of the card block in which it was written.
#include <functional>
#include <string>
#include <string_view>

namespace batch {

enum class Kind { Dtmf, Ctcss };

struct Detection {
  Kind kind = Kind::Dtmf;
  std::string value;   // the digit, or the tone in Hz with one decimal
  double start = 0.0;  // s into the recording
  double end = 0.0;    // DTMF: where the digit stopped; CTCSS: the start
};

class DetectionReader {
 public:
  explicit DetectionReader(std::function<void(const Detection&)> found) : found_(std::move(found)) {}

  void feed(std::string_view text, double block_start);
  // The recording ended at `end`: a digit still sounding ends there.
  void finish(double end);

 private:
  void close_digit(double end);

  std::function<void(const Detection&)> found_;
  bool digit_open_ = false;
  Detection digit_;
};

}  // namespace batch
