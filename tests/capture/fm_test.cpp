/*
 * Checks the FM synthesizer routines by the port traffic they cause, and the timer routines
 * against a simulated clock. The FM tests call a routine and compare the register writes read back
 * from the bus trace; fetching them through writes() also checks that both banks got the same
 * sequence. The timer tests turn tracing off and hook the tick handler to vector 8, so that
 * tick_count follows the counter's reloads. Simulated time moves with port accesses and explicit
 * clock advances, which lets durations be checked to a few counts.
 */
#include "src/capture/fm.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/capture/fm_trace.h"

namespace {

using tonegen_test::MachineTest;
using tonegen_test::RegWrite;
using Writes = std::vector<RegWrite>;

class FmTest : public MachineTest {};

// Each bank gets the index write, 6 reads, the data write and 35 reads, with the reads on that
// bank's index port. The reads are the settling time between accesses, so their number matters
// too: 2 * (1 + 6 + 1 + 35) = 86 accesses.
TEST_F(FmTest, WriteSettlesAfterEachAccessOnBothBanks) {
  fm_write(0xB3, 0x2A);
  std::vector<pc::PortAccess> expected;
  auto add = [&](uint16_t port, uint8_t value, bool write, int times) {
    for (int i = 0; i < times; ++i) expected.push_back({port, value, write, 0});
  };
  add(0x220, 0xB3, true, 1);
  add(0x220, 0, false, 6);
  add(0x221, 0x2A, true, 1);
  add(0x220, 0, false, 35);
  add(0x222, 0xB3, true, 1);
  add(0x222, 0, false, 6);
  add(0x223, 0x2A, true, 1);
  add(0x222, 0, false, 35);
  const auto& trace = m.bus.trace();
  ASSERT_EQ(trace.size(), expected.size());
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].port, expected[i].port) << i;
    EXPECT_EQ(trace[i].write, expected[i].write) << i;
    // For a read the 0 in expected is a filler; what the port returned is not compared.
    if (expected[i].write) {
      EXPECT_EQ(trace[i].value, expected[i].value) << i;
    }
  }
  EXPECT_EQ(m.opl.register_value(0, 0xB3), 0x2A);
  EXPECT_EQ(m.opl.register_value(1, 0xB3), 0x2A);
}

TEST_F(FmTest, OperatorOffsets) {
  const int op1[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  const int op2[9] = {0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};
  for (int channel = 1; channel <= 9; ++channel) {
    EXPECT_EQ(fm_operator_offset(channel, 1), op1[channel - 1]) << channel;
    EXPECT_EQ(fm_operator_offset(channel, 2), op2[channel - 1]) << channel;
  }
}

TEST_F(FmTest, ChannelAndOperatorWriters) {
  struct Case {
    const char* name;
    std::function<void()> call;
    Writes expected;
  };
  // The third field is a time, which RegWrite's comparison ignores. Note on first writes 0 to
  // clear the key, then the low byte of 457 = 0x1C9, then 0x20 | 5 << 2 | 1 = 0x35. Level runs
  // opposite to the register: 40 gives 0x40 | (63 - 40) = 0x57. Waveform 6 is cut to two bits,
  // giving 2.
  const Case cases[] = {
      {"note on", [] { fm_note_on(1, 457, 5); }, {{0xB0, 0x00, 0}, {0xA0, 0xC9, 0}, {0xB0, 0x35, 0}}},
      {"note on, high F-number", [] { fm_note_on(9, 0x3FF, 7); }, {{0xB8, 0x00, 0}, {0xA8, 0xFF, 0}, {0xB8, 0x3F, 0}}},
      {"key off", [] { fm_key_off(4); }, {{0xB3, 0x00, 0}}},
      {"level 63", [] { fm_set_level(1, 1, 63); }, {{0x40, 0x40, 0}}},
      {"level 0", [] { fm_set_level(1, 1, 0); }, {{0x40, 0x7F, 0}}},
      {"level, channel 6 carrier", [] { fm_set_level(6, 2, 40); }, {{0x4D, 0x57, 0}}},
      {"attack and decay", [] { fm_set_attack_decay(2, 2, 0, 3); }, {{0x64, 0xF3, 0}}},
      {"sustain and release", [] { fm_set_sustain_release(3, 1, 15, 0); }, {{0x82, 0xFF, 0}}},
      {"character", [] { fm_set_character(5, 1, 5, 0); }, {{0x29, 0xA1, 0}}},
      {"waveform", [] { fm_set_waveform(7, 2, 6); }, {{0xF3, 0x02, 0}}},
      {"feedback", [] { fm_set_feedback(3, 1, 5); }, {{0xC2, 0x0B, 0}}},
  };
  for (const auto& c : cases) {
    m.bus.clear_trace();
    c.call();
    EXPECT_EQ(writes(), c.expected) << c.name;
  }
}

TEST_F(FmTest, TonePatchGivesAPlainSineVoice) {
  fm_program_voice(3, TonePatch);
  Writes expected;
  // These are the two operator offsets of channel 3, as in the table of OperatorOffsets.
  for (uint8_t o : {uint8_t{0x02}, uint8_t{0x05}}) {
    expected.insert(expected.end(), {{uint8_t(0x40 + o), 0x40, 0}, {uint8_t(0x60 + o), 0xF0, 0},
                                     {uint8_t(0x80 + o), 0xFF, 0}, {uint8_t(0x20 + o), 0x01, 0},
                                     {uint8_t(0xE0 + o), 0x00, 0}});
  }
  expected.push_back({0xC2, 0x01, 0});
  EXPECT_EQ(writes(), expected);
}

TEST_F(FmTest, ResetLeavesEveryChannelKeyedOffWithSineWaves) {
  for (int channel = 1; channel <= 9; ++channel) {
    fm_program_voice(channel, TonePatch);
    fm_set_waveform(channel, 1, 3);
    fm_set_waveform(channel, 2, 2);
    fm_note_on(channel, 600, 4);
  }
  m.bus.clear_trace();
  fm_reset();
  Writes expected = {{0x01, 0x20, 0}, {0x04, 0x00, 0}, {0x08, 0x00, 0}, {0xBD, 0xC0, 0}};
  for (int channel = 1; channel <= 9; ++channel) {
    expected.push_back({uint8_t(0xB0 + channel - 1), 0x00, 0});
    expected.push_back({uint8_t(0xE0 + fm_operator_offset(channel, 1)), 0x00, 0});
    expected.push_back({uint8_t(0xE0 + fm_operator_offset(channel, 2)), 0x00, 0});
  }
  EXPECT_EQ(writes(), expected);
  pc::Nanos now = m.clock.now();
  // Samples 500 points over 10 ms and wants exact silence, so a note still dying away after the
  // reset would fail.
  for (pc::Nanos t = now; t < now + 10 * pc::NS_PER_MS; t += 20 * pc::NS_PER_US) ASSERT_EQ(m.opl.output_at(t), 0.0);
}

class TimerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m.bus.set_tracing(false);
    saved_ = getvect(8);
    setvect(8, timer_tick_isr);
  }
  void TearDown() override {
    // The vector goes back while the machine is still attached; the base TearDown detaches it.
    setvect(8, saved_);
    MachineTest::TearDown();
  }
  void run_to(pc::Nanos t) {
    m.clock.advance_to(t);
    m.interrupt_point();
  }
  FarPtr saved_{};
};

// One reload of the timer, 65536 counts.
const pc::Nanos RELOAD_NS = static_cast<pc::Nanos>(65536 / pc::PIT_HZ * 1e9);

TEST_F(TimerTest, TickHandlerCountsReloadsAndAcknowledges) {
  uint16_t before = tick_count;
  uint32_t bios_before = m.bios_ticks();
  // RELOAD_NS is rounded down, so the extra microsecond puts the clock past each reload.
  for (int i = 1; i <= 3; ++i) run_to(i * RELOAD_NS + pc::NS_PER_US);
  EXPECT_EQ(static_cast<uint16_t>(tick_count - before), 3);
  EXPECT_EQ(m.bios_ticks(), bios_before) << "the system clock stands still";
}

TEST_F(TimerTest, TimeNeverStepsBackOrJumpsAcrossReloads) {
  uint32_t previous = timer_now();
  pc::Nanos end = m.clock.now() + 4 * RELOAD_NS;
  // Nothing else in the loop moves the clock, so it ends because timer_now's own port accesses
  // take time. A reload missed or counted twice would show as a step of about 65536 counts.
  while (m.clock.now() < end) {
    uint32_t now = timer_now();
    ASSERT_GE(now, previous);
    ASSERT_LT(now - previous, 20u) << "one call takes a few counts";
    previous = now;
  }
}

TEST_F(TimerTest, DelayLastsItsCountsAcrossReloadsAndWraps) {
  struct Case {
    pc::Nanos start;  // time since the last reload when the delay begins
    uint16_t ticks;
    int16_t ms;
  };
  const Case cases[] = {
      {0, 0, 80},
      {RELOAD_NS - 2 * pc::NS_PER_US, 7, 80},
      {RELOAD_NS / 2, 0xFFFF, 80},  // the 32-bit time wraps during the wait
      {RELOAD_NS / 3, 100, 1},
      {RELOAD_NS / 3, 100, 200},
  };
  pc::Nanos base = 0;
  for (const auto& c : cases) {
    // Eight reloads, about 440 ms, outlast the longest delay of 200 ms, so the next start still
    // lies ahead of the clock.
    base += 8 * RELOAD_NS;
    run_to(base + c.start);
    // Set after the jump, so it does not matter how many of the skipped reloads were counted.
    tick_count = c.ticks;
    pc::Nanos before = m.clock.now();
    delay_ms(c.ms);
    // The last look at the timer is the one that found the time up; it began 3 accesses ago.
    double counts = static_cast<double>(m.clock.now() - before - 3 * pc::NS_PER_US) * pc::PIT_HZ / 1e9;
    // At 1193 counts per millisecond, 80 ms is 95440 counts, more than one reload, and 200 ms is
    // 238600, more than three.
    double wanted = c.ms * 1193.0;
    EXPECT_GE(counts, wanted - 1) << c.ms << " ms from " << c.start;
    EXPECT_LE(counts, wanted + 5) << c.ms << " ms from " << c.start;
  }
}

TEST_F(TimerTest, ZeroAndNegativeDelaysReturnAtOnce) {
  for (int16_t ms : {int16_t{0}, int16_t{-5}, int16_t{-32768}}) {
    pc::Nanos before = m.clock.now();
    delay_ms(ms);
    EXPECT_LE(m.clock.now() - before, 3 * pc::NS_PER_US) << ms;
  }
}

}  // namespace
