#pragma once
// Band-limited conversion down to a rate less than an octave lower, where the two rates' ratio is a
// fraction of small terms (20000 Hz from 22050 Hz is 400/441): a windowed-sinc filter with one set
// of taps per output phase, precomputed for a whole period of phases. Output sample n is the input at input time n x M / L,
// so the first output is the input at time 0 and nothing is delayed.
// Flat to 0.45 of the output rate, rejecting from half the output rate on by the depth that the
// samples' resolution needs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/pc/cpu_features.h"

namespace host {

class PolyphaseFilter {
 public:
  // Sixteen outputs are made at a time, one per vector lane.
  static constexpr int LANES = 16;
  using Lanes = float __attribute__((vector_size(LANES * sizeof(float))));

  // The instruction sets the sums are made with, each in the same order: every one gives the
  // same bits.
  enum class VectorUnit { BASELINE, AVX2, AVX512 };
  // The widest this processor has, and the one runs use (TONESCAN_VECTOR's, else the widest).
  static VectorUnit best_unit();
  static VectorUnit chosen_unit();

  // None where the rates do not reduce to small terms, where the table would not stay in the
  // cache, or where the output rate is not between half the input rate and the input rate: a
  // multi-stage converter does those cheaper.
  static std::unique_ptr<PolyphaseFilter> make(double input_rate, double output_rate, int sample_bits,
                                               VectorUnit unit = chosen_unit());

  // Where no one waits for each output (a file): a period's first group waits for the input of a
  // whole run of periods, whose rows are loaded once for all of them; made one at a time, most
  // groups of a short push would load their rows alone (a file at 44100 Hz, halved in chunks of
  // 4096 samples, made more than half of them so: 10 % of the whole run). Live input and a
  // pipe, which may be a live stream, are made as soon as they come.
  void make_whole_runs() { whole_runs_ = true; }

  // Appends what the input makes possible to `out`.
  void push(const float* in, size_t n, std::vector<float>& out);
  // No more input: the outputs up to the input's end (silence after it) are appended.
  void finish(std::vector<float>& out);

 private:
  // A row of lanes on a cache line of its own: the vector units load it whole, where the type's
  // own alignment outside them is only 16 bytes.
  template <typename T>
  struct LineAllocator {
    using value_type = T;
    static constexpr std::align_val_t LINE{64};
    LineAllocator() = default;
    template <typename U>
    LineAllocator(const LineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), LINE)); }
    void deallocate(T* p, size_t) { ::operator delete(p, LINE); }
    bool operator==(const LineAllocator&) const = default;
  };

  // A designed table, kept for the next filter of the same ratio and band: the DTMF and CTCSS
  // modes' last stage (5512.5 to 5000 Hz) has the default settings' table (22050 to 20000 Hz).
  struct Table {
    int64_t up, down;
    int taps;
    double cutoff, beta;  // with up, down and taps, all the coefficients follow from
    std::vector<Lanes, LineAllocator<Lanes>> coefficients;
    std::vector<int> advance;
    std::vector<size_t> offset;
    size_t period;
  };
  static std::vector<Table>& kept_tables();  // the last few designed, the newest last
  bool take_kept_table(double cutoff, double beta);
  void keep_table(double cutoff, double beta) const;

  static VectorUnit unit_for(pc::VectorLevel level);
  PolyphaseFilter(int64_t up, int64_t down, double input_rate, double output_rate, int sample_bits, VectorUnit unit);
  void design(double input_rate, double output_rate, int sample_bits);
  void run(std::vector<float>& out, bool whole_runs);

  VectorUnit unit_;
  bool whole_runs_ = false;
  int64_t up_;    // L: outputs per period
  int64_t down_;  // M: inputs per period
  int taps_ = 0;
  int rows_ = 0;  // input samples one group of LANES outputs reaches over
  std::vector<Lanes, LineAllocator<Lanes>> coefficients_;  // per group of a period: rows_ x LANES
  std::vector<int> advance_;         // per group: input samples to the next group's first row
  std::vector<size_t> offset_;       // per group: its first row, from the period's first
  size_t period_ = 0;                // input samples of a whole period of groups

  std::vector<float> input_;  // starts with taps/2 - 1 samples of silence before input 0
  size_t position_ = 0;       // first row of the next group in input_
  size_t group_ = 0;
  int64_t pushed_ = 0;
  int64_t made_ = 0;
};

}  // namespace host
