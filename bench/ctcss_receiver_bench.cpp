// The squelch-tone receiver on a minute of audio at the receivers' rate (a tone under
// talk-like lines and noise), fed as the recording scan feeds it; items are seconds of audio, so
// the time per item times 3600 is its CPU time per hour of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/host/receiver/ctcss_receiver.h"

namespace {

constexpr double kSeconds = 60.0;
constexpr size_t kChunk = 4096;

std::vector<float> minute() {
  std::mt19937 rng(38);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> x(static_cast<size_t>(kSeconds * receiver::kRate));
  for (size_t n = 0; n < x.size(); ++n) {
    double t = static_cast<double>(n) / receiver::kRate;
    double tone = std::fmod(t, 10.0) < 6.0 ? 0.03 * std::sin(2 * std::numbers::pi * 136.5 * t) : 0.0;
    double talk = 0.2 * std::sin(2 * std::numbers::pi * 740.0 * t) * std::sin(2 * std::numbers::pi * 3.0 * t);
    x[n] = static_cast<float>(tone + talk) + noise(rng);
  }
  return x;
}

void ctcss_receiver_bench(benchmark::State& state) {
  std::vector<float> x = minute();
  size_t heard = 0;
  for (auto _ : state) {
    receiver::CtcssReceiver r;
    for (size_t i = 0; i < x.size(); i += kChunk) r.feed(x.data() + i, std::min(kChunk, x.size() - i));
    r.finish();
    heard = r.take().size();
    benchmark::DoNotOptimize(heard);
  }
  state.counters["heard"] = static_cast<double>(heard);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSeconds));
}
BENCHMARK(ctcss_receiver_bench)->Unit(benchmark::kMillisecond);

}  // namespace
