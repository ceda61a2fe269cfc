// The transform's 512-bit level (AVX-512 BW): sixteen complex elements per vector, with the
// 256-bit level's unpacking head and first chunk.
#include "src/dsp/fft_avx2.h"
#include "src/dsp/fft_levels.h"

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {
namespace {

// The 256-bit level's operations on 512-bit vectors: the stages with h >= 16, the last four
// stages two blocks at a time and the unpacking blocks of 32 elements and more. Below 128
// elements they measured slower than the 256-bit code.
constexpr int MIN_WIDE_HALF = 128;

// Shifts, shuffles and permutes with every lane selected (maskz): the plain 512-bit forms'
// undefined pass-through trips gcc's uninitialised-value warning.
template <int N>
WIDE_VECTOR_FN __m512i sra(__m512i v) { return _mm512_maskz_srai_epi32(0xFFFF, v, N); }
WIDE_VECTOR_FN __m512i reversed16(__m512i v) {
  return _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
}
WIDE_VECTOR_FN __m512i load16(const int16_t* p) { return _mm512_loadu_si512(p); }
WIDE_VECTOR_FN void store16(int16_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
WIDE_VECTOR_FN __m512i join16(__m512i lo, __m512i hi) { return _mm512_mask_blend_epi16(0xAAAAAAAA, lo, hi); }
WIDE_VECTOR_FN __m512i half_high(__m512i x) { return _mm512_maskz_slli_epi32(0xFFFF, x, 15); }
WIDE_VECTOR_FN __m512i plus_half_high(__m512i y, __m512i x_high) {
  return _mm512_add_epi32(x_high, _mm512_maskz_slli_epi32(0xFFFF, y, 16));
}

template <bool WITH_M>
WIDE_VECTOR_FN void butterfly16(__m512i& a, __m512i& b, __m512i w1, __m512i w2, __m512i m) {
  const __m512i re_only = _mm512_set1_epi32(1);
  __m512i p = sra<15>(_mm512_madd_epi16(b, w1));
  __m512i q = _mm512_madd_epi16(b, w2);
  if constexpr (WITH_M) q = _mm512_add_epi32(q, _mm512_and_si512(b, m));
  q = sra<15>(q);
  __m512i are = sra<1>(_mm512_sub_epi32(_mm512_madd_epi16(a, re_only), p));
  __m512i bim = half_high(_mm512_sub_epi32(sra<16>(a), q));
  a = join16(are, plus_half_high(q, bim));
  b = join16(_mm512_add_epi32(are, p), bim);
}

template <bool WITH_M>
WIDE_VECTOR_FN void wide_group16(int16_t* x, int h, int g) {
  __m512i w1 = _mm512_set1_epi32(GroupW1[g]);
  __m512i w2 = _mm512_set1_epi32(GroupW2[g]);
  __m512i m = _mm512_set1_epi32(GroupM[g]);
  int16_t* pa = x + 4 * h * g;
  int16_t* pb = pa + 2 * h;
  for (int j = 0; j < 2 * h; j += 32) {
    __m512i a = load16(pa + j), b = load16(pb + j);
    butterfly16<WITH_M>(a, b, w1, w2, m);
    store16(pa + j, a);
    store16(pb + j, b);
  }
}

template <bool WITH_M>
WIDE_VECTOR_FN void butterfly16(__m512i& a, __m512i& b, int stage, int v) {
  const int32_t* w1 = LastW1[stage] + 8 * v;
  const int32_t* w2 = LastW2[stage] + 8 * v;
  const int32_t* m = LastM[stage] + 8 * v;
  butterfly16<WITH_M>(a, b, _mm512_load_si512(w1), _mm512_load_si512(w2), _mm512_load_si512(m));
}

// Stages h = 8, 4, 2 and 1 on the blocks v and v + 1 of 16 elements, one 512-bit vector each;
// every 256-bit half goes through the shuffles of the 256-bit code.
template <bool WITH_M>
WIDE_VECTOR_FN void wide_last_stages(__m512i& z0, __m512i& z1, int v) {
  __m512i a = _mm512_maskz_shuffle_i64x2(0xFF, z0, z1, 0x44), b = _mm512_maskz_shuffle_i64x2(0xFF, z0, z1, 0xEE);
  butterfly16<WITH_M>(a, b, 0, v);
  z0 = _mm512_maskz_shuffle_i64x2(0xFF, a, b, 0x44);
  z1 = _mm512_maskz_shuffle_i64x2(0xFF, a, b, 0xEE);
  a = _mm512_maskz_shuffle_i64x2(0xFF, z0, z1, 0x88);
  b = _mm512_maskz_shuffle_i64x2(0xFF, z0, z1, 0xDD);
  butterfly16<WITH_M>(a, b, 1, v);
  __m512i x0 = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), b);
  __m512i x1 = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15), b);
  a = _mm512_maskz_unpacklo_epi64(0xFF, x0, x1);
  b = _mm512_maskz_unpackhi_epi64(0xFF, x0, x1);
  butterfly16<WITH_M>(a, b, 2, v);
  x0 = _mm512_maskz_unpacklo_epi64(0xFF, a, b);
  x1 = _mm512_maskz_unpackhi_epi64(0xFF, a, b);
  a = _mm512_castps_si512(_mm512_maskz_shuffle_ps(0xFFFF, _mm512_castsi512_ps(x0), _mm512_castsi512_ps(x1), 0x88));
  b = _mm512_castps_si512(_mm512_maskz_shuffle_ps(0xFFFF, _mm512_castsi512_ps(x0), _mm512_castsi512_ps(x1), 0xDD));
  butterfly16<WITH_M>(a, b, 3, v);
  x0 = _mm512_maskz_unpacklo_epi32(0xFFFF, a, b);
  x1 = _mm512_maskz_unpackhi_epi32(0xFFFF, a, b);
  z0 = _mm512_maskz_shuffle_i64x2(0xFF, x0, x1, 0x44);
  z1 = _mm512_maskz_shuffle_i64x2(0xFF, x0, x1, 0xEE);
}

template <bool WITH_M>
WIDE_VECTOR_FN void wide_last_stages(int16_t* block, int v) {
  __m512i z0 = load16(block), z1 = load16(block + 32);
  wide_last_stages<WITH_M>(z0, z1, v);
  store16(block, z0);
  store16(block + 32, z1);
}

WIDE_VECTOR_FN void wide_vector_stages(int16_t* x, int half) {
  for (int h = half / 2; h >= 16; h >>= 1) {
    wide_group16<true>(x, h, 0);
    for (int g = 1; 2 * h * g < half; ++g) wide_group16<false>(x, h, g);
  }
  wide_last_stages<true>(x, 0);
  for (int v = 2; v < half / 16; v += 2) wide_last_stages<false>(x + 32 * v, v);
}

WIDE_VECTOR_FN void unpack16(__m512i& a, __m512i& b, const int32_t* ts, const int32_t* tc) {
  const __m512i re_only = _mm512_set1_epi32(1);
  __m512i s = _mm512_loadu_si512(ts), c = _mm512_loadu_si512(tc);
  __m512i ar = _mm512_madd_epi16(a, re_only), br = _mm512_madd_epi16(b, re_only);
  __m512i ai = sra<16>(a), bi = sra<16>(b);
  __m512i s_re = _mm512_add_epi32(ar, br), d_re = _mm512_sub_epi32(ar, br);
  __m512i s_im = _mm512_add_epi32(ai, bi), d_im = _mm512_sub_epi32(ai, bi);
  __m512i tr = sra<15>(_mm512_sub_epi32(_mm512_mullo_epi32(s_im, c), _mm512_mullo_epi32(d_re, s)));
  __m512i ti = sra<15>(_mm512_add_epi32(_mm512_mullo_epi32(s_im, s), _mm512_mullo_epi32(d_re, c)));
  __m512i u = sra<1>(_mm512_sub_epi32(s_re, tr));
  __m512i w = half_high(_mm512_sub_epi32(ti, d_im));
  a = join16(u, plus_half_high(d_im, w));
  b = join16(_mm512_add_epi32(tr, u), w);
}

WIDE_VECTOR_FN void wide_unpack_chunk(__m512i& front, __m512i& back, int t) {
  __m512i g = reversed16(back);
  __m512i a = _mm512_mask_blend_epi32(0xAAAA, front, g), b = _mm512_mask_blend_epi32(0xAAAA, g, front);
  unpack16(a, b, UnpackS + t, UnpackC + t);
  front = _mm512_mask_blend_epi32(0xAAAA, a, b);
  back = reversed16(_mm512_mask_blend_epi32(0xAAAA, b, a));
}

WIDE_VECTOR_FN void wide_unpack_chunk(int16_t* front, int16_t* back, int t) {
  __m512i f = load16(front), b = load16(back);
  wide_unpack_chunk(f, b, t);
  store16(front, f);
  store16(back, b);
}

WIDE_VECTOR_FN __m256i low256(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 0); }
WIDE_VECTOR_FN __m256i high256(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 1); }
WIDE_VECTOR_FN __m512i joined(__m256i lo, __m256i hi) {
  return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(lo), hi, 1);
}

// Both halves of a 512-bit vector through the 256-bit unpacking of front and back.
template <typename Unpack>
WIDE_VECTOR_FN void on_halves(__m512i& v, Unpack unpack) {
  __m256i lo = low256(v), hi = high256(v);
  unpack(lo, hi);
  v = joined(lo, hi);
}

// 128 points wholly in four 512-bit registers, vector i holding elements 16 i to 16 i + 15.
WIDE_VECTOR_FN void wide_register_transform64(int16_t* x) {
  constexpr int HALF = 64, COUNT = HALF / 16;
  __m512i z[COUNT];
  for (int i = 0; i < COUNT; ++i) z[i] = load16(x + 32 * i);
  for (int h = HALF / 2; h >= 16; h >>= 1) {
    for (int i = 0; i < COUNT / 2; ++i) {
      int g = i / (h / 16), a = 2 * h / 16 * g + i % (h / 16), b = a + h / 16;
      __m512i w1 = _mm512_set1_epi32(GroupW1[g]), w2 = _mm512_set1_epi32(GroupW2[g]);
      if (g == 0) {
        butterfly16<true>(z[a], z[b], w1, w2, _mm512_set1_epi32(GroupM[0]));
      } else {
        butterfly16<false>(z[a], z[b], w1, w2, w2);
      }
    }
  }
  wide_last_stages<true>(z[0], z[1], 0);
  wide_last_stages<false>(z[2], z[3], 2);
  on_halves(z[0], [](__m256i& lo, __m256i& hi) { unpack_head(lo, hi); });
  on_halves(z[1], [](__m256i& lo, __m256i& hi) { unpack_chunk(lo, hi, 0); });
  wide_unpack_chunk(z[2], z[3], 8);
  for (int i = 0; i < COUNT; ++i) store16(x + 32 * i, z[i]);
}

WIDE_VECTOR_FN void wide_vector_unpack(int16_t* x, int half) {
  unpack_head(x);
  unpack_chunk(x + 2 * MIN_VECTOR_HALF, x + 2 * (2 * MIN_VECTOR_HALF - 8), 0);
  int t = 8;
  for (int length = 2 * MIN_VECTOR_HALF; length < half; length <<= 1) {
    for (int r0 = 0; r0 < length / 2; r0 += 16, t += 16) {
      wide_unpack_chunk(x + 2 * (length + r0), x + 2 * (2 * length - 16 - r0), t);
    }
  }
}

}  // namespace

void build_avx512_tables(int half) { build_lane_tables(half); }

// 64 elements in registers, the next length up through memory.
static_assert(AVX512_MIN_HALF == 64 && MIN_WIDE_HALF == 2 * AVX512_MIN_HALF);

void avx512_real_fft(int16_t* x) {
  // Asked again so that the loops know the length lies in range and need not allow for less.
  if (fft_points < 2 * AVX512_MIN_HALF) return;
  int half = fft_points / 2;
  if (half == 64) return wide_register_transform64(x);
  wide_vector_stages(x, half);
  wide_vector_unpack(x, half);
}

}  // namespace fft_vector
#endif
