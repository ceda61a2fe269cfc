/*
 * Holds the analysis arrays, null until alloc_analysis_buffers runs; Magnitude gets half the
 * entries, one for each bin.
 */
#include "src/dsp/analysis_buffers.h"

#include "src/core/sample_ring.h"

int16_t* FftBuffer = nullptr;
int16_t* WindowTable = nullptr;
int32_t* Magnitude = nullptr;

void alloc_analysis_buffers(int samples_per_block) {
  alloc_working_array(FftBuffer, samples_per_block);
  alloc_working_array(WindowTable, samples_per_block);
  alloc_working_array(Magnitude, samples_per_block / 2);
}
