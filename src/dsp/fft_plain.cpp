// The transform's plain level: its definition, in 32-bit sums with arithmetic shifts, every store
// keeping its low 16 bits. Every other level gives its bits.
#include <algorithm>
#include <cstdint>

#include "src/core/sample_ring.h"
#include "src/dsp/fft.h"
#include "src/dsp/fft_levels.h"

namespace {

int16_t low16(int32_t v) { return static_cast<int16_t>(v); }
// The low 32 bits of a x b - c x d, which are those of the low 32 bits of its products: what the
// unpacking keeps of its 64-bit sums, in 32-bit arithmetic the compiler can make vector code of.
int32_t low32_of(int32_t a, int32_t b, int32_t c, int32_t d) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b) -
                              static_cast<uint32_t>(c) * static_cast<uint32_t>(d));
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
  int32_t tr = low32_of(s_im, c, d_re, s) >> 15;
  int32_t ti = low32_of(s_im, s, -d_re, c) >> 15;
  int32_t u = (s_re - tr) >> 1;
  int32_t v = (ti - d_im) >> 1;
  a[0] = low16(u);
  a[1] = low16(d_im + v);
  b[0] = low16(tr + u);
  b[1] = low16(v);
}

void unpack_dc(int16_t* x) {
  x[0] = low16(x[0] + x[1]);
  x[1] = 0;
}

// The smallest transforms unrolled: at 8 and 16 points the loop bookkeeping costs as much as
// the butterflies. The same operations in the same order as the loops below.
template <int HALF, int H>
void unrolled_stages(int16_t* x, const int16_t* twiddle) {
  if constexpr (H >= 1) {
    for (int j = 0; j < H; ++j) group0_butterfly(x + 2 * j, x + 2 * (j + H));
    for (int g = 1; g < HALF / (2 * H); ++g) {
      for (int j = 0; j < H; ++j) butterfly(x + 4 * H * g + 2 * j, x + 4 * H * g + 2 * (j + H), twiddle[2 * g], twiddle[2 * g + 1]);
    }
    unrolled_stages<HALF, H / 2>(x, twiddle);
  }
}

template <int HALF, int LENGTH>
void unrolled_unpack(int16_t* x, const int16_t* twiddle) {
  if constexpr (LENGTH < HALF) {
    for (int r = 0; r < LENGTH; r += 2) {
      int ea = LENGTH + r;
      unpack_pair(x, ea, 2 * LENGTH - 1 - r, twiddle[2 * ea], twiddle[2 * ea + 1]);
    }
    unrolled_unpack<HALF, 2 * LENGTH>(x, twiddle);
  }
}

// `work` on a copy of the first 2 COUNT words, which the compiler keeps in registers: no store to
// the copy can touch the twiddles, so they are read from the table as they are needed.
template <int COUNT, typename Work>
void on_register_copy(int16_t* data, Work work) {
  int16_t x[2 * COUNT];
#pragma GCC unroll 32
  for (int i = 0; i < 2 * COUNT; ++i) x[i] = data[i];
  work(x, static_cast<const int16_t*>(SineTable));
#pragma GCC unroll 32
  for (int i = 0; i < 2 * COUNT; ++i) data[i] = x[i];
}

template <int HALF>
void unrolled_transform(int16_t* data) {
  on_register_copy<HALF>(data, [](int16_t* x, const int16_t* twiddle) {
    unrolled_stages<HALF, HALF / 2>(x, twiddle);
    unpack_dc(x);
    unrolled_unpack<HALF, 1>(x, twiddle);
  });
}

// The looped lengths work on the elements' real and imaginary parts in arrays of their own, and
// every stage has the same shape: element l of the first half pairs with element l of the second,
// and the two results go to places 2 l and 2 l + 1 of the next stage's arrays. That keeps each
// stage's pairs on its top index bit (stage k sees element e at e's bits rotated left by k), so
// every loop runs over neighbouring words, which the compiler turns into vector code for whatever
// processor it builds for, and after the last stage the elements stand in their own order again.
int16_t Re[2][MAX_FFT_LENGTH / 2];
int16_t Im[2][MAX_FFT_LENGTH / 2];
int16_t TwiddleS[MAX_FFT_LENGTH / 2];  // element e's: SineTable[2 e], SineTable[2 e + 1]
int16_t TwiddleC[MAX_FFT_LENGTH / 2];
int16_t EvenS[MAX_FFT_LENGTH / 4];  // the even elements': EvenS[i] = TwiddleS[2 i]
int16_t EvenC[MAX_FFT_LENGTH / 4];
// One unpacking block's results, its even elements' and its odd ones'.
int16_t FrontRe[MAX_FFT_LENGTH / 8];
int16_t FrontIm[MAX_FFT_LENGTH / 8];
int16_t BackRe[MAX_FFT_LENGTH / 8];
int16_t BackIm[MAX_FFT_LENGTH / 8];
// In stage k, pair l takes group l mod 2^k's twiddle; for the first three stages, eight lanes of
// that pattern.
constexpr int PATTERN = 8;
int16_t PatternS[3][PATTERN];
int16_t PatternC[3][PATTERN];

void split(const int16_t* x, int half) {
  for (int e = 0; e < half; ++e) {
    Re[0][e] = x[2 * e];
    Im[0][e] = x[2 * e + 1];
  }
}

// The butterfly of parts (ar, ai) and (br, bi), results in the same places.
void butterfly_parts(int32_t ar, int32_t ai, int32_t br, int32_t bi, int32_t s, int32_t c, int16_t& out_ar,
                     int16_t& out_ai, int16_t& out_br, int16_t& out_bi) {
  int32_t p = (br * c + bi * s) >> 15;
  int32_t are = (ar - p) >> 1;
  int32_t q = (br * s - bi * c) >> 15;
  int32_t bim2 = (ai - q) >> 1;
  out_ar = low16(are);
  out_br = low16(are + p);
  out_bi = low16(bim2);
  out_ai = low16(bim2 + q);
}

// `count` pairs l of A and B elements with twiddles (s[l], c[l]), the results side by side at
// 2 l and 2 l + 1.
void butterfly_run(const int16_t* __restrict ar, const int16_t* __restrict ai, const int16_t* __restrict br,
                   const int16_t* __restrict bi, int16_t* __restrict out_re, int16_t* __restrict out_im,
                   const int16_t* __restrict s, const int16_t* __restrict c, int count) {
  for (int l = 0; l < count; ++l) {
    butterfly_parts(ar[l], ai[l], br[l], bi[l], s[l], c[l], out_re[2 * l], out_im[2 * l], out_re[2 * l + 1],
                    out_im[2 * l + 1]);
  }
}

// The same with the A results at out_a[l] and the B results at out_b[l].
void butterfly_run_apart(const int16_t* __restrict ar, const int16_t* __restrict ai, const int16_t* __restrict br,
                         const int16_t* __restrict bi, int16_t* __restrict out_ar, int16_t* __restrict out_ai,
                         int16_t* __restrict out_br, int16_t* __restrict out_bi, const int16_t* __restrict s,
                         const int16_t* __restrict c, int count) {
  for (int l = 0; l < count; ++l) {
    butterfly_parts(ar[l], ai[l], br[l], bi[l], s[l], c[l], out_ar[l], out_ai[l], out_br[l], out_bi[l]);
  }
}

// Stage k from arrays `from` to 1 - from: the pairs' results side by side for the next stage; the
// last stage leaves the A results (the even elements) in the first half and the B results (the
// odd ones) in the second, where the unpacking reads them in runs. Pairs l to l + 2^k - 1 take
// the twiddles of groups 0 to 2^k - 1.
void split_stage(int half, int k, int from) {
  int quarter = half / 2;
  int run = std::min(quarter, std::max(PATTERN, 1 << k));
  const int16_t* s = k < 3 ? PatternS[k] : TwiddleS;
  const int16_t* c = k < 3 ? PatternC[k] : TwiddleC;
  const int16_t* re = Re[from];
  const int16_t* im = Im[from];
  int16_t* out_re = Re[1 - from];
  int16_t* out_im = Im[1 - from];
  for (int l = 0; l < quarter; l += run) {
    if (2 << k == half) {
      butterfly_run_apart(re + l, im + l, re + quarter + l, im + quarter + l, out_re + l, out_im + l,
                          out_re + quarter + l, out_im + quarter + l, s, c, run);
    } else {
      butterfly_run(re + l, im + l, re + quarter + l, im + quarter + l, out_re + 2 * l, out_im + 2 * l, s, c, run);
    }
  }
}

// unpack_pair on the last stage's results, element e at e / 2, the odd ones a quarter further on.
void unpack_split_pair(int16_t* x, const int16_t* re, const int16_t* im, int quarter, int ea, int eb) {
  int pa = ea % 2 * quarter + ea / 2, pb = eb % 2 * quarter + eb / 2;
  int32_t ar = re[pa], ai = im[pa], br = re[pb], bi = im[pb];
  int32_t s = TwiddleS[ea], c = TwiddleC[ea];
  int32_t s_re = ar + br, d_re = ar - br, s_im = ai + bi, d_im = ai - bi;
  int32_t tr = low32_of(s_im, c, d_re, s) >> 15;
  int32_t ti = low32_of(s_im, s, -d_re, c) >> 15;
  int32_t u = (s_re - tr) >> 1;
  int32_t v = (ti - d_im) >> 1;
  x[2 * ea] = low16(u);
  x[2 * ea + 1] = low16(d_im + v);
  x[2 * eb] = low16(tr + u);
  x[2 * eb + 1] = low16(v);
}

// Block [L, 2L) for L of eight and more: its even elements run forward from L / 2, its odd ones
// back from a quarter on plus L - 1, the twiddles of its even elements forward in EvenS/C. The
// odd ones are turned round into the forward order first, and the results back at the end.
void unpack_split_block(int16_t* __restrict x, const int16_t* __restrict re, const int16_t* __restrict im, int quarter,
                        int length) {
  int count = length / 2;
  const int16_t* ar = re + count;
  const int16_t* ai = im + count;
  const int16_t* ts = EvenS + count;
  const int16_t* tc = EvenC + count;
  for (int i = 0; i < count; ++i) {
    BackRe[i] = re[quarter + length - 1 - i];
    BackIm[i] = im[quarter + length - 1 - i];
  }
  for (int i = 0; i < count; ++i) {
    int32_t s_re = ar[i] + BackRe[i], d_re = ar[i] - BackRe[i], s_im = ai[i] + BackIm[i], d_im = ai[i] - BackIm[i];
    int32_t tr = low32_of(s_im, tc[i], d_re, ts[i]) >> 15;
    int32_t ti = low32_of(s_im, ts[i], -d_re, tc[i]) >> 15;
    int32_t u = (s_re - tr) >> 1;
    int32_t v = (ti - d_im) >> 1;
    FrontRe[i] = low16(u);
    FrontIm[i] = low16(d_im + v);
    BackRe[i] = low16(tr + u);
    BackIm[i] = low16(v);
  }
  int16_t* block = x + 2 * length;
  for (int i = 0; i < count; ++i) {
    block[4 * i] = FrontRe[i];
    block[4 * i + 1] = FrontIm[i];
    block[4 * i + 2] = BackRe[count - 1 - i];
    block[4 * i + 3] = BackIm[count - 1 - i];
  }
}

// The elements of bins k with the same number of trailing zero bits sit in one storage block
// [L, 2L); inside it, offset r (even) pairs with offset L - 1 - r.
void split_unpack(int16_t* x, const int16_t* re, const int16_t* im, int half) {
  int quarter = half / 2;
  x[0] = low16(re[0] + im[0]);
  x[1] = 0;
  int length = 1;
  for (; length < std::min(half, 8); length <<= 1) {
    for (int r = 0; r < length; r += 2) unpack_split_pair(x, re, im, quarter, length + r, 2 * length - 1 - r);
  }
  for (; length < half; length <<= 1) unpack_split_block(x, re, im, quarter, length);
}

void split_transform(int16_t* x, int half) {
  split(x, half);
  int from = 0;
  for (int k = 0; (1 << k) < half; ++k, from = 1 - from) split_stage(half, k, from);
  split_unpack(x, Re[from], Im[from], half);
}

}  // namespace

void plain_real_fft(int16_t* x) {
  // Asked again, as in the vector levels, so that the loops know the length lies in range.
  if (fft_points < 8) return;
  int half = fft_points / 2;
  if (half == 4) return unrolled_transform<4>(x);
  if (half == 8) return unrolled_transform<8>(x);
  if (half == 16) return unrolled_transform<16>(x);
  split_transform(x, half);
}

void build_plain_tables(int half) {
  for (int e = 0; e < half; ++e) {
    TwiddleS[e] = SineTable[2 * e];
    TwiddleC[e] = SineTable[2 * e + 1];
  }
  for (int i = 0; i < half / 2; ++i) {
    EvenS[i] = TwiddleS[2 * i];
    EvenC[i] = TwiddleC[2 * i];
  }
  for (int k = 0; k < 3; ++k) {
    for (int l = 0; l < PATTERN; ++l) {
      PatternS[k][l] = TwiddleS[l % (1 << k)];
      PatternC[k][l] = TwiddleC[l % (1 << k)];
    }
  }
}
