#pragma once
// Window table, sample conversion with clipping detection, and the magnitude spectrum.
#include <cstdint>

// The magnitude of a full-scale bin ((re, im) of length 32768), of which the detection threshold
// is a fraction: 2^15 in the magnitudes' fixed point of four fraction bits.
constexpr int32_t FULL_SCALE_MAGNITUDE = 1 << 19;

extern int16_t clipped;

void make_window();
// Converts the first fft_length samples of a ring block (capture_driver.sample_bits wide).
void convert_samples(const void* block);
void compute_magnitudes();
