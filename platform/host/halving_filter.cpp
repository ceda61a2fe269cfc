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

// Passed by value, so that the sums keep it in registers: the outputs they store could be it.
struct Taps {
  const float* h;
  size_t even_pairs, odd_pairs;
  float middle;
};

// LANES outputs from input pair `even`/`odd` on. After the odd count of silence before input 0,
// output n's middle tap reads odd sample n + p - 1 of the input as split (p the even pairs), its
// pair of taps j at odd distances from the middle the even samples n + p - 1 - j and n + p + j,
// and its pair j at even distances the odd samples n + p - 2 - j and n + p + j. Each lane adds the
// two samples of each pair and sums the pairs in four sums, by j modulo four, those over even
// samples first, then those over odd ones, then the middle; W lanes at a time, as one register of
// the vector unit holds them. The same order on every unit. A half-band filter has no pairs over
// odd samples: ODD_PAIRS false leaves their loop out.
template <int W, bool ODD_PAIRS>
[[gnu::always_inline]] inline void sum_group(Taps t, const float* even, const float* odd, float* out) {
  typedef float Part __attribute__((vector_size(W * sizeof(float))));
  const size_t p = t.even_pairs;
  for (size_t lane = 0; lane < HalvingFilter::LANES; lane += W) {
    Part s0 = {}, s1 = {}, s2 = {}, s3 = {};  // named, not indexed, so that they stay in registers
    auto add_pairs = [&](const float* h, size_t pairs, const float* x, size_t below, size_t above) {
      auto add_pair = [&](Part& sum, size_t j) {
        Part a, b;
        std::memcpy(&a, x + below - j, sizeof a);
        std::memcpy(&b, x + above + j, sizeof b);
        sum += h[j] * (a + b);
      };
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
    };
    add_pairs(t.h, p, even + lane, p - 1, p);
    if constexpr (ODD_PAIRS) add_pairs(t.h + p, t.odd_pairs, odd + lane, p - 2, p);
    Part middle;
    std::memcpy(&middle, odd + lane + p - 1, sizeof middle);
    Part sum = ((s0 + s1) + (s2 + s3)) + t.middle * middle;
    std::memcpy(out + lane, &sum, sizeof sum);
  }
}

// Groups from input pair `at` on while the even samples reach (the odd ones then do too): the
// last lane's outermost tap reads even sample LANES - 1 + 2 p - 1 past `at`.
template <int W, bool ODD_PAIRS>
[[gnu::always_inline]] inline size_t run_groups(Taps t, const float* even, const float* odd, size_t evens,
                                                size_t at, size_t groups, float* out) {
  size_t made = 0;
  for (; made < groups && at + HalvingFilter::LANES + 2 * t.even_pairs - 1 <= evens;
       ++made, at += HalvingFilter::LANES)
    sum_group<W, ODD_PAIRS>(t, even + at, odd + at, out + made * HalvingFilter::LANES);
  return made;
}

using RunGroups = size_t (*)(Taps, const float*, const float*, size_t, size_t, size_t, float*);

#if defined(__x86_64__)
template <bool ODD_PAIRS>
__attribute__((target("avx512f"))) size_t run_groups_avx512(Taps t, const float* e, const float* o,
                                                            size_t evens, size_t at, size_t groups, float* out) {
  return run_groups<16, ODD_PAIRS>(t, e, o, evens, at, groups, out);
}
template <bool ODD_PAIRS>
__attribute__((target("avx2"))) size_t run_groups_avx2(Taps t, const float* e, const float* o, size_t evens,
                                                       size_t at, size_t groups, float* out) {
  return run_groups<8, ODD_PAIRS>(t, e, o, evens, at, groups, out);
}
#endif
template <bool ODD_PAIRS>
size_t run_groups_baseline(Taps t, const float* e, const float* o, size_t evens, size_t at, size_t groups,
                           float* out) {
  return run_groups<4, ODD_PAIRS>(t, e, o, evens, at, groups, out);
}

template <bool ODD_PAIRS>
RunGroups run_groups_with(PolyphaseFilter::VectorUnit unit) {
  switch (unit) {
#if defined(__x86_64__)
    case PolyphaseFilter::VectorUnit::AVX512: return &run_groups_avx512<ODD_PAIRS>;
    case PolyphaseFilter::VectorUnit::AVX2: return &run_groups_avx2<ODD_PAIRS>;
#endif
    default: return &run_groups_baseline<ODD_PAIRS>;
  }
}

}  // namespace

HalvingFilter::HalvingFilter(double input_rate, double pass, double stop, int sample_bits, VectorUnit unit)
    : unit_(std::min(unit, PolyphaseFilter::best_unit())) {
  design(input_rate, pass, stop, sample_bits);
  // Silence before input 0, so that output 0's middle tap falls on it: `half_` samples.
  split(std::vector<float>(half_, 0.0f).data(), half_);
}

void HalvingFilter::design(double input_rate, double pass, double stop, int sample_bits) {
  double depth = stopband_depth(sample_bits);
  double width = (stop - pass) / input_rate;
  double half_band_width = (stop - (input_rate / 2.0 - stop)) / input_rate;
  double taps = kaiser::taps(depth, width);
  // A half-band filter's transition is narrower, but only every other tap of it is summed.
  bool half_band = half_band_width > 0.0 && kaiser::taps(depth, half_band_width) < 2.0 * taps;
  if (half_band) taps = kaiser::taps(depth, half_band_width);
  half_ = static_cast<size_t>(taps) / 2 | 1;
  double cutoff = half_band ? 0.25 : (pass + stop) / 2.0 / input_rate;
  double beta = kaiser::beta(depth), peak = kaiser::bessel_i0(beta);
  // The windowed sinc at d taps from the middle. Cut at a quarter of the rate it is
  // sin(pi d / 2) / (pi d): +-1 / (pi d) at odd d, and nothing at even d, which are not made.
  auto tap = [&](size_t d) {
    double r = static_cast<double>(d) / static_cast<double>(half_);
    double window = kaiser::bessel_i0(beta * std::sqrt(1.0 - r * r)) / peak;
    double pi_d = std::numbers::pi * static_cast<double>(d);
    if (half_band) return (d % 4 == 1 ? 1.0 : -1.0) / pi_d * window;
    return std::sin(2.0 * cutoff * pi_d) / pi_d * window;
  };
  even_pairs_ = (half_ + 1) / 2;
  odd_pairs_ = half_band ? 0 : even_pairs_ - 1;
  std::vector<double> h;
  for (size_t j = 0; j < even_pairs_; ++j) h.push_back(tap(2 * j + 1));
  for (size_t j = 0; j < odd_pairs_; ++j) h.push_back(tap(2 * j + 2));
  double middle = 2.0 * cutoff, sum = 0.0;
  for (double t : h) sum += 2.0 * t;
  // The two sides make up what the middle tap leaves, so that a steady input comes out whole.
  for (double t : h) taps_.push_back(static_cast<float>(t * (1.0 - middle) / sum));
  middle_ = static_cast<float>(middle);
}

void HalvingFilter::run(std::vector<float>& out) {
  size_t evens = even_input_.size();
  size_t reach = position_ + LANES + half_;
  if (reach > evens) return;
  size_t groups = (evens - reach) / LANES + 1;
  size_t at = out.size();
  out.resize(at + groups * LANES);
  RunGroups run_groups = odd_pairs_ > 0 ? run_groups_with<true>(unit_) : run_groups_with<false>(unit_);
  size_t made = run_groups(Taps{taps_.data(), even_pairs_, odd_pairs_, middle_}, even_input_.data(),
                           odd_input_.data(), evens, position_, groups, out.data() + at);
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
