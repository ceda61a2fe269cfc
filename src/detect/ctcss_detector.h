#pragma once
// The CTCSS detector.
#include <cstdint>

#include "src/core/ctcss_tones.h"

// CTCSS mode analyses 2048 points at 5000 Hz, 2.44 Hz per bin.
constexpr int32_t CTCSS_SAMPLE_RATE = 5000;
constexpr int16_t CTCSS_FFT_LENGTH = 2048;

extern int32_t ctcss_best_magnitude;
extern int16_t ctcss_best;
extern int16_t ctcss_in_tone;

bool ctcss_tone_active(int index);  // from settings.ctcss_active
void ctcss_toggle_active(int index);
int ctcss_bin(int index);           // bin of the tone at the current rate and length
void ctcss_detect();
void reset_ctcss_detector();  // no tone heard
