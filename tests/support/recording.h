/*
 * Chained calls append mono samples to one growing buffer, and write() hands the whole buffer to
 * write_audio as one file.
 */
#pragma once
// A test recording built piece by piece: silence, sums of sines and DTMF digits, as a 16-bit WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/host/tone_probe.h"

namespace test_support {

inline const std::string DTMF_KEYS = "123A456B789C*0#D";

class Recording {
 public:
  explicit Recording(int rate = 44100) : rate_(rate) {}
  Recording& silence(double seconds) { return tones({}, 0.0, seconds); }
  Recording& tones(const std::vector<double>& hz, double amplitude, double seconds) {
    // The length is rounded per piece: 0.05 s at 44100 gives 2205 samples.
    size_t n = static_cast<size_t>(std::lround(seconds * rate_));
    for (size_t i = 0; i < n; ++i, ++t_) {
      double v = 0.0;
      for (double f : hz) v += amplitude * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(t_) / rate_);
      samples_.push_back(static_cast<float>(v));
    }
    return *this;
  }
  Recording& digit(char key, double seconds) {
    static const double ROW_HZ[] = {697, 770, 852, 941};
    static const double COLUMN_HZ[] = {1209, 1336, 1477, 1633};
    // The index splits into row and column: '6' is at 6, so row 1 (770 Hz) and column 2 (1477 Hz).
    // The key must be in DTMF_KEYS, as npos would index past ROW_HZ.
    size_t i = DTMF_KEYS.find(key);
    return tones({ROW_HZ[i / 4], COLUMN_HZ[i % 4]}, 0.2, seconds);
  }
  void write(const std::string& path, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) const {
    ASSERT_TRUE(write_audio(path, rate_, 1, samples_, format));
  }

 private:
  int rate_;
  std::vector<float> samples_;
  // Runs on across pieces, silence included, so a sine's phase depends on its place in the
  // recording.
  int64_t t_ = 0;
};

}  // namespace test_support
