#pragma once
// The card's analogue-to-digital converter: it mixes what the jacks and the FM synthesizer
// deliver, at the mixer's gains, and samples on a drift-free schedule.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/audio_port.h"
#include "platform/pc/clock.h"
#include "platform/pc/sb_mixer.h"

namespace pc {

// Full scale +-1.0 to sample words, saturating: a loud input really reaches the ends.
// Rounds half away from zero, as std::round does; a sample that is no number (a damaged float
// file) reads as silence. No branch and no library call, so the card's per-sample loop runs in
// vector registers. For |v| up to 40000.
inline int32_t round_half_away(double v) {
  double rounded = v + std::copysign(0.5, v);
  return static_cast<int32_t>(v == v ? rounded : 0.0);
}

// Unsigned, 128 = silence.
inline uint8_t quantize8(double x) {
  int32_t v = round_half_away(std::clamp(x * 128.0, -129.0, 128.0)) + 128;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Signed.
inline int16_t quantize16(double x) {
  int32_t v = round_half_away(std::clamp(x * 32768.0, -32769.0, 32768.0));
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Whole runs as the two above make them, each sample XORed with `flip` (signed or unsigned words).
void quantize8(const double* in, size_t n, uint8_t flip, uint8_t* out);
void quantize16(const double* in, size_t n, uint16_t flip, int16_t* out);

class SbAdc {
 public:
  // A source starts playing when it is plugged in, at `now`.
  void plug(Jack jack, AudioSource* source, Nanos now);
  // `silent`, where given, tells that the output is zero at every instant of a span, so that a
  // silent synthesizer is not asked sample by sample.
  void set_fm_source(std::function<double(Nanos)> fm, std::function<bool(Nanos, Nanos)> silent = {}) {
    fm_ = std::move(fm);
    fm_silent_ = std::move(silent);
  }
  // The resolution of the coming runs, told to every source.
  void set_sample_bits(int bits);

  // Begins a run at `rate` Hz: sample k of the run is converted one period after the
  // previous one, the first one period after `now`. What the sources played since the last run
  // is passed over: the world does not wait while the card rests.
  void start(double rate, Nanos now);
  double rate() const { return rate_; }
  int64_t taken() const { return taken_; }
  Nanos time_of(int64_t count) const { return periodic_time(origin_, count, rate_); }
  // How many samples of the run have been converted by time t.
  int64_t converted_by(Nanos t) const;

  // Converts the next n samples of the run into `out` (full scale +-1.0, not yet clipped).
  // Every plugged source moves on by n samples, recorded or not.
  void convert(const SbMixer& mixer, size_t n, std::vector<double>& out);

 private:
  AudioSource* jacks_[3] = {};
  std::function<double(Nanos)> fm_;
  std::function<bool(Nanos, Nanos)> fm_silent_;
  void pass_over(Nanos now);
  void read_sources(size_t n);

  std::vector<float> scratch_;
  double heard_until_ = 0.0;  // virtual time (ns) the sources have played up to
  double rate_ = 1.0;
  int sample_bits_ = 16;
  Nanos origin_ = 0;
  int64_t taken_ = 0;
};

}  // namespace pc
