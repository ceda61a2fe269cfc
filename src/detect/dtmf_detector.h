#pragma once
// The DTMF digit detector.
#include <cstdint>

#include "src/core/program_state.h"

extern const int16_t DtmfBins[8];
extern const char DtmfKeys[16];
extern int16_t DtmfPresent[8];
extern int16_t dtmf_in_tone;
extern int16_t last_detected;  // shared with the CTCSS detector
extern int16_t dtmf_number_pos;  // where the next digit goes in dtmf_number

void dtmf_detect();
void reset_dtmf_detector();  // no tone, nothing detected, the digit area empty
