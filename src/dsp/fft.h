#pragma once
// FFT tables and the fixed-point real FFT.
#include <cstdint>

extern int16_t fft_points;
extern int16_t* BitReversed;  // fft_points / 2 entries
extern int16_t* SineTable;    // fft_points entries

void init_fft_tables(int n);
void free_fft_tables();
void real_fft(int16_t* x);
