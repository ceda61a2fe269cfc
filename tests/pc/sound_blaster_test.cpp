/*
 * Drives the Sound Blaster model through its I/O ports in virtual time and checks what it records
 * into memory and when it interrupts. A test plugs in a source whose samples follow a formula,
 * resets the DSP, programs the DMA controller and then sends the input command, whose last byte
 * starts the transfer. Advancing the shared clock makes blocks complete, and each interrupt is
 * logged with its line and time. Because the samples are computable, the bytes found in memory
 * show which samples were taken. An interrupt has to be acknowledged by a port read before the
 * next one can be seen.
 */
#include "platform/pc/sound_blaster.h"
#include "platform/pc/sb_dsp_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <vector>

namespace pc {
namespace {

// A source whose sample k is f(k); records the rate it was asked for.
class FunctionSource : public AudioSource {
 public:
  explicit FunctionSource(std::function<double(int64_t)> f) : f_(std::move(f)) {}
  void read(double rate, float* out, size_t n) override {
    rate_ = rate;
    // The index runs on across calls and never rewinds, so samples the card takes but does not
    // store show up as a jump in the recorded values.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(f_(next_++));
  }
  void set_sample_bits(int bits) override { bits_ = bits; }
  int64_t samples_read() const { return next_; }
  double rate() const { return rate_; }
  int sample_bits() const { return bits_; }

 private:
  std::function<double(int64_t)> f_;
  int64_t next_ = 0;
  double rate_ = 0;
  int bits_ = 0;
};

// The card on its own: port accesses cost 1 us of virtual time, as on the ISA bus.
class CardRig {
 public:
  explicit CardRig(CardModel model) : sb(config_for(model), clock, dma, [this](int line) { irqs.push_back({line, clock.now()}); }) {}

  static CardConfig config_for(CardModel model) {
    CardConfig c;
    c.model = model;
    return c;
  }

  void step(Nanos d = NS_PER_US) { clock.advance_to(clock.now() + d); }
  // The port is read before the clock moves, so the value belongs to the moment of the call and
  // the microsecond is charged afterwards.
  uint8_t in(int offset) {
    uint8_t v = sb.read(static_cast<uint16_t>(0x220 + offset));
    step();
    return v;
  }
  void out(int offset, uint8_t v) {
    sb.write(static_cast<uint16_t>(0x220 + offset), v);
    step();
  }
  // Writes a DSP byte the proper way; returns the virtual time it reached the DSP.
  Nanos dsp(uint8_t v) {
    // Bit 7 of port 0xC means busy. Each poll moves the clock by 1 us, which is what lets the busy
    // time run out; after 1000 polls the failure is reported and the loop left, so a stuck DSP
    // cannot hang the test.
    for (int polls = 0; in(0xC) & 0x80; ++polls) {
      if (polls > 1000) ADD_FAILURE() << "DSP stays busy";
      if (polls > 1000) break;
    }
    // Taken before out() adds its microsecond: the write happens at this instant, and block times
    // are counted from it.
    Nanos t = clock.now();
    out(0xC, v);
    return t;
  }
  // Drains the read port for as long as bit 7 of port 0xE reports a byte. Polling that port also
  // acknowledges a pending 8-bit interrupt.
  std::vector<uint8_t> dsp_output() {
    std::vector<uint8_t> bytes;
    while (in(0xE) & 0x80) bytes.push_back(in(0xA));
    return bytes;
  }
  void reset() {
    out(6, 1);
    out(6, 0);
    step(10 * NS_PER_US);
    // A failed ASSERT returns from reset() only; the calling test carries on.
    ASSERT_EQ(dsp_output(), std::vector<uint8_t>{0xAA});
  }
  void mixer(uint8_t reg, uint8_t value) {
    out(4, reg);
    out(5, value);
  }
  // An 8-bit channel or a 16-bit one (word address), programmed straight on the controller.
  void program_dma(int channel, uint32_t linear, uint16_t count, uint8_t mode) {
    // The page register ports follow no arithmetic pattern, so they are looked up by channel
    // number.
    static constexpr uint16_t PAGE[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    bool second = channel >= 4;
    int i = channel & 3;
    // 16-bit channels count in words, so the address is halved before it is cut to 16 bits. For
    // 0x40000 the address registers get 0 and the page register gets 4.
    uint16_t address = static_cast<uint16_t>(second ? linear >> 1 : linear);
    uint16_t addr_port = static_cast<uint16_t>(second ? 0xC0 + 4 * i : 2 * i);
    // Resets the controller's byte flip-flop, so that the pairs written below are taken as low
    // byte, then high byte. The count is one less than the number of transfers: 7 moves eight.
    dma.write(second ? 0xD8 : 0x0C, 0);
    dma.write(second ? 0xD6 : 0x0B, static_cast<uint8_t>(mode | i));
    dma.write(addr_port, static_cast<uint8_t>(address));
    dma.write(addr_port, static_cast<uint8_t>(address >> 8));
    dma.write(static_cast<uint16_t>(addr_port + (second ? 2 : 1)), static_cast<uint8_t>(count));
    dma.write(static_cast<uint16_t>(addr_port + (second ? 2 : 1)), static_cast<uint8_t>(count >> 8));
    dma.write(PAGE[channel], static_cast<uint8_t>(linear >> 16));
    // Unmasking comes last, once address, count and page are in place. A channel without
    // auto-initialisation masks itself at the end of its count, so each such block needs the whole
    // sequence again.
    dma.write(second ? 0xD4 : 0x0A, static_cast<uint8_t>(i));
  }
  int16_t word_at(uint32_t linear) {
    return static_cast<int16_t>(memory.read8(linear) | (memory.read8(linear + 1) << 8));
  }
  // Starts 16-bit auto-initialised signed mono input of blocks of `block` samples at `rate`;
  // returns the time the last command byte reached the DSP.
  Nanos start16(uint16_t rate, uint16_t block) {
    // The rate goes high byte first, but the length below goes low byte first and as one less than
    // the sample count: 20000 is sent as 0x4E, 0x20 and a block of 256 as 0xFF, 0x00.
    dsp(DSP_INPUT_RATE);
    dsp(static_cast<uint8_t>(rate >> 8));
    dsp(static_cast<uint8_t>(rate));
    dsp(DSP_TRANSFER_16 | TRANSFER_INPUT | TRANSFER_AUTO | TRANSFER_FIFO);
    dsp(MODE_SIGNED);
    dsp(static_cast<uint8_t>(block - 1));
    return dsp(static_cast<uint8_t>((block - 1) >> 8));
  }

  struct Irq {
    int line;
    Nanos time;
  };
  // The order of these members matters: dma is built on memory, and sb is given clock and dma and
  // logs into irqs, so sb must be constructed last and destroyed first.
  Clock clock;
  Memory memory;
  Dma dma{memory};
  std::vector<Irq> irqs;
  SoundBlaster sb;
};

// Time from the start of a transfer until n samples are complete: 1024 samples at 8000 Hz take 128
// ms.
Nanos samples_time(int64_t n, double rate) { return periodic_time(0, n, rate); }

TEST(SoundBlasterTest, ResetAnswersAFewMicrosecondsAfterTheBitFalls) {
  CardRig rig(CardModel::Sb16);
  rig.out(6, 1);
  rig.step(50 * NS_PER_US);
  EXPECT_EQ(rig.in(0xE) & 0x80, 0) << "nothing is ready while the reset bit is 1";
  EXPECT_NE(rig.in(0xC) & 0x80, 0);
  Nanos fall = rig.clock.now();
  // Straight to the card rather than through out(), whose extra microsecond would blur the check
  // one nanosecond either side of the deadline.
  rig.sb.write(0x226, 0);
  rig.clock.advance_to(fall + DSP_RESET_TIME - 1);
  EXPECT_EQ(rig.sb.read(0x22E) & 0x80, 0);
  rig.clock.advance_to(fall + DSP_RESET_TIME);
  EXPECT_NE(rig.sb.read(0x22E) & 0x80, 0);
  EXPECT_EQ(rig.sb.read(0x22C) & 0x80, 0);
  EXPECT_EQ(rig.sb.read(0x22A), 0xAA);
  EXPECT_EQ(rig.sb.read(0x22E) & 0x80, 0);
}

TEST(SoundBlasterTest, VersionPerModel) {
  struct Case {
    CardModel model;
    uint8_t major, minor;
  };
  for (auto c : {Case{CardModel::Sb20, 2, 1}, Case{CardModel::SbPro, 3, 2}, Case{CardModel::Sb16, 4, 5}}) {
    CardRig rig(c.model);
    rig.reset();
    rig.dsp(DSP_VERSION);
    EXPECT_EQ(rig.dsp_output(), (std::vector<uint8_t>{c.major, c.minor})) << static_cast<int>(c.model);
  }
}

TEST(SoundBlasterTest, WriteBusyAfterEachByteAndBytesWrittenWhileBusyAreLost) {
  CardRig rig(CardModel::SbPro);
  rig.reset();
  rig.sb.write(0x22C, DSP_VERSION);
  EXPECT_NE(rig.sb.read(0x22C) & 0x80, 0) << "busy right after a byte";
  // Had this second byte been accepted, the output below would hold the version twice.
  rig.sb.write(0x22C, DSP_VERSION);  // ignored the busy bit: lost
  rig.step(DSP_BUSY_TIME);
  EXPECT_EQ(rig.sb.read(0x22C) & 0x80, 0);
  EXPECT_EQ(rig.dsp_output(), (std::vector<uint8_t>{3, 2}));
  EXPECT_EQ(rig.in(0xA), 2) << "an empty read port repeats its last byte";
}

TEST(SoundBlasterTest, RatesFromTimeConstantAndRateCommand) {
  struct Case {
    uint8_t tc;
    double rate;
  };
  // The rate is 1000000 / (256 - constant): 0x38 is 56, leaving 200 and so 5000 Hz; 0xCE is 206,
  // leaving 50 and so 20000 Hz.
  for (auto c : {Case{0x38, 5000}, Case{0x83, 8000}, Case{0xA5, 1e6 / 91}, Case{0xCE, 20000}, Case{0xE9, 1e6 / 23},
                 Case{0xF5, 1e6 / 11}}) {
    CardRig rig(CardModel::SbPro);
    rig.reset();
    rig.dsp(DSP_TIME_CONSTANT);
    rig.dsp(c.tc);
    EXPECT_DOUBLE_EQ(rig.sb.sampling_rate(), c.rate) << int{c.tc};
  }

  CardRig sb16(CardModel::Sb16);
  sb16.reset();
  sb16.dsp(DSP_INPUT_RATE);
  // High byte first: 0xAC44 is 44100.
  sb16.dsp(0xAC);
  sb16.dsp(0x44);
  EXPECT_DOUBLE_EQ(sb16.sb.sampling_rate(), 44100);

  // The older DSP ignores the rate command but still takes its two bytes.
  CardRig pro(CardModel::SbPro);
  pro.reset();
  double before = pro.sb.sampling_rate();
  pro.dsp(DSP_INPUT_RATE);
  // The version command serves as both parameter bytes on purpose: if either were run as a command
  // instead of swallowed, the output would not be empty.
  pro.dsp(DSP_VERSION);
  pro.dsp(DSP_VERSION);
  EXPECT_DOUBLE_EQ(pro.sb.sampling_rate(), before);
  EXPECT_TRUE(pro.dsp_output().empty());
  pro.dsp(DSP_VERSION);
  EXPECT_EQ(pro.dsp_output(), (std::vector<uint8_t>{3, 2}));
}

TEST(SoundBlasterTest, EightBitSingleCycleBlockArrivesWhenCompleteWithOneInterrupt) {
  CardRig rig(CardModel::SbPro);
  FunctionSource mic([](int64_t) { return 0.5; });
  rig.sb.plug(Jack::Mic, &mic);
  rig.reset();
  rig.dsp(DSP_TIME_CONSTANT);
  rig.dsp(0x83);  // 8000 Hz
  // Here the DMA count and the DSP length both say 1024 bytes, so the channel reaches its end
  // together with the block.
  rig.program_dma(1, 0x21000, 1023, 0x44);
  rig.dsp(DSP_INPUT_8);
  rig.dsp(0xFF);
  Nanos start = rig.dsp(0x03);  // L = 1023: 1024 bytes
  Nanos due = start + samples_time(1024, 8000);
  EXPECT_EQ(due, start + 128 * NS_PER_MS);
  EXPECT_EQ(rig.sb.samples_due_by(start), 0);
  EXPECT_EQ(rig.sb.samples_due_by(start + 64 * NS_PER_MS), 512);
  EXPECT_EQ(rig.sb.samples_due_by(due), 1024);

  rig.clock.advance_to(due - 1);
  EXPECT_TRUE(rig.irqs.empty());
  // The block reaches memory as a whole at its due time; one nanosecond earlier its first byte is
  // still untouched.
  EXPECT_EQ(rig.memory.read8(0x21000), 0);
  rig.clock.advance_to(due);
  ASSERT_EQ(rig.irqs.size(), 1u);
  EXPECT_EQ(rig.irqs[0].line, 5);
  EXPECT_EQ(rig.irqs[0].time, due);
  // 0.5 of full scale is 64 steps above the unsigned midpoint of 128.
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(rig.memory.read8(0x21000 + i), 192) << i;
  EXPECT_EQ(rig.memory.read8(0x21000 + 1024), 0);
  // Without auto-initialisation the channel masks itself when its count runs out.
  EXPECT_TRUE(rig.dma.masked(1));
  EXPECT_EQ(mic.samples_read(), 1024);
  EXPECT_DOUBLE_EQ(mic.rate(), 8000);
  EXPECT_EQ(mic.sample_bits(), 8);

  rig.in(0xE);  // acknowledge
  rig.step(NS_PER_S);
  EXPECT_EQ(rig.irqs.size(), 1u) << "single cycle: the card stops after the block";
  EXPECT_FALSE(rig.sb.transferring());
  EXPECT_EQ(rig.sb.samples_due_by(rig.clock.now() + NS_PER_S), 0) << "nor takes anything then";
}

TEST(SoundBlasterTest, EightBitAutoInitialisedInputRunsUntilExit) {
  CardRig rig(CardModel::SbPro);
  // Sample k is recorded as the byte 128 + k, so each byte in memory names the sample it came
  // from.
  FunctionSource mic([](int64_t k) { return static_cast<double>(k) / 128.0; });
  rig.sb.plug(Jack::Mic, &mic);
  rig.reset();
  // The DMA buffer holds eight bytes and the DSP block four, so two interrupts go by for each pass
  // through the buffer. Samples 8 to 11 therefore overwrite samples 0 to 3.
  rig.program_dma(1, 0x21000, 7, 0x54);
  rig.dsp(DSP_TIME_CONSTANT);
  rig.dsp(0xCE);  // 20000 Hz
  rig.dsp(DSP_BLOCK_SIZE);
  rig.dsp(0x03);
  rig.dsp(0x00);  // 4 samples per interrupt
  Nanos start = rig.dsp(DSP_AUTO_INPUT_8);
  for (int n = 1; n <= 3; ++n) {
    rig.clock.advance_to(start + samples_time(4 * n, 20000));
    ASSERT_EQ(rig.irqs.size(), static_cast<size_t>(n));
    rig.in(0xE);
  }
  EXPECT_EQ(rig.memory.read8(0x21000), 128 + 8);  // the third block is back at the start
  EXPECT_EQ(rig.memory.read8(0x21007), 128 + 7);
  // This arrives during the fourth block, which lasts 200 us, so that block still completes and
  // raises the fourth interrupt.
  rig.dsp(DSP_EXIT_AUTO_8);
  rig.clock.advance_to(start + samples_time(4 * 10, 20000));
  EXPECT_EQ(rig.irqs.size(), 4u) << "exit: the current block ends, then the card stops";
  EXPECT_FALSE(rig.sb.transferring());
  EXPECT_EQ(rig.sb.dropped_samples(), 0) << "auto-initialised input rests between no blocks";
}

// What the card lets go by: the samples its input plays while it rests between a single-cycle
// block and the next command, and those of a block the DMA channel does not take. A reset is
// the program's choice and no loss.
TEST(SoundBlasterTest, DroppedSamplesCountTheRestBetweenBlocksAndWhatTheChannelRefused) {
  CardRig rig(CardModel::SbPro);
  FunctionSource mic([](int64_t) { return 0.0; });
  rig.sb.plug(Jack::Mic, &mic);
  rig.reset();
  rig.dsp(0x40);
  rig.dsp(0x83);  // 8000 Hz: 125 us a sample
  // Records one 8-sample block and returns just after acknowledging it. A dma_count below 7 ends
  // the channel before the DSP block is over.
  auto block = [&](uint16_t dma_count) {
    rig.program_dma(1, 0x21000, dma_count, 0x44);
    rig.dsp(0x24);
    rig.dsp(0x07);
    Nanos start = rig.dsp(0x00);  // 8 samples
    rig.clock.advance_to(start + samples_time(8, 8000));
    rig.in(0xE);
  };
  block(7);
  EXPECT_EQ(rig.sb.dropped_samples(), 0);
  // The port accesses around the block add to these 100 us, but the rest stays under the 125 us of
  // one sample.
  rig.step(100 * NS_PER_US);
  block(7);
  EXPECT_EQ(rig.sb.dropped_samples(), 0) << "a rest shorter than a sample's period passes over none";
  // Ten whole periods plus the time of the port accesses: the part of a period left over is not
  // counted.
  rig.step(10 * 125 * NS_PER_US);
  block(7);
  EXPECT_EQ(rig.sb.dropped_samples(), 10);
  // Three refused samples are added to the ten already counted.
  block(4);
  EXPECT_EQ(rig.sb.dropped_samples(), 13) << "the channel took five of the eight";
  rig.reset();
  // At 8000 Hz this second would count as 8000 samples if the reset had not ended the reckoning
  // from the previous block.
  rig.step(NS_PER_S);
  block(7);
  EXPECT_EQ(rig.sb.dropped_samples(), 13) << "after a reset the rest is the program's choice";
}

class Sb16InputTest : public ::testing::Test {
 protected:
  // The buffer holds two blocks of L words, so with auto-initialisation odd blocks fill the first
  // half and even blocks the second. At 20000 Hz a block lasts 12.8 ms.
  static constexpr uint32_t REGION = 0x40000;
  static constexpr uint16_t L = 256;
  static constexpr double RATE = 20000;

  void SetUp() override {
    rig.sb.plug(Jack::Line, &ramp);
    rig.reset();
    rig.program_dma(5, REGION, 2 * L - 1, 0x54);
    start = rig.start16(static_cast<uint16_t>(RATE), L);
  }
  // Measured from the start rather than added up block by block, so rounding to whole nanoseconds
  // cannot accumulate. Blocks are numbered from 1.
  Nanos block_end(int n) const { return start + samples_time(int64_t{n} * L, RATE); }
  // Sample k of the ramp is the word k.
  void expect_half(int half, int first_sample) {
    for (int i = 0; i < L; ++i) {
      ASSERT_EQ(rig.word_at(REGION + 2u * (half * L + i)), first_sample + i) << "half " << half << " word " << i;
    }
  }

  CardRig rig{CardModel::Sb16};
  FunctionSource ramp{[](int64_t k) { return static_cast<double>(k) / 32768.0; }};
  Nanos start = 0;
};

TEST_F(Sb16InputTest, AutoInitialisedInputFillsHalvesWithOneInterruptPerBlock) {
  for (int n = 1; n <= 3; ++n) {
    rig.clock.advance_to(block_end(n) - 1);
    EXPECT_EQ(rig.irqs.size(), static_cast<size_t>(n - 1));
    rig.clock.advance_to(block_end(n));
    ASSERT_EQ(rig.irqs.size(), static_cast<size_t>(n));
    EXPECT_EQ(rig.irqs.back().time, block_end(n));
    // Port 0xF acknowledges 16-bit interrupts, as port 0xE does 8-bit ones.
    rig.in(0xF);
  }
  expect_half(0, 2 * L);  // the third block wrapped round to the start
  expect_half(1, L);
  // The auto-initialised channel reloads itself at the end of its count and so stays unmasked,
  // unlike a single-cycle one.
  EXPECT_FALSE(rig.dma.masked(5));
  EXPECT_DOUBLE_EQ(ramp.rate(), RATE);
  EXPECT_EQ(ramp.sample_bits(), 16);
}

TEST_F(Sb16InputTest, UnacknowledgedInterruptHidesTheNextOnes) {
  rig.clock.advance_to(block_end(1));
  rig.in(0xE);  // the 8-bit acknowledge does not clear a 16-bit interrupt
  // Blocks 2 and 3 end here while the first interrupt is still pending, so neither adds to the
  // log.
  rig.clock.advance_to(block_end(3));
  EXPECT_EQ(rig.irqs.size(), 1u);
  expect_half(0, 2 * L);  // the transfer itself went on
  // Writing 0 to the interrupt status register does not clear it: the read below still finds the
  // bit set.
  rig.mixer(0x82, 0);
  rig.out(4, 0x82);
  EXPECT_EQ(rig.in(5) & 0x03, 0x02) << "interrupt status shows the 16-bit interrupt";
  rig.in(0xF);
  rig.clock.advance_to(block_end(4));
  EXPECT_EQ(rig.irqs.size(), 2u);
}

TEST_F(Sb16InputTest, PauseHoldsTheBlockAndContinueFinishesIt) {
  rig.clock.advance_to(block_end(1));
  rig.in(0xF);
  // Pause 3.5 sample periods into block 2: three of its samples are already converted.
  rig.clock.advance_to(block_end(1) + samples_time(7, 2 * RATE));
  rig.dsp(DSP_PAUSE_16);
  EXPECT_FALSE(rig.sb.transferring());
  rig.step(NS_PER_S);
  EXPECT_EQ(rig.irqs.size(), 1u);
  Nanos resumed = rig.dsp(DSP_CONTINUE_16);
  // The half-finished fourth sample is not carried over: the remaining 253 samples take whole
  // periods counted from the continue command.
  Nanos due = resumed + samples_time(L - 3, RATE);
  rig.clock.advance_to(due - 1);
  EXPECT_EQ(rig.irqs.size(), 1u);
  rig.clock.advance_to(due);
  ASSERT_EQ(rig.irqs.size(), 2u);
  // The three samples before the pause are kept; what played during the pause is not recorded.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.word_at(REGION + 2u * (L + i)), L + i);
  // The source kept running, so this word is near 256 + 3 + 20000 = 20259; the tolerance covers
  // the time spent on port accesses.
  int resumed_at = rig.word_at(REGION + 2u * (L + 3));
  EXPECT_NEAR(resumed_at, L + 3 + RATE, 2) << "one second of input passed while paused";
  for (int i = 4; i < L; ++i) EXPECT_EQ(rig.word_at(REGION + 2u * (L + i)), resumed_at + i - 3);
}

TEST_F(Sb16InputTest, ExitFinishesTheCurrentBlockAndStops) {
  rig.clock.advance_to(block_end(1) + NS_PER_MS);
  rig.in(0xF);
  rig.dsp(DSP_EXIT_AUTO_16);
  // The exit command only marks the current block as the last; the transfer goes on until that
  // block ends.
  EXPECT_TRUE(rig.sb.transferring());
  rig.clock.advance_to(block_end(2));
  ASSERT_EQ(rig.irqs.size(), 2u);
  rig.in(0xF);
  rig.clock.advance_to(block_end(5));
  EXPECT_EQ(rig.irqs.size(), 2u);
  EXPECT_FALSE(rig.sb.transferring());
}

TEST_F(Sb16InputTest, ResetStopsTheTransfer) {
  rig.clock.advance_to(block_end(1) + NS_PER_MS);
  rig.reset();
  rig.clock.advance_to(block_end(4));
  // Only the interrupt of block 1, raised before the reset, is in the log.
  EXPECT_EQ(rig.irqs.size(), 1u);
  EXPECT_FALSE(rig.sb.transferring());
}

TEST(SoundBlasterTest, OlderCardsIgnoreSixteenBitInput) {
  for (CardModel model : {CardModel::Sb20, CardModel::SbPro}) {
    CardRig rig(model);
    rig.reset();
    rig.start16(20000, 16);
    rig.step(NS_PER_S);
    EXPECT_TRUE(rig.irqs.empty());
    rig.dsp(DSP_VERSION);  // the command's bytes were taken, so the stream is still in step
    EXPECT_EQ(rig.dsp_output().size(), 2u);
  }
}

TEST(SoundBlasterTest, QuantisationSaturatesAtBothEnds) {
  struct Case {
    double x;
    uint8_t u8;
    int16_t s16;
  };
  // Eight bits give round(x * 128) + 128 and sixteen give round(x * 32768), each clamped to its
  // range. So 1/256 is half a step in eight bits and rounds up to 129, while in sixteen it is
  // exactly 128.
  const Case cases[] = {
      {0.0, 128, 0}, {0.5, 192, 16384}, {-0.5, 64, -16384}, {1.0, 255, 32767}, {-1.0, 0, -32768},
      {3.0, 255, 32767}, {-3.0, 0, -32768}, {1.0 / 256, 129, 128}, {-1.0 / 65536, 128, -1},
      // Halves round away from zero; no number is silence; -0.0 is 0.
      {0.5 / 128, 129, 128}, {-0.5 / 128, 127, -128}, {1.5 / 32768, 128, 2}, {-1.5 / 32768, 128, -2},
      {-0.0, 128, 0}, {std::nan(""), 128, 0}, {HUGE_VAL, 255, 32767}, {-HUGE_VAL, 0, -32768},
      {127.5 / 128, 255, 32640}, {-128.5 / 128, 0, -32768}, {32767.5 / 32768, 255, 32767},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quantize8(c.x), c.u8) << c.x;
    EXPECT_EQ(quantize16(c.x), c.s16) << c.x;
  }
  // Whole runs give what one sample at a time gives: the cases at every place in a vector's
  // width, then every half step of both resolutions and its neighbours.
  std::vector<double> run;
  for (int shift = 0; shift < 17; ++shift) {
    for (const auto& c : cases) run.push_back(c.x);
    // The filler makes a pass 21 values long. As that is odd, each pass moves every case to
    // another vector lane, and 17 passes bring it to every lane of widths up to 16.
    run.push_back(0.25);
  }
  // The range runs past 32768 on both sides, so the clamps are reached as well. The two nextafter
  // values lie just above and just below a tie, where a rounding slip would show.
  for (int k = -33000; k <= 33000; ++k) {
    double half = (k + 0.5) / 32768.0;
    for (double x : {half, std::nextafter(half, 2.0), std::nextafter(half, -2.0), (k + 0.5) / 128.0}) run.push_back(x);
  }
  std::vector<uint8_t> bytes(run.size());
  std::vector<int16_t> words(run.size());
  // The flip mask is XORed into each result. Inverting the top bit turns unsigned samples into
  // signed ones and back: the silent byte 128 becomes 0, and the silent word 0 becomes 0x8000.
  for (auto [flip8, flip16] : {std::pair<uint8_t, uint16_t>{0x00, 0x0000}, {0x80, 0x8000}}) {
    quantize8(run.data(), run.size(), flip8, bytes.data());
    quantize16(run.data(), run.size(), flip16, words.data());
    for (size_t i = 0; i < run.size(); ++i) {
      ASSERT_EQ(bytes[i], quantize8(run[i]) ^ flip8) << run[i];
      // Both sides are compared as unsigned 16-bit values, since a negative word would otherwise
      // be sign-extended and differ from the XOR result.
      ASSERT_EQ(static_cast<uint16_t>(words[i]), static_cast<uint16_t>(quantize16(run[i])) ^ flip16) << run[i];
    }
  }
}

TEST(SoundBlasterTest, LoudInputClipsInTheRecordedBlock) {
  CardRig rig(CardModel::Sb16);
  FunctionSource loud([](int64_t k) { return (k & 1) ? 2.5 : -2.5; });
  rig.sb.plug(Jack::Mic, &loud);
  rig.reset();
  rig.program_dma(1, 0x30000, 3, 0x44);
  rig.dsp(DSP_TIME_CONSTANT);
  rig.dsp(0xCE);
  rig.dsp(DSP_INPUT_8);
  rig.dsp(0x03);
  rig.dsp(0x00);
  rig.program_dma(5, 0x40000, 3, 0x44);
  rig.step(NS_PER_MS);
  rig.in(0xE);
  rig.start16(20000, 4);
  rig.step(NS_PER_MS);
  // Even samples are -2.5 and odd ones 2.5. Both stick at the ends of the range instead of
  // wrapping round.
  EXPECT_EQ(rig.memory.read8(0x30000), 0);
  EXPECT_EQ(rig.memory.read8(0x30001), 255);
  EXPECT_EQ(rig.word_at(0x40000), -32768);
  EXPECT_EQ(rig.word_at(0x40002), 32767);
}

TEST(SoundBlasterTest, MixerLevelsScaleTheRecordedSignal) {
  struct Case {
    CardModel model;
    Jack jack;
    uint8_t reg, value;  // a mixer write before recording
    int16_t expect;
  };
  // The source is a constant 0.5, so an unattenuated word is 16384, and 60 dB down, a factor of
  // 1000, leaves 16. Register 0x3D switches inputs into the recording: 0x19 lets the line jack
  // through but not the CD.
  const Case cases[] = {
      {CardModel::Sb16, Jack::Mic, 0x3A, 0xFF, 16384},
      {CardModel::Sb16, Jack::Mic, 0x3A, 0x08, 16},  // -60 dB
      {CardModel::Sb16, Jack::Cd, 0x3D, 0x19, 0},    // CD not switched in
      {CardModel::Sb16, Jack::Line, 0x3D, 0x19, 16384},
  };
  for (const auto& c : cases) {
    CardRig rig(c.model);
    FunctionSource source([](int64_t) { return 0.5; });
    rig.sb.plug(c.jack, &source);
    rig.reset();
    rig.mixer(c.reg, c.value);
    rig.program_dma(5, 0x40000, 3, 0x44);
    rig.start16(8000, 4);
    rig.step(NS_PER_MS);
    EXPECT_EQ(rig.word_at(0x40000), c.expect) << "register 0x" << std::hex << int{c.reg} << " = 0x" << int{c.value};
  }
}

TEST(SoundBlasterTest, ProRecordsTheSelectedJackOnly) {
  CardRig rig(CardModel::SbPro);
  FunctionSource mic([](int64_t) { return 0.5; });
  FunctionSource cd([](int64_t) { return -0.25; });
  rig.sb.plug(Jack::Mic, &mic);
  rig.sb.plug(Jack::Cd, &cd);
  rig.reset();
  auto record_one = [&] {
    // A count of 0 is one transfer, matching the DSP length of 0 sent below. No rate is set, so
    // the rate in force after a reset must fit one sample into the 1 ms step.
    rig.program_dma(1, 0x30000, 0, 0x44);
    rig.dsp(DSP_INPUT_8);
    rig.dsp(0x00);
    rig.dsp(0x00);
    rig.step(NS_PER_MS);
    rig.in(0xE);
    return rig.memory.read8(0x30000);
  };
  EXPECT_EQ(record_one(), 192);
  rig.mixer(0x0C, 0x23);
  // The CD jack gives -0.25, which is 32 steps below 128.
  EXPECT_EQ(record_one(), 96);
  rig.mixer(0x0C, 0x27);
  EXPECT_EQ(record_one(), 128) << "nothing in the line jack";
  // The microphone was selected for only one of the three recordings, yet both sources were read
  // equally often.
  EXPECT_EQ(mic.samples_read(), cd.samples_read()) << "unrecorded sources keep time";
}

TEST(SoundBlasterTest, Sb16RecordsTheFmSynthesizerWhenSwitchedIn) {
  CardRig rig(CardModel::Sb16);
  std::vector<Nanos> asked;
  rig.sb.set_fm_source([&](Nanos t) {
    asked.push_back(t);
    return 0.25;
  });
  rig.reset();
  rig.program_dma(5, 0x40000, 3, 0x44);
  Nanos start = rig.start16(10000, 4);
  rig.step(NS_PER_MS);
  EXPECT_EQ(rig.word_at(0x40000), 0) << "FM is not in the power-on input mix";
  rig.in(0xF);
  EXPECT_TRUE(asked.empty());

  rig.mixer(0x3D, 0x7F);
  rig.program_dma(5, 0x40000, 3, 0x44);
  start = rig.start16(10000, 4);
  rig.step(NS_PER_MS);
  EXPECT_EQ(rig.word_at(0x40000), 8192);
  ASSERT_GE(asked.size(), 4u);  // auto-initialised: later blocks follow
  // Each sample is taken at the end of its period, so the four are asked for 100, 200, 300 and 400
  // us after the start.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(asked[k], start + samples_time(k + 1, 10000)) << k;
}

// A synthesizer that says a span is silent is not asked for its samples, and the block is the
// silence it would have given; one that sounds in it is asked for each sample of the span.
TEST(SoundBlasterTest, Sb16AsksASilentSynthesizerOnceABlock) {
  for (bool silent : {true, false}) {
    CardRig rig(CardModel::Sb16);
    std::vector<Nanos> asked;
    std::vector<std::pair<Nanos, Nanos>> spans;
    rig.sb.set_fm_source(
        [&](Nanos t) {
          asked.push_back(t);
          return silent ? 0.0 : 0.25;
        },
        [&](Nanos from, Nanos to) {
          spans.emplace_back(from, to);
          return silent;
        });
    rig.reset();
    rig.mixer(0x3D, 0x7F);
    rig.program_dma(5, 0x40000, 3, 0x44);
    Nanos start = rig.start16(10000, 4);
    rig.step(NS_PER_MS);
    EXPECT_EQ(rig.word_at(0x40000), silent ? 0 : 8192) << silent;
    ASSERT_FALSE(spans.empty()) << silent;
    // The span runs from the first sample's instant to the last one's, both included: 100 us to
    // 400 us after the start.
    EXPECT_EQ(spans[0], std::make_pair(start + samples_time(1, 10000), start + samples_time(4, 10000))) << silent;
    EXPECT_EQ(asked.empty(), silent);
  }
}

}  // namespace
}  // namespace pc
