#pragma once
// The CTCSS tone table and detector.
#include <cstdint>

constexpr int CTCSS_TONES = 50;
constexpr int CTCSS_NO_TONE = 50;
extern const double CtcssTones[CTCSS_TONES];
extern int32_t ctcss_best_magnitude;
extern int16_t ctcss_best;
extern int16_t ctcss_in_tone;

bool ctcss_tone_active(int index);  // from settings.ctcss_active
void ctcss_toggle_active(int index);
int ctcss_bin(int index);           // bin of the tone at the current rate and length
void ctcss_detect();
