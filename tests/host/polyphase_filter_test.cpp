#include "platform/host/polyphase_filter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "tests/host/tone_probe.h"

namespace host {
namespace {

using test_support::to_db;
using test_support::tone_amplitude;

std::vector<float> convert(PolyphaseFilter& filter, const std::vector<float>& in, size_t chunk) {
  std::vector<float> out;
  for (size_t i = 0; i < in.size(); i += chunk) filter.push(in.data() + i, std::min(chunk, in.size() - i), out);
  filter.finish(out);
  return out;
}

// One second of the output, after the first tenth.
std::vector<float> settled(const std::vector<float>& out, double rate) {
  auto from = static_cast<std::ptrdiff_t>(rate / 10);
  return {out.begin() + from, out.begin() + from + static_cast<std::ptrdiff_t>(rate)};
}

struct Rates {
  int in;
  int out;
};

// Flat to 0.45 of the output rate; whatever the input holds from half the output rate up, folded
// back by the output's sampling, stays below the samples' smallest step.
TEST(PolyphaseFilter, PassesTheBandAndRejectsAsDeepAsTheSamplesNeed) {
  const Rates rates[] = {{22050, 20000}, {44100, 40000}, {48000, 40000}, {16000, 10000}};
  for (const Rates& r : rates) {
    for (int bits : {8, 16}) {
      SCOPED_TRACE(std::to_string(r.in) + " -> " + std::to_string(r.out) + " Hz, " + std::to_string(bits) + " bits");
      for (double at : {0.05, 0.3, 0.45}) {
        auto filter = PolyphaseFilter::make(r.in, r.out, bits);
        ASSERT_TRUE(filter);
        double hz = at * r.out;
        std::vector<float> y = settled(convert(*filter, test_support::sine(r.in, hz, 0.5, 1.3), 4096), r.out);
        EXPECT_NEAR(to_db(tone_amplitude(y, r.out, hz)), to_db(0.5), 0.03) << hz << " Hz";
      }
      // Tones above half the output rate would show at out - f.
      for (double high : {0.5 * r.out + 30, 0.5 * r.in - 30}) {
        auto filter = PolyphaseFilter::make(r.in, r.out, bits);
        std::vector<float> y = settled(convert(*filter, test_support::sine(r.in, high, 1.0, 1.3), 4096), r.out);
        EXPECT_LT(to_db(tone_amplitude(y, r.out, r.out - high)), -6.02 * bits) << high << " Hz";
      }
    }
  }
}

// Output n is the input at input time n x M / L, from the first sample on, however the input is
// cut into pushes; finishing gives every output up to the input's end.
TEST(PolyphaseFilter, OutputIsTheInputAtItsOwnTimeWithNothingDelayed) {
  const int in_rate = 22050, out_rate = 20000;
  const double hz = 500.0;
  const size_t frames = 22050;
  std::vector<float> in(frames);
  for (size_t i = 0; i < frames; ++i) in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / in_rate));
  auto whole = PolyphaseFilter::make(in_rate, out_rate, 16);
  ASSERT_TRUE(whole);
  std::vector<float> reference = convert(*whole, in, frames);
  ASSERT_EQ(reference.size(), 20000u);
  for (size_t n = 1000; n < 19000; n += 37) {
    double expected = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / out_rate);
    ASSERT_NEAR(reference[n], expected, 1e-4) << n;
  }
  for (size_t chunk : {size_t{1}, size_t{13}, size_t{4096}}) {
    auto filter = PolyphaseFilter::make(in_rate, out_rate, 16);
    EXPECT_EQ(convert(*filter, in, chunk), reference) << chunk;
  }
  // 10 inputs at 441:400 reach output 9 (at input 9.92); one sample has one output.
  for (auto [pushed, made] : {std::pair{size_t{10}, size_t{10}}, std::pair{size_t{1}, size_t{1}}, std::pair{size_t{442}, size_t{401}}}) {
    auto filter = PolyphaseFilter::make(in_rate, out_rate, 8);
    EXPECT_EQ(convert(*filter, std::vector<float>(pushed, 0.25f), 7).size(), made) << pushed;
  }
}

TEST(PolyphaseFilter, LeavesRatiosOfLargeTermsAndDeepDownsamplingToAnotherConverter) {
  struct Case {
    double in, out;
    int bits;
    bool made;
  };
  const Case cases[] = {
      {22050, 1e6 / 50, 8, true},
      {22050, 20000, 16, true},
      {48000, 44100, 8, true},
      {48000, 44100, 16, false},  // 147 phase groups of 161 taps: larger than the cache
      {44100, 1e6 / 23, 8, false},  // 10000 : 10143
      {22050, 11025, 8, false},     // an octave down
      {22050, 5000, 8, false},
      {8000, 20000, 8, false},      // up
      {22050, 22050, 8, false},
      {22050, 0, 8, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolyphaseFilter::make(c.in, c.out, c.bits) != nullptr, c.made) << c.in << " -> " << c.out << ", " << c.bits;
  }
}

// A tone in noise, two seconds of it.
std::vector<float> tone_in_noise(double rate) {
  std::vector<float> in(static_cast<size_t>(rate) * 2);
  uint32_t noise = 1;
  for (size_t i = 0; i < in.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    in[i] = 0.6f * static_cast<float>(std::sin(2 * std::numbers::pi * 1234.5 * static_cast<double>(i) / rate)) +
            0.3f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
  }
  return in;
}

void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << what << ", sample " << i;
}

// Long input is made several periods at a time, short input a group at a time (or, for a file,
// held until a whole run's input is there): however the input comes, every output sample is the
// same to the bit, and a file's last held groups come out at its end.
TEST(PolyphaseFilter, HowTheInputIsCutUpChangesNoSample) {
  const Rates cases[] = {{22050, 20000}, {48000, 40000}, {44100, 40000}};
  for (const Rates& r : cases)
    for (int bits : {8, 16})
      for (bool whole_runs : {false, true}) {
        std::vector<float> in = tone_in_noise(r.in);
        auto whole = PolyphaseFilter::make(r.in, r.out, bits);
        auto cut = PolyphaseFilter::make(r.in, r.out, bits);
        ASSERT_TRUE(whole && cut) << r.in << " -> " << r.out;
        if (whole_runs) cut->make_whole_runs();
        std::vector<float> at_once = convert(*whole, in, in.size());
        std::vector<float> in_pieces;
        const size_t pieces[] = {1, 7, 16, 333, 4096, 2};
        for (size_t i = 0, k = 0; i < in.size(); k = (k + 1) % std::size(pieces)) {
          size_t n = std::min(pieces[k], in.size() - i);
          cut->push(in.data() + i, n, in_pieces);
          i += n;
        }
        cut->finish(in_pieces);
        expect_same_bits(at_once, in_pieces, std::to_string(r.in) + " -> " + std::to_string(r.out) + ", " +
                                                 std::to_string(bits) + " bits" + (whole_runs ? ", whole runs" : ""));
      }
}

// Each vector unit the processor has sums its own lanes at a time, and a recording converted on
// one machine is the same to the bit on any other.
TEST(PolyphaseFilter, EveryVectorUnitMakesTheSameSamples) {
  using Unit = PolyphaseFilter::VectorUnit;
  const Rates cases[] = {{22050, 20000}, {48000, 40000}};
  for (const Rates& r : cases)
    for (int bits : {8, 16}) {
      std::vector<float> in = tone_in_noise(r.in);
      auto baseline = PolyphaseFilter::make(r.in, r.out, bits, Unit::BASELINE);
      ASSERT_TRUE(baseline);
      std::vector<float> expected = convert(*baseline, in, 4096);
      for (Unit unit : {Unit::AVX2, Unit::AVX512}) {
        if (unit > PolyphaseFilter::best_unit()) continue;
        auto filter = PolyphaseFilter::make(r.in, r.out, bits, unit);
        expect_same_bits(expected, convert(*filter, in, 4096),
                         std::to_string(r.in) + " -> " + std::to_string(r.out) + ", " + std::to_string(bits) +
                             " bits, unit " + std::to_string(static_cast<int>(unit)));
      }
    }
}

}  // namespace
}  // namespace host
