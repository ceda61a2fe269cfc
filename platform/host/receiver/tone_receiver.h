#pragma once
// A receiver that listens to a recording, in the host, apart from the emulated program: the batch
// feeds each one the file's audio at one rate and collects what it heard for the report.
#include <cstddef>
#include <string>
#include <vector>

namespace receiver {

constexpr double kRate = 8000.0;  // Hz: the shared scan feeds every receiver at this rate

struct Heard {
  std::string value;   // the digit ("5"), or the tone in Hz with one decimal ("100.0")
  double start = 0.0;  // s into the recording where the receiver first heard it
  double end = 0.0;    // DTMF: where the digit stopped; CTCSS: the start
};

class ToneReceiver {
 public:
  virtual ~ToneReceiver() = default;
  // Mono samples at kRate, full scale = 1.0, in order; any block length.
  virtual void feed(const float* samples, std::size_t count) = 0;
  // The recording ended: report what is still sounding.
  virtual void finish() = 0;
  // What was heard since the last call, in order of start.
  virtual std::vector<Heard> take() = 0;
};

}  // namespace receiver
