// The transform's plain level: its definition, in 32-bit sums with arithmetic shifts, every store
// keeping its low 16 bits. Every other level gives its bits.
#include <cstdint>

#include "src/dsp/fft.h"
#include "src/dsp/fft_levels.h"

namespace {

int16_t low16(int32_t v) { return static_cast<int16_t>(v); }
int32_t low32(int64_t v) { return static_cast<int32_t>(v); }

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

void plain_real_fft(int16_t* x) {
  // Asked again, as in the vector levels, so that the loops know the length lies in range.
  if (fft_points < 8) return;
  int half = fft_points / 2;
  if (half == 4) return unrolled_transform<4>(x);
  if (half == 8) return unrolled_transform<8>(x);
  plain_stages(x, half);
  plain_unpack(x, half);
}
