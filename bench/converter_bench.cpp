// The file input's conversion to the card's rate: our polyphase filter against libsoxr's high
// quality converter (what the other ratios use), on one second of a tone in noise; and the whole
// conversion an octave or more down (halvings, then the polyphase filter) against libsoxr's.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/host/polyphase_filter.h"
#include "platform/host/rate_converter.h"

namespace {

struct Conversion {
  double in, out;
  int bits;
};

// The default card rate from a 22050 Hz recording on both drivers, and two other ratios.
const Conversion CONVERSIONS[] = {{22050, 20000, 8}, {22050, 20000, 16}, {44100, 40000, 8}, {48000, 40000, 16}};
// DTMF and CTCSS modes' 5000 Hz, and the default 20000 Hz from the higher file rates.
const Conversion DEEP[] = {{22050, 5000, 8},   {22050, 5000, 16},  {44100, 5000, 8},  {44100, 5000, 16},
                           {48000, 5000, 16},  {44100, 20000, 8}, {44100, 20000, 16}, {48000, 20000, 16}};

std::vector<float> second_of(double rate) {
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> x(static_cast<size_t>(rate));
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / rate)) + noise(rng);
  return x;
}

constexpr size_t CHUNK = 8192;  // what the file input reads at a time

void label(benchmark::State& state, const Conversion& c) {
  state.SetLabel(std::to_string(static_cast<int>(c.in)) + " -> " + std::to_string(static_cast<int>(c.out)) + " Hz, " +
                 std::to_string(c.bits) + " bits");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.out));
}

void polyphase_filter_bench(benchmark::State& state) {
  const Conversion& c = CONVERSIONS[state.range(0)];
  std::vector<float> x = second_of(c.in);
  std::vector<float> y;
  y.reserve(static_cast<size_t>(c.out) + 1024);
  auto filter = host::PolyphaseFilter::make(c.in, c.out, c.bits);
  if (!filter) return state.SkipWithError("no polyphase filter for these rates");
  filter->make_whole_runs();  // as the file input makes them
  for (auto _ : state) {
    y.clear();
    for (size_t i = 0; i < x.size(); i += CHUNK) filter->push(x.data() + i, std::min(CHUNK, x.size() - i), y);
    benchmark::DoNotOptimize(y.data());
  }
  label(state, c);
}

void soxr_of(benchmark::State& state, const Conversion& c) {
  std::vector<float> x = second_of(c.in);
  std::vector<float> y(static_cast<size_t>(c.out) + 4096);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t soxr = soxr_create(c.in, c.out, 1, nullptr, &io, &quality, &runtime);
  for (auto _ : state) {
    for (size_t i = 0; i < x.size(); i += CHUNK) {
      size_t used = 0, made = 0;
      soxr_process(soxr, x.data() + i, std::min(CHUNK, x.size() - i), &used, y.data(), y.size(), &made);
    }
    benchmark::DoNotOptimize(y.data());
  }
  soxr_delete(soxr);
  label(state, c);
}

void soxr_hq_bench(benchmark::State& state) { soxr_of(state, CONVERSIONS[state.range(0)]); }
void soxr_deep_bench(benchmark::State& state) { soxr_of(state, DEEP[state.range(0)]); }

void rate_converter_bench(benchmark::State& state) {
  const Conversion& c = DEEP[state.range(0)];
  std::vector<float> x = second_of(c.in);
  std::vector<float> y(static_cast<size_t>(c.out) + 4096);
  host::RateConverter converter(c.in, host::RateConverter::Blocks::Large);
  converter.set_sample_bits(c.bits);
  converter.set_output_rate(c.out);
  for (auto _ : state) {
    for (size_t i = 0; i < x.size(); i += CHUNK) {
      converter.push(x.data() + i, std::min(CHUNK, x.size() - i));
      converter.pop(y.data(), y.size());
    }
    benchmark::DoNotOptimize(y.data());
  }
  label(state, c);
}

}  // namespace

BENCHMARK(polyphase_filter_bench)->Name("polyphase_filter")->DenseRange(0, std::size(CONVERSIONS) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(soxr_hq_bench)->Name("soxr_hq")->DenseRange(0, std::size(CONVERSIONS) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(rate_converter_bench)->Name("rate_converter")->DenseRange(0, std::size(DEEP) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(soxr_deep_bench)->Name("soxr_hq_deep")->DenseRange(0, std::size(DEEP) - 1)->Unit(benchmark::kMicrosecond);
