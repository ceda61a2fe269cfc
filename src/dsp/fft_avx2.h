#pragma once
// The 256-bit pieces the 512-bit level shares with the 256-bit one: loads and stores, the
// (re, im) joins, and the unpacking's head and chunks.
#include <cstdint>

#include "src/dsp/fft_lanes.h"
#include "src/dsp/vector_unit.h"

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {
namespace {

VECTOR_FN __m256i load8(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
VECTOR_FN void store8(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
VECTOR_FN __m256i load_lanes(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// Low halves from lo, high halves from hi: the 16-bit stores of (re, im).
VECTOR_FN __m256i join16(__m256i lo, __m256i hi) { return _mm256_blend_epi16(lo, hi, 0xAA); }

// The high halves of (x >> 1) << 16 and of (y + (x >> 1)) << 16, as x << 15 and
// (x << 15) + (y << 16): the bit that x << 15 has below them carries nowhere.
VECTOR_FN __m256i half_high(__m256i x) { return _mm256_slli_epi32(x, 15); }
VECTOR_FN __m256i plus_half_high(__m256i y, __m256i x_high) { return _mm256_add_epi32(x_high, _mm256_slli_epi32(y, 16)); }

// Eight unpacking pairs, element a of lane i with element b of lane i.
VECTOR_FN void unpack8(__m256i& a, __m256i& b, const int32_t* ts, const int32_t* tc) {
  const __m256i re_only = _mm256_set1_epi32(1);
  __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ts));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc));
  __m256i ar = _mm256_madd_epi16(a, re_only), br = _mm256_madd_epi16(b, re_only);
  __m256i ai = _mm256_srai_epi32(a, 16), bi = _mm256_srai_epi32(b, 16);
  __m256i s_re = _mm256_add_epi32(ar, br), d_re = _mm256_sub_epi32(ar, br);
  __m256i s_im = _mm256_add_epi32(ai, bi), d_im = _mm256_sub_epi32(ai, bi);
  __m256i tr = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(s_im, c), _mm256_mullo_epi32(d_re, s)), 15);
  __m256i ti = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s_im, s), _mm256_mullo_epi32(d_re, c)), 15);
  __m256i u = _mm256_srai_epi32(_mm256_sub_epi32(s_re, tr), 1);
  __m256i w = half_high(_mm256_sub_epi32(ti, d_im));
  a = join16(u, plus_half_high(d_im, w));
  b = join16(_mm256_add_epi32(tr, u), w);
}

// Eight unpacking pairs: lane i of front pairs with lane i of the reversed back; even lanes hold
// the lower bin in front, odd lanes in back.
VECTOR_FN void unpack_chunk(__m256i& front, __m256i& back, int t) {
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  __m256i g = _mm256_permutevar8x32_epi32(back, reverse);
  __m256i a = _mm256_blend_epi32(front, g, 0xAA), b = _mm256_blend_epi32(g, front, 0xAA);
  unpack8(a, b, UnpackS + t, UnpackC + t);
  front = _mm256_blend_epi32(a, b, 0xAA);
  back = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(b, a, 0xAA), reverse);
}

VECTOR_FN void unpack_chunk(int16_t* front, int16_t* back, int t) {
  __m256i f = load8(front), b = load8(back);
  unpack_chunk(f, b, t);
  store8(front, f);
  store8(back, b);
}

// Elements 0 to 15: the DC pair and the seven pairs of HEAD_FRONT. Element 1 pairs with
// itself, and its stores end with the back ones, so it takes its value from b.
VECTOR_FN void unpack_head(__m256i& v0, __m256i& v1) {
  __m256i a = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v0, _mm256_setr_epi32(1, 2, 4, 6, 0, 0, 0, 0)),
                                 _mm256_permutevar8x32_epi32(v1, _mm256_setr_epi32(0, 0, 0, 0, 0, 2, 4, 6)), 0xF0);
  __m256i b = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v0, _mm256_setr_epi32(1, 3, 7, 5, 0, 0, 0, 0)),
                                 _mm256_permutevar8x32_epi32(v1, _mm256_setr_epi32(0, 0, 0, 0, 7, 5, 3, 1)), 0xF0);
  __m256i dc = _mm256_and_si256(_mm256_madd_epi16(v0, _mm256_set1_epi16(1)), _mm256_set1_epi32(0xFFFF));
  unpack8(a, b, HeadS, HeadC);
  __m256i w0 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 0, 1, 0, 2, 0, 3, 0)),
                                  _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 0, 0, 1, 0, 3, 0, 2)), 0xAA);
  __m256i w1 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(4, 0, 5, 0, 6, 0, 7, 0)),
                                  _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 7, 0, 6, 0, 5, 0, 4)), 0xAA);
  v0 = _mm256_blend_epi32(w0, dc, 0x01);
  v1 = w1;
}

VECTOR_FN void unpack_head(int16_t* x) {
  __m256i v0 = load8(x), v1 = load8(x + 16);
  unpack_head(v0, v1);
  store8(x, v0);
  store8(x + 16, v1);
}

}  // namespace
}  // namespace fft_vector
#endif
