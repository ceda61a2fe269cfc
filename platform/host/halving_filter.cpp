#include "platform/host/halving_filter.h"

#include "platform/host/kaiser_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace host {

namespace {

// As the polyphase filter, aliases half a step below the samples' smallest; and at least 74 dB,
// as the ripple in the band falls with the depth and two or three halvings and the last stage
// add theirs (0.03 dB in all at 8 bits).
double stopband_depth(int sample_bits) { return std::max(kaiser::stopband_depth(sample_bits), 74.0); }

// LANES outputs from input pair `even`/`odd` on: each lane adds the two samples of each pair of
// taps and sums the pairs in four sums, by pair number modulo four, then the middle tap; W lanes
// at a time, as one register of the vector unit holds them. The same order on every unit.
template <int W>
[[gnu::always_inline]] inline void sum_group(const float* h, size_t half, const float* even, const float* odd,
                                             float* out) {
  typedef float Part __attribute__((vector_size(W * sizeof(float))));
  for (size_t lane = 0; lane < HalvingFilter::LANES; lane += W) {
    const float* e = even + lane;
    const float* o = odd + lane;
    // Taps k and 2 half - k of output n have the same coefficient and read x[2n + k] and
    // x[2n + 2 half - k]: both even samples or both odd ones.
    auto add_pair = [&](Part& sum, size_t k) {
      const float* x = k % 2 == 0 ? e : o;
      Part a, b;
      std::memcpy(&a, x + k / 2, sizeof a);
      std::memcpy(&b, x + (2 * half - k) / 2, sizeof b);
      sum += h[k] * (a + b);
    };
    Part s0 = {}, s1 = {}, s2 = {}, s3 = {};  // named, not indexed, so that they stay in registers
    size_t k = 0;
    for (; k + 4 <= half; k += 4) {
      add_pair(s0, k);
      add_pair(s1, k + 1);
      add_pair(s2, k + 2);
      add_pair(s3, k + 3);
    }
    if (k < half) add_pair(s0, k);
    if (k + 1 < half) add_pair(s1, k + 1);
    if (k + 2 < half) add_pair(s2, k + 2);
    Part middle;
    std::memcpy(&middle, (half % 2 == 0 ? e : o) + half / 2, sizeof middle);
    Part sum = ((s0 + s1) + (s2 + s3)) + h[half] * middle;
    std::memcpy(out + lane, &sum, sizeof sum);
  }
}

// Groups from input pair `at` on while the even samples reach (the odd ones then do too).
template <int W>
[[gnu::always_inline]] inline size_t run_groups(const float* h, size_t half, const float* even, const float* odd,
                                                size_t evens, size_t at, size_t groups, float* out) {
  size_t made = 0;
  for (; made < groups && at + HalvingFilter::LANES + half <= evens; ++made, at += HalvingFilter::LANES)
    sum_group<W>(h, half, even + at, odd + at, out + made * HalvingFilter::LANES);
  return made;
}

using RunGroups = size_t (*)(const float*, size_t, const float*, const float*, size_t, size_t, size_t, float*);

#if defined(__x86_64__)
__attribute__((target("avx512f"))) size_t run_groups_avx512(const float* h, size_t half, const float* e,
                                                            const float* o, size_t evens, size_t at, size_t groups,
                                                            float* out) {
  return run_groups<16>(h, half, e, o, evens, at, groups, out);
}
__attribute__((target("avx2"))) size_t run_groups_avx2(const float* h, size_t half, const float* e, const float* o,
                                                       size_t evens, size_t at, size_t groups, float* out) {
  return run_groups<8>(h, half, e, o, evens, at, groups, out);
}
#endif
size_t run_groups_baseline(const float* h, size_t half, const float* e, const float* o, size_t evens, size_t at,
                           size_t groups, float* out) {
  return run_groups<4>(h, half, e, o, evens, at, groups, out);
}

RunGroups run_groups_with(PolyphaseFilter::VectorUnit unit) {
  switch (unit) {
#if defined(__x86_64__)
    case PolyphaseFilter::VectorUnit::AVX512: return &run_groups_avx512;
    case PolyphaseFilter::VectorUnit::AVX2: return &run_groups_avx2;
#endif
    default: return &run_groups_baseline;
  }
}

}  // namespace

HalvingFilter::HalvingFilter(double input_rate, double pass, double stop, int sample_bits, VectorUnit unit)
    : unit_(std::min(unit, PolyphaseFilter::best_unit())) {
  double depth = stopband_depth(sample_bits);
  double width = (stop - pass) / input_rate;
  int taps = static_cast<int>(kaiser::taps(depth, width));
  taps += 1 - taps % 2;  // odd, so the middle tap sits on the output's own sample
  double cutoff = (pass + stop) / 2.0 / input_rate;
  double beta = kaiser::beta(depth), peak = kaiser::bessel_i0(beta);
  int half = taps / 2;
  std::vector<double> h(static_cast<size_t>(taps));
  double sum = 0.0;
  for (int k = 0; k < taps; ++k) {
    double d = k - half;
    double x = 2.0 * cutoff * d;
    double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    double r = d / half;
    double window = kaiser::bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r)));
    h[static_cast<size_t>(k)] = 2.0 * cutoff * sinc * window / peak;
    sum += h[static_cast<size_t>(k)];
  }
  // The taps are symmetric: the first half and the middle one are all there is to keep.
  for (int k = 0; k <= half; ++k) taps_.push_back(static_cast<float>(h[static_cast<size_t>(k)] / sum));
  // Silence before input 0, so that output 0's middle tap falls on it: `half` samples.
  split(std::vector<float>(static_cast<size_t>(half), 0.0f).data(), static_cast<size_t>(half));
}

void HalvingFilter::run(std::vector<float>& out) {
  size_t evens = even_input_.size(), half = taps_.size() - 1;
  size_t reach = position_ + LANES + half;
  if (reach > evens) return;
  size_t groups = (evens - reach) / LANES + 1;
  size_t at = out.size();
  out.resize(at + groups * LANES);
  size_t made = run_groups_with(unit_)(taps_.data(), half, even_input_.data(), odd_input_.data(), evens, position_,
                                       groups, out.data() + at);
  out.resize(at + made * LANES);
  position_ += made * LANES;
  made_ += static_cast<int64_t>(made * LANES);
  if (position_ > evens / 2) {
    even_input_.erase(even_input_.begin(), even_input_.begin() + static_cast<std::ptrdiff_t>(position_));
    odd_input_.erase(odd_input_.begin(), odd_input_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = 0;
  }
}

void HalvingFilter::split(const float* in, size_t n) {
  if (n == 0) return;
  if (odd_next_) {
    odd_input_.push_back(*in++);
    --n;
  }
  size_t pairs = n / 2, e = even_input_.size(), o = odd_input_.size();
  even_input_.resize(e + pairs + n % 2);
  odd_input_.resize(o + pairs);
  for (size_t i = 0; i < pairs; ++i) {
    even_input_[e + i] = in[2 * i];
    odd_input_[o + i] = in[2 * i + 1];
  }
  if (n % 2) even_input_[e + pairs] = in[n - 1];
  odd_next_ = even_input_.size() > odd_input_.size();
}

void HalvingFilter::push(const float* in, size_t n, std::vector<float>& out) {
  split(in, n);
  pushed_ += static_cast<int64_t>(n);
  run(out);
}

void HalvingFilter::finish(std::vector<float>& out) {
  int64_t total = (pushed_ + 1) / 2;  // outputs at inputs 0, 2, 4, ... before the end
  while (made_ < total) {
    std::vector<float> silence(LANES * 2 + taps_.size() * 2, 0.0f);
    size_t before = out.size();
    split(silence.data(), silence.size());
    run(out);
    if (out.size() == before) break;
  }
  out.resize(out.size() - static_cast<size_t>(std::max<int64_t>(0, made_ - total)));
  made_ = std::min(made_, total);
}

}  // namespace host
