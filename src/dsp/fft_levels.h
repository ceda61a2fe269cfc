#pragma once
// The transform's levels of code, among which real_fft chooses; each gives the plain level's
// bits, on the length of the tables (fft_points). `half` is N/2, the count of complex elements.
#include <cstdint>

#include "src/dsp/vector_unit.h"

void plain_real_fft(int16_t* x);
void build_plain_tables(int half);

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {

// Each level's twiddles in its lane layouts, from SineTable.
void build_avx2_tables(int half);
void build_avx512_tables(int half);

// Each level has code from its shortest transform up (in complex elements); below it, real_fft
// takes a narrower level.
constexpr int AVX2_MIN_HALF = 8;
constexpr int AVX512_MIN_HALF = 64;
void avx2_real_fft(int16_t* x);
void avx512_real_fft(int16_t* x);

}  // namespace fft_vector
#endif
