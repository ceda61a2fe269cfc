#pragma once
// The vector units of the host processor that the bulk loops may use, and the one level every
// part of the run uses: TONESCAN_VECTOR's when it names a level this processor has, else the best
// there is. Every level gives the same bits, so the choice shows only in speed.
#include <string>
#include <vector>

namespace pc {

enum class VectorLevel { Plain, Avx2, Avx512, Neon };

const char* vector_level_name(VectorLevel level);
// The levels this processor can run, plain first and the best last.
std::vector<VectorLevel> vector_levels_available();
// Reads a TONESCAN_VECTOR value: false with a reason that names the levels this processor has.
bool parse_vector_level(const std::string& text, VectorLevel* level, std::string* error);
// The level in use, settled on first use; a value parse_vector_level refuses counts as unset
// (the host and the benchmark refuse it before anything runs).
VectorLevel vector_level();

#if defined(__x86_64__)
inline const bool HAS_AVX2 = vector_level() == VectorLevel::Avx2 || vector_level() == VectorLevel::Avx512;
#endif

}  // namespace pc
