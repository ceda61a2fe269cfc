#pragma once
// The DTMF digit detector.
#include <cstdint>

#include "src/core/program_state.h"

// DTMF mode analyses 128 points at 5000 Hz, 39.0625 Hz per bin. While it is on, the keys that
// change the rate or the length are refused, so the bins below hold.
constexpr int32_t DTMF_SAMPLE_RATE = 5000;
constexpr int16_t DTMF_FFT_LENGTH = 128;

// The keypad's tones in Hz: the four rows (the low group), then the four columns (the high group).
inline constexpr int16_t DtmfTones[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};

// The bin whose centre lies nearest to `hz` in DTMF mode.
constexpr int16_t nearest_dtmf_bin(int hz) {
  return static_cast<int16_t>((2 * hz * DTMF_FFT_LENGTH + DTMF_SAMPLE_RATE) / (2 * DTMF_SAMPLE_RATE));
}

// The bin each tone is read from: its nearest, except 1477 Hz, which the detector has always read
// from the bin below (37, centred on 1445.3 Hz, 0.81 of a bin under the tone, where 38, on
// 1484.4 Hz, is 0.19 above it). That column of keys (3, 6, 9, #) is therefore lost about 4 dB
// sooner than the others as a signal fades; it stays so, because reading 38 would change which
// digits weak signals and old recordings give.
inline constexpr int16_t DtmfBins[8] = {
    nearest_dtmf_bin(DtmfTones[0]), nearest_dtmf_bin(DtmfTones[1]),     nearest_dtmf_bin(DtmfTones[2]),
    nearest_dtmf_bin(DtmfTones[3]), nearest_dtmf_bin(DtmfTones[4]),     nearest_dtmf_bin(DtmfTones[5]),
    static_cast<int16_t>(nearest_dtmf_bin(DtmfTones[6]) - 1), nearest_dtmf_bin(DtmfTones[7])};
extern const char DtmfKeys[16];
extern int16_t DtmfPresent[8];
extern int16_t dtmf_in_tone;
extern int16_t dtmf_number_pos;  // where the next digit goes in dtmf_number

void dtmf_detect();
void reset_dtmf_detector();  // no tone, the digit area empty
