#pragma once
// The transform's levels of code, among which real_fft chooses; each gives the plain level's
// bits. `half` is N/2, the count of complex elements.
#include <cstdint>

#include "src/dsp/vector_unit.h"

void plain_real_fft(int16_t* x, int half);

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {

// The twiddles in the vector levels' lane layouts, from SineTable.
void build_vector_tables(int half);

// Each transforms x and returns true, or returns false, having done nothing, for a length it
// has no code for.
bool avx2_real_fft(int16_t* x, int half);
bool avx512_real_fft(int16_t* x, int half);

}  // namespace fft_vector
#endif
