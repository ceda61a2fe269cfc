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

// LANES outputs from input pair `even`/`odd` on. After the odd count of silence before input 0,
// output n's middle tap reads odd sample n + pairs - 1 of the input as split, and its pair of taps
// j, from the middle outwards, the even samples n + pairs - 1 - j and n + pairs + j. Each lane adds
// the two samples of each pair and sums the pairs in four sums, by j modulo four, then the middle;
// W lanes at a time, as one register of the vector unit holds them. The same order on every unit.
template <int W>
[[gnu::always_inline]] inline void sum_group(const float* h, size_t pairs, const float* even, const float* odd,
                                             float* out) {
  typedef float Part __attribute__((vector_size(W * sizeof(float))));
  for (size_t lane = 0; lane < HalvingFilter::LANES; lane += W) {
    const float* below = even + lane + pairs - 1;
    const float* above = even + lane + pairs;
    auto add_pair = [&](Part& sum, size_t j) {
      Part a, b;
      std::memcpy(&a, below - j, sizeof a);
      std::memcpy(&b, above + j, sizeof b);
      sum += h[j] * (a + b);
    };
    Part s0 = {}, s1 = {}, s2 = {}, s3 = {};  // named, not indexed, so that they stay in registers
    size_t j = 0;
    for (; j + 4 <= pairs; j += 4) {
      add_pair(s0, j);
      add_pair(s1, j + 1);
      add_pair(s2, j + 2);
      add_pair(s3, j + 3);
    }
    if (j < pairs) add_pair(s0, j);
    if (j + 1 < pairs) add_pair(s1, j + 1);
    if (j + 2 < pairs) add_pair(s2, j + 2);
    Part middle;
    std::memcpy(&middle, odd + lane + pairs - 1, sizeof middle);
    Part sum = ((s0 + s1) + (s2 + s3)) + 0.5f * middle;
    std::memcpy(out + lane, &sum, sizeof sum);
  }
}

// Groups from input pair `at` on while the even samples reach (the odd ones then do too): the
// last lane's outermost tap reads even sample LANES - 1 + 2 pairs - 1 past `at`.
template <int W>
[[gnu::always_inline]] inline size_t run_groups(const float* h, size_t pairs, const float* even, const float* odd,
                                                size_t evens, size_t at, size_t groups, float* out) {
  size_t made = 0;
  for (; made < groups && at + HalvingFilter::LANES + 2 * pairs - 1 <= evens; ++made, at += HalvingFilter::LANES)
    sum_group<W>(h, pairs, even + at, odd + at, out + made * HalvingFilter::LANES);
  return made;
}

using RunGroups = size_t (*)(const float*, size_t, const float*, const float*, size_t, size_t, size_t, float*);

#if defined(__x86_64__)
__attribute__((target("avx512f"))) size_t run_groups_avx512(const float* h, size_t pairs, const float* e,
                                                            const float* o, size_t evens, size_t at, size_t groups,
                                                            float* out) {
  return run_groups<16>(h, pairs, e, o, evens, at, groups, out);
}
__attribute__((target("avx2"))) size_t run_groups_avx2(const float* h, size_t pairs, const float* e, const float* o,
                                                       size_t evens, size_t at, size_t groups, float* out) {
  return run_groups<8>(h, pairs, e, o, evens, at, groups, out);
}
#endif
size_t run_groups_baseline(const float* h, size_t pairs, const float* e, const float* o, size_t evens, size_t at,
                           size_t groups, float* out) {
  return run_groups<4>(h, pairs, e, o, evens, at, groups, out);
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

HalvingFilter::HalvingFilter(double input_rate, double stop, int sample_bits, VectorUnit unit)
    : unit_(std::min(unit, PolyphaseFilter::best_unit())) {
  double depth = stopband_depth(sample_bits);
  double width = (stop - (input_rate / 2.0 - stop)) / input_rate;
  half_ = static_cast<size_t>(kaiser::taps(depth, width)) / 2 | 1;
  double beta = kaiser::beta(depth), peak = kaiser::bessel_i0(beta);
  // The sinc cut at a quarter of the rate, at tap d from the middle: sin(pi d / 2) / (pi d), which
  // is +-1 / (pi d) at odd d and nothing at even d (a half at 0), so only the odd taps are made.
  std::vector<double> h;
  double sum = 0.0;
  for (size_t d = 1; d <= half_; d += 2) {
    double sign = d % 4 == 1 ? 1.0 : -1.0;
    double r = static_cast<double>(d) / static_cast<double>(half_);
    double window = kaiser::bessel_i0(beta * std::sqrt(1.0 - r * r)) / peak;
    h.push_back(sign / (std::numbers::pi * static_cast<double>(d)) * window);
    sum += 2.0 * h.back();
  }
  // The two sides make up the half that the middle tap leaves, so that a steady input comes out whole.
  for (double tap : h) taps_.push_back(static_cast<float>(tap * 0.5 / sum));
  // Silence before input 0, so that output 0's middle tap falls on it: `half_` samples.
  split(std::vector<float>(half_, 0.0f).data(), half_);
}

void HalvingFilter::run(std::vector<float>& out) {
  size_t evens = even_input_.size();
  size_t reach = position_ + LANES + half_;
  if (reach > evens) return;
  size_t groups = (evens - reach) / LANES + 1;
  size_t at = out.size();
  out.resize(at + groups * LANES);
  size_t made = run_groups_with(unit_)(taps_.data(), taps_.size(), even_input_.data(), odd_input_.data(), evens, position_,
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
    std::vector<float> silence(LANES * 2 + half_ * 2, 0.0f);
    size_t before = out.size();
    split(silence.data(), silence.size());
    run(out);
    if (out.size() == before) break;
  }
  out.resize(out.size() - static_cast<size_t>(std::max<int64_t>(0, made_ - total)));
  made_ = std::min(made_, total);
}

}  // namespace host
