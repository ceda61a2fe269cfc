#pragma once
// The DTMF digit detector.
#include <cstdint>

extern const int16_t DtmfBins[8];
extern const char DtmfKeys[16];
extern int16_t DtmfPresent[8];
extern int16_t dtmf_in_tone;
extern int16_t last_detected;  // shared with the CTCSS detector
constexpr int DTMF_NUMBER_SIZE = 121;
extern char dtmf_number[DTMF_NUMBER_SIZE];
extern int16_t dtmf_number_pos;

void dtmf_detect();
