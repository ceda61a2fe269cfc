#include "src/detect/dtmf_detector.h"

#include <cstdio>

#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/detect/detection_log.h"
#include "src/detect/last_detected.h"
#include "src/display/status_panel.h"
#include "src/dsp/block_analysis.h"
#include "src/dsp/analysis_buffers.h"
#include "src/core/state_registry.h"

namespace {

constexpr bool reads_bins(const int16_t (&bins)[8]) {
  for (int i = 0; i < 8; ++i) {
    if (DtmfBins[i] != bins[i]) return false;
  }
  return true;
}
static_assert(reads_bins({18, 20, 22, 24, 31, 34, 37, 42}), "the bins the detector has always read");

}  // namespace

const char DtmfKeys[16] = {'1', '2', '3', 'A', '4', '5', '6', 'B', '7', '8', '9', 'C', '*', '0', '#', 'D'};
int16_t DtmfPresent[8];
int16_t dtmf_in_tone = 0;
int16_t dtmf_number_pos = 0;

namespace {

constexpr int DIGIT_AREA_SIZE = 120;
char tone_start[32];  // the time stamp of the tone's first block

// Marks the bins above the threshold: 1 per row bin, 10 per column bin.
int count_present_bins() {
  double threshold = static_cast<double>(settings.threshold_level) * FULL_SCALE_MAGNITUDE;
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    DtmfPresent[i] = Magnitude[DtmfBins[i]] > threshold ? 1 : 0;
    if (DtmfPresent[i]) count += i < 4 ? 1 : 10;
  }
  return count;
}

int present_key() {
  int column = DtmfPresent[4] + 2 * DtmfPresent[5] + 3 * DtmfPresent[6] + 4 * DtmfPresent[7] - 1;
  int row = DtmfPresent[0] + 2 * DtmfPresent[1] + 3 * DtmfPresent[2] + 4 * DtmfPresent[3] - 1;
  return row * 4 + column;
}

void record_digit(int key) {
  if (dtmf_number_pos < 0 || dtmf_number_pos >= DIGIT_AREA_SIZE) dtmf_number_pos = 0;
  dtmf_number[dtmf_number_pos] = DtmfKeys[key];
  dtmf_number[dtmf_number_pos + 1] = '\0';
  last_detected = static_cast<int16_t>(key);
  draw_dtmf_digit(dtmf_number_pos, DtmfKeys[key]);
  dtmf_number_pos = static_cast<int16_t>(dtmf_number_pos + 1);
  if (dtmf_number_pos == DIGIT_AREA_SIZE) {
    dtmf_number_pos = 0;
    clear_dtmf_digits();
  }
}

}  // namespace

// A record holds the digits of one tone. When logging begins during a tone, the digit sounding
// opens the record, stamped with the time the tone began, as if logging had been on.
void dtmf_detect() {
  if (count_present_bins() != 11) {
    if (dtmf_in_tone) log_dtmf_end();
    dtmf_in_tone = 0;
    return;
  }
  int key = present_key();
  if (!dtmf_in_tone) std::snprintf(tone_start, sizeof tone_start, "%s", format_timestamp());
  bool new_digit = key != last_detected || !dtmf_in_tone;
  if (new_digit) record_digit(key);
  if (new_digit || !log_record_open) log_dtmf_digit(tone_start, DtmfKeys[key]);
  dtmf_in_tone = 1;
}

void reset_dtmf_detector() {
  for (int16_t& p : DtmfPresent) p = 0;
  dtmf_in_tone = 0;
  dtmf_number_pos = 0;
}

namespace {
const StateReset registered_reset(reset_dtmf_detector);
}  // namespace
