#pragma once
// The twiddles laid out as the vector levels' lanes take them, built with the transform's tables.
#include <cstdint>

#include "src/core/sample_ring.h"
#include "src/dsp/vector_unit.h"

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {

constexpr int MIN_VECTOR_HALF = 16;  // complex elements: two vectors of eight
constexpr int ONE_VECTOR_HALF = 8;   // the 16-point transform, in one vector

// Twiddles as 32-bit lanes for the 16-bit multiply-add: W1 = (C, S) gives B.re*C + B.im*S;
// W2 = (S, -C) gives B.re*S - B.im*C, except that -C wraps to -32768 when C is -32768; in those
// lanes M selects B.im * 65536, the missing term.
extern int32_t GroupW1[MAX_FFT_LENGTH / 4];
extern int32_t GroupW2[MAX_FFT_LENGTH / 4];
extern int32_t GroupM[MAX_FFT_LENGTH / 4];

// The last four stages (h = 8, 4, 2, 1), eight lanes per 16-element block, in the lane order
// the shuffles produce; two blocks in a row fill a 512-bit vector.
constexpr int LAST_STAGES = 4;
alignas(64) extern int32_t LastW1[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) extern int32_t LastW2[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) extern int32_t LastM[LAST_STAGES][MAX_FFT_LENGTH / 4];

// Unpacking blocks of 16 elements and more, eight lanes per chunk of eight pairs, in processing
// order; two chunks in a row are one chunk of sixteen pairs.
alignas(64) extern int32_t UnpackS[MAX_FFT_LENGTH / 4];
alignas(64) extern int32_t UnpackC[MAX_FFT_LENGTH / 4];

// The seven pairs of elements 1 to 15 in one vector: element 1 pairs with itself, then
// (2, 3), (4, 7), (6, 5), (8, 15), (10, 13), (12, 11), (14, 9).
constexpr int HEAD_FRONT[8] = {1, 2, 4, 6, 8, 10, 12, 14};
alignas(32) extern int32_t HeadS[8];
alignas(32) extern int32_t HeadC[8];

}  // namespace fft_vector
#endif
