/*
 * Turns one key code and its repeat count into changes of the settings, the display and the
 * capture. handle_key passes a key through several handlers in a fixed order, so one key may act
 * in more than one of them. The handlers share the global flags for freeze and the two detector
 * modes, and each test reads them afresh, so what an earlier handler changed decides which later
 * one runs. Switching a mode on goes through set_mode, which rebuilds the transform and the axis
 * between a capture stop and a capture start.
 */
#include "src/ui/dispatch.h"

#include <cstdio>

#include "src/capture/mixer.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/detection_log.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/cursor.h"
#include "src/display/freq_axis.h"
#include "src/display/scale_labels.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"
#include "src/display/status_panel.h"
#include "src/display/trace.h"
#include "src/dsp/fft.h"
#include "src/dsp/block_analysis.h"
#include "src/ui/dialogs.h"
#include "src/ui/freeze.h"
#include "src/ui/view_keys.h"
#include "src/dsp/analysis_buffers.h"


namespace {

constexpr const char* PEAK_CAPTION = "Peak at         Hz";

// `upper` must be a capital letter: the other case is found by adding 32, which would make '{' of
// '['.
bool is_key(int16_t key, char upper) { return key == upper || key == upper + ('a' - 'A'); }

bool is_exit_key(int16_t key) { return key == KEY_ESC || is_key(key, 'Q') || is_key(key, 'E'); }

void step_threshold(bool raise) {
  // Erased before the level changes: the call takes only a colour, so a later erase would miss the
  // old line. One step is a fiftieth of the full scale, 2 when max_amp is 100.
  draw_threshold_line(COLOR_BACKGROUND);
  double step = settings.max_amp / 50.0;
  settings.threshold_level = static_cast<float>(settings.threshold_level + (raise ? step : -step));
  draw_threshold_line(COLOR_TEXT);
}

void toggle_log() {
  if (log_enabled) {
    log_close();
    log_enabled = 0;
  } else {
    // The flag is not set here after opening, so whether the log counts as on is left to log_open.
    log_open();
  }
  draw_status_panel();
}

// Keys live only while a detector mode is on.
void handle_mode_key(int16_t key) {
  if (key == KEY_PGUP || key == KEY_PGDN) step_threshold(key == KEY_PGUP);
  if (is_key(key, 'G')) toggle_log();
}

// Clears only the mode: the sample rate, transform length and axis that set_mode chose stay in
// force.
void switch_mode_off(int16_t& mode) {
  mode = 0;
  draw_status_panel();
  draw_threshold_line(COLOR_BACKGROUND);
}

void toggle_mode(bool ctcss) {
  int16_t& mode = ctcss ? ctcss_mode : dtmf_mode;
  if (mode) {
    switch_mode_off(mode);
    return;
  }
  // Set before set_mode, which redraws the status panel but does not touch the flag itself.
  mode = 1;
  set_mode(ctcss);
}

// 'D' is dead in CTCSS mode and 'T' in DTMF mode: the two modes exclude each other.
void handle_mode_switch(int16_t key) {
  if (is_key(key, 'D') && !ctcss_mode) toggle_mode(false);
  if (is_key(key, 'T') && !dtmf_mode) toggle_mode(true);
}

void handle_frozen_key(int16_t key, int16_t repeat_count) {
  switch (key) {
    case KEY_ENTER:
    case KEY_LINE_FEED: export_spectrum(); break;
    // The arrows go on to handle_common_key afterwards, which hands them to shift_freq_axis too.
    case KEY_LEFT: cursor_left(repeat_count); break;
    case KEY_RIGHT: cursor_right(repeat_count); break;
    case KEY_HOME: cursor_home(); break;
    case KEY_END: cursor_end(); break;
    default: break;
  }
}

void next_help_page() {
  // Pages run 0, 1, 2 and back to 0; the mixer levels are redrawn on page 0 only.
  help_page = static_cast<int16_t>(help_page >= 2 ? 0 : help_page + 1);
  draw_top_panel();
}

// Keys of the live display with no detector mode on.
void handle_live_key(int16_t key, int16_t repeat_count) {
  switch (key) {
    case KEY_HOME: go_home(); break;
    case KEY_END: go_end(); break;
    case 'H': case 'h': case '?': case '/': next_help_page(); break;
    // The one letter here whose case matters: f asks for doubling, F does not.
    case 'f': change_fft_length(true, repeat_count); break;
    case 'F': change_fft_length(false, repeat_count); break;
    case 'R': case 'r': change_sample_rate(); break;
    default: break;
  }
}

void toggle_peak() {
  peak_mode = static_cast<int16_t>(!peak_mode);
  if (peak_mode) {
    put_text(PEAK_CAPTION_LEFT, BOTTOM_TEXT_ROW, PEAK_CAPTION);
  } else {
    fill_bar(PEAK_CAPTION_LEFT, BOTTOM_TEXT_ROW - 1, PEAK_LINE_RIGHT, BOTTOM_TEXT_ROW + char_height, COLOR_BACKGROUND);
  }
}

void toggle_mono() {
  mono_display = static_cast<int16_t>(!mono_display);
  if (mono_display) {
    set_mono_palette();
  } else {
    set_color_palette();
  }
}

struct MixerKey {
  char lower_key;
  char raise_key;
  int16_t input;
  // Points at the global level itself, so a step changes the value the rest of the program sees.
  int16_t* level;
  int x;
};

const MixerKey MixerKeys[] = {
    {'(', ')', MIXER_MIC, &mic_level, MIC_LEVEL_LEFT},
    {'[', ']', MIXER_LINE, &ext_level, EXT_LEVEL_LEFT},
    {'{', '}', MIXER_CD, &cd_level, CD_LEVEL_LEFT},
};

void step_mixer_level(const MixerKey& m, bool raise, int16_t repeat_count) {
  // Two points per repeat, clamped to 0..100: from 98, three repeats up give 104, stored as 100.
  int32_t step = 2 * static_cast<int32_t>(repeat_count);
  int32_t level = *m.level + (raise ? step : -step);
  if (level < 0) level = 0;
  if (level > 100) level = 100;
  *m.level = static_cast<int16_t>(level);
  // On the other help pages the level still changes and reaches the mixer; only the number is not
  // drawn.
  if (help_page == 0) {
    char text[8];
    std::snprintf(text, sizeof text, "%3d", *m.level);
    fill_bar(m.x, PANEL_LAST_ROW - 1, m.x + MIXER_LEVEL_WIDTH - 1, PANEL_LAST_ROW + char_height, COLOR_BACKGROUND);
    put_text(m.x, PANEL_LAST_ROW, text);
  }
  capture_driver.mixer_set(m.input, *m.level);
}

void handle_mixer_key(int16_t key, int16_t repeat_count) {
  if (!capture_driver.has_mixer) return;
  for (const MixerKey& m : MixerKeys) {
    if (key == m.lower_key || key == m.raise_key) step_mixer_level(m, key == m.raise_key, repeat_count);
  }
}

// Keys live in every state.
void handle_common_key(int16_t key, int16_t repeat_count) {
  switch (key) {
    case 'I': case 'i': enter_dtmf_number(); return;
    case 'A': case 'a': choose_ctcss_tone(); return;
    case KEY_TAB: dial_stored_number(); return;
    case 'S': case 's': save_settings(); return;
    case KEY_UP: step_max_amp(true, repeat_count); return;
    case KEY_DOWN: step_max_amp(false, repeat_count); return;
    case '<': case KEY_CTRL_LEFT: case KEY_ALT_LEFT: zoom_freq_axis(false, repeat_count); return;
    case '>': case KEY_CTRL_RIGHT: case KEY_ALT_RIGHT: zoom_freq_axis(true, repeat_count); return;
    case ',': case KEY_LEFT: shift_freq_axis(true, repeat_count); return;
    case '.': case KEY_RIGHT: shift_freq_axis(false, repeat_count); return;
    case 'L': case 'l': toggle_log_axis(); return;
    case 'P': case 'p': toggle_peak(); return;
    case 'V': case 'v': refresh_screen(); return;
    case 'C': case 'c': toggle_mono(); return;
    default: handle_mixer_key(key, repeat_count); return;
  }
}

}  // namespace

int handle_key(int16_t key, int16_t repeat_count) {
  if (key == 0) return 0;
  // Taken away before any handler can move the cursor or the view, and put back at the end. Both
  // tests read `freeze` anew, so the key that ends the freeze leaves no marker behind.
  if (freeze) draw_cursor_marker(0);
  if (key == KEY_SPACE) toggle_freeze();
  // Tested before the mode switch, so the key that turns a mode on is not also taken as a mode
  // key.
  if (dtmf_mode || ctcss_mode) handle_mode_key(key);
  handle_mode_switch(key);
  if (freeze) {
    handle_frozen_key(key, repeat_count);
  } else if (!dtmf_mode && !ctcss_mode) {
    handle_live_key(key, repeat_count);
  }
  handle_common_key(key, repeat_count);
  if (freeze) draw_cursor_marker(1);
  // An exit key has passed through all the steps above like any other; 1 tells the caller to
  // leave.
  return is_exit_key(key) ? 1 : 0;
}

void set_mode(bool ctcss) {
  capture_driver.capture_stop();
  // The old tables go while settings.fft_length still holds their length; the new ones are built
  // below from the new length.
  free_fft_tables();
  settings.sample_rate = ctcss ? CTCSS_SAMPLE_RATE : DTMF_SAMPLE_RATE;
  settings.fft_length = ctcss ? CTCSS_FFT_LENGTH : DTMF_FFT_LENGTH;
  settings.log_freq_scale = static_cast<int16_t>(ctcss ? 1 : 0);
  settings.frequency_factor = 1.0f;
  init_fft_tables(settings.fft_length);
  make_window();
  // Results of the old length would stand for other frequencies under the new rate and length.
  for (int i = 0; i < settings.fft_length / 2; ++i) Magnitude[i] = 0;
  for (int i = 0; i < settings.fft_length; ++i) FftBuffer[i] = 0;
  dtmf_number_pos = 0;
  dtmf_number[0] = '\0';
  // The new transform may have fewer bins than the old one, so the cursor is brought into range
  // before the axis is redrawn.
  if (freeze) clamp_cursor_bin();
  rebuild_freq_axis();
  draw_status_panel();
  // Last, so that no new block arrives before the tables, window and axis fit the new settings.
  capture_driver.capture_start();
}

void refresh_screen() {
  fill_bar(0, 0, SCREEN_RIGHT, SCREEN_BOTTOM, COLOR_BACKGROUND);
  draw_plot_frame();
  rebuild_freq_axis();
  draw_amp_labels();
  draw_top_panel();
  // Otherwise drawn only when peak mode is switched on, so the wipe above would lose it for good.
  if (peak_mode) put_text(PEAK_CAPTION_LEFT, BOTTOM_TEXT_ROW, PEAK_CAPTION);
  if (freeze) {
    draw_freeze_prompt();
    draw_cursor_readout();
  }
  // The wipe took the trace's columns too, so heights remembered from before no longer match the
  // screen.
  reset_column_heights();
}
