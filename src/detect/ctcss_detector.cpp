#include "src/detect/ctcss_detector.h"

#include <cstdio>

#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/detect/detection_log.h"
#include "src/detect/last_detected.h"
#include "src/display/status_panel.h"
#include "src/dsp/block_analysis.h"
#include "src/dsp/analysis_buffers.h"
#include "src/core/state_registry.h"

int32_t ctcss_best_magnitude = 0;
int16_t ctcss_best = 0;
int16_t ctcss_in_tone = 0;

namespace {

// Mask word and bit of tone i: tones 0..31 in the first word, 32..49 in the second.
uint32_t& mask_word(int index) { return settings.ctcss_active[index / 32]; }
uint32_t mask_bit(int index) { return uint32_t{1} << (index % 32); }

bool valid_tone(int index) { return index >= 0 && index < CTCSS_TONES; }

void find_strongest_tone() {
  ctcss_best_magnitude = 0;
  for (int i = 0; i < CTCSS_TONES; ++i) {
    if (!ctcss_tone_active(i)) continue;
    int32_t m = Magnitude[ctcss_bin(i)];
    // The strict comparison lets the lower index win a tie; with no active tone above zero,
    // ctcss_best keeps its old value.
    if (m > ctcss_best_magnitude) {
      ctcss_best_magnitude = m;
      ctcss_best = static_cast<int16_t>(i);
    }
  }
}

void report_tone() {
  draw_ctcss_tone(CtcssTones[ctcss_best]);
  if (log_enabled && (last_detected != ctcss_best || !ctcss_in_tone)) {
    log_write("%s - %5.1lf Hz\n", format_timestamp(), CtcssTones[ctcss_best]);
    last_detected = ctcss_best;
  }
  // Set after the test above, which needs the state left by the previous call.
  ctcss_in_tone = 1;
}

}  // namespace

bool ctcss_tone_active(int index) { return valid_tone(index) && (mask_word(index) & mask_bit(index)) != 0; }

void ctcss_toggle_active(int index) {
  if (valid_tone(index)) mask_word(index) ^= mask_bit(index);
}

// Rounds to the nearest bin: 100 Hz with 1024 points at 20000 Hz gives 5.12, so bin 5.
int ctcss_bin(int index) {
  return static_cast<int>(settings.fft_length * CtcssTones[index] / settings.sample_rate + 0.5);
}

void ctcss_detect() {
  draw_ctcss_off();
  find_strongest_tone();
  double threshold = static_cast<double>(settings.threshold_level) * FULL_SCALE_MAGNITUDE;
  if (ctcss_best_magnitude > threshold) {
    report_tone();
    return;
  }
  ctcss_in_tone = 0;
}

void reset_ctcss_detector() {
  ctcss_best_magnitude = 0;
  ctcss_best = 0;
  ctcss_in_tone = 0;
}

namespace {
const StateReset registered_reset(reset_ctcss_detector);
}  // namespace
