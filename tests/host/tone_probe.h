#pragma once
// Measuring what a source delivers: the amplitude of one frequency (a Hann-windowed DFT at
// exactly that frequency, so a tone that has drifted by a fraction of a percent reads as
// nearly nothing), RMS, and a WAV file writer for test inputs.
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/pc/audio_port.h"

namespace test_support {

inline double tone_amplitude(const std::vector<float>& x, double rate, double hz) {
  double re = 0.0, im = 0.0, window_sum = 0.0;
  size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += w * x[i] * std::cos(phase);
    im += w * x[i] * std::sin(phase);
    window_sum += w;
  }
  return 2.0 * std::hypot(re, im) / window_sum;
}

inline double rms(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double to_db(double amplitude) { return 20.0 * std::log10(amplitude); }

inline std::vector<float> take(pc::AudioSource& source, double rate, size_t n) {
  std::vector<float> out(n);
  source.read(rate, out.data(), n);
  return out;
}

// `frames` interleaved frames; format e.g. SF_FORMAT_WAV | SF_FORMAT_FLOAT.
inline bool write_audio(const std::string& path, int rate, int channels, const std::vector<float>& interleaved,
                        int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  bool ok = sf_writef_float(f, interleaved.data(), frames) == frames;
  return sf_close(f) == 0 && ok;
}

inline std::vector<float> sine(int rate, double hz, double amplitude, double seconds) {
  std::vector<float> x(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return x;
}

}  // namespace test_support
