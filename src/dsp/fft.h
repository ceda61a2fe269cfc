#pragma once
// The fixed-point real FFT and its tables.
//
// init_fft_tables(N) makes the tables for N points, N a power of two from 8 to MAX_FFT_LENGTH
// (a failed allocation prints its message and ends the program with status 1); it frees the
// tables of an earlier N first. free_fft_tables() frees them and sets fft_points to 0.
//
// real_fft(x) transforms, in place, the N = fft_points 16-bit real samples at x (N words, in
// time order) into N/2 complex bins of 16-bit (re, im) word pairs:
//   - bin k (0 <= k < N/2) is at x[BitReversed[k]] (re) and x[BitReversed[k] + 1] (im): the
//     bins stand in bit-reversed order, BitReversed[k] being twice k with its log2(N/2) bits
//     reversed;
//   - scaled by 2/N: bin k is (2/N) * sum over i of x[i] * e^(-2 pi i k i / N), so a sine of
//     amplitude A on bin k reads |bin k| = A, and bin 0 holds twice the mean with im = 0;
//   - the Nyquist bin (N/2) is dropped;
//   - every pass halves with an arithmetic shift (rounding down) and every store keeps the low
//     16 bits of its 32-bit sum: a bin is within about log2(N) of the exact value, and a bin
//     past 16 bits (that of a full-scale constant, 2 x 32767) wraps;
//   - every vector level gives exactly the bits of the plain level.
// Without tables, or for N < 8, it leaves x as it is.
#include <cstdint>

extern int16_t fft_points;
extern int16_t* BitReversed;  // fft_points / 2 entries: each bin's word offset in the output
// fft_points entries: at BitReversed[i], -32768 sin(2 pi i / N); at BitReversed[i] + 1,
// -32768 cos(2 pi i / N), both rounded to nearest, the cosine's +32768 limited to 32767.
extern int16_t* SineTable;

void init_fft_tables(int n);
void free_fft_tables();
void real_fft(int16_t* x);

// Which code the transform, the conversion and the magnitude pass run: 0 the plain integer
// code, 1 the CPU's 256-bit integer vector unit (AVX2), 2 the transform's long stages on 512-bit
// vectors too (AVX-512 BW). Set once from the CPU at start-up; every level gives the same bits.
extern int16_t dsp_vector_unit;
