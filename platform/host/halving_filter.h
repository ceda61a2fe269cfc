#pragma once
// Band-limited conversion to half the rate, a first stage before a converter that goes the rest
// of the way: a symmetric windowed sinc of odd length, output n centred on input 2n, so the first
// output is the input at time 0 and nothing is delayed. It keeps the band up to `pass` Hz and
// rejects from `stop` Hz, by the depth that the samples' resolution needs; the next stage rejects
// what lies between. Where it takes fewer taps, it is a half-band filter: cut at a quarter of the
// rate, so that it keeps up to half the rate less `stop`, its every other tap is zero but the
// middle one, which is a half, and output n is half input 2n plus the taps over the odd inputs
// around it. Where the stop edge is at a quarter of the rate or just above, as when the halving
// reaches the card's rate itself, no half-band filter fits and it is cut halfway between the edges.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/polyphase_filter.h"

namespace host {

class HalvingFilter {
 public:
  using VectorUnit = PolyphaseFilter::VectorUnit;
  HalvingFilter(double input_rate, double pass, double stop, int sample_bits,
                VectorUnit unit = PolyphaseFilter::chosen_unit());

  // Appends what the input makes possible to `out`.
  void push(const float* in, size_t n, std::vector<float>& out);
  // No more input: the outputs up to the input's end (silence after it) are appended.
  void finish(std::vector<float>& out);

  // Sixteen outputs are made at a time, the same sums in the same order on every vector unit.
  static constexpr size_t LANES = 16;

 private:
  void design(double input_rate, double pass, double stop, int sample_bits);
  void split(const float* in, size_t n);
  void run(std::vector<float>& out);

  VectorUnit unit_;
  // Taps at odd distances from the middle, from the middle outwards (`even_pairs_`, as they read
  // even samples of the input as split), then those at even distances (`odd_pairs_`, none in a
  // half-band filter); the other side mirrors them.
  std::vector<float> taps_;
  size_t even_pairs_ = 0, odd_pairs_ = 0;
  float middle_ = 0.0f;
  size_t half_ = 0;  // taps on each side of the middle, odd, so that the outermost are not zero
  // The input's even and odd samples, split as they come.
  std::vector<float> even_input_, odd_input_;
  size_t position_ = 0;  // first input pair of the next group of outputs
  bool odd_next_ = false;  // the next input sample goes to odd_input_
  int64_t pushed_ = 0;
  int64_t made_ = 0;
};

}  // namespace host
