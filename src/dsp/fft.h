#pragma once
// FFT tables and the fixed-point real FFT.
#include <cstdint>

extern int16_t fft_points;
extern int16_t* BitReversed;  // fft_points / 2 entries
extern int16_t* SineTable;    // fft_points entries

void init_fft_tables(int n);
void free_fft_tables();
void real_fft(int16_t* x);

// Nonzero when the transform, the conversion and the magnitude pass run on the CPU's integer
// vector unit (2: the transform's long stages on 512-bit vectors too); set once from the CPU at
// start-up. Clearing it selects the plain integer code, which gives the same bits.
extern int16_t dsp_vector_unit;
