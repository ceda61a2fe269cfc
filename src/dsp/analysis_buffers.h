#pragma once
// The analysis's working arrays, sized for MAX_FFT_LENGTH once at start-up.
#include <cstdint>

extern int16_t* FftBuffer;    // MAX_FFT_LENGTH entries
extern int16_t* WindowTable;  // MAX_FFT_LENGTH entries
extern int32_t* Magnitude;    // MAX_FFT_LENGTH / 2 entries

void alloc_analysis_buffers(int samples_per_block);
