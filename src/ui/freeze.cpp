/*
 * Freezes the display, moves a cursor over the frozen spectrum and exports that spectrum as text.
 * The cursor is kept as a bin number, cursor_bin, and converted to a frequency when compared with
 * the visible axis. Moving it out of view shifts base_frequency and rebuilds the axis.
 * clamp_cursor_bin must be called when the transform length or axis type changes under a frozen
 * cursor.
 */
#include "src/ui/freeze.h"

#include <cmath>
#include <cstdio>

#include "platform/dos/dos.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/display/cursor.h"
#include "src/display/freq_axis.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"
#include "src/display/status_panel.h"
#include "src/dsp/fft.h"
#include "src/ui/dialogs.h"
#include "src/ui/dispatch.h"
#include "src/ui/view_keys.h"
#include "src/dsp/analysis_buffers.h"


namespace {

constexpr int EXPORT_NAME_SIZE = 30;
constexpr int EXPORT_PROMPT_LEFT = 164;
constexpr int EXPORT_FIELD_LEFT = 460;  // a blank after the prompt

// A logarithmic axis has no place for 0 Hz, so bin 0 is excluded there.
int16_t lowest_cursor_bin() { return static_cast<int16_t>(settings.log_freq_scale ? 1 : 0); }
int16_t highest_cursor_bin() { return static_cast<int16_t>(settings.fft_length / 2 - 1); }

// Bin 64 of 2048 at 5000 samples a second is 156.25 Hz.
double cursor_frequency() {
  return static_cast<double>(cursor_bin) * settings.sample_rate / settings.fft_length;
}

// Bin position of a frequency, in bins.
double bin_of(double frequency) { return frequency * settings.fft_length / settings.sample_rate; }

void enter_freeze() {
  freeze = 1;
  if (help_page != 0) {
    help_page = 0;
    draw_status_panel();
  }
  double first = bin_of(settings.base_frequency);
  double last = bin_of(top_frequency);
  // Rounding goes inward, so the cursor starts inside the visible range: a left edge at bin 10.3
  // gives 11, a right edge at 40.7 gives 40.
  if (cursor_bin < first) cursor_bin = static_cast<int16_t>(std::ceil(first));
  if (cursor_bin > last) cursor_bin = static_cast<int16_t>(std::floor(last));
  clamp_cursor_bin();
  draw_freeze_prompt();
  draw_cursor_readout();
}

void leave_freeze() {
  freeze = 0;
  fill_bar(0, CURSOR_READOUT_ROW - 1, CURSOR_READOUT_RIGHT, CURSOR_READOUT_BOTTOM, COLOR_BACKGROUND);
  draw_status_panel();
}

// Either Shift key makes each repeat count for ten bins. The 32-bit result leaves room for the
// caller's sum.
int32_t cursor_step(int16_t repeat_count) {
  bool shifted = (bios_shift_flags() & (SHIFT_LEFT | SHIFT_RIGHT)) != 0;
  return static_cast<int32_t>(repeat_count) * (shifted ? 10 : 1);
}

// Writes the frozen spectrum; false when any of it could not be written.
bool write_spectrum(DosFile* file) {
  const int16_t half = static_cast<int16_t>(settings.fft_length / 2);
  for (int i = 0; i < half; ++i) {
    double frequency = static_cast<double>(i) / settings.fft_length * settings.sample_rate;
    // The transform's output is in bit-reversed order, so bin i is fetched through the table; the
    // division scales 16-bit values to the range -1 to just under 1.
    double real = FftBuffer[BitReversed[i]] / 32768.0;
    dos_fprintf(file, "%g\t%g\n", frequency, real);
  }
  // Write errors are collected once after the loop. The file is closed even after an error, and a
  // failed close also counts, since buffered data may be written only then.
  bool failed = dos_ferror(file) != 0;
  if (dos_fclose(file) != 0) failed = true;
  return !failed;
}

}  // namespace

void toggle_freeze() {
  if (freeze) {
    leave_freeze();
  } else {
    enter_freeze();
  }
}

void cursor_left(int16_t repeat_count) {
  int32_t bin = cursor_bin - cursor_step(repeat_count);
  // Zero also goes to the lowest bin, which is 1 on a logarithmic axis.
  cursor_bin = bin <= 0 ? lowest_cursor_bin() : static_cast<int16_t>(bin);
  double c = cursor_frequency();
  // When the cursor passes the left edge, its frequency becomes the new edge.
  if (settings.base_frequency > c) {
    settings.base_frequency = static_cast<float>(c);
    rebuild_freq_axis();
  }
  draw_cursor_readout();
}

void cursor_right(int16_t repeat_count) {
  int32_t bin = cursor_bin + cursor_step(repeat_count);
  cursor_bin = bin >= settings.fft_length / 2 ? highest_cursor_bin() : static_cast<int16_t>(bin);
  double c = cursor_frequency();
  if (top_frequency < c) {
    // The new base puts the cursor at the right edge. The logarithmic view spans a ratio of
    // (fft_length / 2)^(1 / factor), so 2048 points at factor 2 give c / 32. The linear view spans
    // rate / (2 * factor), so 5000 at factor 2 gives c - 1250.
    if (settings.log_freq_scale) {
      settings.base_frequency =
          static_cast<float>(c / std::exp(std::log(settings.fft_length / 2.0) / settings.frequency_factor));
    } else {
      settings.base_frequency =
          static_cast<float>(c - settings.sample_rate / (2.0 * settings.frequency_factor));
    }
    rebuild_freq_axis();
  }
  draw_cursor_readout();
}

void cursor_home() {
  cursor_bin = lowest_cursor_bin();
  draw_cursor_readout();
  go_home();
}

void cursor_end() {
  cursor_bin = highest_cursor_bin();
  draw_cursor_readout();
  go_end();
}

// Returns 1 on success and 0 on failure. message is filled in either way and cut to size if
// needed.
int save_spectrum_file(const char* name, char* message, int size) {
  size_t length = static_cast<size_t>(size);
  DosFile* file = dos_fopen(name, "w");
  if (!file) {
    std::snprintf(message, length, "Unable to open (%s)", name);
    return 0;
  }
  if (!write_spectrum(file)) {
    std::snprintf(message, length, "Unable to write (%s)", name);
    return 0;
  }
  std::snprintf(message, length, "Spectrum data saved in %s", name);
  return 1;
}

void export_spectrum() {
  fill_bar(PROMPT_AREA_LEFT, PANEL_PROMPT_ROW - 1, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  put_text(EXPORT_PROMPT_LEFT, PANEL_PROMPT_ROW, "File in which to save this spectrum:");
  char name[EXPORT_NAME_SIZE] = "";
  text_field(name, EXPORT_NAME_SIZE, EXPORT_FIELD_LEFT, PANEL_PROMPT_ROW);
  // Esc or an empty name skips the save and only restores the freeze prompt.
  if (name[0] != '\0') {
    char message[96];
    save_spectrum_file(name, message, sizeof message);
    flash_message(message);
  }
  fill_bar(PROMPT_AREA_LEFT, PANEL_LAST_ROW - 1, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  draw_freeze_prompt();
}

// A mode switched on while frozen changes the transform length under the cursor.
void clamp_cursor_bin() {
  if (cursor_bin > highest_cursor_bin()) cursor_bin = highest_cursor_bin();
  if (cursor_bin < lowest_cursor_bin()) cursor_bin = lowest_cursor_bin();
}
