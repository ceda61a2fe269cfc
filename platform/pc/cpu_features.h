#pragma once
// What the host processor offers the devices' bulk loops, asked once.

namespace pc {

#if defined(__x86_64__)
inline const bool HAS_AVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace pc
