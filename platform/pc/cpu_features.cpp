/*
 * Asks the processor which vector levels it can run and settles on one, which stays the same for
 * the rest of the run. The list of available levels is built afresh at each call and serves both
 * the default choice and the check of a requested name. A refused request falls back to the last
 * level in that list.
 */
#include "platform/pc/cpu_features.h"

#include <cstdlib>

namespace pc {

namespace {

// The order matters: settle_level takes the last available entry as the best.
constexpr VectorLevel ALL_LEVELS[] = {VectorLevel::Plain, VectorLevel::Avx2, VectorLevel::Avx512, VectorLevel::Neon};

bool processor_has(VectorLevel level) {
  switch (level) {
    case VectorLevel::Plain: return true;
#if defined(__x86_64__)
    // HAS_AVX2 settles the level during static initialization, so the processor data is set up
    // before it is asked.
    case VectorLevel::Avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2") != 0;
    case VectorLevel::Avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
#if defined(__aarch64__)
    case VectorLevel::Neon: return true;  // every 64-bit ARM processor has it
#endif
    // Levels of another architecture have no case in this build and end here.
    default: return false;
  }
}

std::string names_of(const std::vector<VectorLevel>& levels) {
  std::string text;
  for (size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) text += ", ";
    text += vector_level_name(levels[i]);
  }
  return text;
}

VectorLevel settle_level() {
  const std::vector<VectorLevel> available = vector_levels_available();
  // Never empty, as Plain is always available.
  VectorLevel level = available.back();
  const char* asked = std::getenv("TONESCAN_VECTOR");
  std::string ignored;
  if (asked && *asked && !parse_vector_level(asked, &level, &ignored)) level = available.back();
  return level;
}

}  // namespace

const char* vector_level_name(VectorLevel level) {
  switch (level) {
    case VectorLevel::Plain: return "plain";
    case VectorLevel::Avx2: return "avx2";
    case VectorLevel::Avx512: return "avx512";
    case VectorLevel::Neon: return "neon";
  }
  return "?";
}

std::vector<VectorLevel> vector_levels_available() {
  std::vector<VectorLevel> levels;
  for (VectorLevel level : ALL_LEVELS) {
    if (processor_has(level)) levels.push_back(level);
  }
  return levels;
}

// Writes *level only on success and *error only on failure. On an x86-64 processor with AVX2 but
// no AVX-512, "avx512" gives "this processor has no avx512 (it has plain, avx2)".
bool parse_vector_level(const std::string& text, VectorLevel* level, std::string* error) {
  const std::vector<VectorLevel> available = vector_levels_available();
  for (VectorLevel candidate : ALL_LEVELS) {
    if (text != vector_level_name(candidate)) continue;
    for (VectorLevel have : available) {
      if (have != candidate) continue;
      *level = candidate;
      return true;
    }
    *error = "this processor has no " + text + " (it has " + names_of(available) + ")";
    return false;
  }
  *error = "unknown level '" + text + "' (this processor has " + names_of(available) + ")";
  return false;
}

VectorLevel vector_level() {
  // Initialized once, on the first call; later changes to the environment have no effect.
  static const VectorLevel level = settle_level();
  return level;
}

}  // namespace pc
