/*
 * Changes the left edge, the zoom factor, the axis type and the amplitude limit kept in settings
 * in answer to view keys. The home, end, zoom and shift functions return early when the view is
 * already at its limit; otherwise they change the settings and finish with rebuild_freq_axis.
 * While freeze is set, zooming and switching the axis type move the view to the cursor, but
 * shifting moves the cursor into the view. The right edge, top_frequency, is only read here, so
 * clamp_freq_axis has to run before a test that depends on a changed view.
 */
#include "src/ui/view_keys.h"

#include <cmath>

#include "src/config/settings.h"
#include "src/display/cursor.h"
#include "src/display/freq_axis.h"
#include "src/display/scale_labels.h"
#include "src/display/screen.h"
#include "src/display/status_panel.h"
#include "src/display/trace.h"
#include "src/ui/dispatch.h"
#include "src/ui/freeze.h"

namespace {

constexpr double ZOOM_OUT_FACTOR = 0.84089641525371;  // 2^-1/4
constexpr double ZOOM_IN_FACTOR = 1.18920711500272;   // 2^1/4
constexpr double LINEAR_ZOOM_SHIFT = 0.03977589618657;  // (1 - 2^-1/4) / 4
constexpr double LOG_ZOOM_SHIFT = 0.07955179237314;     // (1 - 2^-1/4) / 2
constexpr double MIN_MAX_AMP = 0.01;
constexpr double MAX_MAX_AMP = 2.0;

bool log_axis() { return settings.log_freq_scale != 0; }
bool detector_mode() { return dtmf_mode || ctcss_mode; }
double one_bin() { return static_cast<double>(settings.sample_rate) / settings.fft_length; }
double nyquist() { return static_cast<double>(settings.sample_rate / 2); }
// Nyquist divided by one bin is fft_length / 2, so this is the logarithmic width of the axis at
// factor 1. A length of 1024 gives ln 512, and factor f divides that width by f.
double log_half_length() { return std::log(settings.fft_length / 2.0); }
double cursor_frequency() { return cursor_bin * one_bin(); }

void set_base(double frequency) { settings.base_frequency = static_cast<float>(frequency); }

// Up lowers the limit: 0.2 goes to 0.1, then to 0.09. Down goes back over the same values. The
// switching points 0.15 and 0.095 lie between steps, so float rounding of 0.1 cannot pick the
// wrong step size.
double stepped_max_amp(double amp, bool up) {
  if (up) {
    if (amp > 0.15) return amp - 0.1;
    if (amp > MIN_MAX_AMP) return std::fmax(amp - 0.01, MIN_MAX_AMP);
    return amp;
  }
  if (amp < 0.095) return amp + 0.01;
  if (amp < MAX_MAX_AMP) return std::fmin(amp + 0.1, MAX_MAX_AMP);
  return amp;
}

// Moves the left edge by the zoom shift belonging to factor f: towards the centre when zooming in.
void shift_base_for_zoom(double f, bool in) {
  if (log_axis()) {
    double ratio = std::exp(log_half_length() * LOG_ZOOM_SHIFT / f);
    set_base(in ? settings.base_frequency * ratio : settings.base_frequency / ratio);
  } else {
    double shift = settings.sample_rate * LINEAR_ZOOM_SHIFT / f;
    set_base(in ? settings.base_frequency + shift : settings.base_frequency - shift);
  }
}

// One eighth of the visible span, in the direction asked.
void shift_base_one_step(bool towards_higher) {
  double f = settings.frequency_factor;
  if (log_axis()) {
    double ratio = std::exp(log_half_length() / (8.0 * f));
    set_base(towards_higher ? settings.base_frequency * ratio : settings.base_frequency / ratio);
  } else {
    // The linear span is sample_rate / (2 f), so an eighth is sample_rate / (16 f): 1250 Hz at
    // 20000 Hz and factor 1.
    double step = settings.sample_rate / (16.0 * f);
    set_base(towards_higher ? settings.base_frequency + step : settings.base_frequency - step);
  }
}

bool can_shift_higher() { return nyquist() > top_frequency; }

bool can_shift_lower() {
  // A logarithmic axis cannot reach zero, so its lowest left edge is one bin.
  return log_axis() ? settings.base_frequency > one_bin() : settings.base_frequency > 0.0f;
}

void place_cursor(double bin) {
  int16_t highest = static_cast<int16_t>(settings.fft_length / 2 - 1);
  // The cap is compared before the cast, so a large bin never reaches the int16_t conversion. With
  // a length of 1024 the highest bin is 511.
  cursor_bin = bin > highest ? highest : static_cast<int16_t>(bin);
  draw_cursor_readout();
}

}  // namespace

void go_home() {
  bool moved = log_axis() ? one_bin() < settings.base_frequency : settings.base_frequency > 0.0f;
  if (!moved) return;
  settings.base_frequency = 0.0f;
  rebuild_freq_axis();
}

void go_end() {
  if (!(nyquist() > top_frequency)) return;
  settings.base_frequency = static_cast<float>(settings.sample_rate / 2);
  rebuild_freq_axis();
}

void step_max_amp(bool up, int16_t repeat_count) {
  // The threshold line is painted over before max_amp changes and drawn again only after
  // compute_amp_scale, so each drawing goes with the scale in force at that moment.
  if (detector_mode()) draw_threshold_line(COLOR_BACKGROUND);
  float before = settings.max_amp;
  for (int16_t k = 0; k < repeat_count; ++k) {
    settings.max_amp = static_cast<float>(stepped_max_amp(settings.max_amp, up));
  }
  if (settings.max_amp != before) compute_amp_scale();
  if (detector_mode()) draw_threshold_line(COLOR_TEXT);
  draw_amp_labels();
}

void zoom_freq_axis(bool in, int16_t repeat_count) {
  if (in ? !(settings.frequency_factor < 16.0f) : !(settings.frequency_factor > 1.0f)) return;
  for (int16_t k = 0; k < repeat_count; ++k) {
    if (in) {
      if (!(settings.frequency_factor < 16.0f)) break;
      // Zooming in shifts the edge before the factor changes and zooming out shifts it afterwards,
      // which gives shift_base_for_zoom the wider view's factor both times. Reversing either order
      // would make the centre drift.
      shift_base_for_zoom(settings.frequency_factor, true);
      settings.frequency_factor = static_cast<float>(settings.frequency_factor * ZOOM_IN_FACTOR);
    } else {
      if (!(settings.frequency_factor > 1.0f)) break;
      settings.frequency_factor = static_cast<float>(settings.frequency_factor * ZOOM_OUT_FACTOR);
      shift_base_for_zoom(settings.frequency_factor, false);
    }
  }
  if (freeze) keep_cursor_in_view();
  rebuild_freq_axis();
}

void shift_freq_axis(bool towards_higher, int16_t repeat_count) {
  if (towards_higher ? !can_shift_higher() : !can_shift_lower()) return;
  for (int16_t k = 0; k < repeat_count; ++k) {
    if (towards_higher ? !can_shift_higher() : !can_shift_lower()) break;
    shift_base_one_step(towards_higher);
    // Clamping belongs inside the loop because the next pass tests the edges again.
    clamp_freq_axis();
  }
  if (freeze) {
    double c = cursor_frequency();
    if (towards_higher && settings.base_frequency > c) {
      // Rounding up keeps the cursor at or right of the left edge: with bins of 19.53 Hz and an
      // edge at 1260 Hz, 64.5 becomes bin 65 at 1269.5 Hz. The right edge rounds down for the same
      // reason.
      place_cursor(std::ceil(settings.base_frequency / one_bin()));
    }
    if (!towards_higher && top_frequency < c) {
      place_cursor(std::floor(top_frequency / one_bin()));
    }
  }
  rebuild_freq_axis();
}

void toggle_log_axis() {
  settings.log_freq_scale = static_cast<int16_t>(settings.log_freq_scale ? 0 : 1);
  if (freeze) {
    // Bin 0 is 0 Hz, which has no place on a logarithmic axis.
    if (log_axis() && cursor_bin == 0) cursor_bin = 1;
    keep_cursor_in_view();
  }
  rebuild_freq_axis();
}

// Moves the view as little as possible to show the cursor. The clamp comes first so that both
// edges fit the new factor or axis type before they are compared with the cursor. Both callers
// follow with rebuild_freq_axis.
void keep_cursor_in_view() {
  double c = cursor_frequency();
  clamp_freq_axis();
  if (settings.base_frequency > c) {
    set_base(c);
    return;
  }
  if (!(top_frequency < c)) return;
  if (log_axis()) {
    set_base(c / std::exp(log_half_length() / settings.frequency_factor));
  } else {
    // Puts the right edge on the cursor: at 20000 Hz and factor 4 the span is 2500 Hz, so a cursor
    // at 6000 Hz gives a left edge of 3500 Hz.
    set_base(c - settings.sample_rate / 2.0 / settings.frequency_factor);
  }
}
