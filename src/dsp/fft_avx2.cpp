// The transform's 256-bit level (AVX2): eight complex elements per vector.
#include "src/dsp/fft_avx2.h"

#include "src/dsp/fft_levels.h"

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {
namespace {

// Eight butterflies at once; every lane is one complex element (re in the low half).
// Of the groups the stages use, only group 0 has C = -32768 (WITH_M); the others leave M out.
// The imaginary parts are made in the high halves, where they are stored, scaled by 2^15: a >> 1
// holds A.im x 2^15 over fifteen bits of A.re, which carry nowhere, and the product's sum with its
// low fifteen bits cleared is Q x 2^15 (Q = the sum >> 15). So the high halves of a >> 1 - Q x 2^15
// and a >> 1 + Q x 2^15 are (A.im - Q) >> 1 and that plus Q, with three shifts fewer than making
// A.im and Q first.
template <bool WITH_M>
VECTOR_FN void butterfly8(__m256i& a, __m256i& b, __m256i w1, __m256i w2, __m256i m) {
  const __m256i re_only = _mm256_set1_epi32(1);
  const __m256i above_15 = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF8000u));
  __m256i p = _mm256_srai_epi32(_mm256_madd_epi16(b, w1), 15);
  __m256i q = _mm256_madd_epi16(b, w2);
  if constexpr (WITH_M) q = _mm256_add_epi32(q, _mm256_and_si256(b, m));
  __m256i q_high = _mm256_and_si256(q, above_15);
  __m256i are = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_madd_epi16(a, re_only), p), 1);
  __m256i a_half = _mm256_srai_epi32(a, 1);
  a = join16(are, _mm256_add_epi32(a_half, q_high));
  b = join16(_mm256_add_epi32(are, p), _mm256_sub_epi32(a_half, q_high));
}

template <bool WITH_M>
VECTOR_FN void butterfly8(__m256i& a, __m256i& b, int stage, int v) {
  butterfly8<WITH_M>(a, b, load_lanes(LastW1[stage] + 8 * v), load_lanes(LastW2[stage] + 8 * v), load_lanes(LastM[stage] + 8 * v));
}

template <bool WITH_M>
VECTOR_FN void wide_group(int16_t* x, int h, int g) {
  __m256i w1 = _mm256_set1_epi32(GroupW1[g]);
  __m256i w2 = _mm256_set1_epi32(GroupW2[g]);
  __m256i m = _mm256_set1_epi32(GroupM[g]);
  int16_t* pa = x + 4 * h * g;
  int16_t* pb = pa + 2 * h;
  for (int j = 0; j < 2 * h; j += 16) {
    __m256i a = load8(pa + j), b = load8(pb + j);
    butterfly8<WITH_M>(a, b, w1, w2, m);
    store8(pa + j, a);
    store8(pb + j, b);
  }
}

VECTOR_FN void wide_stage(int16_t* x, int half, int h) {
  wide_group<true>(x, h, 0);
  for (int g = 1; 2 * h * g < half; ++g) wide_group<false>(x, h, g);
}

// Stages h = 4, 2 and 1 on one block of 16 elements held in two vectors; block 0 holds group 0.
template <bool WITH_M>
VECTOR_FN void last_stages(__m256i& v0, __m256i& v1, int v) {
  __m256i a = _mm256_permute2x128_si256(v0, v1, 0x20), b = _mm256_permute2x128_si256(v0, v1, 0x31);
  butterfly8<WITH_M>(a, b, 1, v);
  v0 = _mm256_permute2x128_si256(a, b, 0x20);
  v1 = _mm256_permute2x128_si256(a, b, 0x31);
  a = _mm256_unpacklo_epi64(v0, v1);
  b = _mm256_unpackhi_epi64(v0, v1);
  butterfly8<WITH_M>(a, b, 2, v);
  v0 = _mm256_unpacklo_epi64(a, b);
  v1 = _mm256_unpackhi_epi64(a, b);
  a = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0x88));
  b = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0xDD));
  butterfly8<WITH_M>(a, b, 3, v);
  v0 = _mm256_unpacklo_epi32(a, b);
  v1 = _mm256_unpackhi_epi32(a, b);
}

template <bool WITH_M>
VECTOR_FN void last_stages(int16_t* block, int v) {
  __m256i v0 = load8(block), v1 = load8(block + 16);
  last_stages<WITH_M>(v0, v1, v);
  store8(block, v0);
  store8(block + 16, v1);
}

VECTOR_FN void vector_stages(int16_t* x, int half) {
  for (int h = half / 2; h >= 8; h >>= 1) wide_stage(x, half, h);
  last_stages<true>(x, 0);
  for (int v = 1; v < half / 16; ++v) last_stages<false>(x + 32 * v, v);
}

// The unpacking blocks of LENGTH elements and more, vector i holding elements 8 i to 8 i + 7;
// t indexes the block's twiddle lanes.
template <int HALF, int LENGTH>
VECTOR_FN void register_unpack(__m256i* v, int t) {
  if constexpr (LENGTH < HALF) {
#pragma GCC unroll 8
    for (int r0 = 0; r0 < LENGTH / 2; r0 += 8) unpack_chunk(v[(LENGTH + r0) / 8], v[(2 * LENGTH - 8 - r0) / 8], t + r0);
    register_unpack<HALF, 2 * LENGTH>(v, t + LENGTH / 2);
  }
}

// The whole transform of HALF elements in registers, for the lengths where the round trips
// through memory between the passes cost most. The same operations in the same order.
template <int HALF>
VECTOR_FN void register_transform(int16_t* x) {
  constexpr int COUNT = HALF / 8;
  __m256i v[COUNT];
#pragma GCC unroll 16
  for (int i = 0; i < COUNT; ++i) v[i] = load8(x + 16 * i);
#pragma GCC unroll 4
  for (int h = HALF / 2; h >= 8; h >>= 1) {
#pragma GCC unroll 16
    for (int i = 0; i < COUNT / 2; ++i) {
      int g = i / (h / 8), a = 2 * h / 8 * g + i % (h / 8), b = a + h / 8;
      __m256i w1 = _mm256_set1_epi32(GroupW1[g]), w2 = _mm256_set1_epi32(GroupW2[g]);
      if (g == 0) {
        butterfly8<true>(v[a], v[b], w1, w2, _mm256_set1_epi32(GroupM[0]));
      } else {
        butterfly8<false>(v[a], v[b], w1, w2, w2);
      }
    }
  }
  last_stages<true>(v[0], v[1], 0);
#pragma GCC unroll 8
  for (int k = 1; k < COUNT / 2; ++k) last_stages<false>(v[2 * k], v[2 * k + 1], k);
  unpack_head(v[0], v[1]);
  register_unpack<HALF, MIN_VECTOR_HALF>(v, 0);
#pragma GCC unroll 16
  for (int i = 0; i < COUNT; ++i) store8(x + 16 * i, v[i]);
}

// The 16-point transform in one vector of its eight elements: stages h = 4, 2 and 1, each in a
// layout that puts the pairs where the 16-element block's lanes are (the other lanes unused),
// and the head of the unpacking, whose first output vector takes its lanes from the first input
// vector alone.
VECTOR_FN void one_vector_transform(int16_t* x) {
  __m256i v = load8(x);
  __m256i a = v, b = _mm256_permute2x128_si256(v, v, 0x01);
  butterfly8<true>(a, b, 1, 0);
  v = _mm256_permute2x128_si256(a, b, 0x20);
  a = v;
  b = _mm256_unpackhi_epi64(v, v);
  butterfly8<true>(a, b, 2, 0);
  v = _mm256_unpacklo_epi64(a, b);
  a = _mm256_shuffle_epi32(v, 0x08);
  b = _mm256_shuffle_epi32(v, 0x0D);
  butterfly8<true>(a, b, 3, 0);
  v = _mm256_unpacklo_epi32(a, b);
  __m256i unused = v;
  unpack_head(v, unused);
  store8(x, v);
}

VECTOR_FN void vector_unpack(int16_t* x, int half) {
  unpack_head(x);
  int t = 0;
  for (int length = MIN_VECTOR_HALF; length < half; length <<= 1) {
    for (int r0 = 0; r0 < length / 2; r0 += 8, t += 8) unpack_chunk(x + 2 * (length + r0), x + 2 * (2 * length - 8 - r0), t);
  }
}

}  // namespace

void build_avx2_tables(int half) { build_lane_tables(half); }

static_assert(AVX2_MIN_HALF == ONE_VECTOR_HALF);

void avx2_real_fft(int16_t* x) {
  // Asked again so that the loops know the length lies in range and need not allow for less.
  if (fft_points < 2 * AVX2_MIN_HALF) return;
  int half = fft_points / 2;
  if (half == ONE_VECTOR_HALF) return one_vector_transform(x);
  if (half == 16) return register_transform<16>(x);
  if (half == 32) return register_transform<32>(x);
  if (half == 64) return register_transform<64>(x);
  vector_stages(x, half);
  vector_unpack(x, half);
}

}  // namespace fft_vector
#endif
