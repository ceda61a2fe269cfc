// The per-frame trace: a live spectrum, and the worst case in which every column swings
// between the baseline and the top row on every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/bgi/graphics.h"
#include "platform/dos/dos.h"
#include "platform/pc/machine.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/display/trace.h"
#include "src/dsp/analysis_buffers.h"
#include "src/display/freq_axis.h"
#include "src/display/screen.h"
#include "src/display/trace.h"
#include "src/ui/dispatch.h"

namespace {

constexpr int FRAMES = 16;
constexpr int32_t FULL_SCALE = 524288;

// The emulated screen open on a linear view of n points at 88200 Hz.
struct TraceScreen {
  explicit TraceScreen(int n) : magnitude(MAX_FFT_LENGTH / 2, 1), heights(PLOT_COLUMNS, 380) {
    dos_attach(&machine);
    bgi_reset();
    settings = default_settings();
    settings.sample_rate = 88200;
    settings.fft_length = static_cast<int16_t>(n);
    peak_mode = 0;
    Magnitude = magnitude.data();
    ColumnHeight = heights.data();
    init_graphics();
    rebuild_freq_axis();
  }
  ~TraceScreen() {
    closegraph();
    bgi_reset();
    Magnitude = nullptr;
    ColumnHeight = nullptr;
    dos_attach(nullptr);
  }

  pc::Machine machine;
  std::vector<int32_t> magnitude;
  std::vector<int16_t> heights;
};

// Live audio: a steady tone with a little amplitude jitter over a noise floor whose bins
// fluctuate from frame to frame as noise does (Rayleigh, mean about 0.0025 of full scale).
std::vector<std::vector<int32_t>> changing_spectra(int n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> uniform(1e-9, 1.0);
  std::normal_distribution<double> jitter(1.0, 0.1);
  const double noise_sigma = 0.002 * FULL_SCALE;
  int tone = static_cast<int>(0.3 * (n / 2));
  std::vector<std::vector<int32_t>> frames(FRAMES, std::vector<int32_t>(n / 2));
  for (auto& frame : frames) {
    for (int k = 0; k < n / 2; ++k) frame[k] = 1 + static_cast<int32_t>(noise_sigma * std::sqrt(-2.0 * std::log(uniform(rng))));
    double tone_level = 0.05 * FULL_SCALE * jitter(rng);
    frame[tone] = static_cast<int32_t>(tone_level);
    if (tone > 0) frame[tone - 1] = static_cast<int32_t>(tone_level / 2);
    if (tone + 1 < n / 2) frame[tone + 1] = static_cast<int32_t>(tone_level / 2);
  }
  return frames;
}

void plot_changing_spectrum(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  TraceScreen screen(n);
  auto frames = changing_spectra(n);
  int f = 0;
  for (auto _ : state) {
    std::copy(frames[f].begin(), frames[f].end(), screen.magnitude.begin());
    f = (f + 1) % FRAMES;
    plot_spectrum();
  }
  state.counters["block_us_at_88200"] = 1e6 * n / 88200.0;
}

void plot_full_swings(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  TraceScreen screen(n);
  bool high = false;
  for (auto _ : state) {
    high = !high;
    std::fill(screen.magnitude.begin(), screen.magnitude.begin() + n / 2, high ? FULL_SCALE : 1);
    plot_spectrum();
  }
  state.counters["rows_per_frame"] = 280.0 * PLOT_COLUMNS;
}

}  // namespace

BENCHMARK(plot_changing_spectrum)->Name("plot_spectrum")->Arg(8)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(plot_full_swings)->Name("plot_spectrum_full_swings")->Arg(8)->Arg(2048)->Unit(benchmark::kMicrosecond);
