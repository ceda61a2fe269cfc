/*
 * Synthesises keypad tone pairs with chosen level, length, detuning, twist, noise and squelch
 * tone, and checks the digits and times that DtmfReceiver reports. keypad() returns the samples
 * with the true start of each digit, hear() streams them through a new receiver, and values()
 * joins the digits into a string to compare. A parameterised suite sets what must be taken against
 * what must be refused; the other tests cover repeats, missing gaps, block length, when a row is
 * released, and sounds that are not digits.
 */
#include "platform/host/receiver/dtmf_receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using receiver::DtmfReceiver;
using receiver::Heard;
using receiver::kRate;

// The keypad row by row, four keys each, so a key's index gives its tones: '5' is at 5, hence row
// 5 / 4 = 1 (770 Hz) and column 5 % 4 = 1 (1336 Hz).
const std::string KEYS = "123A456B789C*0#D";
constexpr double ROWS[] = {697, 770, 852, 941};
constexpr double COLUMNS[] = {1209, 1336, 1477, 1633};

// Keypad tones at the receivers' rate, with what may come with them.
struct Signal {
  double peak_db = -6;  // the pair's peak
  double on_ms = 100, off_ms = 100;
  double row_off = 0, column_off = 0;  // relative to nominal
  double twist_db = 0;                 // row over column
  // NAN stands for no noise, since 0 dB is a usable ratio.
  double snr_db = NAN;                 // white noise over the band, against the pair's power
  // A squelch_hz of 0 means none. Its level is absolute, not relative to the pair: at -15 dB it
  // stands 5 dB above a pair whose peak is -20 dB.
  double squelch_hz = 0, squelch_db = -15;
};

struct Sent {
  std::vector<float> samples;
  std::vector<double> starts;
};

Sent keypad(const Signal& s, const std::string& keys) {
  Sent out;
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  double peak = std::pow(10, s.peak_db / 20), ratio = std::pow(10, s.twist_db / 20);
  // The two amplitudes add up to the peak and keep the twist as their ratio: at 8 dB the ratio is
  // 2.51, so the column gets 0.285 of the peak and the row 0.715.
  double column_amp = peak / (1 + ratio), row_amp = peak - column_amp;
  auto at = [](double ms) { return static_cast<size_t>(std::lround(ms * kRate / 1000)); };
  out.samples.resize(at(300));
  for (char key : keys) {
    // Each key must be one of KEYS, because the index goes straight into the frequency tables.
    size_t i = KEYS.find(key);
    double fr = ROWS[i / 4] * (1 + s.row_off), fc = COLUMNS[i % 4] * (1 + s.column_off);
    double pr = phase(random), pc = phase(random);
    // Noted before the tone is appended, so it is the time of the digit's first sample, after the
    // 300 ms lead-in.
    out.starts.push_back(static_cast<double>(out.samples.size()) / kRate);
    for (size_t n = 0; n < at(s.on_ms); ++n) {
      double t = static_cast<double>(n) / kRate;
      out.samples.push_back(static_cast<float>(row_amp * std::sin(2 * std::numbers::pi * fr * t + pr) +
                                               column_amp * std::sin(2 * std::numbers::pi * fc * t + pc)));
    }
    out.samples.resize(out.samples.size() + at(s.off_ms));
  }
  out.samples.resize(out.samples.size() + at(300));
  std::normal_distribution<double> gauss(0, 1);
  // The pair's power is half the sum of the squared amplitudes; dividing by the ratio gives the
  // noise power and the root its RMS. At 6 dB, two amplitudes of 0.25 give 0.0625 / 3.98, an RMS
  // of about 0.125.
  double noise = std::isnan(s.snr_db) ? 0 : std::sqrt((row_amp * row_amp + column_amp * column_amp) / 2 / std::pow(10, s.snr_db / 10));
  double squelch = s.squelch_hz > 0 ? std::pow(10, s.squelch_db / 20) : 0;
  // Noise and squelch tone run through the gaps and both ends too, so the receiver must find a
  // digit's edges against them.
  for (size_t n = 0; n < out.samples.size(); ++n) {
    double t = static_cast<double>(n) / kRate;
    out.samples[n] += static_cast<float>(noise * gauss(random) + squelch * std::sin(2 * std::numbers::pi * s.squelch_hz * t));
  }
  return out;
}

// The take() after finish() collects a digit that was still open when the samples ran out.
std::vector<Heard> hear(const std::vector<float>& samples, size_t block = 4000) {
  DtmfReceiver rx;
  std::vector<Heard> heard;
  for (size_t at = 0; at < samples.size(); at += block) {
    rx.feed(samples.data() + at, std::min(block, samples.size() - at));
    for (Heard& h : rx.take()) heard.push_back(h);
  }
  rx.finish();
  for (Heard& h : rx.take()) heard.push_back(h);
  return heard;
}

std::string values(const std::vector<Heard>& heard) {
  std::string s;
  for (const Heard& h : heard) s += h.value;
  return s;
}

struct Condition {
  const char* name;
  Signal signal;
  bool taken;  // every digit once, each within 10 ms of its start; else none
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, it
// would dump the struct's bytes.
void PrintTo(const Condition& c, std::ostream* os) { *os << c.name; }

class DtmfConditions : public testing::TestWithParam<Condition> {};

TEST_P(DtmfConditions, TakesWhatAnExchangeMustAndNothingElse) {
  const Condition& c = GetParam();
  Sent sent = keypad(c.signal, KEYS);
  std::vector<Heard> heard = hear(sent.samples);
  if (!c.taken) {
    EXPECT_EQ(values(heard), "");
    return;
  }
  ASSERT_EQ(values(heard), KEYS);
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_NEAR(heard[i].start, sent.starts[i], 0.010) << heard[i].value;
    // The end is allowed 15 ms, a little more than the 10 ms for the start.
    EXPECT_NEAR(heard[i].end, sent.starts[i] + c.signal.on_ms / 1000, 0.015) << heard[i].value;
  }
}

// Accepted and refused cases stand on either side of a limit: 1.5 % off is taken and 3.5 % is not,
// even when only one tone of the pair is off; 40 ms is taken and 20 ms is not. For the 697 Hz row
// that means 707.5 Hz passes and 721.4 Hz fails.
INSTANTIATE_TEST_SUITE_P(
    Receiver, DtmfConditions,
    testing::Values(Condition{"peak_0dB", {.peak_db = 0}, true}, Condition{"peak_minus_10dB", {.peak_db = -10}, true},
                    Condition{"peak_minus_20dB", {.peak_db = -20}, true},
                    Condition{"peak_minus_30dB", {.peak_db = -30}, true},
                    Condition{"tones_40ms", {.on_ms = 40}, true},
                    Condition{"tones_and_gaps_40ms", {.on_ms = 40, .off_ms = 40}, true},
                    Condition{"tones_up_1_5pc", {.row_off = 0.015, .column_off = 0.015}, true},
                    Condition{"tones_down_1_5pc", {.row_off = -0.015, .column_off = -0.015}, true},
                    Condition{"tones_apart_1_5pc", {.row_off = 0.015, .column_off = -0.015}, true},
                    Condition{"row_8dB_over_column", {.twist_db = 8}, true},
                    Condition{"column_4dB_over_row", {.twist_db = -4}, true},
                    Condition{"noise_6dB_snr", {.snr_db = 6}, true},
                    Condition{"quiet_in_noise", {.peak_db = -25, .snr_db = 6}, true},
                    Condition{"squelch_67Hz", {.peak_db = -20, .squelch_hz = 67}, true},
                    Condition{"squelch_254Hz", {.peak_db = -20, .squelch_hz = 254}, true},
                    Condition{"quiet_on_squelch", {.peak_db = -30, .squelch_hz = 254}, true},
                    Condition{"tones_up_3_5pc", {.row_off = 0.035, .column_off = 0.035}, false},
                    Condition{"tones_down_3_5pc", {.row_off = -0.035, .column_off = -0.035}, false},
                    Condition{"row_up_3_5pc", {.row_off = 0.035}, false},
                    Condition{"column_down_3_5pc", {.column_off = -0.035}, false},
                    Condition{"tones_20ms", {.on_ms = 20}, false}),
    [](const testing::TestParamInfo<Condition>& info) { return std::string(info.param.name); });

TEST(DtmfReceiver, ReportsALongDigitOnceAndEqualDigitsApartTwice) {
  std::vector<Heard> heard = hear(keypad({.on_ms = 3000}, "7").samples);
  ASSERT_EQ(values(heard), "7");
  EXPECT_NEAR(heard[0].end - heard[0].start, 3.0, 0.015);

  EXPECT_EQ(values(hear(keypad({.on_ms = 40, .off_ms = 40}, "5500").samples)), "5500");
}

TEST(DtmfReceiver, TellsDigitsThatFollowWithoutAGap) {
  // Only the change of frequency parts these digits. From 1 to 2 to 3 the row tone stays at 697 Hz
  // and the column alone moves; from 3 to 4 both do.
  EXPECT_EQ(values(hear(keypad({.off_ms = 0}, "1234").samples)), "1234");
}

TEST(DtmfReceiver, HearsTheSameInAnyBlockLength) {
  Sent sent = keypad({.peak_db = -12, .snr_db = 10}, "90#");
  std::vector<Heard> whole = hear(sent.samples, sent.samples.size());
  ASSERT_EQ(values(whole), "90#");
  for (size_t block : {1, 7, 333}) {
    std::vector<Heard> pieces = hear(sent.samples, block);
    ASSERT_EQ(pieces.size(), whole.size()) << block;
    // Compared exactly, with no tolerance: block borders must not shift a start by even one
    // sample.
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(pieces[i].start, whole[i].start) << block;
  }
}

TEST(DtmfReceiver, AReportWaitsForTheDigitToEndOrTheRecordingTo) {
  Sent sent = keypad({.on_ms = 500, .off_ms = 0}, "D");
  // Removes just the 300 ms of silence that keypad() appends, so the last sample still belongs to
  // the digit.
  sent.samples.resize(sent.samples.size() - static_cast<size_t>(0.3 * kRate));  // still sounding at the end
  DtmfReceiver rx;
  rx.feed(sent.samples.data(), sent.samples.size());
  EXPECT_TRUE(rx.take().empty());
  rx.finish();
  std::vector<Heard> heard = rx.take();
  ASSERT_EQ(values(heard), "D");
  // take() hands a row over once; a second call finds nothing left.
  EXPECT_TRUE(rx.take().empty());
}

// What comes between the digits must not make one: loud white noise, and a voice's harmonics
// gliding through the keypad's band.
TEST(DtmfReceiver, NoiseAndAVoiceMakeNoDigit) {
  std::mt19937 random(99);
  std::normal_distribution<double> gauss(0, std::pow(10, -10.0 / 20));
  std::vector<float> noise(static_cast<size_t>(60 * kRate));
  for (float& x : noise) x = static_cast<float>(gauss(random));
  EXPECT_EQ(values(hear(noise)), "");

  std::vector<float> voice(static_cast<size_t>(60 * kRate));
  double phase = 0;
  for (size_t n = 0; n < voice.size(); ++n) {
    double t = static_cast<double>(n) / kRate;
    // The pitch swings between 60 and 220 Hz at most, at two unrelated rates, so its harmonics
    // keep crossing the keypad's frequencies.
    double pitch = 140 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t) + 20 * std::sin(2 * std::numbers::pi * 3.1 * t);
    phase += 2 * std::numbers::pi * pitch / kRate;
    double x = 0;
    for (int h = 1; h * pitch < 3500; ++h) {
      double f = h * pitch;
      // Two loudness peaks, at 700 and 1250 Hz, put the strongest harmonics near the row and
      // column tones: at a pitch of 140 Hz the fifth is at 700 Hz and the ninth at 1260 Hz.
      double formants = std::exp(-std::pow((f - 700) / 250, 2)) + 0.6 * std::exp(-std::pow((f - 1250) / 300, 2));
      x += 0.1 * (formants + 0.05) * std::sin(h * phase);
    }
    voice[n] = static_cast<float>(x);
  }
  EXPECT_EQ(values(hear(voice)), "");
}

}  // namespace
