/*
 * Keeps the tables for one transform length in globals and sends a transform to plain or vector
 * code according to that length and the CPU level. The vector tables derive from SineTable, so
 * init_fft_tables fills it before building them; real_fft takes its length from fft_points.
 */
#include "src/dsp/fft.h"

#include <cmath>
#include <new>

#include "platform/dos/dos.h"
#include "src/core/state_registry.h"
#include "src/dsp/fft_levels.h"
#include "src/dsp/vector_unit.h"

int16_t fft_points = 0;
int16_t* BitReversed = nullptr;
int16_t* SineTable = nullptr;
int16_t dsp_vector_unit = chosen_vector_unit();

namespace {
const StateReset registered_reset([] {
  free_fft_tables();
  dsp_vector_unit = chosen_vector_unit();
});
}  // namespace

namespace {

constexpr double TWO_PI = 6.283185307179586;

int16_t rounded_entry(double v) {
  double r = std::floor(v + 0.5);
  if (r > 32767.5) r = 32767;
  return static_cast<int16_t>(static_cast<int32_t>(r));
}

}  // namespace

void init_fft_tables(int n) {
  free_fft_tables();
  fft_points = static_cast<int16_t>(n);
  SineTable = new (std::nothrow) int16_t[static_cast<size_t>(n)];
  if (!SineTable) {
    dos_printf("Error allocating memory for Sine table.\n");
    dos_exit(1);
  }
  BitReversed = new (std::nothrow) int16_t[static_cast<size_t>(n / 2)];
  if (!BitReversed) {
    dos_printf("Error allocating memory for BitReversed.\n");
    dos_exit(1);
  }
  int half = n / 2;
  for (int i = 0; i < half; ++i) {
    int r = 0;
    // Takes the bits of i from the top down, so the top bit is shifted furthest: with n = 16, i =
    // 3 gives r = 0, 8, then 4 + 8 = 12, twice the reversed value 6.
    for (int mask = n / 4; mask > 0; mask >>= 1) r = (r >> 1) + ((i & mask) ? half : 0);
    BitReversed[i] = static_cast<int16_t>(r);
  }
  for (int i = 0; i < half; ++i) {
    double angle = TWO_PI * i / n;
    SineTable[BitReversed[i]] = rounded_entry(-32768.0 * std::sin(angle));
    SineTable[BitReversed[i] + 1] = rounded_entry(-32768.0 * std::cos(angle));
  }
  build_plain_tables(half);
#if DSP_HAS_VECTOR_UNIT
  fft_vector::build_avx2_tables(half);
  fft_vector::build_avx512_tables(half);
#endif
}

void free_fft_tables() {
  delete[] BitReversed;
  BitReversed = nullptr;
  delete[] SineTable;
  SineTable = nullptr;
  fft_points = 0;
}

void real_fft(int16_t* x) {
  if (!SineTable || fft_points < 8) return;
#if DSP_HAS_VECTOR_UNIT
  int half = fft_points / 2;
  // Level 2 still leaves shorter lengths to the next test: 64 points give half = 32, below the
  // 512-bit minimum of 64, and run on AVX2.
  if (dsp_vector_unit >= 2 && half >= fft_vector::AVX512_MIN_HALF) return fft_vector::avx512_real_fft(x);
  if (dsp_vector_unit && half >= fft_vector::AVX2_MIN_HALF) return fft_vector::avx2_real_fft(x);
#endif
  plain_real_fft(x);
}
