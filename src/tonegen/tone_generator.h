#pragma once
// The DTMF dialler and the CTCSS tone generator on the FM synthesizer.
#include <cstdint>

constexpr float FM_STEP_HZ = 50000.0f / 1048576.0f;
extern const uint16_t DtmfRowFnum[4];
extern const uint16_t DtmfColFnum[4];

void dtmf_dial(const char* text);
double ctcss_generate(int index);
