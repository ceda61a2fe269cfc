#include "src/dsp/block_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/dsp/fft.h"
#include "src/dsp/vector_unit.h"
#include "src/dsp/analysis_buffers.h"
#include "src/core/state_registry.h"

int16_t clipped = 0;

namespace {
const StateReset registered_reset([] { clipped = 0; });
}  // namespace

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr int32_t SMALL_SUM_LIMIT = 4194304;

int16_t low16(int32_t v) { return static_cast<int16_t>(v); }

// Integer Newton iteration; stops when the new estimate is within 1 of the same step's quotient.
int32_t newton_root(int32_t s, int32_t x) {
  for (;;) {
    int32_t q = s / x;
    x = (x + q) >> 1;
    if (x - q >= -1 && x - q <= 1) return x;
  }
}

// The loops read and write through pointers of their own, which the compiler knows apart, and
// gather the ends into one flag: so it makes vector code of them for the baseline instruction set.
void plain_convert8(const uint8_t* __restrict in, int from, int n) {
  int16_t* __restrict out = FftBuffer;
  const int16_t* __restrict window = WindowTable;
  int ends = 0;
  for (int i = from; i < n; ++i) {
    int32_t s = in[i];
    ends |= (s == 0) | (s == 255);
    out[i] = low16(((s - 128) * window[i]) >> 7);
  }
  if (ends) clipped = 1;
}

void plain_convert16(const int16_t* __restrict in, int from, int n) {
  int16_t* __restrict out = FftBuffer;
  const int16_t* __restrict window = WindowTable;
  int ends = 0;
  for (int i = from; i < n; ++i) {
    int32_t s = in[i];
    ends |= (s == 32767) | (s == -32768);
    out[i] = low16((s * window[i]) >> 15);
  }
  if (ends) clipped = 1;
}

// The Newton iteration from either start ends on r = floor(sqrt(t)) for every t of its range
// except t = R * R - 1 (R = r + 1), where its path decides between R - 1 and R. Bit R tells which.
struct PathRoots {
  uint64_t small[32768 / 64 + 1];  // t = 256 * sum, start 512
  uint64_t large[46340 / 64 + 1];  // t = sum > 2^22, start 32
};

PathRoots build_path_roots() {
  PathRoots p{};
  for (int32_t r = 1; r <= 32768; ++r) {
    int32_t t = r * r - 1;
    if (t % 256 == 0 && newton_root(t, 512) == r) p.small[r / 64] |= uint64_t{1} << (r % 64);
  }
  for (int32_t r = 2049; r <= 46340; ++r) {
    if (newton_root(r * r - 1, 32) == r) p.large[r / 64] |= uint64_t{1} << (r % 64);
  }
  return p;
}

const PathRoots& path_roots() {
  static const PathRoots roots = build_path_roots();
  return roots;
}

bool path_bit(const uint64_t* bits, int32_t r) { return (bits[r / 64] >> (r % 64)) & 1; }

// floor(sqrt(t)) for 0 <= t < 2^31. The single-precision root truncated is never below it: t
// rounds to 24 bits by at most 64, which moves a root near an integer r < 2^16 by less than half
// a step of its 16 fraction bits, so it rounds to r. It may be one above it (t just below r * r),
// which r * r > t tells.
int32_t floor_root(int32_t t) {
  auto r = static_cast<int32_t>(std::sqrt(static_cast<float>(t)));
  return r - (r * r > t ? 1 : 0);
}

int32_t sum_of_squares(int32_t re, int32_t im) {
  return std::max(static_cast<int32_t>(static_cast<uint32_t>(re * re) + static_cast<uint32_t>(im * im)), 0);
}

// A bin's magnitude is, by definition, the iteration's root: of the sum of squares s (its 32
// bits; a negative one counts as 0) from 32, times 16, when s > 2^22, else of 256 s from 512.
// The float root finds the same value without the iteration's divisions, apart from the path
// bit, which a root r is waiting for when (r + 1)^2 = t + 1. The squares compare in 32 bits,
// wrapping as the vector levels' do.
// The sum's scale and the root's as products with `large` (0 or 1), not as choices: the compiler
// threads two choices on one test into two paths, and then makes no vector code of the loop.
int32_t root_operand(int32_t s, int32_t large) { return s * (256 - 255 * large); }
int32_t scaled_root(int32_t r, int32_t large) { return r * (1 + 15 * large); }
int32_t operand_root(int32_t t) { return std::max(floor_root(t), 1); }  // an all-zero bin reads 1
bool on_path(int32_t t, int32_t r) {
  auto next = static_cast<uint32_t>(r + 1);
  return next * next == static_cast<uint32_t>(t) + 1;
}

int32_t path_magnitude(int32_t re, int32_t im) {
  int32_t s = sum_of_squares(re, im), large = s > SMALL_SUM_LIMIT, t = root_operand(s, large), r = operand_root(t);
  if (on_path(t, r)) r += path_bit(large ? path_roots().large : path_roots().small, r + 1);
  return scaled_root(r, large);
}

int32_t BinRe[MAX_FFT_LENGTH / 2];
int32_t BinIm[MAX_FFT_LENGTH / 2];
int32_t OnPath[MAX_FFT_LENGTH / 2];

// The bins in their order first, then the roots in a loop the compiler makes vector code of, then
// the rare bins on a path again.
void plain_magnitudes(int from, int bins) {
  for (int k = from; k < bins; ++k) {
    BinRe[k] = FftBuffer[BitReversed[k]];
    BinIm[k] = FftBuffer[BitReversed[k] + 1];
  }
  int32_t* __restrict out = Magnitude;
  int any_on_path = 0;
  for (int k = from; k < bins; ++k) {
    int32_t s = sum_of_squares(BinRe[k], BinIm[k]), large = s > SMALL_SUM_LIMIT;
    int32_t t = root_operand(s, large), r = operand_root(t);
    out[k] = scaled_root(r, large);
    OnPath[k] = on_path(t, r);
    any_on_path |= OnPath[k];
  }
  if (!any_on_path) return;
  for (int k = from; k < bins; ++k) {
    if (OnPath[k]) out[k] = path_magnitude(BinRe[k], BinIm[k]);
  }
}

}  // namespace

#if DSP_HAS_VECTOR_UNIT
namespace {

VECTOR_FN __m256i load16(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// (t * w) >> 15 in 32 bits, low 16 bits kept, for sixteen lanes.
VECTOR_FN __m256i scale_q15(__m256i t, __m256i w) {
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(t, w), 1), _mm256_srli_epi16(_mm256_mullo_epi16(t, w), 15));
}

// ((s - 128) * w) >> 7 is ((s - 128) * 256 * w) >> 15, and (s - 128) * 256 fits 16 bits.
VECTOR_FN int vector_convert8(const uint8_t* in, int n) {
  const __m128i low_end = _mm_setzero_si128(), high_end = _mm_set1_epi8(-1);
  __m128i ends = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    ends = _mm_or_si128(ends, _mm_or_si128(_mm_cmpeq_epi8(bytes, low_end), _mm_cmpeq_epi8(bytes, high_end)));
    __m256i t = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), _mm256_set1_epi16(128)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(FftBuffer + i), scale_q15(t, load16(WindowTable + i)));
  }
  if (!_mm_testz_si128(ends, ends)) clipped = 1;
  return i;
}

VECTOR_FN int vector_convert16(const int16_t* in, int n) {
  const __m256i low_end = _mm256_set1_epi16(-32768), high_end = _mm256_set1_epi16(32767);
  __m256i ends = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i s = load16(in + i);
    ends = _mm256_or_si256(ends, _mm256_or_si256(_mm256_cmpeq_epi16(s, low_end), _mm256_cmpeq_epi16(s, high_end)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(FftBuffer + i), scale_q15(s, load16(WindowTable + i)));
  }
  if (!_mm256_testz_si256(ends, ends)) clipped = 1;
  return i;
}

// floor_root on eight lanes.
VECTOR_FN __m256i floor_sqrt(__m256i t) {
  __m256i r = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(t)));
  return _mm256_add_epi32(r, _mm256_cmpgt_epi32(_mm256_mullo_epi32(r, r), t));
}

// Magnitudes of eight bins, each a 32-bit lane holding (re, im).
VECTOR_FN __m256i magnitudes8(__m256i bin) {
  const __m256i one = _mm256_set1_epi32(1);
  __m256i s = _mm256_max_epi32(_mm256_madd_epi16(bin, bin), _mm256_setzero_si256());
  __m256i large = _mm256_cmpgt_epi32(s, _mm256_set1_epi32(SMALL_SUM_LIMIT));
  __m256i t = _mm256_blendv_epi8(_mm256_slli_epi32(s, 8), s, large);
  __m256i r = _mm256_max_epi32(floor_sqrt(t), one);  // an all-zero bin reads 1
  __m256i next = _mm256_add_epi32(r, one);
  __m256i on_path = _mm256_cmpeq_epi32(_mm256_mullo_epi32(next, next), _mm256_add_epi32(t, one));
  if (!_mm256_testz_si256(on_path, on_path)) {
    alignas(32) int32_t root[8], path[8], wide[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(root), r);
    _mm256_store_si256(reinterpret_cast<__m256i*>(path), on_path);
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide), large);
    const PathRoots& roots = path_roots();
    for (int i = 0; i < 8; ++i) {
      if (path[i]) root[i] += path_bit(wide[i] ? roots.large : roots.small, root[i] + 1);
    }
    r = _mm256_load_si256(reinterpret_cast<const __m256i*>(root));
  }
  return _mm256_blendv_epi8(r, _mm256_slli_epi32(r, 4), large);
}

VECTOR_FN void transpose8(__m256i* v) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// Bins 8q .. 8q + 7 lie in storage rows rev3(i) * Q + rev(q) (Q = bins / 8): eight rows of eight
// adjacent elements hold the bins of eight q, which a transpose puts in natural order.
VECTOR_FN void wide_magnitudes(int bins) {
  static const int row_of_bin[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int rows = bins / 8;
  for (int c = 0; c < rows; c += 8) {
    __m256i v[8];
    for (int i = 0; i < 8; ++i) v[i] = magnitudes8(load16(FftBuffer + 2 * (row_of_bin[i] * rows + c)));
    transpose8(v);
    for (int u = 0; u < 8; ++u) _mm256_storeu_si256(reinterpret_cast<__m256i*>(Magnitude + BitReversed[c + u] / 2), v[u]);
  }
}

VECTOR_FN void narrow_magnitudes(int bins) {
  alignas(32) int32_t in[64], out[64];
  for (int k = 0; k < bins; ++k) std::memcpy(&in[k], FftBuffer + BitReversed[k], sizeof(int32_t));
  for (int k = bins; k % 8 != 0; ++k) in[k] = 0;
  for (int k = 0; k < bins; k += 8) {
    __m256i m = magnitudes8(_mm256_load_si256(reinterpret_cast<const __m256i*>(in + k)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + k), m);
  }
  std::memcpy(Magnitude, out, sizeof(int32_t) * static_cast<size_t>(bins));
}

VECTOR_FN int vector_magnitudes(int bins) {
  if (bins >= 64) {
    wide_magnitudes(bins);
  } else {
    narrow_magnitudes(bins);
  }
  return bins;
}

}  // namespace
#endif

void make_window() {
  int n = settings.fft_length;
  for (int i = 0; i < n; ++i) {
    double a = 0.54 - 0.46 * std::cos(i * TWO_PI / n);
    WindowTable[i] = static_cast<int16_t>(static_cast<int32_t>(std::floor(a * 32767.0 + 0.5)));
  }
}

void convert_samples(const void* block) {
  int n = settings.fft_length;
  int done = 0;
  if (capture_driver.sample_bits == 8) {
    const uint8_t* in = static_cast<const uint8_t*>(block);
#if DSP_HAS_VECTOR_UNIT
    if (dsp_vector_unit) done = vector_convert8(in, n);
#endif
    plain_convert8(in, done, n);
    return;
  }
  const int16_t* in = static_cast<const int16_t*>(block);
#if DSP_HAS_VECTOR_UNIT
  if (dsp_vector_unit) done = vector_convert16(in, n);
#endif
  plain_convert16(in, done, n);
}

void compute_magnitudes() {
  int bins = settings.fft_length / 2;
  int done = 0;
#if DSP_HAS_VECTOR_UNIT
  if (dsp_vector_unit) done = vector_magnitudes(bins);
#endif
  plain_magnitudes(done, bins);
}
