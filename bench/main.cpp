/*
 * Stops on an unparsable vector level before any benchmark runs, then reports the level on stderr
 * and runs the registered benchmarks.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc/cpu_features.h"

// TONESCAN_VECTOR chooses the level the benchmarks run, as it does for the program.
int main(int argc, char** argv) {
  // An empty value counts as unset.
  if (const char* asked = std::getenv("TONESCAN_VECTOR"); asked && *asked) {
    pc::VectorLevel level;
    std::string error;
    if (!pc::parse_vector_level(asked, &level, &error)) {
      std::fprintf(stderr, "TONESCAN_VECTOR: %s\n", error.c_str());
      return 2;
    }
  }
  std::fprintf(stderr, "vector level: %s\n", pc::vector_level_name(pc::vector_level()));
  benchmark::Initialize(&argc, argv);
  // Initialize has taken the flags it knows out of argv, so anything left after the program name
  // is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
