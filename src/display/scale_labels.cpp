/*
 * Draws the numbered scales below and beside the plot from the current settings. Both drawing
 * functions erase their whole band first, so they can run again after a setting changes, and they
 * leave the text colour at COLOR_TEXT. The frequency labels use the axis settings as they stand,
 * so clamp_freq_axis has to run first, as it does in rebuild_freq_axis.
 */
#include "src/display/scale_labels.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "src/config/settings.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"

namespace {

constexpr int FREQ_TICKS = 33;
constexpr double FREQ_TICK_STEPS = FREQ_TICKS - 1;  // 32 steps of 16 columns across the plot
constexpr int AMP_TICKS = 11;

// Splits the axis into 32 equal parts, of the logarithm on a log scale and of hertz on a linear
// one. At 8000 Hz and factor 1 the linear step is 125 Hz, so tick 32 reads 4000.
double freq_label_step() {
  if (settings.log_freq_scale) return std::log(settings.fft_length / 2) / (settings.frequency_factor * FREQ_TICK_STEPS);
  return settings.sample_rate / 2.0 / (settings.frequency_factor * FREQ_TICK_STEPS);
}

double freq_at_tick(int i, double step) {
  double f = settings.log_freq_scale ? settings.base_frequency * std::exp(i * step) : settings.base_frequency + i * step;
  // The linear base can be -0.5 Hz at an odd sampling rate, which would otherwise print as "-0".
  return f < 0.0 ? 0.0 : f;
}

// 0.1 is stored slightly above 0.1, so it still gets two decimals.
void format_amp_label(char* label, size_t size, double value) {
  if (settings.max_amp > 0.095) {
    std::snprintf(label, size, "%4.2f", value);
  } else {
    std::snprintf(label, size, "%5.3f", value);
  }
}

}  // namespace

void draw_freq_labels() {
  fill_bar(FREQ_BAND_LEFT, FREQ_TICK_TOP, FREQ_BAND_RIGHT, BOTTOM_TEXT_ROW - 1, COLOR_BACKGROUND);
  set_text_color(COLOR_AXIS_LABEL);
  double step = freq_label_step();
  for (int i = 0; i < FREQ_TICKS; ++i) {
    int x = static_cast<int>(i * PLOT_SPAN / FREQ_TICK_STEPS + PLOT_LEFT);
    draw_line(x, FREQ_TICK_TOP, x, FREQ_TICK_BOTTOM, COLOR_BORDER);
    char label[32];
    std::snprintf(label, sizeof label, "%.0f", freq_at_tick(i, step));
    put_text_vertical(x - char_width / 2, FREQ_LABEL_TOP, label);
  }
  set_text_color(COLOR_TEXT);
}

void draw_amp_labels() {
  fill_bar(0, PANEL_BOTTOM, LEFT_TICK_INNER, AMP_BAND_BOTTOM, COLOR_BACKGROUND);
  fill_bar(RIGHT_TICK_INNER, PANEL_BOTTOM, SCREEN_RIGHT, AMP_BAND_BOTTOM, COLOR_BACKGROUND);
  set_text_color(COLOR_AXIS_LABEL);
  for (int i = 0; i < AMP_TICKS; ++i) {
    // Ticks are 28 rows apart, so the eleventh falls on row 100, level with max_amp.
    int y = BASE_ROW - PLOT_HEIGHT / 10 * i;
    char label[32];
    format_amp_label(label, sizeof label, i * static_cast<double>(settings.max_amp) * 0.1);
    draw_line(LEFT_TICK_INNER, y, LEFT_TICK_OUTER, y, COLOR_BORDER);
    put_text_right(LEFT_LABEL_RIGHT, y - char_height / 2, label);
    draw_line(RIGHT_TICK_INNER, y, RIGHT_TICK_OUTER, y, COLOR_BORDER);
    put_text(RIGHT_LABEL_LEFT, y - char_height / 2, label);
  }
  set_text_color(COLOR_TEXT);
}
