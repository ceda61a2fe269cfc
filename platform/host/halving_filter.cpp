#include "platform/host/halving_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace host {

namespace {

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

double kaiser_beta(double depth) {
  if (depth > 50.0) return 0.1102 * (depth - 8.7);
  if (depth > 21.0) return 0.5842 * std::pow(depth - 21.0, 0.4) + 0.07886 * (depth - 21.0);
  return 0.0;
}

// As the polyphase filter, aliases half a step below the samples' smallest, and 20 dB more: the
// ripple in the band falls with the depth, and two or three halvings and the last stage add theirs.
double stopband_depth(int sample_bits) { return 6.02 * sample_bits + 26.0; }

struct Taps {
  const float* even;
  const float* odd;
  size_t even_count, odd_count;
};

// LANES outputs from input pair `at` on: each lane sums its taps in the same four sums, by tap
// number modulo four, W lanes at a time as one register of the vector unit holds them.
template <int W>
[[gnu::always_inline]] inline void sum_group(const Taps& h, const float* even, const float* odd, float* out) {
  typedef float Part __attribute__((vector_size(W * sizeof(float))));
  for (size_t lane = 0; lane < HalvingFilter::LANES; lane += W) {
    Part s0 = {}, s1 = {}, s2 = {}, s3 = {};  // taps 4i, 4i + 1, 4i + 2, 4i + 3
    Part a, b, c, d;
    size_t j = 0;
    for (; j + 2 <= h.odd_count; j += 2) {
      std::memcpy(&a, even + j + lane, sizeof a);
      std::memcpy(&b, odd + j + lane, sizeof b);
      std::memcpy(&c, even + j + 1 + lane, sizeof c);
      std::memcpy(&d, odd + j + 1 + lane, sizeof d);
      s0 += h.even[j] * a;
      s1 += h.odd[j] * b;
      s2 += h.even[j + 1] * c;
      s3 += h.odd[j + 1] * d;
    }
    // Left: the last even tap, after an odd and an even one where the odd taps are odd in number.
    std::memcpy(&a, even + j + lane, sizeof a);
    if (j < h.odd_count) {
      std::memcpy(&b, odd + j + lane, sizeof b);
      std::memcpy(&c, even + j + 1 + lane, sizeof c);
      s0 += h.even[j] * a;
      s1 += h.odd[j] * b;
      s2 += h.even[j + 1] * c;
    } else {
      s0 += h.even[j] * a;
    }
    Part sum = (s0 + s1) + (s2 + s3);
    std::memcpy(out + lane, &sum, sizeof sum);
  }
}

template <int W>
[[gnu::always_inline]] inline size_t run_groups(const Taps& h, const float* even, const float* odd, size_t pairs,
                                                size_t at, size_t groups, float* out) {
  size_t made = 0;
  for (; made < groups && at + HalvingFilter::LANES + h.even_count <= pairs + 1; ++made, at += HalvingFilter::LANES)
    sum_group<W>(h, even + at, odd + at, out + made * HalvingFilter::LANES);
  return made;
}

using RunGroups = size_t (*)(const Taps&, const float*, const float*, size_t, size_t, size_t, float*);

#if defined(__x86_64__)
__attribute__((target("avx512f"))) size_t run_groups_avx512(const Taps& h, const float* e, const float* o, size_t pairs,
                                                            size_t at, size_t groups, float* out) {
  return run_groups<16>(h, e, o, pairs, at, groups, out);
}
__attribute__((target("avx2"))) size_t run_groups_avx2(const Taps& h, const float* e, const float* o, size_t pairs,
                                                       size_t at, size_t groups, float* out) {
  return run_groups<8>(h, e, o, pairs, at, groups, out);
}
#endif
size_t run_groups_baseline(const Taps& h, const float* e, const float* o, size_t pairs, size_t at, size_t groups,
                           float* out) {
  return run_groups<4>(h, e, o, pairs, at, groups, out);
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
  int taps = static_cast<int>(std::ceil((depth - 7.95) / (14.36 * width)));
  taps += 1 - taps % 2;  // odd, so the middle tap sits on the output's own sample
  double cutoff = (pass + stop) / 2.0 / input_rate;
  double beta = kaiser_beta(depth), peak = bessel_i0(beta);
  int half = taps / 2;
  std::vector<double> h(static_cast<size_t>(taps));
  double sum = 0.0;
  for (int k = 0; k < taps; ++k) {
    double d = k - half;
    double x = 2.0 * cutoff * d;
    double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    double r = d / half;
    h[static_cast<size_t>(k)] = 2.0 * cutoff * sinc * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / peak;
    sum += h[static_cast<size_t>(k)];
  }
  for (int k = 0; k < taps; ++k) (k % 2 == 0 ? even_ : odd_).push_back(static_cast<float>(h[static_cast<size_t>(k)] / sum));
  // Silence before input 0, so that output 0's middle tap falls on it: `half` samples.
  split(std::vector<float>(static_cast<size_t>(half), 0.0f).data(), static_cast<size_t>(half));
}

void HalvingFilter::run(std::vector<float>& out) {
  size_t pairs = odd_input_.size();
  size_t reach = position_ + LANES + even_.size();
  if (reach > pairs + 1) return;
  size_t groups = (pairs + 1 - reach) / LANES + 1;
  size_t at = out.size();
  out.resize(at + groups * LANES);
  Taps h{even_.data(), odd_.data(), even_.size(), odd_.size()};
  size_t made = run_groups_with(unit_)(h, even_input_.data(), odd_input_.data(), pairs, position_, groups, out.data() + at);
  out.resize(at + made * LANES);
  position_ += made * LANES;
  made_ += static_cast<int64_t>(made * LANES);
  if (position_ > pairs / 2) {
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
    std::vector<float> silence(LANES * 2 + even_.size() * 2, 0.0f);
    size_t before = out.size();
    split(silence.data(), silence.size());
    run(out);
    if (out.size() == before) break;
  }
  out.resize(out.size() - static_cast<size_t>(std::max<int64_t>(0, made_ - total)));
  made_ = std::min(made_, total);
}

}  // namespace host
