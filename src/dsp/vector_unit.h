#pragma once
// The integer vector units the per-block signal path uses when the CPU has them: 256-bit (AVX2,
// level 1) and, on top of it, 512-bit with 16-bit lanes (AVX-512 BW, level 2).
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DSP_HAS_VECTOR_UNIT 1
#define VECTOR_FN __attribute__((target("avx2"))) inline
#define WIDE_VECTOR_FN __attribute__((target("avx2,avx512f,avx512bw"))) inline

inline int16_t cpu_has_vector_unit() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return 0;
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 2 : 1;
}
#else
#define DSP_HAS_VECTOR_UNIT 0
inline int16_t cpu_has_vector_unit() { return 0; }
#endif
