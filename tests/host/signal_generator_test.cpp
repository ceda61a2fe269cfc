/*
 * Checks the generator from its text description through to the samples it delivers. Descriptions
 * are parsed into parts, a SignalGenerator is built from them, and blocks of samples are drawn
 * from it at a given rate and measured by frequency, RMS or peak. The generator carries its
 * position from one read to the next, so the order and length of the reads in a test decide which
 * stretch of signal each block holds.
 */
#include "platform/host/signal_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/host/tone_probe.h"

namespace host {
namespace {

using Kind = GeneratorPart::Kind;
using test_support::take;
using test_support::to_db;
using test_support::tone_amplitude;

// Turns decibels into an amplitude ratio, the inverse of to_db: -20 gives 0.1.
double db(double x) { return std::pow(10.0, x / 20.0); }

TEST(GeneratorSpec, ParsesPartsWithTheirDefaults) {
  std::vector<GeneratorPart> parts;
  std::string error;
  ASSERT_TRUE(parse_generator("sine:1000@-6+sine:50.5+dtmf:1a#@-3/40/0+dtmf:9+noise:-30+noise+silence", &parts, &error))
      << error;
  // Seven parts are written but six come back, as silence adds none.
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(parts[0].kind, Kind::Sine);
  EXPECT_DOUBLE_EQ(parts[0].hz, 1000.0);
  EXPECT_NEAR(parts[0].amplitude, db(-6), 1e-12);
  EXPECT_DOUBLE_EQ(parts[1].hz, 50.5);
  EXPECT_NEAR(parts[1].amplitude, db(-20), 1e-12);
  EXPECT_EQ(parts[2].kind, Kind::Dtmf);
  // Digits are stored in upper case, so 1a# becomes 1A#.
  EXPECT_EQ(parts[2].digits, "1A#");
  EXPECT_NEAR(parts[2].amplitude, db(-3), 1e-12);
  EXPECT_DOUBLE_EQ(parts[2].on_s, 0.040);
  EXPECT_DOUBLE_EQ(parts[2].off_s, 0.0);
  // With nothing after the digit, DTMF falls back to -10 dB and 100 ms on, 100 ms off.
  EXPECT_NEAR(parts[3].amplitude, db(-10), 1e-12);
  EXPECT_DOUBLE_EQ(parts[3].on_s, 0.1);
  EXPECT_DOUBLE_EQ(parts[3].off_s, 0.1);
  EXPECT_EQ(parts[4].kind, Kind::Noise);
  // A noise level is that of a sine with the same RMS, hence the division by the square root of 2:
  // -30 dB is 0.0316 as a peak and 0.0224 as stored.
  EXPECT_NEAR(parts[4].amplitude, db(-30) / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(parts[5].amplitude, db(-40) / std::sqrt(2.0), 1e-12);
}

TEST(GeneratorSpec, RejectsMalformedParts) {
  struct Case {
    const char* description;
    const char* says;
  };
  // A plus sign both joins parts and may open a number. Straight after '@' or "noise:" it belongs
  // to the level, so the message quotes '+10' whole rather than reporting an empty part. A zero
  // on-time is refused, though a zero pause is accepted.
  const Case cases[] = {
      {"", "empty generator part"},
      {"sine:1000+", "empty generator part"},
      {"sine", "unknown generator part 'sine'"},
      {"sine:", "bad frequency ''"},
      {"sine:abc@-6", "bad frequency 'abc'"},
      {"sine:0", "bad frequency '0'"},
      {"sine:-5", "bad frequency '-5'"},
      {"sine:1000@", "bad level ''"},
      {"sine:1000@3", "bad level '3'"},
      {"sine:1000@-6dB", "bad level '-6dB'"},
      {"sine:1000@+10", "bad level '+10'"},
      {"sine:1000@+10+noise:-50", "bad level '+10'"},
      {"noise:+.5", "bad level '+.5'"},
      {"sine:inf", "bad frequency 'inf'"},
      {"dtmf:", "dtmf needs digits"},
      {"dtmf:12E", "bad DTMF digit 'E'"},
      {"dtmf:1/0", "bad duration '0'"},
      {"dtmf:1/50/-1", "bad duration '-1'"},
      {"dtmf:1/50/x", "bad duration 'x'"},
      {"noise:loud", "bad level 'loud'"},
      {"square:100", "unknown generator part 'square:100'"},
  };
  for (const Case& c : cases) {
    std::vector<GeneratorPart> parts;
    std::string error;
    EXPECT_FALSE(parse_generator(c.description, &parts, &error)) << c.description;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.description << " -> " << error;
  }
}

// Uses EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one; a bad description is recorded as a failure and the test goes on.
SignalGenerator make(const std::string& description) {
  std::vector<GeneratorPart> parts;
  std::string error;
  EXPECT_TRUE(parse_generator(description, &parts, &error)) << error;
  return SignalGenerator(std::move(parts));
}

TEST(SignalGenerator, SinesHaveTheirFrequencyAndLevel) {
  struct Case {
    double rate;
    double hz;
    double dbfs;
  };
  const Case cases[] = {{8000, 1000, -6}, {5000, 100, -16}, {20000, 9876.5, -20}, {43478, 67.0, -40}};
  for (const Case& c : cases) {
    SignalGenerator gen = make("sine:" + std::to_string(c.hz) + "@" + std::to_string(c.dbfs) + "+sine:1777@-30");
    std::vector<float> x = take(gen, c.rate, static_cast<size_t>(c.rate));  // one second
    EXPECT_NEAR(to_db(tone_amplitude(x, c.rate, c.hz)), c.dbfs, 0.01) << c.hz << " Hz at " << c.rate;
    EXPECT_NEAR(to_db(tone_amplitude(x, c.rate, 1777)), -30, 0.01);
    // Over one second the Hann window has nulls at whole-hertz offsets from 2 Hz up, so a pure
    // tone reads as almost nothing 5 Hz away.
    EXPECT_LT(tone_amplitude(x, c.rate, c.hz + 5), 1e-4);
  }
}

TEST(SignalGenerator, NoiseHasItsLevel) {
  SignalGenerator gen = make("noise:-20");
  std::vector<float> x = take(gen, 20000, 200000);
  // The RMS of a sine lies 3.0103 dB below its peak, and noise levels follow the same convention.
  EXPECT_NEAR(to_db(test_support::rms(x)), -20 - 3.0103, 0.1);
  double mean = 0;
  for (float v : x) mean += v;
  EXPECT_NEAR(mean / static_cast<double>(x.size()), 0.0, 1e-3);
}

TEST(SignalGenerator, DtmfPlaysTheDigitsInTurnAndRepeats) {
  const double rate = 8000;
  SignalGenerator gen = make("dtmf:5#@-10/100/50");
  // Slots of 150 ms: "5" (770 + 1336), pause, "#" (941 + 1477), pause, then "5" again.
  struct Slot {
    double low, high;
  };
  const Slot slots[] = {{770, 1336}, {941, 1477}, {770, 1336}};
  for (const Slot& s : slots) {
    // At 8 kHz, 100 ms is 800 samples and 50 ms is 400, so the reads line up with the slots. A
    // slip of even a few samples would leak tone into the pause, which must be exactly zero.
    std::vector<float> on = take(gen, rate, 800);
    std::vector<float> off = take(gen, rate, 400);
    EXPECT_NEAR(to_db(tone_amplitude(on, rate, s.low)), -10, 0.05);
    EXPECT_NEAR(to_db(tone_amplitude(on, rate, s.high)), -10, 0.05);
    double other_low = s.low == 770 ? 941 : 770;
    EXPECT_LT(tone_amplitude(on, rate, other_low), 1e-3);
    EXPECT_EQ(*std::max_element(off.begin(), off.end()), 0.0f);
    EXPECT_EQ(*std::min_element(off.begin(), off.end()), 0.0f);
  }
}

TEST(SignalGenerator, NothingAtOrAboveHalfTheRate) {
  // The zero pause makes the repeated D one unbroken tone, so 1633 Hz keeps its full level over
  // the whole second.
  SignalGenerator gen = make("sine:2500@0+sine:3000@0+dtmf:D@0/100/0");  // 941 + 1633 pass at 5 kHz
  std::vector<float> x = take(gen, 5000, 5000);
  EXPECT_LT(tone_amplitude(x, 5000, 2000), 1e-6);  // where 3000 Hz would fold
  EXPECT_NEAR(to_db(tone_amplitude(x, 5000, 1633)), 0, 0.01);
  // The limit depends on the rate of each read: the same generator now sounds 3000 Hz, as half the
  // rate has risen to 10 kHz.
  std::vector<float> fast = take(gen, 20000, 20000);
  EXPECT_NEAR(to_db(tone_amplitude(fast, 20000, 3000)), 0, 0.01);
}

TEST(SignalGenerator, ARateChangeKeepsTimeAndPhase) {
  SignalGenerator gen = make("sine:1000@0");
  take(gen, 8000, 4000);
  EXPECT_DOUBLE_EQ(gen.elapsed_seconds(), 0.5);
  std::vector<float> later = take(gen, 44100, 441);
  EXPECT_NEAR(gen.elapsed_seconds(), 0.51, 1e-12);
  for (size_t i = 0; i < later.size(); ++i) {
    // Time runs on from the 4000 samples at 8 kHz, so the first new sample belongs to 0.5 s.
    // Restarting the phase, or counting the old samples at the new rate, would miss these values.
    double t = 0.5 + static_cast<double>(i) / 44100;
    ASSERT_NEAR(later[i], std::sin(2 * std::numbers::pi * 1000 * t), 1e-6) << i;
  }
}

// Samples passed over unheard leave the generator where making them would have: tones and noise
// go on with the same values, across a change of rate too.
TEST(SignalGenerator, PassingSamplesOverKeepsItsPlace) {
  for (const char* description : {"demo", "noise:-20+noise:-30+sine:440@-6"}) {
    SCOPED_TRACE(description);
    SignalGenerator made = make(description), passed = make(description);
    take(made, 8000, 1234);
    std::vector<float> scratch(1234);
    passed.pass(8000, scratch.data(), 1234);
    // Both generators are read by the same amount here, so they are still level when the second
    // round starts at 44.1 kHz. The comparison is exact: skipping must advance the noise sequence
    // just as reading does.
    EXPECT_EQ(take(passed, 8000, 500), take(made, 8000, 500));
    take(made, 44100, 777);
    passed.pass(44100, scratch.data(), 777);
    EXPECT_EQ(take(passed, 44100, 500), take(made, 44100, 500));
    EXPECT_EQ(passed.elapsed_seconds(), made.elapsed_seconds());
  }
}

TEST(SignalGenerator, DemoShowsSquelchToneAndDigitsBelowClipping) {
  SignalGenerator gen = make("demo");
  std::vector<float> x = take(gen, 5000, 5000 * 7);  // more than one round of the digits
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  // Two digit tones at -10 dB and the 100 Hz tone at -16 dB can add up to 0.316 + 0.316 + 0.158 =
  // 0.79, which leaves about 0.11 for the rest.
  EXPECT_LT(peak, 0.9f);
  EXPECT_NEAR(to_db(tone_amplitude(x, 5000, 100.0)), -16, 0.1);
  std::vector<float> first_digit(x.begin(), x.begin() + 1000);  // "1" for 200 ms
  EXPECT_NEAR(to_db(tone_amplitude(first_digit, 5000, 697)), -10, 0.5);
  EXPECT_NEAR(to_db(tone_amplitude(first_digit, 5000, 1209)), -10, 0.5);
}

}  // namespace
}  // namespace host
