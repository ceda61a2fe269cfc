#pragma once
// Window table, sample conversion with clipping detection, and the magnitude spectrum.
#include <cstdint>

constexpr int32_t THRESHOLD_SCALE = 524288;

extern int16_t clipped;

void make_window();
// Converts the first fft_length samples of a ring block (capture_driver.sample_bits wide).
void convert_samples(const void* block);
void compute_magnitudes();
