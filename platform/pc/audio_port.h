#pragma once
// What the host plugs into the card's jacks, and where generated sound goes.
#include <cstddef>

namespace pc {

// A signal plugged into one input jack. Full scale is +-1.0.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // The next n samples at `rate` Hz, continuing where the previous call ended.
  virtual void read(double rate, float* out, size_t n) = 0;
  // Moves on by n samples that nobody hears (the card rests between runs), with `scratch` room
  // for n. By default they are made and dropped; a source that keeps its place more cheaply does.
  virtual void pass(double rate, float* scratch, size_t n) { read(rate, scratch, n); }
  // The card keeps `bits` of each sample: what lies below its smallest step need not be made.
  virtual void set_sample_bits(int bits) { (void)bits; }
};

// Where the FM synthesizer's output goes (speakers, a WAV file), in virtual time.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void write(const float* samples, size_t n, int rate) = 0;
};

}  // namespace pc
