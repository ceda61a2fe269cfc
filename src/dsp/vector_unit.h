#pragma once
// The integer vector units the per-block signal path uses when the CPU has them: 256-bit (AVX2,
// level 1) and, on top of it, 512-bit with 16-bit lanes (AVX-512 BW, level 2).
#include <cstdint>

#include "platform/pc/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DSP_HAS_VECTOR_UNIT 1
#define VECTOR_FN __attribute__((target("avx2"))) inline
#define WIDE_VECTOR_FN __attribute__((target("avx2,avx512f,avx512bw"))) inline

#else
#define DSP_HAS_VECTOR_UNIT 0
#endif

// The signal path's number for a level: 0 plain, 1 AVX2, 2 AVX-512 BW.
inline int16_t vector_unit_of(pc::VectorLevel level) {
  if (level == pc::VectorLevel::Avx512) return 2;
  return level == pc::VectorLevel::Avx2 ? 1 : 0;
}

// The best the processor has: the tests run every level up to it.
inline int16_t cpu_has_vector_unit() { return vector_unit_of(pc::vector_levels_available().back()); }

// The level a run uses: TONESCAN_VECTOR's, else the best.
inline int16_t chosen_vector_unit() { return vector_unit_of(pc::vector_level()); }
