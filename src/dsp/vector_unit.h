#pragma once
// The 256-bit integer vector unit (AVX2) that the per-block signal path uses when the CPU has one.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DSP_HAS_VECTOR_UNIT 1
#define VECTOR_FN __attribute__((target("avx2"))) inline

inline int16_t cpu_has_vector_unit() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 1 : 0;
}
#else
#define DSP_HAS_VECTOR_UNIT 0
inline int16_t cpu_has_vector_unit() { return 0; }
#endif
