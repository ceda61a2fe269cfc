#include "src/display/freq_axis.h"

#include <cmath>

#include "src/config/settings.h"
#include "src/display/scale_labels.h"
#include "src/display/screen_layout.h"
#include "src/display/trace.h"
#include "src/core/state_registry.h"

float top_frequency = 0.0f;
int16_t ColumnStartBin[PLOT_COLUMNS];
int16_t ColumnEndBin[PLOT_COLUMNS];

namespace {
const StateReset registered_reset([] {
  top_frequency = 0.0f;
  for (int c = 0; c < PLOT_COLUMNS; ++c) ColumnStartBin[c] = ColumnEndBin[c] = 0;
});
}  // namespace

namespace {

constexpr double MIN_FACTOR = 1.0;
constexpr double MAX_FACTOR = 16.0;

void clamp_log_axis(int half_n, int32_t nyquist) {
  double ratio = std::exp(std::log(static_cast<double>(half_n)) / settings.frequency_factor);
  double one_bin = static_cast<double>(settings.sample_rate) / settings.fft_length;
  if (one_bin > settings.base_frequency) settings.base_frequency = static_cast<float>(one_bin);
  // The top may not pass the half rate; this wins over the one-bin floor.
  double highest_base = nyquist / ratio;
  if (settings.base_frequency > highest_base) settings.base_frequency = static_cast<float>(highest_base);
  top_frequency = static_cast<float>(settings.base_frequency *
                                     std::exp(std::log(static_cast<double>(half_n)) / settings.frequency_factor));
}

void clamp_linear_axis(int32_t nyquist) {
  if (settings.base_frequency < 0.0f) settings.base_frequency = 0.0f;
  double span = settings.sample_rate / (2.0 * settings.frequency_factor);
  // Checked after the zero floor, so an odd rate at factor 1 leaves the base at -0.5 Hz.
  if (settings.base_frequency + span > nyquist) settings.base_frequency = static_cast<float>(nyquist - span);
  top_frequency =
      static_cast<float>(settings.sample_rate / (settings.frequency_factor * 2.0) + settings.base_frequency);
}

// The bin nearest the frequency at column boundary i, which lies 0.45 column left of column i.
int16_t boundary_bin(int i, int half_n) {
  double n = settings.fft_length;
  double pos = (i - 0.45) / PLOT_SPAN;
  double b;
  if (settings.log_freq_scale) {
    b = (n * settings.base_frequency / settings.sample_rate) *
        std::exp(std::log(static_cast<double>(half_n)) * pos / settings.frequency_factor);
  } else {
    b = (settings.base_frequency / static_cast<double>(settings.sample_rate)) * n +
        pos * n / 2.0 / settings.frequency_factor;
  }
  double bin = std::floor(b + 0.5);
  if (bin < 0.0) return 0;
  if (bin >= half_n) return static_cast<int16_t>(half_n - 1);
  return static_cast<int16_t>(bin);
}

}  // namespace

void clamp_freq_axis() {
  if (settings.frequency_factor < MIN_FACTOR) settings.frequency_factor = static_cast<float>(MIN_FACTOR);
  if (settings.frequency_factor > MAX_FACTOR) settings.frequency_factor = static_cast<float>(MAX_FACTOR);
  int half_n = settings.fft_length / 2;
  int32_t nyquist = settings.sample_rate / 2;
  if (settings.log_freq_scale) {
    clamp_log_axis(half_n, nyquist);
  } else {
    clamp_linear_axis(nyquist);
  }
}

void rebuild_freq_axis() {
  clamp_freq_axis();
  int half_n = settings.fft_length / 2;
  for (int i = 0; i <= PLOT_COLUMNS; ++i) {
    int16_t bin = boundary_bin(i, half_n);
    if (i < PLOT_COLUMNS) ColumnStartBin[i] = bin;
    if (i > 0) ColumnEndBin[i - 1] = bin;
  }
  // A column whose range holds a single bin is not scanned.
  for (int c = 0; c < PLOT_COLUMNS; ++c) {
    if (ColumnEndBin[c] <= ColumnStartBin[c] + 1) ColumnEndBin[c] = 0;
  }
  // Running downward, each test still sees the left neighbour's own bin: a run keeps its first.
  for (int c = PLOT_COLUMNS - 1; c >= 1; --c) {
    if (ColumnStartBin[c] != ColumnStartBin[c - 1]) continue;
    ColumnStartBin[c] = -1;
    ColumnEndBin[c] = 0;
  }
  compute_amp_scale();
  draw_freq_labels();
}
