#include "platform/host/polyphase_filter.h"

#include "platform/host/kaiser_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <numeric>

namespace host {

namespace {

constexpr int64_t MOST_OUTPUTS_PER_PERIOD = 65536;
constexpr size_t MOST_TABLE_ROWS = 16384;  // 1 MB of coefficients, which stay in the cache
constexpr size_t KEPT_TABLES = 4;

struct Fraction {
  int64_t up = 0, down = 0;
};

// output / input as L / M in lowest terms, by continued fractions; none if the terms grow large
// before the fraction is exact to the double's precision.
Fraction small_terms(double input_rate, double output_rate) {
  double ratio = output_rate / input_rate;
  double x = ratio;
  int64_t h0 = 1, h1 = 0, k0 = 0, k1 = 1;  // convergents h/k
  for (int step = 0; step < 40; ++step) {
    double whole = std::floor(x);
    if (whole > static_cast<double>(MOST_OUTPUTS_PER_PERIOD)) return {};
    auto a = static_cast<int64_t>(whole);
    int64_t h = a * h0 + h1, k = a * k0 + k1;
    if (h > MOST_OUTPUTS_PER_PERIOD || k > MOST_OUTPUTS_PER_PERIOD) return {};
    h1 = h0;
    h0 = h;
    k1 = k0;
    k0 = k;
    if (std::fabs(static_cast<double>(h) / static_cast<double>(k) - ratio) <= 1e-12 * ratio) return {h, k};
    double rest = x - whole;
    if (rest <= 0.0) return {};
    x = 1.0 / rest;
  }
  return {};
}


using Lanes = PolyphaseFilter::Lanes;

// All LANES outputs of one group at `n` places `stride` input samples apart: a row of input
// samples times a row of lane coefficients, in four sums so that the adds do not wait on each
// other. The lanes are summed W at a time, as many as one of the vector unit's registers holds,
// so that the sums stay in registers. The same operations in the same order for each lane on
// every instruction set, and for each output whatever `n` is, so every machine makes the same
// samples.
template <int N, int W>
[[gnu::always_inline]] inline void sum_groups(const Lanes* c, int rows, const float* x, size_t stride, float* out,
                                              size_t out_stride) {
  // A typedef: GCC drops the vector attribute of a `using` alias when its size depends on W.
  typedef float Part __attribute__((vector_size(W * sizeof(float))));
  const float* table = reinterpret_cast<const float*>(c);
  for (size_t lane = 0; lane < PolyphaseFilter::LANES; lane += W) {
    Part s[N][4] = {};
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        Part row;
        std::memcpy(&row, table + static_cast<size_t>(r + k) * PolyphaseFilter::LANES + lane, sizeof row);
#pragma GCC unroll 4
        for (int n = 0; n < N; ++n) s[n][k] += row * x[static_cast<size_t>(n) * stride + static_cast<size_t>(r + k)];
      }
    }
    for (; r < rows; ++r) {
      Part row;
      std::memcpy(&row, table + static_cast<size_t>(r) * PolyphaseFilter::LANES + lane, sizeof row);
#pragma GCC unroll 4
      for (int n = 0; n < N; ++n) s[n][0] += row * x[static_cast<size_t>(n) * stride + static_cast<size_t>(r)];
    }
#pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
      Part sum = (s[n][0] + s[n][1]) + (s[n][2] + s[n][3]);
      std::memcpy(out + static_cast<size_t>(n) * out_stride + lane, &sum, sizeof sum);
    }
  }
}

struct GroupRun {
  const Lanes* table;
  const int* advance;
  const size_t* offset;
  size_t groups, period;
  int rows;
  const float* input;
  size_t available;
  bool whole_runs;  // a period's first group waits for a whole run's input
};

// Groups from `*group` on while the input reaches and there is room; whole runs of PERIODS
// periods, from a period's first group, a group of every period at a time, made from one load of
// each coefficient row (the table outgrows the first-level cache). As many periods as leave
// their sums in the unit's registers: a sum kept on the stack costs a load and a store each row.
template <int W, int PERIODS>
[[gnu::always_inline]] inline size_t run_groups(const GroupRun& g, size_t* position, size_t* group, float* out,
                                                size_t room) {
  constexpr size_t LANES = PolyphaseFilter::LANES;
  auto row_count = static_cast<size_t>(g.rows);
  size_t at = *position, k = *group, count = 0;
  const size_t run_reach = (PERIODS - 1) * g.period + g.offset[g.groups - 1] + row_count;
  while (count < room && at + row_count <= g.available) {
    if (k == 0 && count + PERIODS * g.groups <= room && at + run_reach <= g.available) {
      for (size_t j = 0; j < g.groups; ++j)
        sum_groups<PERIODS, W>(g.table + j * row_count, g.rows, g.input + at + g.offset[j], g.period,
                               out + (count + j) * LANES, g.groups * LANES);
      count += PERIODS * g.groups;
      at += PERIODS * g.period;
      continue;
    }
    if (k == 0 && g.whole_runs) break;
    sum_groups<1, W>(g.table + k * row_count, g.rows, g.input + at, 0, out + count * LANES, 0);
    ++count;
    at += static_cast<size_t>(g.advance[k]);
    if (++k == g.groups) k = 0;
  }
  *position = at;
  *group = k;
  return count;
}

using RunGroups = size_t (*)(const GroupRun&, size_t*, size_t*, float*, size_t);

// One copy per vector unit, each summing as many lanes at a time as one of its registers holds
// (a row of sixteen that GCC splits over smaller registers goes through the stack: about five
// times slower), over as many periods as its registers hold the sums of: 32 registers take four
// periods' sixteen, 16 take three periods' twelve (four spilled two sums: 14 % slower with AVX2)
// and SSE2's two (on par with three or four: its shuffle for each sample sets the pace).
#if defined(__x86_64__)
__attribute__((target("avx512f"))) size_t run_groups_avx512(const GroupRun& g, size_t* position, size_t* group,
                                                            float* out, size_t room) {
  return run_groups<16, 4>(g, position, group, out, room);
}
__attribute__((target("avx2"))) size_t run_groups_avx2(const GroupRun& g, size_t* position, size_t* group, float* out,
                                                       size_t room) {
  return run_groups<8, 3>(g, position, group, out, room);
}
#endif
size_t run_groups_baseline(const GroupRun& g, size_t* position, size_t* group, float* out, size_t room) {
  return run_groups<4, 2>(g, position, group, out, room);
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

PolyphaseFilter::VectorUnit PolyphaseFilter::unit_for(pc::VectorLevel level) {
  if (level == pc::VectorLevel::Avx512) return VectorUnit::AVX512;
  return level == pc::VectorLevel::Avx2 ? VectorUnit::AVX2 : VectorUnit::BASELINE;
}

PolyphaseFilter::VectorUnit PolyphaseFilter::best_unit() { return unit_for(pc::vector_levels_available().back()); }

PolyphaseFilter::VectorUnit PolyphaseFilter::chosen_unit() { return unit_for(pc::vector_level()); }

std::unique_ptr<PolyphaseFilter> PolyphaseFilter::make(double input_rate, double output_rate, int sample_bits,
                                                       VectorUnit unit) {
  if (!(output_rate < input_rate) || !(output_rate > input_rate / 2.0)) return nullptr;
  Fraction f = small_terms(input_rate, output_rate);
  if (f.up == 0) return nullptr;
  unit = std::min(unit, best_unit());  // one the processor does not have would stop it
  auto filter =
      std::unique_ptr<PolyphaseFilter>(new PolyphaseFilter(f.up, f.down, input_rate, output_rate, sample_bits, unit));
  if (filter->coefficients_.empty()) return nullptr;
  return filter;
}

PolyphaseFilter::PolyphaseFilter(int64_t up, int64_t down, double input_rate, double output_rate, int sample_bits,
                                 VectorUnit unit)
    : unit_(unit), up_(up), down_(down) {
  design(input_rate, output_rate, sample_bits);
  input_.assign(static_cast<size_t>(taps_ / 2 - 1), 0.0f);
}

void PolyphaseFilter::design(double input_rate, double output_rate, int sample_bits) {
  double pass = 0.45 * output_rate, stop = 0.5 * output_rate;
  double depth = kaiser::stopband_depth(sample_bits);
  double width = (stop - pass) / input_rate;  // cycles per input sample
  taps_ = static_cast<int>(kaiser::taps(depth, width));
  taps_ += taps_ % 2;
  // Outputs n0 .. n0 + 15 start at most this many input samples apart.
  auto spread = static_cast<int>((LANES - 1) * down_ / up_) + 1;
  rows_ = taps_ + spread;
  int64_t groups = up_ / std::gcd(up_, static_cast<int64_t>(LANES));
  if (static_cast<size_t>(groups) * static_cast<size_t>(rows_) > MOST_TABLE_ROWS) return;

  double cutoff = (pass + stop) / 2.0 / input_rate;
  double beta = kaiser::beta(depth);
  if (take_kept_table(cutoff, beta)) return;
  double peak = kaiser::bessel_i0(beta);
  double half = taps_ / 2.0;
  coefficients_.assign(static_cast<size_t>(groups) * static_cast<size_t>(rows_), Lanes{});
  advance_.resize(static_cast<size_t>(groups));
  offset_.resize(static_cast<size_t>(groups));
  period_ = static_cast<size_t>(groups * LANES * down_ / up_);
  std::vector<double> h(static_cast<size_t>(taps_));
  for (int64_t g = 0; g < groups; ++g) {
    int64_t n0 = g * LANES;
    int64_t base = n0 * down_ / up_;
    advance_[static_cast<size_t>(g)] = static_cast<int>((n0 + LANES) * down_ / up_ - base);
    offset_[static_cast<size_t>(g)] = static_cast<size_t>(base);
    for (int lane = 0; lane < LANES; ++lane) {
      int64_t place = (n0 + lane) * down_;
      double fraction = static_cast<double>(place % up_) / static_cast<double>(up_);
      auto offset = static_cast<size_t>(place / up_ - base);
      // Each phase's taps sum to one, so every phase passes a steady level alike.
      double sum = 0.0;
      for (int k = 0; k < taps_; ++k) {
        double d = fraction + half - 1.0 - k;  // from the tap's sample to the output's time
        double x = 2.0 * cutoff * d;
        double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        double r = d / half;
        double window = kaiser::bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / peak;
        h[static_cast<size_t>(k)] = sinc * window;
        sum += h[static_cast<size_t>(k)];
      }
      for (int k = 0; k < taps_; ++k) {
        size_t row = static_cast<size_t>(g) * static_cast<size_t>(rows_) + offset + static_cast<size_t>(k);
        coefficients_[row][lane] = static_cast<float>(h[static_cast<size_t>(k)] / sum);
      }
    }
  }
  keep_table(cutoff, beta);
}

namespace {
std::mutex kept_tables_lock;
}  // namespace

std::vector<PolyphaseFilter::Table>& PolyphaseFilter::kept_tables() {
  static std::vector<Table> tables;
  return tables;
}

bool PolyphaseFilter::take_kept_table(double cutoff, double beta) {
  std::lock_guard<std::mutex> hold(kept_tables_lock);
  for (const Table& t : kept_tables()) {
    if (t.up != up_ || t.down != down_ || t.taps != taps_ || t.cutoff != cutoff || t.beta != beta) continue;
    coefficients_ = t.coefficients;
    advance_ = t.advance;
    offset_ = t.offset;
    period_ = t.period;
    return true;
  }
  return false;
}

void PolyphaseFilter::keep_table(double cutoff, double beta) const {
  std::lock_guard<std::mutex> hold(kept_tables_lock);
  auto& tables = kept_tables();
  if (tables.size() == KEPT_TABLES) tables.erase(tables.begin());
  tables.push_back({up_, down_, taps_, cutoff, beta, coefficients_, advance_, offset_, period_});
}

void PolyphaseFilter::run(std::vector<float>& out, bool whole_runs) {
  while (true) {
    size_t ahead = input_.size() - std::min(input_.size(), position_);
    size_t room = static_cast<size_t>(static_cast<int64_t>(ahead) * up_ / (down_ * LANES)) + 2;
    size_t at = out.size();
    out.resize(at + room * LANES);
    GroupRun groups{coefficients_.data(), advance_.data(), offset_.data(), advance_.size(), period_, rows_,
                    input_.data(), input_.size(), whole_runs};
    size_t made = run_groups_with(unit_)(groups, &position_, &group_, out.data() + at, room);
    out.resize(at + made * LANES);
    made_ += static_cast<int64_t>(made * LANES);
    if (made < room) break;
  }
  // What every later group starts after is no longer needed.
  if (position_ > input_.size() / 2) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = 0;
  }
}

void PolyphaseFilter::push(const float* in, size_t n, std::vector<float>& out) {
  input_.insert(input_.end(), in, in + n);
  pushed_ += static_cast<int64_t>(n);
  run(out, whole_runs_);
}

void PolyphaseFilter::finish(std::vector<float>& out) {
  // Outputs n with n x M / L before the input's end; silence after it.
  int64_t total = (pushed_ * up_ + down_ - 1) / down_;
  while (made_ < total) {
    input_.resize(input_.size() + static_cast<size_t>(rows_), 0.0f);
    run(out, false);
  }
  out.resize(out.size() - static_cast<size_t>(made_ - total));
  made_ = total;
}

}  // namespace host
