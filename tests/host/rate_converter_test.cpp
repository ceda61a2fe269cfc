#include "platform/host/rate_converter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "platform/host/halving_filter.h"
#include "tests/host/tone_probe.h"

namespace host {
namespace {

using test_support::to_db;
using test_support::tone_amplitude;

std::vector<float> convert(double in_rate, double out_rate, int bits, const std::vector<float>& in, size_t chunk) {
  RateConverter converter(in_rate, RateConverter::Blocks::Large);
  converter.set_sample_bits(bits);
  converter.set_output_rate(out_rate);
  for (size_t i = 0; i < in.size(); i += chunk) converter.push(in.data() + i, std::min(chunk, in.size() - i));
  converter.finish();
  std::vector<float> out(converter.available());
  converter.pop(out.data(), out.size());
  return out;
}

// One second of the output, after the first tenth.
std::vector<float> settled(const std::vector<float>& out, double rate) {
  auto from = static_cast<std::ptrdiff_t>(rate / 10);
  return {out.begin() + from, out.begin() + from + static_cast<std::ptrdiff_t>(rate)};
}

// Where a tone at `hz` shows once sampled at `rate`.
double folded(double hz, double rate) {
  double f = std::fmod(hz, rate);
  return f > rate / 2 ? rate - f : f;
}

struct Rates {
  int in;
  int out;
};

// Down by an octave or more, through the halvings: flat to 0.45 of the output rate, and whatever
// the input holds from half the output rate up, wherever it folds to, below the samples' smallest
// step. The tones above sit at each stage's edges: just past half the output rate, where a
// halving's rejection starts, and just below the input's half. A halving to the output rate
// itself, or to just above it, leaves no room for a half-band filter's transition.
TEST(RateConverter, HalvingsPassTheBandAndRejectAsDeepAsTheSamplesNeed) {
  const Rates rates[] = {{22050, 5000},  {44100, 5000},  {48000, 5000},
                         {44100, 20000}, {48000, 20000}, {44100, 22050}, {44100, 22000}};
  for (const Rates& r : rates) {
    for (int bits : {8, 16}) {
      SCOPED_TRACE(std::to_string(r.in) + " -> " + std::to_string(r.out) + " Hz, " + std::to_string(bits) + " bits");
      for (double at : {0.05, 0.3, 0.45}) {
        double hz = at * r.out;
        auto y = settled(convert(r.in, r.out, bits, test_support::sine(r.in, hz, 0.5, 1.3), 4096), r.out);
        EXPECT_NEAR(to_db(tone_amplitude(y, r.out, hz)), to_db(0.5), 0.03) << hz << " Hz";
      }
      std::vector<double> highs = {0.5 * r.out + 30, 0.5 * r.in - 30};
      for (double rate = r.in / 2.0; rate >= r.out; rate /= 2) {
        highs.push_back(rate - 0.5 * r.out + 20);  // folds just below half the output rate
        highs.push_back(rate + 0.3 * r.out);        // folds into the pass band
      }
      for (double high : highs) {
        if (high >= 0.5 * r.in) continue;
        auto y = settled(convert(r.in, r.out, bits, test_support::sine(r.in, high, 1.0, 1.3), 4096), r.out);
        EXPECT_LT(to_db(tone_amplitude(y, r.out, folded(high, r.out))), -6.02 * bits) << high << " Hz";
      }
    }
  }
}

// Output n is the input at time n / output rate, from the first sample on, however the input is
// cut into pushes, with every output up to the input's end.
TEST(RateConverter, HalvingsDelayNothingAndTheCutsChangeNoSample) {
  const Rates rates[] = {{22050, 5000}, {48000, 20000}};
  for (const Rates& r : rates) {
    const double hz = 400.0;
    std::vector<float> in = test_support::sine(r.in, hz, 0.5, 1.0);
    std::vector<float> whole = convert(r.in, r.out, 16, in, in.size());
    ASSERT_EQ(whole.size(), static_cast<size_t>(r.out)) << r.in;
    for (size_t n = static_cast<size_t>(r.out) / 20; n < whole.size() * 9 / 10; n += 37) {
      double expected = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / r.out);
      ASSERT_NEAR(whole[n], expected, 1e-4) << r.in << " -> " << r.out << ", output " << n;
    }
    for (size_t chunk : {size_t{1}, size_t{13}, size_t{1000}}) {
      std::vector<float> cut = convert(r.in, r.out, 16, in, chunk);
      ASSERT_EQ(cut.size(), whole.size()) << chunk;
      for (size_t i = 0; i < cut.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(cut[i]), std::bit_cast<uint32_t>(whole[i])) << chunk << ", sample " << i;
    }
  }
}

// A file's polyphase stage may hold a period's first outputs until the input of a whole run
// is there; a pipe, which may be a live stream, has them as soon as their input is.
TEST(RateConverter, APipeHasItsOutputsAsSoonAsTheirInputIs) {
  std::vector<float> in = test_support::sine(22050, 400.0, 0.5, 0.03);  // less than two periods
  for (bool prompt : {false, true}) {
    RateConverter converter(22050, RateConverter::Blocks::Large);
    if (prompt) converter.make_promptly();
    converter.set_output_rate(20000);
    converter.push(in.data(), in.size());
    if (prompt) EXPECT_GT(converter.available(), in.size() / 2);
    else EXPECT_EQ(converter.available(), 0u);
  }
}

// A half-band filter: an even input sample reaches only its own output, at exactly half its
// size, as its other taps are exactly zero; an odd one reaches the outputs around it through the
// taps, mirrored about it, which with the middle's half add up to the whole.
TEST(RateConverter, HalvingsPassEvenSamplesAtHalfAndSpreadOddOnesSymmetrically) {
  const Rates cases[] = {{44100, 20000}, {48000, 20000}, {44100, 5000}, {11025, 5000}};
  for (const Rates& r : cases) {
    for (int bits : {8, 16}) {
      SCOPED_TRACE(std::to_string(r.in) + " for " + std::to_string(r.out) + " Hz, " + std::to_string(bits) + " bits");
      auto respond = [&](size_t at) {
        std::vector<float> in(2000, 0.0f);
        in[at] = 1.0f;
        HalvingFilter filter(r.in, 0.45 * r.out, r.in / 2.0 - 0.5 * r.out, bits);
        std::vector<float> out;
        filter.push(in.data(), in.size(), out);
        filter.finish(out);
        return out;
      };
      std::vector<float> even = respond(1000);
      ASSERT_EQ(even.size(), 1000u);
      for (size_t n = 0; n < even.size(); ++n) ASSERT_EQ(even[n], n == 500 ? 0.5f : 0.0f) << n;
      std::vector<float> odd = respond(1001);
      double sum = 0.0;
      size_t reached = 0;
      for (size_t n = 0; n < 500; ++n) {
        ASSERT_EQ(odd[500 - n], odd[501 + n]) << n;
        sum += 2.0 * odd[500 - n];
        if (odd[500 - n] != 0.0f) reached = n + 1;
      }
      EXPECT_NEAR(sum, 0.5, 1e-6);
      EXPECT_GT(reached, 1u);
      EXPECT_LT(reached, 100u);
    }
  }
}

// Each vector unit the processor has makes the same halved samples to the bit, for half-band
// halvings whose pairs of taps leave each remainder in four (4, 5, 15, 20, 25 and 36 pairs) and
// for one to the output rate itself, whose taps between are not zero.
TEST(RateConverter, EveryVectorUnitHalvesToTheSameSamples) {
  using Unit = PolyphaseFilter::VectorUnit;
  std::vector<float> in(44100);
  uint32_t noise = 1;
  for (size_t i = 0; i < in.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    in[i] = 0.6f * static_cast<float>(std::sin(2 * std::numbers::pi * 1234.5 * static_cast<double>(i) / 44100)) +
            0.3f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
  }
  const Rates cases[] = {{44100, 5000}, {44100, 20000}, {48000, 20000}, {44100, 22050}};
  for (const Rates& r : cases) {
    for (int bits : {8, 16}) {
      auto halve = [&](Unit unit) {
        HalvingFilter filter(r.in, 0.45 * r.out, r.in / 2.0 - 0.5 * r.out, bits, unit);
        std::vector<float> out;
        filter.push(in.data(), in.size(), out);
        filter.finish(out);
        return out;
      };
      std::vector<float> expected = halve(Unit::BASELINE);
      ASSERT_EQ(expected.size(), in.size() / 2);
      for (Unit unit : {Unit::AVX2, Unit::AVX512}) {
        if (unit > PolyphaseFilter::best_unit()) continue;
        std::vector<float> out = halve(unit);
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
          ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(expected[i]))
              << r.in << " for " << r.out << " Hz, " << bits << " bits, unit " << static_cast<int>(unit) << ", sample "
              << i;
      }
    }
  }
}

}  // namespace
}  // namespace host
