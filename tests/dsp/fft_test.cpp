/*
 * Holds the in-place real transform and its tables to hand-worked eight-point results, to pure
 * sinusoids, to a floating-point DFT and to a plain integer version of the algorithm. A transform
 * of N samples leaves N/2 complex bins scaled by 2/N, stored in bit-reversed order, so bins are
 * looked up through BitReversed. The tables must first be built for the same length, by use_length
 * or init_fft_tables. The bit-exact tests switch dsp_vector_unit between runs or run at the level
 * of the test's parameter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "tests/dsp/dsp_fixture.h"
#include "src/dsp/analysis_buffers.h"

namespace {

using dsp_test::DspTest;

int stages(int n) { return static_cast<int>(std::lround(std::log2(n))); }

std::vector<int16_t> words(const int16_t* p, int n) { return std::vector<int16_t>(p, p + n); }

class FftTest : public DspTest {
 protected:
  // Leaves the result in FftBuffer as well as returning a copy, so bin() can be used after it. The
  // vector returned is in stored, bit-reversed order.
  std::vector<int16_t> transform(const std::vector<int16_t>& input) {
    std::copy(input.begin(), input.end(), FftBuffer);
    real_fft(FftBuffer);
    return words(FftBuffer, static_cast<int>(input.size()));
  }
};
DSP_INSTANTIATE(FftTest);

TEST_P(FftTest, TablesForEightPoints) {
  use_length(8);
  EXPECT_EQ(fft_points, 8);
  // The entries are offsets into the 16-bit array, twice the bit-reversed bin number: bin 1 of 4
  // reverses to 2 and gives 4. SineTable holds at such an offset the negated sine and cosine of
  // the bin's angle, so -1.0 fits as -32768 where +1.0 would not.
  EXPECT_EQ(words(BitReversed, 4), (std::vector<int16_t>{0, 4, 2, 6}));
  EXPECT_EQ(words(SineTable, 8), (std::vector<int16_t>{0, -32768, -32768, 0, -23170, -23170, -23170, 23170}));
}

TEST_P(FftTest, CosineEntryJustBelowHalfTurnIsLimited) {
  use_length(2048);
  EXPECT_EQ(SineTable[BitReversed[1023]], -101);
  // The negated cosine of bin 1023 is 0.9999953, and times 32768 it rounds to 32768, one more than
  // int16_t holds.
  EXPECT_EQ(SineTable[BitReversed[1023] + 1], 32767);
}

TEST_P(FftTest, EightPointWorkedInputs) {
  struct Case {
    std::vector<int16_t> input, output;
  };
  // With the 2/N scale a constant 100 gives 800 * 2 / 8 = 200 in bin 0, and a single 1000 gives
  // 250 in every bin. The cosine of one period lands in bin 1, at offset 4, one short of 10000
  // through rounding down.
  const Case cases[] = {
      {{100, 100, 100, 100, 100, 100, 100, 100}, {200, 0, 0, 0, 0, 0, 0, 0}},
      {{1000, 0, 0, 0, 0, 0, 0, 0}, {250, 0, 250, 0, 250, 0, 250, 0}},
      {{10000, 7071, 0, -7071, -10000, -7071, 0, 7071}, {0, 0, 0, 0, 9999, 0, 0, 0}},
  };
  use_length(8);
  for (const Case& c : cases) EXPECT_EQ(transform(c.input), c.output);
}

// A sinusoid with a whole number of periods: its bin near the amplitude, every other bin near 0.
TEST_P(FftTest, WholePeriodSinusoidLandsInItsBin) {
  const double amplitude = 10000;
  for (int n : dsp_test::all_lengths()) {
    use_length(n);
    for (int k0 : {1, n / 4, n / 2 - 1}) {
      std::vector<int16_t> x(n);
      for (int i = 0; i < n; ++i) x[i] = static_cast<int16_t>(std::lround(amplitude * std::cos(2 * std::numbers::pi * k0 * i / n + 0.3)));
      transform(x);
      for (int k = 0; k < n / 2; ++k) {
        double m = std::hypot(bin(k).re, bin(k).im);
        double expected = k == k0 ? amplitude : 0;
        EXPECT_NEAR(m, expected, stages(n) + 1) << "N=" << n << " k0=" << k0 << " k=" << k;
      }
    }
  }
}

// Every bin of a windowed random block against (2/N) times the exact DFT.
TEST_P(FftTest, WindowedRandomBlockMatchesExactTransform) {
  std::mt19937 rng(2048);
  std::uniform_int_distribution<int> sample(-24000, 24000);
  capture_driver.sample_bits = 16;
  for (int n : dsp_test::all_lengths()) {
    use_length(n);
    std::vector<int16_t> raw(n);
    for (int16_t& s : raw) s = static_cast<int16_t>(sample(rng));
    convert_samples(raw.data());
    std::vector<double> x(FftBuffer, FftBuffer + n);
    real_fft(FftBuffer);
    int worst = 0;
    for (int k = 0; k < n / 2; ++k) {
      double re = 0, im = 0;
      for (int i = 0; i < n; ++i) {
        double angle = 2 * std::numbers::pi * static_cast<double>((static_cast<int64_t>(k) * i) % n) / n;
        re += x[i] * std::cos(angle);
        im -= x[i] * std::sin(angle);
      }
      re *= 2.0 / n;
      im *= 2.0 / n;
      if (k == 0) im = 0;
      // ceil counts any part of a unit as a whole one, so the limit below is strict: one unit for
      // each stage, 3 at N=8 and 11 at N=2048.
      worst = std::max({worst, static_cast<int>(std::ceil(std::abs(bin(k).re - re))), static_cast<int>(std::ceil(std::abs(bin(k).im - im)))});
    }
    EXPECT_LE(worst, stages(n)) << "N=" << n;
  }
}

class FftVectorTest : public FftTest {};
DSP_INSTANTIATE_VECTOR(FftVectorTest);

// Near full scale the stored values wrap; the vector code must wrap exactly like the plain code.
TEST_P(FftVectorTest, SameBitsAsPlainCodeOnFullScaleInput) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int n : dsp_test::all_lengths()) {
    use_length(n);
    std::vector<std::vector<int16_t>> inputs = {std::vector<int16_t>(n, -32768), std::vector<int16_t>(n, 32767)};
    for (int round = 0; round < 20; ++round) {
      std::vector<int16_t> x(n);
      for (int16_t& s : x) s = static_cast<int16_t>(round % 2 ? any(rng) : (any(rng) & 1 ? 32767 : -32768));
      inputs.push_back(x);
    }
    for (const auto& x : inputs) {
      dsp_vector_unit = GetParam();
      std::vector<int16_t> fast = transform(x);
      dsp_vector_unit = 0;
      std::vector<int16_t> plain = transform(x);
      ASSERT_EQ(fast, plain) << "N=" << n;
    }
  }
}

// The transform written as plainly as its definition reads: stages of butterflies, then the
// unpacking pass, in 32-bit sums with arithmetic shifts, every store keeping its low 16 bits.
std::vector<int16_t> reference_transform(std::vector<int16_t> x) {
  int n = static_cast<int>(x.size()), half = n / 2;
  auto low = [](int64_t v) { return static_cast<int16_t>(static_cast<int32_t>(v)); };
  for (int h = n / 4; h >= 1; h /= 2) {
    for (int g = 0; g < half / (2 * h); ++g) {
      int32_t s = SineTable[2 * g], c = SineTable[2 * g + 1];
      for (int j = 0; j < h; ++j) {
        int16_t* a = &x[2 * (2 * h * g + j)];
        int16_t* b = &x[2 * (2 * h * g + j + h)];
        int32_t bre = b[0], bim = b[1];
        int32_t p = (bre * c + bim * s) >> 15;
        // The table's signs are negated, so for the real part a - p is the sum and a + p the
        // difference; each is halved. b is built from the a just stored, already rounded and
        // wrapped, and a[1] from b[1] in the same way. Working both out from the old values would
        // give other low bits.
        a[0] = low((a[0] - p) >> 1);
        b[0] = low(a[0] + p);
        int32_t q = (bre * s - bim * c) >> 15;
        b[1] = low((a[1] - q) >> 1);
        a[1] = low(b[1] + q);
      }
    }
  }
  // Even samples went in as real parts and odd ones as imaginary parts, so their sum is bin 0: for
  // a constant 100, 100 + 100 = 200.
  x[0] = low(x[0] + x[1]);
  x[1] = 0;
  // Bins k and half - k are unpacked as a pair. At the middle, k = 2 for N=8, both are the same
  // bin: all four values are read before any store, and the stores to b come last and stand.
  for (int k = 1; k <= half - k; ++k) {
    int a = BitReversed[k], b = BitReversed[half - k];
    int32_t s = SineTable[a], c = SineTable[a + 1];
    int32_t ar = x[a], ai = x[a + 1], br = x[b], bi = x[b + 1];
    int32_t s_re = ar + br, d_re = ar - br, s_im = ai + bi, d_im = ai - bi;
    // The products are added in 64 bits and then cut to 32 before the shift, so a sum that is too
    // large wraps in a defined way.
    int32_t tr = static_cast<int32_t>(int64_t{s_im} * c - int64_t{d_re} * s) >> 15;
    int32_t ti = static_cast<int32_t>(int64_t{s_im} * s + int64_t{d_re} * c) >> 15;
    x[a] = low((s_re - tr) >> 1);
    x[a + 1] = low(d_im + ((ti - d_im) >> 1));
    x[b] = low(tr + ((s_re - tr) >> 1));
    x[b + 1] = low((ti - d_im) >> 1);
  }
  return x;
}

// Every length, unrolled, looped or vector code, gives exactly the bits of that definition,
// wraps near full scale included.
TEST_P(FftTest, SameBitsAsTheDefinitionAtEveryLength) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int n : dsp_test::all_lengths()) {
    use_length(n);
    for (int round = 0; round < 20; ++round) {
      std::vector<int16_t> x(n);
      // The shift belongs only to the even rounds, whose two-level input thereby runs at five
      // sizes, from full scale down to a sixteenth.
      for (int16_t& v : x) v = static_cast<int16_t>(round % 2 ? any(rng) : (any(rng) & 1 ? 32767 : -32768) >> (round % 5));
      ASSERT_EQ(transform(x), reference_transform(x)) << "N=" << n << " round " << round;
    }
  }
}

TEST_P(FftTest, TablesRebuiltAfterLengthChanges) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sample(-8000, 8000);
  std::vector<int16_t> x(2048);
  for (int16_t& s : x) s = static_cast<int16_t>(sample(rng));
  auto first_n = [&](int n) { return std::vector<int16_t>(x.begin(), x.begin() + n); };

  use_length(2048);
  std::vector<int16_t> sine = words(SineTable, 2048), reversed = words(BitReversed, 1024);
  std::vector<int16_t> spectrum = transform(x);

  free_fft_tables();
  EXPECT_EQ(fft_points, 0);
  EXPECT_EQ(SineTable, nullptr);
  EXPECT_EQ(BitReversed, nullptr);

  init_fft_tables(8);
  EXPECT_EQ(words(SineTable, 8), (std::vector<int16_t>{0, -32768, -32768, 0, -23170, -23170, -23170, 23170}));
  EXPECT_EQ(transform({1000, 0, 0, 0, 0, 0, 0, 0}), (std::vector<int16_t>{250, 0, 250, 0, 250, 0, 250, 0}));
  free_fft_tables();

  init_fft_tables(64);
  std::vector<int16_t> small = transform(first_n(64));
  free_fft_tables();
  init_fft_tables(2048);
  EXPECT_EQ(words(SineTable, 2048), sine);
  EXPECT_EQ(words(BitReversed, 1024), reversed);
  EXPECT_EQ(transform(x), spectrum);
  free_fft_tables();
  init_fft_tables(64);
  EXPECT_EQ(transform(first_n(64)), small);
}

}  // namespace
