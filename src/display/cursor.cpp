#include "src/display/cursor.h"

#include <cmath>
#include <cstdio>

#include "src/config/settings.h"
#include "src/core/program_state.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"
#include "src/display/trace.h"
#include "src/dsp/fft.h"
#include "src/dsp/analysis_buffers.h"

namespace {


// The cursor's bin, kept inside the transform (and off bin 0 on the logarithmic axis), for a
// cursor left behind by a change of the FFT length.
int shown_bin() {
  int highest = settings.fft_length / 2 - 1;
  int lowest = settings.log_freq_scale ? 1 : 0;
  int bin = cursor_bin;
  if (bin > highest) bin = highest;
  if (bin < lowest) bin = lowest;
  return bin;
}

double bin_frequency(int bin) { return static_cast<double>(bin) * settings.sample_rate / settings.fft_length; }

// The plot column of a frequency, without the shift of the column boundaries.
int marker_column(double f) {
  double p;
  if (settings.log_freq_scale) {
    p = std::log(f / settings.base_frequency) / std::log(settings.fft_length / 2) * settings.frequency_factor *
        PLOT_SPAN;
  } else {
    p = (f - settings.base_frequency) * PLOT_SPAN / settings.sample_rate * settings.frequency_factor * 2.0;
  }
  double c = std::floor(p + 0.5);
  if (!(c >= 0.0)) return 0;
  if (c > PLOT_COLUMNS - 1) return PLOT_COLUMNS - 1;
  return static_cast<int>(c);
}

}  // namespace

void draw_cursor_readout() {
  int bin = shown_bin();
  int j = BitReversed[bin];
  double re = FftBuffer[j];
  double im = FftBuffer[j + 1];
  double amp = std::sqrt(re * re + im * im) / 32768.0;
  double db = amp == 0.0 ? -100.0 : 20.0 * std::log10(amp);
  fill_bar(0, CURSOR_READOUT_ROW - 1, CURSOR_READOUT_RIGHT, CURSOR_READOUT_BOTTOM, COLOR_BACKGROUND);
  char text[64];
  std::snprintf(text, sizeof text, " Freq: %7.5g Hz ", bin_frequency(bin));
  put_text(0, CURSOR_READOUT_ROW, text);
  std::snprintf(text, sizeof text, "  Amp: %7.5g   ", amp);
  put_text(0, CURSOR_READOUT_ROW + PANEL_LINE_HEIGHT, text);
  std::snprintf(text, sizeof text, "       %7.5g db ", db);
  put_text(0, CURSOR_READOUT_ROW + 2 * PANEL_LINE_HEIGHT, text);
}

void draw_cursor_marker(int flag) {
  int c = marker_column(bin_frequency(shown_bin()));
  int x = PLOT_LEFT + c;
  int h = ColumnHeight[c];
  if (flag) {
    draw_line(x, TOP_ROW, x, h, COLOR_CURSOR_UPPER);
    draw_line(x, h, x, BASE_ROW, COLOR_CURSOR_LOWER);
    return;
  }
  // What the trace keeps in that column: background above the bar, the graph colour on it.
  draw_line(x, TOP_ROW, x, h, COLOR_BACKGROUND);
  draw_line(x, h, x, BASE_ROW, COLOR_GRAPH);
}

void draw_freeze_prompt() {
  fill_bar(PROMPT_AREA_LEFT, PROMPT_AREA_TOP, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  put_text_centered(SCREEN_CENTRE, PANEL_LAST_ROW, "Use arrows to move, Shift_arrows, Home & End to move quickly");
  put_text_centered(SCREEN_CENTRE, PANEL_PROMPT_ROW, "Enter to save to disk, Space to continue");
}
