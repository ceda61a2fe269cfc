/*
 * Checks the steps from captured samples to bin magnitudes against worked numbers and a plain
 * reference. use_length() sets the block length and its window, convert_samples() writes the
 * weighted samples to FftBuffer and flags clipping, real_fft() transforms that buffer in place,
 * and compute_magnitudes() reads its bins into Magnitude. The magnitude tests skip the first steps
 * and set the bins directly. All of this passes through shared globals, so the tests zero clipped
 * and choose sample_bits before converting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/dsp/dsp_fixture.h"
#include "src/dsp/analysis_buffers.h"

namespace {

using dsp_test::DspTest;

class SpectrumTest : public DspTest {};
DSP_INSTANTIATE(SpectrumTest);

TEST_P(SpectrumTest, PeriodicHammingWindowInQ15) {
  use_length(8);
  // The weights follow 0.54 - 0.46 * cos(2 * pi * i / N), scaled by 32767 and cut to an integer:
  // 0.08 * 32767 = 2621.36 gives 2621 at i = 0, and 0.54 * 32767 = 17694.18 gives 17694 at N / 4.
  // Being periodic, the window peaks exactly at N / 2, and index 0 has no mirror partner.
  EXPECT_EQ(std::vector<int16_t>(WindowTable, WindowTable + 8), (std::vector<int16_t>{2621, 7036, 17694, 28352, 32767, 28352, 17694, 7036}));
  for (int n : dsp_test::all_lengths()) {
    use_length(n);
    EXPECT_EQ(WindowTable[0], 2621);
    EXPECT_EQ(WindowTable[n / 2], 32767);
    for (int i = 1; i < n; ++i) ASSERT_EQ(WindowTable[n - i], WindowTable[i]) << "N=" << n << " i=" << i;
  }
  use_length(2048);
  EXPECT_EQ(WindowTable[512], 17694);
  EXPECT_EQ(WindowTable[1024], 32767);
}

// One sample at N/2 (weight 32767) in a silent block; both widths, short and vector-sized blocks.
TEST_P(SpectrumTest, ConvertsOneSampleAndFlagsTheEnds) {
  struct Case {
    int bits, sample, converted;
    bool clips;
  };
  // 8-bit samples become (sample - 128) * 256 first; the product with the weight is then divided
  // by 32768, rounding down. Sample 1 gives -32512 * 32767 / 32768 = -32511.01, hence -32512,
  // while 255 gives 32511.01, hence 32511. Only the end codes of each width clip, so -32767 does
  // not.
  const Case cases[] = {
      {8, 0, -32767, true},   {8, 1, -32512, false},  {8, 255, 32511, true},     {8, 254, 32255, false},
      {8, 128, 0, false},     {16, 32767, 32766, true}, {16, -32767, -32767, false}, {16, -32768, -32767, true},
      {16, 32766, 32765, false}, {16, 0, 0, false},
  };
  for (int n : {8, 64, 2048}) {
    use_length(n);
    for (const Case& c : cases) {
      capture_driver.sample_bits = static_cast<int16_t>(c.bits);
      std::vector<uint8_t> bytes(n);
      std::vector<int16_t> words(n);
      // Silence is 128 in 8-bit samples; left at 0, the other bytes would be the lowest code and
      // set clipped themselves.
      if (c.bits == 8) std::fill(bytes.begin(), bytes.end(), 128);
      bytes[n / 2] = static_cast<uint8_t>(c.sample);
      words[n / 2] = static_cast<int16_t>(c.sample);
      clipped = 0;
      convert_samples(c.bits == 8 ? static_cast<const void*>(bytes.data()) : words.data());
      EXPECT_EQ(FftBuffer[n / 2], c.converted) << "N=" << n << " bits=" << c.bits << " sample=" << c.sample;
      EXPECT_EQ(clipped != 0, c.clips) << "N=" << n << " bits=" << c.bits << " sample=" << c.sample;
      EXPECT_EQ(FftBuffer[n / 2 - 1], 0);
    }
  }
}

TEST_P(SpectrumTest, ClippingCountsOnlyTheAnalysedSamples) {
  for (int bits : {8, 16}) {
    capture_driver.sample_bits = static_cast<int16_t>(bits);
    for (int n : {8, 16, 256}) {
      use_length(n);
      // The last analysed sample and the first one past it. At n - 1 the window weight is small,
      // so the flag has to come from the raw sample, not from the weighted value.
      for (int at : {n - 1, n}) {
        std::vector<uint8_t> bytes(MAX_FFT_LENGTH, 128);
        std::vector<int16_t> words(MAX_FFT_LENGTH, 0);
        bytes[at] = 255;
        words[at] = -32768;
        clipped = 0;
        convert_samples(bits == 8 ? static_cast<const void*>(bytes.data()) : words.data());
        EXPECT_EQ(clipped != 0, at < n) << "bits=" << bits << " N=" << n << " at=" << at;
      }
    }
  }
}

TEST_P(SpectrumTest, SilentBlockGivesZerosAndMagnitudeOne) {
  capture_driver.sample_bits = 8;
  use_length(1024);
  std::vector<uint8_t> block(MAX_FFT_LENGTH, 128);
  clipped = 0;
  convert_samples(block.data());
  EXPECT_EQ(clipped, 0);
  real_fft(FftBuffer);
  compute_magnitudes();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(FftBuffer[i], 0);
  for (int k = 0; k < 512; ++k) ASSERT_EQ(Magnitude[k], 1);
}

TEST_P(SpectrumTest, MagnitudeWorkedValues) {
  struct Case {
    int re, im, magnitude;
  };
  // (3, 4) gives the root of 256 * 25 = 6400, which is 80, or 16 * 5. (2048, 0) sits on the branch
  // point and still uses that form; (2049, 0) is past it and gives 16 * 2049. For (-32768, -32768)
  // the sum is 2^31, which does not fit in 32 bits and ends up as magnitude 1.
  const Case cases[] = {
      {3, 4, 80},       {2048, 0, 32768},   {2049, 0, 32784},          {1, 0, 16},
      {0, 0, 1},        {-32768, -32768, 1}, {32767, 32767, 741424},  {-32768, 32767, 741440},
      {0, -2048, 32768}, {-3, 4, 80},
  };
  for (int n : {8, 64}) {
    use_length(n);
    // Shifting the table by one bin per round puts every case at each of the 32 bins when N is 64,
    // so a result that depended on the bin's position would show.
    for (int offset = 0; offset < n / 2; ++offset) {
      for (int k = 0; k < n / 2; ++k) {
        const Case& c = cases[(k + offset) % std::size(cases)];
        set_bin(k, c.re, c.im);
      }
      compute_magnitudes();
      for (int k = 0; k < n / 2; ++k) {
        const Case& c = cases[(k + offset) % std::size(cases)];
        ASSERT_EQ(Magnitude[k], c.magnitude) << "N=" << n << " bin (" << c.re << ", " << c.im << ")";
      }
    }
  }
}

// Bins whose sum of squares is R * R - 1 above the branch point, where the iteration's path picks
// R - 1 or R.
std::vector<std::pair<int, int>> large_sums_below_a_square() {
  std::vector<std::pair<int, int>> found;
  // 2049 is the first root past the branch point, and 46340 the last whose square fits in a signed
  // 32-bit integer. For each r the search walks re down to 0.7 * r, about where im would overtake
  // it, and keeps the first exact solution; an r without one adds nothing.
  for (int64_t r = 2049; r <= 46340; r += 7) {
    for (int64_t re = std::min<int64_t>(r - 1, 32767); re * 10 >= r * 7; --re) {
      int64_t rest = r * r - 1 - re * re;
      auto im = static_cast<int64_t>(std::sqrt(static_cast<double>(rest)));
      if (im * im != rest || im > 32767) continue;
      found.emplace_back(static_cast<int>(re), static_cast<int>(im));
      break;
    }
  }
  return found;
}

// The magnitude as its definition reads: the integer Newton iteration, stopping when the new
// estimate is within 1 of the same step's quotient.
int32_t defined_magnitude(int re, int im) {
  // For s = 256 from x = 512 the estimates are 256, 128, 65, 34, 20, 16, 16, and the last equals
  // its quotient. For s = 0 the estimate halves down to 1 and stops there, so x never becomes a
  // zero divisor and the smallest result is 1.
  auto root = [](int32_t s, int32_t x) {
    for (;;) {
      int32_t q = s / x;
      x = (x + q) >> 1;
      if (x - q >= -1 && x - q <= 1) return x;
    }
  };
  auto s = static_cast<int32_t>(int64_t{re} * re + int64_t{im} * im);
  if (s < 0) s = 0;
  // Above 2048 * 2048 the root is taken first and scaled afterwards, so results come in steps of
  // 16; below, 256 * s stays within 2^30 and keeps the finer steps.
  if (s > 4194304) return 16 * root(s, 32);
  return root(256 * s, 512);
}

// Every sum of two squares up to the branch point and beyond, and random bins of the full range:
// every level gives the definition's bits, within 1 (small sums) or 16 (large sums) of 16 * |bin|.
TEST_P(SpectrumTest, MagnitudeAcrossTheWholeRange) {
  use_length(2048);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<std::pair<int, int>> bins;
  for (int re = 0; re < 2100; ++re)
    for (int im = 0; im <= re; ++im) bins.emplace_back(re, im);
  for (int i = 0; i < 400000; ++i) bins.emplace_back(any(rng), any(rng));
  for (auto [re, im] : large_sums_below_a_square()) {
    bins.emplace_back(re, im);
    bins.emplace_back(-im, re);
  }
  for (size_t start = 0; start < bins.size(); start += 1024) {
    size_t count = std::min<size_t>(1024, bins.size() - start);
    for (size_t k = 0; k < 1024; ++k) {
      // The last batch may be short; its spare bins repeat the batch's first pair and are not
      // compared.
      auto [re, im] = bins[start + (k < count ? k : 0)];
      set_bin(static_cast<int>(k), re, im);
    }
    compute_magnitudes();
    for (size_t k = 0; k < count; ++k) {
      auto [re, im] = bins[start + k];
      ASSERT_EQ(Magnitude[k], defined_magnitude(re, im)) << "bin (" << re << ", " << im << ")";
      if (re == -32768 && im == -32768) continue;
      double exact = 16 * std::hypot(re, im);
      double tolerance = double(re) * re + double(im) * im > 4194304 ? 16 : 1;
      ASSERT_NEAR(Magnitude[k], std::max(exact, 1.0), tolerance) << "bin (" << re << ", " << im << ")";
    }
  }
}

class SpectrumVectorTest : public DspTest {};
DSP_INSTANTIATE_VECTOR(SpectrumVectorTest);

TEST_P(SpectrumVectorTest, ConversionGivesTheSameBits) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int n : dsp_test::all_lengths()) {
    use_length(n);
    for (int bits : {8, 16}) {
      capture_driver.sample_bits = static_cast<int16_t>(bits);
      std::vector<int16_t> block(MAX_FFT_LENGTH);
      for (int16_t& s : block) s = static_cast<int16_t>(any(rng));
      // The result with dsp_vector_unit at 0 is the reference. It is copied because the second
      // conversion overwrites FftBuffer, and clipped must match in value, not just in being
      // nonzero.
      dsp_vector_unit = 0;
      clipped = 0;
      convert_samples(block.data());
      std::vector<int16_t> plain(FftBuffer, FftBuffer + n);
      int16_t plain_clipped = clipped;
      dsp_vector_unit = 1;
      clipped = 0;
      convert_samples(block.data());
      EXPECT_EQ(std::vector<int16_t>(FftBuffer, FftBuffer + n), plain) << "N=" << n << " bits=" << bits;
      EXPECT_EQ(clipped, plain_clipped);
    }
  }
}

}  // namespace
