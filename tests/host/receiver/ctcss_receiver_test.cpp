/*
 * Feeds CtcssReceiver synthetic radio audio and checks which squelch tones it reports and when.
 * Sine bursts, talk-like harmonics and noise from fixed seeds are added into one sample buffer, so
 * a run repeats exactly; listen() streams it through a fresh receiver and gathers the rows to
 * compare. One parameterised suite walks the whole tone table under several conditions and another
 * covers burst timing. Single tests cover the table itself, sounds that must give no row, and how
 * the audio is cut into chunks.
 */
#include "platform/host/receiver/ctcss_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>

#include "src/core/ctcss_tones.h"

namespace receiver {
namespace {

constexpr double kPi = std::numbers::pi;

// Decibels to an amplitude ratio, hence the 20: -20 gives 0.1 and -6 about 0.5.
double db(double x) { return std::pow(10.0, x / 20.0); }

struct Burst {
  double start, end, hz, dbfs;
};

// Sine bursts at kRate, each with a phase of its own.
std::vector<float> bursts(double seconds, const std::vector<Burst>& list) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  double phase = 0.3;
  for (const Burst& b : list) {
    phase += 1.1;
    // Start is inclusive and end exclusive, so a burst that begins where another ends shares no
    // sample with it. Samples are added, so bursts over the same time sound together, which the
    // held-note test relies on.
    for (auto n = static_cast<std::size_t>(b.start * kRate); n < out.size() && n < b.end * kRate; ++n) {
      out[n] += static_cast<float>(db(b.dbfs) * std::sin(2.0 * kPi * b.hz * static_cast<double>(n) / kRate + phase));
    }
  }
  return out;
}

// Talk-like interference: the harmonics of a voice's pitch, moving as a voice's does, in a
// radio's 300-3400 Hz, their loudness moving at a syllable's pace, scaled to a peak at `peak_dbfs`.
std::vector<float> voice_band(double seconds, double peak_dbfs, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> turn(0.0, 2.0 * kPi), pitch(110.0, 190.0);
  std::vector<double> sum(static_cast<std::size_t>(seconds * kRate));
  double f0 = pitch(random), glide = 0.0, q = turn(random), phase = 0.0;
  for (std::size_t n = 0; n < sum.size(); ++n) {
    double t = static_cast<double>(n) / kRate;
    if (n % 2400 == 0) glide = (pitch(random) - f0) / 0.3;  // a new pitch aimed at every 0.3 s
    // The glide is in Hz per second: going from 120 to 180 Hz it is 200, which adds the 60 Hz over
    // the next 2400 samples.
    f0 = std::clamp(f0 + glide / kRate, 100.0, 200.0);
    // Summing the phase keeps the wave continuous while the pitch moves; computing it from f0 * t
    // would make it jump at each change.
    phase += 2.0 * kPi * f0 / kRate;
    double syllable = 0.5 + 0.5 * std::sin(2.0 * kPi * 4.0 * t + q);
    for (int k = 2; k * f0 < 3400.0; ++k) {
      // Leaving out what lies at or below 300 Hz keeps the talk's harmonics off the squelch tones:
      // at a pitch of 120 Hz the second, 240 Hz, is dropped and the third, 360 Hz, is the first
      // one in.
      if (k * f0 > 300.0) sum[n] += syllable * std::sin(k * phase) / k;
    }
  }
  double peak = 0.0;
  for (double x : sum) peak = std::max(peak, std::abs(x));
  std::vector<float> out(sum.size());
  for (std::size_t n = 0; n < sum.size(); ++n) out[n] = static_cast<float>(sum[n] / peak * db(peak_dbfs));
  return out;
}

std::vector<float> white_noise(double seconds, double rms_dbfs) {
  std::mt19937 random(38);
  // With a mean of zero, the standard deviation is the RMS level.
  std::normal_distribution<float> gauss(0.0f, static_cast<float>(db(rms_dbfs)));
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  for (float& x : out) x = gauss(random);
  return out;
}

// The result keeps the length of `a`; whatever `b` has beyond it is dropped.
std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
  for (std::size_t n = 0; n < a.size() && n < b.size(); ++n) a[n] += b[n];
  return a;
}

// Rows are taken after each chunk and once more after finish(), which may still release a tone
// that sounds up to the last sample. `chunk` must not be 0 for audio that has samples, or the loop
// would not advance.
std::vector<Heard> listen(const std::vector<float>& audio, std::size_t chunk = 800) {
  CtcssReceiver r;
  std::vector<Heard> heard;
  for (std::size_t at = 0; at < audio.size(); at += chunk) {
    r.feed(audio.data() + at, std::min(chunk, audio.size() - at));
    for (Heard& h : r.take()) heard.push_back(h);
  }
  r.finish();
  for (Heard& h : r.take()) heard.push_back(h);
  return heard;
}

// The receiver's spelling of a tone, with one decimal even when it is zero: 67.0 gives "67.0".
std::string text(double hz) {
  char s[16];
  std::snprintf(s, sizeof s, "%.1f", hz);
  return s;
}

// An empty result reads "nothing", so a failed comparison prints the tones and times that were
// heard instead.
std::string describe(const std::vector<Heard>& heard) {
  std::string s;
  for (const Heard& h : heard) s += h.value + "@" + std::to_string(h.start) + " ";
  return s.empty() ? "nothing" : s;
}

TEST(CtcssReceiverTable, IsTheProgramsTable) {
  ASSERT_EQ(kCtcssTones, CTCSS_TONES);
  for (int i = 0; i < kCtcssTones; ++i) EXPECT_EQ(kCtcssTable[static_cast<std::size_t>(i)], CtcssTones[i]) << i;
}

// Every tone, alone and in the conditions a recording of radio audio brings: each burst heard
// once, as itself, within 0.5 s of its start.
struct Condition {
  const char* name;
  double dbfs;
  double off;  // fraction of the nominal frequency
  // Makes the sound to add for a recording of that length; null leaves the tones alone.
  std::function<std::vector<float>(double seconds)> under;
};

class EveryTone : public ::testing::TestWithParam<Condition> {};

TEST_P(EveryTone, IsHeardOnceAsItselfAtItsStart) {
  const Condition& c = GetParam();
  std::vector<Burst> list;
  double t = 0.7;
  for (int i = 0; i < kCtcssTones; ++i) {
    // Even entries are shifted up and odd ones down, so both directions are tried in one
    // recording: with 0.005, a nominal 100.0 Hz becomes 100.5 or 99.5.
    double sign = i % 2 == 0 ? 1.0 : -1.0;
    list.push_back({t, t + 1.5, kCtcssTable[static_cast<std::size_t>(i)] * (1.0 + sign * c.off), c.dbfs});
    // Each burst lasts 1.5 s, which leaves 0.8 s of silence before the next one and after the
    // last.
    t += 2.3;
  }
  std::vector<float> audio = bursts(t, list);
  if (c.under) audio = plus(audio, c.under(t));
  std::vector<Heard> heard = listen(audio);
  ASSERT_EQ(heard.size(), list.size()) << describe(heard);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(heard[i].value, text(kCtcssTable[i])) << i;
    EXPECT_NEAR(heard[i].start, list[i].start, 0.5) << heard[i].value;
    // A squelch tone's row marks a moment, not a span: its end repeats its start.
    EXPECT_EQ(heard[i].end, heard[i].start);
  }
}

// Talk peaks 27 dB above the tone it covers. In under_noise the two levels are equal only by name:
// -30 is the sine's peak but the noise's RMS, so the tone's own RMS is about 3 dB lower.
INSTANTIATE_TEST_SUITE_P(
    Conditions, EveryTone,
    ::testing::Values(Condition{"loud", -10.0, 0.0, nullptr}, Condition{"quiet", -35.0, 0.0, nullptr},
                      Condition{"off_nominal", -20.0, 0.005, nullptr},
                      Condition{"under_talk", -30.0, 0.0, [](double s) { return voice_band(s, -3.0, 1); }},
                      Condition{"off_nominal_under_talk", -30.0, 0.005, [](double s) { return voice_band(s, -3.0, 2); }},
                      Condition{"under_noise", -30.0, 0.0, [](double s) { return white_noise(s, -30.0); }}),
    [](const ::testing::TestParamInfo<Condition>& info) { return std::string(info.param.name); });

// Timings: what a burst, a gap and a change give.
struct Timing {
  const char* name;
  double seconds;
  std::vector<Burst> bursts;
  std::vector<std::pair<double, double>> heard;  // tone, start
};

class Timings : public ::testing::TestWithParam<Timing> {};

TEST_P(Timings, GiveOneRowPerBurstAndChange) {
  const Timing& c = GetParam();
  std::vector<Heard> heard = listen(bursts(c.seconds, c.bursts));
  // Stops here on a wrong count, as the loop below indexes both lists together.
  ASSERT_EQ(heard.size(), c.heard.size()) << describe(heard);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].value, text(c.heard[i].first)) << describe(heard);
    EXPECT_NEAR(heard[i].start, c.heard[i].second, 0.5) << describe(heard);
  }
}

// The pairs bracket the limits: 1.0 s is heard and 0.5 s is not; a tone 1.5 % off is refused where
// the suite above accepts 0.5 %. Neighbours that swap without a gap are 2.4 Hz apart, and the same
// tone after a second of silence earns a second row.
INSTANTIATE_TEST_SUITE_P(
    Cases, Timings,
    ::testing::Values(
        Timing{"one_second_burst", 3.0, {{1.0, 2.0, 151.4, -25.0}}, {{151.4, 1.0}}},
        Timing{"back_after_one_second", 9.0, {{1.0, 4.0, 100.0, -25.0}, {5.0, 8.0, 100.0, -25.0}}, {{100.0, 1.0}, {100.0, 5.0}}},
        Timing{"neighbours_without_a_gap", 7.0, {{0.5, 3.5, 159.8, -25.0}, {3.5, 6.5, 162.2, -25.0}}, {{159.8, 0.5}, {162.2, 3.5}}},
        Timing{"closest_at_the_bottom", 7.0, {{0.5, 3.5, 69.4, -25.0}, {3.5, 6.5, 67.0, -25.0}}, {{69.4, 0.5}, {67.0, 3.5}}},
        Timing{"ends_with_the_recording", 2.0, {{0.8, 2.0, 254.1, -25.0}}, {{254.1, 0.8}}},
        Timing{"long_tone_once", 30.0, {{0.0, 30.0, 123.0, -20.0}}, {{123.0, 0.0}}},
        Timing{"too_short", 3.0, {{1.0, 1.5, 123.0, -20.0}}, {}},
        Timing{"between_tones", 4.0, {{0.5, 3.5, 214.4, -20.0}}, {}},
        Timing{"one_and_a_half_percent_off", 4.0, {{0.5, 3.5, 100.0 * 1.015, -20.0}}, {}},
        Timing{"too_quiet", 4.0, {{0.5, 3.5, 100.0, -60.0}}, {}}),
    [](const ::testing::TestParamInfo<Timing>& info) { return std::string(info.param.name); });

// No tone: nothing, however loud.
TEST(CtcssReceiverQuiet, HearsNothingInNoiseTalkOrSilence) {
  EXPECT_EQ(describe(listen(white_noise(60.0, -10.0))), "nothing");
  EXPECT_EQ(describe(listen(voice_band(60.0, -1.0, 3))), "nothing");
  EXPECT_EQ(describe(listen(std::vector<float>(8000 * 10, 0.0f))), "nothing");
}

// A note held as music holds it, within 0.5 % of a tone: its harmonics say it is no squelch
// tone, whether they lie in the band below 262 Hz (E2) or only above it (D3, G3).
TEST(CtcssReceiverQuiet, HearsNothingInAHeldNoteWithItsHarmonics) {
  for (double root : {82.41, 146.83, 196.0}) {
    std::vector<Burst> note;
    // The four harmonics share one time span and fall by 3 dB each, from -17 to -26 dBFS. For the
    // 82.41 Hz root the second and third, 164.82 and 247.23 Hz, stay below 262 Hz; for 146.83 Hz
    // the second is already at 293.66 Hz.
    for (int k = 1; k <= 4; ++k) note.push_back({0.5, 3.5, root * k, -14.0 - 3.0 * k});
    std::vector<float> audio = bursts(4.0, note);
    EXPECT_EQ(describe(listen(audio)), "nothing") << root;
    EXPECT_EQ(describe(listen(audio, audio.size())), "nothing") << root << " in one piece";
  }
}

TEST(CtcssReceiverFeeding, HearsTheSameInAnyChunksAndSurvivesNaN) {
  std::vector<float> audio = bursts(6.0, {{1.0, 5.0, 192.8, -30.0}});
  std::vector<Heard> whole = listen(audio, audio.size());
  ASSERT_EQ(whole.size(), 1u);
  for (std::size_t chunk : {1, 37, 4096}) {
    std::vector<Heard> heard = listen(audio, chunk);
    ASSERT_EQ(heard.size(), 1u) << chunk;
    EXPECT_EQ(heard[0].value, whole[0].value);
    EXPECT_DOUBLE_EQ(heard[0].start, whole[0].start);
  }
  // Both bad samples come long before the burst at 1.0 s. A NaN kept in a running sum would spoil
  // every later value, so hearing the same row shows that they do not linger.
  audio[100] = std::nanf("");
  audio[200] = INFINITY;
  EXPECT_EQ(describe(listen(audio)), describe(whole));
}

}  // namespace
}  // namespace receiver
