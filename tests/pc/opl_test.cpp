#include "platform/pc/opl.h"
#include "tests/support/zero_crossings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pc {
namespace {

class OplTest : public ::testing::Test {
 protected:
  Clock clock;
  Opl opl{clock};

  void set(int bank, uint8_t reg, uint8_t value) {
    opl.write(static_cast<uint16_t>(2 * bank), reg);
    opl.write(static_cast<uint16_t>(2 * bank + 1), value);
  }
  void set_both(uint8_t reg, uint8_t value) {
    set(0, reg, value);
    set(1, reg, value);
  }
  void advance(Nanos dt) { clock.advance_to(clock.now() + dt); }

  // Channel 0 with both operators at full level, instant envelope, additive, multiplier field
  // `mult`, keyed on at F-number f and block b.
  void play(int f, int block, int mult, int banks = 2) {
    for (int bank = 0; bank < banks; ++bank) {
      for (uint8_t slot : {uint8_t{0x00}, uint8_t{0x03}}) {
        set(bank, 0x20 + slot, static_cast<uint8_t>(mult));
        set(bank, 0x40 + slot, 0x00);
        set(bank, 0x60 + slot, 0xF0);
        set(bank, 0x80 + slot, 0xFF);
      }
      set(bank, 0xC0, 0x01);
      set(bank, 0xA0, static_cast<uint8_t>(f & 0xFF));
      set(bank, 0xB0, static_cast<uint8_t>(0x20 | (block << 2) | (f >> 8)));
    }
  }

  double measured_frequency(Nanos from, Nanos span) { return test_support::crossing_frequency(opl, from, span); }

  double peak(Nanos from, Nanos span) {
    double p = 0.0;
    for (Nanos t = from; t < from + span; t += 5 * NS_PER_US) p = std::max(p, std::fabs(opl.output_at(t)));
    return p;
  }
};

struct FrequencyCase {
  int fnumber, block, mult_field;
  double multiplier;
};

TEST_F(OplTest, SoundsAtTheFrequencyModel) {
  const FrequencyCase cases[] = {
      {457, 5, 1, 1},   {438, 6, 1, 1},  {703, 0, 2, 2},   {854, 0, 5, 5},  {512, 4, 0, 0.5},
      {300, 2, 10, 10}, {300, 2, 11, 10}, {200, 1, 13, 12}, {150, 1, 15, 15}, {1023, 7, 1, 1},
  };
  for (const auto& c : cases) {
    opl.reset();
    play(c.fnumber, c.block, c.mult_field);
    double expected = c.fnumber * c.multiplier * (50000.0 / 1048576.0) * std::pow(2.0, c.block);
    EXPECT_NEAR(measured_frequency(clock.now(), NS_PER_S), expected, 0.01)
        << "F " << c.fnumber << " block " << c.block << " field " << c.mult_field;
  }
}

TEST_F(OplTest, LevelAttenuatesThreeQuartersOfADecibelPerStep) {
  play(457, 5, 1);
  Nanos t = clock.now();
  EXPECT_NEAR(peak(t, 5 * NS_PER_MS), 2 * OPL_OPERATOR_AMPLITUDE, 1e-3);
  set_both(0x40, 8);  // modulator 6 dB down
  set_both(0x43, 8);  // carrier as well
  EXPECT_NEAR(peak(clock.now(), 5 * NS_PER_MS), 2 * OPL_OPERATOR_AMPLITUDE * std::pow(10.0, -6.0 / 20.0), 1e-3);
  set_both(0x40, 0x3F);
  set_both(0x43, 0x3F);
  EXPECT_NEAR(peak(clock.now(), 5 * NS_PER_MS), 2 * OPL_OPERATOR_AMPLITUDE * std::pow(10.0, -47.25 / 20.0), 1e-5);
}

TEST_F(OplTest, OneBankAloneIsHalfTheMonoMix) {
  play(457, 5, 1, 1);
  EXPECT_NEAR(peak(clock.now(), 5 * NS_PER_MS), OPL_OPERATOR_AMPLITUDE, 1e-3);
}

TEST_F(OplTest, KeyOnStartsAtPhaseZeroAndKeyOffSilencesAtOnce) {
  advance(NS_PER_MS);
  play(457, 5, 1);
  Nanos on = clock.now();
  EXPECT_NEAR(opl.output_at(on), 0.0, 1e-9);
  EXPECT_GT(opl.output_at(on + 100 * NS_PER_US), 0.0);  // a sine rises from zero
  advance(20 * NS_PER_MS);
  set_both(0xB0, 0x15);  // key off, block and F-number kept
  Nanos off = clock.now();
  EXPECT_EQ(peak(off, 10 * NS_PER_MS), 0.0);
  // What was sounding before the later writes still sounds when asked for afterwards.
  EXPECT_EQ(opl.output_at(on - NS_PER_US), 0.0);
  EXPECT_GT(peak(on, 10 * NS_PER_MS), 0.2);
}

TEST_F(OplTest, FrequencyChangeWhileKeyedIsPhaseContinuous) {
  play(457, 5, 1);
  advance(7 * NS_PER_MS + 123 * NS_PER_US);
  Nanos change = clock.now();
  double before = opl.output_at(change);
  set_both(0xA0, 0xF9);  // 505: 697 Hz to 770 Hz without a new key-on
  EXPECT_NEAR(opl.output_at(change), before, 1e-9);
  EXPECT_NEAR(measured_frequency(change, NS_PER_S), 505 * (50000.0 / 1048576.0) * 32, 0.01);
}

TEST_F(OplTest, EnvelopeRatesShapeTheLevel) {
  // 6.2 kHz, so that the peak over one period follows the envelope closely.
  play(1023, 7, 1);
  set_both(0xB0, 0x1F);
  advance(NS_PER_MS);
  for (uint8_t reg : {uint8_t{0x60}, uint8_t{0x63}}) set_both(reg, 0x80);  // attack rate 8
  for (uint8_t reg : {uint8_t{0x80}, uint8_t{0x83}}) set_both(reg, 0xF8);  // release rate 8
  set_both(0xB0, 0x3F);
  Nanos on = clock.now();
  const double full = 2 * OPL_OPERATOR_AMPLITUDE;
  auto db_at = [&](Nanos t) { return 20 * std::log10(peak(t - 80 * NS_PER_US, 160 * NS_PER_US) / full); };
  // Attack rate 8 takes 2.826 s / 128 over the whole 96 dB, linear in decibels.
  const double attack_s = 2.826 / 128;
  EXPECT_NEAR(db_at(on + static_cast<Nanos>(attack_s / 2 * 1e9)), -48.0, 1.0);
  EXPECT_NEAR(db_at(on + 30 * NS_PER_MS), 0.0, 0.05);
  // Release rate 8: 39.28 s / 128 for 96 dB, so 100 ms after the key-off about 31 dB down.
  advance(40 * NS_PER_MS);
  set_both(0xB0, 0x1F);
  Nanos off = clock.now();
  EXPECT_NEAR(db_at(off + 100 * NS_PER_MS), -0.1 * 96 / (39.28 / 128), 1.0);
  EXPECT_EQ(peak(off + 320 * NS_PER_MS, 3 * NS_PER_MS), 0.0);
}

TEST_F(OplTest, WaveformSelectNeedsTheEnableBit) {
  play(457, 5, 1);
  set_both(0xE0, 1);  // half sine on both operators
  set_both(0xE3, 1);
  auto lowest = [&] {
    double low = 0.0;
    for (Nanos t = clock.now(); t < clock.now() + 5 * NS_PER_MS; t += 5 * NS_PER_US) low = std::min(low, opl.output_at(t));
    return low;
  };
  EXPECT_LT(lowest(), -0.2);
  set_both(0x01, 0x20);
  EXPECT_EQ(lowest(), 0.0);
}

TEST_F(OplTest, TimersSetTheStatusAProbeExpects) {
  set(0, 0x04, 0x60);
  set(0, 0x04, 0x80);
  EXPECT_EQ(opl.read(0) & 0xE0, 0x00);
  set(0, 0x02, 0xFF);
  set(0, 0x04, 0x21);  // start timer 1, timer 2 masked
  advance(79 * NS_PER_US);
  EXPECT_EQ(opl.read(0) & 0xE0, 0x00);
  advance(NS_PER_US);
  EXPECT_EQ(opl.read(0) & 0xE0, 0xC0);
  EXPECT_EQ(opl.read(2) & 0xE0, 0xC0);
  set(0, 0x04, 0x80);
  EXPECT_EQ(opl.read(0) & 0xE0, 0x00);
  // Timer 2 counts in 320 us steps.
  set(0, 0x03, 0xFE);
  set(0, 0x04, 0x42);
  advance(639 * NS_PER_US);
  EXPECT_EQ(opl.read(0), 0x00);
  advance(NS_PER_US);
  EXPECT_EQ(opl.read(0), 0xA0);
}

// The samples of a scripted session, every 50 us, folded into one number: a chip silent from the
// start, a percussive voice with feedback that decays and is released into silence, an added
// voice whose carrier never attacks, the same channel made non-additive (keyed, silent), an
// instant release, and a look back past later writes. The number was taken before silence was
// found ahead of time, so the shortcut must give the same samples, silent or sounding.
TEST_F(OplTest, SilentAndSoundingSamplesAreUnchanged) {
  uint64_t hash = 1469598103934665603ull;
  int silent = 0, sounding = 0;
  auto sample = [&](Nanos from, Nanos span) {
    for (Nanos t = from; t < from + span; t += 50 * NS_PER_US) {
      double out = opl.output_at(t);
      ++(out == 0.0 ? silent : sounding);
      auto v = static_cast<uint64_t>(std::llround(out * 1048576.0));
      hash = (hash ^ v) * 1099511628211ull;
    }
  };
  auto run = [&](Nanos span) {
    sample(clock.now(), span);
    advance(span);
  };
  auto voice = [&](int channel, uint8_t attack_decay, uint8_t sustain_release, uint8_t sustained) {
    for (int op = 0; op < 2; ++op) {
      auto slot = static_cast<uint8_t>((channel / 3) * 8 + channel % 3 + 3 * op);
      set_both(0x20 + slot, static_cast<uint8_t>(sustained | 1));
      set_both(0x40 + slot, static_cast<uint8_t>(op == 0 ? 0x10 : 0x00));
      set_both(0x60 + slot, attack_decay);
      set_both(0x80 + slot, sustain_release);
    }
  };
  set_both(0x01, 0x20);
  run(50 * NS_PER_MS);
  voice(0, 0xC6, 0x49, 0x00);
  set_both(0xC0, 0x0A);  // feedback 5, frequency modulation
  set_both(0xA0, 0xC9);
  set_both(0xB0, 0x35);
  run(150 * NS_PER_MS);
  set_both(0xB0, 0x15);
  run(400 * NS_PER_MS);
  voice(1, 0xF0, 0x0F, 0x20);
  set_both(0x64, 0x00);  // channel 1's carrier: attack rate 0
  set_both(0xC1, 0x01);
  set_both(0xA1, 0x80);
  set_both(0xB1, 0x2D);
  run(30 * NS_PER_MS);
  set_both(0xC1, 0x00);
  run(30 * NS_PER_MS);
  voice(2, 0xF0, 0x0F, 0x20);
  set_both(0xA2, 0x10);
  set_both(0xB2, 0x32);
  run(20 * NS_PER_MS);
  set_both(0xB2, 0x12);
  run(20 * NS_PER_MS);
  sample(clock.now() - NS_PER_S, NS_PER_S);
  EXPECT_GT(silent, 8000);
  EXPECT_GT(sounding, 6000);
  EXPECT_EQ(hash, 1736613701732394267u);
}

// Every span it calls silent is, sample by sample; a span that reaches a sounding instant is not.
TEST_F(OplTest, SilentSpansAreExactlyTheSilentOnes) {
  advance(10 * NS_PER_MS);
  Nanos quiet = clock.now();
  play(457, 5, 1);
  for (uint8_t reg : {uint8_t{0x80}, uint8_t{0x83}}) set_both(reg, 0xFA);  // release rate 10
  Nanos on = clock.now();
  advance(20 * NS_PER_MS);
  set_both(0xB0, 0x15);
  Nanos off = clock.now();
  advance(NS_PER_S);
  struct Span {
    Nanos from, to;
    bool silent;
  };
  const Span spans[] = {
      {quiet - 5 * NS_PER_MS, on - 1, true},
      {quiet, on + NS_PER_MS, false},
      {off, off + 10 * NS_PER_MS, false},  // releasing
      {off + 500 * NS_PER_MS, clock.now() + NS_PER_S, true},
  };
  for (const auto& span : spans) {
    EXPECT_EQ(opl.silent_between(span.from, span.to), span.silent) << span.from << " to " << span.to;
    if (!span.silent) continue;
    for (Nanos t = span.from; t <= span.to; t += 50 * NS_PER_US) ASSERT_EQ(opl.output_at(t), 0.0) << t;
  }
  // Released to silence: the first silent instant is found within a microsecond of the last sound.
  Nanos last_sound = off;
  for (Nanos t = off; t < off + 500 * NS_PER_MS; t += NS_PER_US) {
    if (opl.output_at(t) != 0.0) last_sound = t;
  }
  EXPECT_FALSE(opl.silent_between(last_sound, last_sound + NS_PER_MS));
  EXPECT_TRUE(opl.silent_between(last_sound + 20 * NS_PER_US, last_sound + NS_PER_MS));
}

TEST_F(OplTest, ResetSilencesAndClearsRegisters) {
  play(457, 5, 1);
  opl.reset();
  EXPECT_EQ(opl.register_value(0, 0xB0), 0);
  EXPECT_EQ(peak(clock.now(), 5 * NS_PER_MS), 0.0);
}

}  // namespace
}  // namespace pc
