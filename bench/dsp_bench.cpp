// The per-block signal path against two float FFT libraries on the same input.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/display/trace.h"
#include "src/dsp/analysis_buffers.h"
#include "src/dsp/fft.h"
#include "src/dsp/block_analysis.h"

namespace {

// The benchmarks time the program's integer sample conversion, real transform and magnitude step
// over these three arrays, and KISS FFT and FFTW on a float copy of the same converted block. Each
// one calls prepare for its own length, which points the program's global buffers here and
// rebuilds the tables, so none depends on what ran before it. The arrays hold the largest length,
// and shorter runs use only their front. Setup stays outside the timed loops.
int16_t fft_buffer[MAX_FFT_LENGTH];
int16_t window[MAX_FFT_LENGTH];
int32_t magnitude[MAX_FFT_LENGTH / 2];

// A tone in noise at two thirds of full scale, as 16-bit samples of one capture block.
std::vector<int16_t> raw_block() {
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 2000);
  std::vector<int16_t> block(MAX_FFT_LENGTH);
  for (int i = 0; i < MAX_FFT_LENGTH; ++i) {
    double v = 20000 * std::sin(2 * std::numbers::pi * 0.1234 * i) + noise(rng);
    // The tone peaks at 20000 and the noise has a deviation of 2000, so the limit is over six
    // deviations away. The clamp keeps even such a sample within what the 16-bit cast can hold.
    block[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
  }
  return block;
}

// Tables, window and one converted block for n points.
void prepare(int n) {
  FftBuffer = fft_buffer;
  WindowTable = window;
  Magnitude = magnitude;
  capture_driver.sample_bits = 16;
  settings.fft_length = static_cast<int16_t>(n);
  free_fft_tables();
  init_fft_tables(n);
  // Neither make_window nor convert_samples is given a length, so the settings, tables and buffer
  // pointers above have to be in place first.
  make_window();
  // Built on the first call only; the fixed seed makes it equal to any other raw_block result.
  static const std::vector<int16_t> block = raw_block();
  convert_samples(block.data());
}

std::vector<float> windowed_input(int n) {
  prepare(n);
  return std::vector<float>(fft_buffer, fft_buffer + n);
}

// The transform's timing does not depend on the data, so it runs on its own output again.
void real_fft_bench(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  prepare(n);
  for (auto _ : state) {
    real_fft(FftBuffer);
    benchmark::ClobberMemory();
  }
}

void compute_magnitudes_bench(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  prepare(n);
  // Transformed once before timing, so the loop measures the magnitude step alone on a real
  // spectrum.
  real_fft(FftBuffer);
  for (auto _ : state) {
    compute_magnitudes();
    benchmark::ClobberMemory();
  }
}

void convert_samples_bench(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  prepare(n);
  std::vector<int16_t> block = raw_block();
  for (auto _ : state) {
    convert_samples(block.data());
    benchmark::ClobberMemory();
  }
}

void kissfft_float_bench(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<float> in = windowed_input(n);
  // A real input of n points gives n / 2 + 1 distinct bins, zero and the half-rate bin included: 5
  // for n = 8.
  std::vector<kiss_fft_cpx> out(static_cast<size_t>(n / 2 + 1));
  kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  for (auto _ : state) {
    kiss_fftr(cfg, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  kiss_fftr_free(cfg);
}

void fftw_float_bench(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  float* in = fftwf_alloc_real(static_cast<size_t>(n));
  fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
  // Planning with FFTW_MEASURE overwrites both arrays, so the input is copied in only afterwards.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::vector<float> input = windowed_input(n);
  std::copy(input.begin(), input.end(), in);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}

void lengths(benchmark::internal::Benchmark* b) {
  for (int n = 8; n <= MAX_FFT_LENGTH; n *= 2) b->Arg(n);
}

BENCHMARK(real_fft_bench)->Name("real_fft")->Apply(lengths);
BENCHMARK(compute_magnitudes_bench)->Name("compute_magnitudes")->Apply(lengths);
BENCHMARK(convert_samples_bench)->Name("convert_samples")->Apply(lengths);
BENCHMARK(kissfft_float_bench)->Name("kissfft_float")->Apply(lengths);
BENCHMARK(fftw_float_bench)->Name("fftw_float")->Apply(lengths);

}  // namespace
