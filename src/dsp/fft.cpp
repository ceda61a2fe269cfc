#include "src/dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/dos/dos.h"
#include "src/core/sample_ring.h"
#include "src/dsp/vector_unit.h"

int16_t fft_points = 0;
int16_t* BitReversed = nullptr;
int16_t* SineTable = nullptr;
int16_t dsp_vector_unit = cpu_has_vector_unit();

namespace {

constexpr double TWO_PI = 6.283185307179586;

int16_t low16(int32_t v) { return static_cast<int16_t>(v); }
int32_t low32(int64_t v) { return static_cast<int32_t>(v); }

int16_t rounded_entry(double v) {
  double r = std::floor(v + 0.5);
  if (r > 32767.5) r = 32767;
  return static_cast<int16_t>(static_cast<int32_t>(r));
}

// One butterfly of a stage: A <- (A + W*B)/2, B <- (A - W*B)/2, both from one rounded half difference.
void butterfly(int16_t* a, int16_t* b, int32_t s, int32_t c) {
  int32_t bre = b[0], bim = b[1];
  int32_t p = (bre * c + bim * s) >> 15;
  int32_t are = (a[0] - p) >> 1;
  a[0] = low16(are);
  b[0] = low16(are + p);
  int32_t q = (bre * s - bim * c) >> 15;
  int32_t bim2 = (a[1] - q) >> 1;
  b[1] = low16(bim2);
  a[1] = low16(bim2 + q);
}

// The butterfly of group 0, whose twiddle is always S = 0, C = -32768: its products are exactly
// -B.re x 2^15 and B.im x 2^15, so P = -B.re and Q = B.im without a multiply.
void group0_butterfly(int16_t* a, int16_t* b) {
  int32_t bre = b[0], bim = b[1];
  int32_t are = (a[0] + bre) >> 1;
  a[0] = low16(are);
  b[0] = low16(are - bre);
  int32_t bim2 = (a[1] - bim) >> 1;
  b[1] = low16(bim2);
  a[1] = low16(bim2 + bim);
}

// Unpacks the pair of complex elements ea (bin k <= N/4) and eb (bin N/2 - k); ea may equal eb.
void unpack_pair(int16_t* x, int ea, int eb, int32_t s, int32_t c) {
  int16_t* a = x + 2 * ea;
  int16_t* b = x + 2 * eb;
  int32_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
  int32_t s_re = ar + br, d_re = ar - br, s_im = ai + bi, d_im = ai - bi;
  int32_t tr = low32(int64_t{s_im} * c - int64_t{d_re} * s) >> 15;
  int32_t ti = low32(int64_t{s_im} * s + int64_t{d_re} * c) >> 15;
  int32_t u = low32(int64_t{s_re} - tr) >> 1;
  int32_t v = low32(int64_t{ti} - d_im) >> 1;
  a[0] = low16(u);
  a[1] = low16(d_im + v);
  b[0] = low16(tr + u);
  b[1] = low16(v);
}

void unpack_dc(int16_t* x) {
  x[0] = low16(x[0] + x[1]);
  x[1] = 0;
}

// The elements of bins k with the same number of trailing zero bits sit in one storage block
// [L, 2L); inside it, offset r (even) pairs with offset L - 1 - r.
void unpack_block(int16_t* x, int length) {
  for (int r = 0; r < length; r += 2) {
    int ea = length + r;
    unpack_pair(x, ea, 2 * length - 1 - r, SineTable[2 * ea], SineTable[2 * ea + 1]);
  }
}

// The smallest transforms unrolled: at 8 and 16 points the loop bookkeeping costs as much as
// the butterflies. The same operations in the same order as the loops below.
template <int HALF, int H>
void unrolled_stages(int16_t* x, const int32_t* twiddle) {
  if constexpr (H >= 1) {
    for (int j = 0; j < H; ++j) group0_butterfly(x + 2 * j, x + 2 * (j + H));
    for (int g = 1; g < HALF / (2 * H); ++g) {
      for (int j = 0; j < H; ++j) butterfly(x + 4 * H * g + 2 * j, x + 4 * H * g + 2 * (j + H), twiddle[2 * g], twiddle[2 * g + 1]);
    }
    unrolled_stages<HALF, H / 2>(x, twiddle);
  }
}

template <int HALF, int LENGTH>
void unrolled_unpack(int16_t* x, const int32_t* twiddle) {
  if constexpr (LENGTH < HALF) {
    for (int r = 0; r < LENGTH; r += 2) {
      int ea = LENGTH + r;
      unpack_pair(x, ea, 2 * LENGTH - 1 - r, twiddle[2 * ea], twiddle[2 * ea + 1]);
    }
    unrolled_unpack<HALF, 2 * LENGTH>(x, twiddle);
  }
}

// `work` on a copy of the first 2 COUNT words and their twiddles, which the compiler keeps in
// registers.
template <int COUNT, typename Work>
void on_register_copy(int16_t* data, Work work) {
  int16_t x[2 * COUNT];
  int32_t twiddle[2 * COUNT];
#pragma GCC unroll 32
  for (int i = 0; i < 2 * COUNT; ++i) {
    x[i] = data[i];
    twiddle[i] = SineTable[i];
  }
  work(x, twiddle);
#pragma GCC unroll 32
  for (int i = 0; i < 2 * COUNT; ++i) data[i] = x[i];
}

template <int HALF>
void unrolled_transform(int16_t* data) {
  on_register_copy<HALF>(data, [](int16_t* x, const int32_t* twiddle) {
    unrolled_stages<HALF, HALF / 2>(x, twiddle);
    unpack_dc(x);
    unrolled_unpack<HALF, 1>(x, twiddle);
  });
}

void plain_stages(int16_t* x, int half) {
  for (int h = half / 2; h >= 1; h >>= 1) {
    for (int g = 0; 2 * h * g < half; ++g) {
      int32_t s = SineTable[2 * g], c = SineTable[2 * g + 1];
      int16_t* a = x + 4 * h * g;
      for (int j = 0; j < h; ++j) butterfly(a + 2 * j, a + 2 * (j + h), s, c);
    }
  }
}

void plain_unpack(int16_t* x, int half) {
  unpack_dc(x);
  for (int length = 1; length < half; length <<= 1) unpack_block(x, length);
}

}  // namespace

#if DSP_HAS_VECTOR_UNIT
namespace {

constexpr int MIN_VECTOR_HALF = 16;  // complex elements: two vectors of eight
constexpr int ONE_VECTOR_HALF = 8;   // the 16-point transform, in one vector

// Twiddles as 32-bit lanes for the 16-bit multiply-add: W1 = (C, S) gives B.re*C + B.im*S;
// W2 = (S, -C) gives B.re*S - B.im*C, except that -C wraps to -32768 when C is -32768; in those
// lanes M selects B.im * 65536, the missing term.
int32_t GroupW1[MAX_FFT_LENGTH / 4];
int32_t GroupW2[MAX_FFT_LENGTH / 4];
int32_t GroupM[MAX_FFT_LENGTH / 4];

// The last four stages (h = 8, 4, 2, 1), eight lanes per 16-element block, in the lane order
// the shuffles produce; two blocks in a row fill a 512-bit vector.
constexpr int LAST_STAGES = 4;
alignas(64) int32_t LastW1[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) int32_t LastW2[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) int32_t LastM[LAST_STAGES][MAX_FFT_LENGTH / 4];

// Unpacking blocks of 16 elements and more, eight lanes per chunk of eight pairs, in processing
// order; two chunks in a row are one chunk of sixteen pairs.
alignas(64) int32_t UnpackS[MAX_FFT_LENGTH / 4];
alignas(64) int32_t UnpackC[MAX_FFT_LENGTH / 4];

// The seven pairs of elements 1 to 15 in one vector: element 1 pairs with itself, then
// (2, 3), (4, 7), (6, 5), (8, 15), (10, 13), (12, 11), (14, 9).
constexpr int HEAD_FRONT[8] = {1, 2, 4, 6, 8, 10, 12, 14};
alignas(32) int32_t HeadS[8];
alignas(32) int32_t HeadC[8];

int32_t pack16(int32_t lo, int32_t hi) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}

void build_group_twiddles(int half) {
  for (int g = 0; g < half / 2; ++g) {
    int32_t s = SineTable[2 * g], c = SineTable[2 * g + 1];
    GroupW1[g] = pack16(c, s);
    GroupW2[g] = pack16(s, -c);
    GroupM[g] = c == -32768 ? static_cast<int32_t>(0xFFFF0000u) : 0;
  }
}

// The 16-point transform's eight elements take block 0's lanes; those past its four groups repeat
// them and are not used.
void build_last_stage_lanes(int half) {
  static const int lane_group[LAST_STAGES][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 2, 2, 1, 1, 3, 3}, {0, 1, 4, 5, 2, 3, 6, 7}};
  static const int groups_per_block[LAST_STAGES] = {1, 2, 4, 8};
  for (int stage = 0; stage < LAST_STAGES; ++stage) {
    for (int v = 0; v < std::max(1, half / 16); ++v) {
      for (int lane = 0; lane < 8; ++lane) {
        int g = (groups_per_block[stage] * v + lane_group[stage][lane]) % (half / 2);
        LastW1[stage][8 * v + lane] = GroupW1[g];
        LastW2[stage][8 * v + lane] = GroupW2[g];
        LastM[stage][8 * v + lane] = GroupM[g];
      }
    }
  }
}

void build_unpack_lanes(int half) {
  int i = 0;
  for (int length = MIN_VECTOR_HALF; length < half; length <<= 1) {
    for (int r0 = 0; r0 < length / 2; r0 += 8) {
      for (int lane = 0; lane < 8; ++lane, ++i) {
        int e = lane % 2 == 0 ? length + r0 + lane : 2 * length - 1 - r0 - lane;
        UnpackS[i] = SineTable[2 * e];
        UnpackC[i] = SineTable[2 * e + 1];
      }
    }
  }
}

// The 16-point transform has the first three pairs only.
void build_head_lanes(int half) {
  for (int lane = 0; lane < 8; ++lane) {
    bool used = HEAD_FRONT[lane] < half;
    HeadS[lane] = used ? SineTable[2 * HEAD_FRONT[lane]] : 0;
    HeadC[lane] = used ? SineTable[2 * HEAD_FRONT[lane] + 1] : 0;
  }
}

void build_vector_tables(int half) {
  if (half < ONE_VECTOR_HALF) return;
  build_head_lanes(half);
  build_group_twiddles(half);
  build_last_stage_lanes(half);
  build_unpack_lanes(half);
}

VECTOR_FN __m256i load8(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
VECTOR_FN void store8(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
VECTOR_FN __m256i load_lanes(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// Low halves from lo, high halves from hi: the 16-bit stores of (re, im).
VECTOR_FN __m256i join16(__m256i lo, __m256i hi) { return _mm256_blend_epi16(lo, hi, 0xAA); }

// The high halves of (x >> 1) << 16 and of (y + (x >> 1)) << 16, as x << 15 and
// (x << 15) + (y << 16): the bit that x << 15 has below them carries nowhere.
VECTOR_FN __m256i half_high(__m256i x) { return _mm256_slli_epi32(x, 15); }
VECTOR_FN __m256i plus_half_high(__m256i y, __m256i x_high) { return _mm256_add_epi32(x_high, _mm256_slli_epi32(y, 16)); }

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

// The same operations on 512-bit vectors: the stages with h >= 16, the last four stages two
// blocks at a time and the unpacking blocks of 32 elements and more. Below 128 elements they measured slower than the 256-bit code.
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
#endif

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
    for (int mask = n / 4; mask > 0; mask >>= 1) r = (r >> 1) + ((i & mask) ? half : 0);
    BitReversed[i] = static_cast<int16_t>(r);
  }
  for (int i = 0; i < half; ++i) {
    double angle = TWO_PI * i / n;
    SineTable[BitReversed[i]] = rounded_entry(-32768.0 * std::sin(angle));
    SineTable[BitReversed[i] + 1] = rounded_entry(-32768.0 * std::cos(angle));
  }
#if DSP_HAS_VECTOR_UNIT
  build_vector_tables(half);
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
  int half = fft_points / 2;
#if DSP_HAS_VECTOR_UNIT
  if (dsp_vector_unit >= 2 && half >= MIN_WIDE_HALF) {
    wide_vector_stages(x, half);
    wide_vector_unpack(x, half);
    return;
  }
  if (dsp_vector_unit && half == ONE_VECTOR_HALF) return one_vector_transform(x);
  if (dsp_vector_unit && half == 16) return register_transform<16>(x);
  if (dsp_vector_unit && half == 32) return register_transform<32>(x);
  if (dsp_vector_unit >= 2 && half == 64) return wide_register_transform64(x);
  if (dsp_vector_unit && half == 64) return register_transform<64>(x);
  if (dsp_vector_unit && half >= MIN_VECTOR_HALF) {
    vector_stages(x, half);
    vector_unpack(x, half);
    return;
  }
#endif
  if (half == 4) return unrolled_transform<4>(x);
  if (half == 8) return unrolled_transform<8>(x);
  plain_stages(x, half);
  plain_unpack(x, half);
}
