/*
 * Drives the CTCSS generator and the DTMF dialler on a simulated machine and checks the FM
 * register writes they leave in the bus trace, then the sound made from them. keys_sounded() turns
 * a trace into keys with their times, which the dial tests compare with the expected F-numbers and
 * durations. The last test follows a dialled key into a WAV file and measures its tones there.
 * Tests that count or compare writes clear the trace first, so that earlier calls do not show up
 * in it.
 */
#include "src/tonegen/tone_generator.h"

#include <gtest/gtest.h>

#include "tests/support/zero_crossings.h"
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/audio_output.h"
#include "src/config/settings.h"
#include "src/detect/ctcss_detector.h"
#include "src/display/screen.h"
#include "src/capture/fm.h"
#include "tests/support/temp_dir.h"
#include "tests/capture/fm_trace.h"

namespace {

using tonegen_test::MachineTest;
using tonegen_test::RegWrite;
using Writes = std::vector<RegWrite>;

// Frequency step of one F-number at block 0 and multiplier 1, about 0.0477 Hz. F-number 699 at
// multiplier 3 gives 99.993 Hz for the 100.0 Hz tone.
constexpr double STEP_HZ = 50000.0 / 1048576.0;

// Amplitude of one frequency in x (Goertzel over a Hann window).
double tone_amplitude(const std::vector<float>& x, double rate, double hz) {
  double coeff = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double s1 = 0.0, s2 = 0.0, window_sum = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    // The window keeps a strong tone from leaking into the other frequencies measured, and the
    // result is later divided by its sum.
    double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(x.size()));
    window_sum += w;
    double s0 = w * x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude from the last two states. Rounding can make it slightly negative when the
  // tone is absent, hence the max before the root.
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A sine of amplitude A gives a magnitude of A * window_sum / 2, so the factor 2 restores A. An
  // empty x would divide zero by zero.
  return 2.0 * std::sqrt(std::max(power, 0.0)) / window_sum;
}

class CtcssTest : public MachineTest {};

TEST_F(CtcssTest, TellingRowsOfTheErrorTable) {
  struct Row {
    int index;
    double tone;
    int m;
    int f;
    double error;
  };
  // Rows 11 and 12 lie on either side of the change from multiplier 2 to 3, and row 40 has the
  // largest error of the table.
  const Row rows[] = {
      {0, 67.0, 2, 703, 0.04}, {11, 97.4, 2, 1021, -0.03}, {12, 100.0, 3, 699, -0.01},
      {40, 203.5, 5, 854, 0.11}, {49, 254.1, 6, 888, -0.04},
  };
  for (const auto& r : rows) {
    m.bus.clear_trace();
    double error = ctcss_generate(r.index);
    EXPECT_DOUBLE_EQ(CtcssTones[r.index], r.tone);
    EXPECT_NEAR(error, r.error, 0.005) << r.index;
    EXPECT_NEAR(error, r.f * STEP_HZ * r.m - r.tone, 1e-6) << r.index;
    Writes all = writes();
    ASSERT_EQ(all.size(), 18u);
    Writes tail(all.begin() + 11, all.end());  // after the tone patch
    // The multiplier goes to both operators, then the channel is keyed off, retuned and keyed on,
    // and the levels come last. F-number 699 is 0x2BB, so 0xA2 gets 0xBB and 0xB2 gets 0x22:
    // key-on bit plus the two high bits.
    Writes expected = {{0x22, uint8_t(r.m), 0}, {0x25, uint8_t(r.m), 0},          {0xB2, 0x00, 0},
                       {0xA2, uint8_t(r.f & 0xFF), 0}, {0xB2, uint8_t(0x20 | (r.f >> 8)), 0},
                       {0x42, 0xC0, 0},          {0x45, 0xC0, 0}};
    EXPECT_EQ(tail, expected) << r.index;
    // What the synthesizer then sounds is the tone plus the reported error.
    EXPECT_NEAR(test_support::crossing_frequency(m.opl, m.clock.now(), 2 * pc::NS_PER_S), r.tone + error, 0.005) << r.index;
  }
}

TEST_F(CtcssTest, EveryToneKeepsItsFNumberInRange) {
  int largest = -1;
  double largest_error = 0.0;
  for (int i = 0; i < CTCSS_TONES; ++i) {
    double error = ctcss_generate(i);
    int multiplier = m.opl.register_value(0, 0x25) & 0x0F;
    // The F-number has ten bits: eight in 0xA2 and the top two in the low bits of 0xB2.
    int f = m.opl.register_value(0, 0xA2) | ((m.opl.register_value(0, 0xB2) & 3) << 8);
    // The multiplier rises with the tone to keep the F-number below its limit of 1023 while
    // leaving it large, where one step is a small part of the frequency.
    int expected_m = i < 12 ? 2 : i < 24 ? 3 : i < 38 ? 4 : i < 48 ? 5 : 6;
    EXPECT_EQ(multiplier, expected_m) << i;
    EXPECT_GE(f, 699) << i;
    EXPECT_LE(f, 1022) << i;
    EXPECT_EQ((m.opl.register_value(0, 0xB2) >> 2) & 7, 0) << "block 0 for " << i;
    if (std::fabs(error) > largest_error) {
      largest_error = std::fabs(error);
      largest = i;
    }
  }
  EXPECT_EQ(largest, 40);
  // One step at multiplier 5 is 0.238 Hz, so rounding to the nearest F-number is off by at most
  // 0.119 Hz.
  EXPECT_LT(largest_error, 0.12);
}

TEST_F(CtcssTest, NoToneOnlyKeysTheChannelOff) {
  ctcss_generate(12);
  m.bus.clear_trace();
  EXPECT_EQ(ctcss_generate(CTCSS_NO_TONE), 0.0);
  EXPECT_EQ(writes(), (Writes{{0xB2, 0x00, 0}}));
  pc::Nanos now = m.clock.now();
  // The output is sampled ahead of the clock, every 50 us over 20 ms, so a tone that faded out
  // slowly would fail too.
  for (pc::Nanos t = now; t < now + 20 * pc::NS_PER_MS; t += 50 * pc::NS_PER_US) ASSERT_EQ(m.opl.output_at(t), 0.0);
}

class DialTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The unit, in ms, behind the times checked below: a key sounds for two units and is silent
    // for one, 240 ms in all.
    settings.dtmf_delay = 80;
    init_graphics();
    set_text_color(COLOR_TEXT);
  }

  // Whether anything is drawn in the character cell at (x, 86).
  bool cell_drawn(int x) {
    for (int y = 86; y < 94; ++y) {
      for (int dx = 0; dx < 8; ++dx) {
        if (m.vga.pixel(x + dx, y) != 0) return true;
      }
    }
    return false;
  }

  static pc::Nanos ms(double v) { return static_cast<pc::Nanos>(v * 1e6); }
};

struct KeyOn {
  int row_f, col_f;
  // off stays 0 until the key's end is found in the trace.
  pc::Nanos row_on, on, off;  // channel 1 keyed on, channel 2 keyed on, channel 1 off
};

// The keys sounded: F-numbers of channels 1 and 2 at each key-on, and when channel 1 stopped.
std::vector<KeyOn> keys_sounded(const Writes& w) {
  std::vector<KeyOn> keys;
  int f[2] = {0, 0};
  pc::Nanos row_on = 0;
  for (const auto& x : w) {
    // Replaces the whole number, which clears the high bits of the previous key before the key-on
    // write adds new ones.
    if (x.reg == 0xA0 || x.reg == 0xA1) f[x.reg - 0xA0] = x.value;
    if ((x.reg == 0xB0 || x.reg == 0xB1) && (x.value & 0x20)) {
      int ch = x.reg - 0xB0;
      int block = (x.value >> 2) & 7;
      EXPECT_EQ(block, ch == 0 ? 5 : 6);
      // 505 is 0x1F9: 0xF9 came through 0xA0, and the 1 comes from the low bits of 0xB0, which is
      // 0x35 with block 5 and key-on.
      f[ch] |= (x.value & 3) << 8;
      // The row channel is keyed on first, so its time is held until channel 2 completes the key.
      if (ch == 0) row_on = x.time;
      if (ch == 1) keys.push_back({f[0], f[1], row_on, x.time, 0});
    }
    // The first key-off after the key-on ends the key; key-offs written before it, or repeated
    // later, are passed over.
    if (x.reg == 0xB0 && x.value == 0 && !keys.empty() && keys.back().off == 0 && x.time > keys.back().on)
      keys.back().off = x.time;
  }
  return keys;
}

TEST_F(DialTest, KeysSoundForTwoUnitsAndAreWrittenOnScreen) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, int>> keys;  // row and column F-numbers
  };
  const Case cases[] = {
      {"5", {{505, 438}}},
      {"*#", {{617, 396}, {617, 484}}},
      {"1D", {{457, 396}, {617, 535}}},
      {"xa-", {}},  // not keys: silence, still written
  };
  for (const auto& c : cases) {
    // Each case needs a fresh screen, as the cell after its last character must be blank.
    init_graphics();
    m.bus.clear_trace();
    FarPtr before = getvect(8);
    uint16_t ticks = tick_count;
    uint32_t bios = m.bios_ticks();
    pc::Nanos start = m.clock.now();
    dtmf_dial(c.text);
    pc::Nanos length = m.clock.now() - start;
    size_t n = std::strlen(c.text);

    EXPECT_EQ(getvect(8).seg, before.seg) << c.text;
    EXPECT_EQ(getvect(8).off, before.off) << c.text;
    // The 16-bit cast keeps the difference right when the counter wraps past 65535.
    EXPECT_GE(static_cast<uint16_t>(tick_count - ticks), 4 * n) << "the dialler's own tick handler counted";
    EXPECT_EQ(m.bios_ticks(), bios) << "the system clock stands still while dialling";
    // A character that is no key takes its three units as well: "xa-" lasts 720 ms in silence.
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(ms(240.0 * n)), static_cast<double>(ms(4))) << c.text;

    Writes w = writes();
    auto keys = keys_sounded(w);
    ASSERT_EQ(keys.size(), c.keys.size()) << c.text;
    for (size_t k = 0; k < keys.size(); ++k) {
      EXPECT_EQ(keys[k].row_f, c.keys[k].first) << c.text << " key " << k;
      EXPECT_EQ(keys[k].col_f, c.keys[k].second) << c.text << " key " << k;
      EXPECT_NEAR(static_cast<double>(keys[k].off - keys[k].on), static_cast<double>(ms(160)), static_cast<double>(ms(0.5)));
    }
    // Both channels end silent: level 0 on all four operators.
    ASSERT_GE(w.size(), 4u);
    Writes last(w.end() - 4, w.end());
    EXPECT_EQ(last, (Writes{{0x40, 0x7F, 0}, {0x41, 0x7F, 0}, {0x43, 0x7F, 0}, {0x44, 0x7F, 0}})) << c.text;
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(cell_drawn(64 + 8 * static_cast<int>(i))) << c.text << " char " << i;
    EXPECT_FALSE(cell_drawn(64 + 8 * static_cast<int>(n))) << c.text;
  }
}

TEST_F(DialTest, OneKeyIsFollowedByOneUnitOfSilence) {
  dtmf_dial("5");
  Writes w = writes();
  auto keys = keys_sounded(w);
  ASSERT_EQ(keys.size(), 1u);
  pc::Nanos silent_from = 0;
  for (const auto& x : w) {
    // Later matches overwrite earlier ones, which leaves the last key-off of channel 2.
    if (x.reg == 0xB1 && x.value == 0 && x.time > keys[0].on) silent_from = x.time;
  }
  // The four closing level writes end the trace, so the first of them marks the end of the silent
  // unit.
  const RegWrite& first_level_off = w[w.size() - 4];
  EXPECT_NEAR(static_cast<double>(first_level_off.time - silent_from), static_cast<double>(ms(80)), static_cast<double>(ms(0.5)));
}

TEST_F(DialTest, EmptyNumberPlaysNothingAndRestoresTheTimer) {
  FarPtr before = getvect(8);
  dtmf_dial("");
  EXPECT_EQ(getvect(8).off, before.off);
  EXPECT_TRUE(keys_sounded(writes()).empty());
  EXPECT_FALSE(cell_drawn(64));
}

// For mono files: the buffer holds one float per frame. If the file cannot be opened, the result
// is empty and *rate is left as it was.
std::vector<float> read_wav(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> x(static_cast<size_t>(info.frames));
  sf_readf_float(f, x.data(), info.frames);
  sf_close(f);
  *rate = info.samplerate;
  return x;
}

TEST_F(DialTest, DialledKeyReachesTheOutputFileAsItsTwoTones) {
  // Declared before the output, so it is destroyed after it, and "dial.wav" lands inside it.
  test_support::TempDir dir;
  std::string error;
  auto output = host::AudioOutput::create("file:dial.wav", true, &error);
  ASSERT_TRUE(output) << error;
  output->attach(m);
  // Taken right after attaching, so that this instant matches sample 0 of the file.
  pc::Nanos start = m.clock.now();
  dtmf_dial("5");
  m.clock.advance_to(m.clock.now() + 50 * pc::NS_PER_MS);
  ASSERT_TRUE(output->finish(&error)) << error;

  int rate = 0;
  std::vector<float> x = read_wav("dial.wav", &rate);
  ASSERT_FALSE(x.empty());
  auto at = [&](pc::Nanos t) { return static_cast<size_t>(static_cast<double>(t - start) * rate / 1e9); };
  size_t onset = 0, end = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) < 1e-3) continue;
    // 0 stands for "not found yet", which works as long as the sound does not begin on the very
    // first sample.
    if (onset == 0) onset = i;
    end = i;
  }
  EXPECT_NEAR(static_cast<double>(end - onset) / rate, 0.160, 0.001);
  auto keys = keys_sounded(writes());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(at(keys[0].row_on)), 1.0);

  // From 10 ms to 150 ms after the onset, which keeps both edges of the 160 ms key out of the
  // measurement.
  std::vector<float> tone(x.begin() + static_cast<long>(onset + rate / 100), x.begin() + static_cast<long>(onset + rate * 15 / 100));
  // The frequencies the chip really makes: 505 steps at block 5 (times 32) are 770.57 Hz, and 438
  // at block 6 (times 64) are 1336.67 Hz.
  double row = tone_amplitude(tone, rate, 770.57);
  double col = tone_amplitude(tone, rate, 1336.67);
  EXPECT_NEAR(row, 2 * pc::OPL_OPERATOR_AMPLITUDE, 0.02);
  EXPECT_NEAR(col, 2 * pc::OPL_OPERATOR_AMPLITUDE, 0.02);
  // The other six DTMF frequencies must lie at least 34 dB below the row tone.
  for (double other : {697.0, 852.0, 941.0, 1209.0, 1477.0, 1633.0}) EXPECT_LT(tone_amplitude(tone, rate, other), row / 50) << other;
  for (size_t i = end + 1; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0f) << "silence after the key, sample " << i;
  // 130 ms are expected; 125 leaves 5 ms of slack.
  EXPECT_GT(x.size() - end, static_cast<size_t>(rate * 0.125)) << "80 ms of silence and the 50 ms after the dial";
}

}  // namespace
