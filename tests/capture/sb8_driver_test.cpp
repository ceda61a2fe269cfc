/*
 * Runs the 8-bit Sound Blaster driver against a simulated machine, covering start-up, rates, the
 * ring and the fatal exits. Unlike the SB16 driver, it starts a separate transfer for each block,
 * straight into the ring buffer. The interrupt marks the block ready and advances fill_index; if
 * nothing more is queued, the card rests until the main loop hands back a block. Sound played
 * during such a rest is lost, so blocks are snapshots and not one continuous recording.
 */
#include "src/capture/sb8_driver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/bgi/graphics.h"
#include "src/capture/dma.h"
#include "src/capture/sb16_driver.h"
#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

constexpr uint16_t DSP_WRITE = 0x22C;
constexpr int IRQ5_VECTOR = 13;

class Sb8DriverTest : public CaptureTest {
 protected:
  // A Sound Blaster Pro at the defaults, the driver started and the ring allocated.
  void start_card(pc::CardModel model = pc::CardModel::SbPro) {
    boot(card(model));
    // Read before init replaces the vector; later tests check that shutdown brings this one back.
    bios_vector_ = getvect(IRQ5_VECTOR);
    ASSERT_EQ(init(sb8_init, "A220 I5 D1 T4"), NO_EXIT) << console_;
    allocate_ring();
    m().sound_blaster.plug(pc::Jack::Mic, &source_);
  }

  const uint8_t* block(int i) { return far_bytes(ring.buffer[i], MAX_FFT_LENGTH); }

  // Samples of the counting source as the 8-bit card quantises them.
  static uint8_t counted(long k) { return static_cast<uint8_t>(128 + k % 100); }

  CountingSource source_{1.0 / 128, 100};
  FarPtr bios_vector_;
};

TEST_F(Sb8DriverTest, InitialisesAProCardWithItsMixer) {
  boot(card(pc::CardModel::SbPro));
  start_tracing();
  ASSERT_EQ(init(sb8_init, "A220 I5 D1"), NO_EXIT) << console_;
  EXPECT_EQ(capture_driver.sample_bits, 8);
  EXPECT_EQ(capture_driver.has_mixer, 1);
  EXPECT_NE(capture_driver.mixer_set, nullptr);
  EXPECT_EQ(mixer_read(0x22), 0xFF);
  EXPECT_EQ(mixer_read(0x26), 0xFF);
  Writes dsp = writes_to({0x226, DSP_WRITE});
  // After the reset pulse come a time constant, the speaker-off command and the version query.
  // 0xA5 = 256 - 91 stands for 91 microseconds, the nearest to 11025 Hz.
  Writes expected = {{0x226, 1}, {0x226, 0}, {DSP_WRITE, 0x40}, {DSP_WRITE, 0xA5}, {DSP_WRITE, 0xD3}, {DSP_WRITE, 0xE1}};
  EXPECT_EQ(dsp, expected);
  EXPECT_EQ(getvect(IRQ5_VECTOR), m().handler_address(sb8_isr));
  EXPECT_EQ(inportb(0x21) & 0x20, 0) << "line 5 unmasked";
  EXPECT_TRUE(interrupts_enabled());
}

TEST_F(Sb8DriverTest, ACardWithoutMixerIsNeverSentMixerWrites) {
  boot(card(pc::CardModel::Sb20));
  start_tracing();
  // With no BLASTER setting the driver falls back on defaults, which match this card.
  ASSERT_EQ(init(sb8_init, nullptr), NO_EXIT) << console_;
  EXPECT_EQ(capture_driver.has_mixer, 0);
  EXPECT_EQ(capture_driver.mixer_set, nullptr);
  EXPECT_EQ(mic_level, 0);
  EXPECT_TRUE(writes_to({0x224, 0x225}).empty());
}

TEST_F(Sb8DriverTest, RatesBecomeWholeMicrosecondsAndAreStoredBack) {
  start_card();
  const struct {
    int32_t requested;
    uint8_t time_constant;
    int32_t used;
  } cases[] = {{5000, 0x38, 5000},   {8000, 0x83, 8000},   {11025, 0xA5, 10989}, {20000, 0xCE, 20000},
               {22050, 0xD3, 22222}, {44100, 0xE9, 43478}, {88200, 0xF5, 90909}};
  for (const auto& c : cases) {
    capture_driver.capture_stop();
    settings.sample_rate = c.requested;
    start_tracing();
    capture_driver.capture_start();
    Writes dsp = writes_to({DSP_WRITE});
    ASSERT_GE(dsp.size(), 2u);
    EXPECT_EQ(dsp[0], std::make_pair(DSP_WRITE, uint8_t{0x40})) << c.requested;
    EXPECT_EQ(dsp[1].second, c.time_constant) << c.requested;
    EXPECT_EQ(settings.sample_rate, c.used) << c.requested;
  }
}

TEST_F(Sb8DriverTest, StartProgramsOneBlockOf1024Samples) {
  start_card();
  settings.sample_rate = 20000;
  settings.fft_length = 1024;
  start_tracing();
  capture_driver.capture_start();
  // The transfer goes directly into block 0, so the controller gets that block's own linear
  // address, split into low byte, high byte and page.
  uint32_t block0 = ring.buffer[0].linear();
  auto lo = static_cast<uint8_t>(block0 & 0xFF), hi = static_cast<uint8_t>((block0 >> 8) & 0xFF);
  // Both the controller and the DSP take the length less one, 0x03FF for 1024 samples. Mode 0x45
  // lacks the self-restart bit 0x10, so the channel stops after the block.
  Writes expected = {{DSP_WRITE, 0x40}, {DSP_WRITE, 0xCE},                         // time constant
                     {0x0A, 5},                                                     // channel masked
                     {0x0C, 0},        {0x02, lo},  {0x02, hi},  {0x83, static_cast<uint8_t>(block0 >> 16)},
                     {0x03, 0xFF},     {0x03, 0x03}, {0x0B, 0x45}, {0x0A, 1},       // one transfer into block 0
                     {DSP_WRITE, 0x24}, {DSP_WRITE, 0xFF}, {DSP_WRITE, 0x03}};       // 1024 samples in
  EXPECT_EQ(writes(), expected);
  EXPECT_EQ(ring.queue_index, 1);
  EXPECT_EQ(ring.fill_index, 0);
  EXPECT_EQ(ring.process_index, 0);
}

TEST_F(Sb8DriverTest, RingFillsOneBlockAtATimeInOrder) {
  start_card();
  settings.sample_rate = 20000;
  settings.fft_length = 1024;
  capture_driver.capture_start();
  ASSERT_TRUE(run_until([] { return ring.ready[0] == 1; }));
  EXPECT_EQ(ring.fill_index, 1);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(block(0)[i], counted(i)) << i;
  EXPECT_EQ(block(0)[1024], 0) << "only fft_length bytes are transferred";
  // The card rests until the main loop hands the next block back.
  pc::Nanos rest = m().clock.now() + 200 * pc::NS_PER_MS;
  // Nothing is processed during these 200 ms, so fill must stay at 1 and block 1 must stay empty.
  run_until([&] { return m().clock.now() >= rest; });
  EXPECT_EQ(ring.fill_index, 1);
  EXPECT_EQ(ring.ready[1], 0);

  process_one_block();
  EXPECT_EQ(ring.process_index, 1);
  EXPECT_EQ(ring.queue_index, 2);
  ASSERT_TRUE(run_until([] { return ring.ready[1] == 1; }));
  EXPECT_EQ(ring.fill_index, 2);
  EXPECT_NE(block(1)[0], counted(1024)) << "a new snapshot: what played during the rest is lost";
  // Adding 100 before the remainder covers the source's wrap: from 227 to 128 the difference is
  // -99, and (-99 + 100) % 100 is 1, as for an ordinary step.
  for (int i = 1; i < 1024; ++i) ASSERT_EQ((block(1)[i] - block(1)[i - 1] + 100) % 100, 1) << i;
  // These 21 rounds take fill and queue from 2 to 23, which is 3 in a ring of 20. Each round
  // processes the block that is ready, then waits for the one it released.
  for (int n = 2; n < 23; ++n) {
    process_one_block();
    ASSERT_TRUE(run_until([] { return ring.ready[ring.process_index] == 1; })) << n;
  }
  EXPECT_EQ(ring.fill_index, 3) << "wrapped from 19 to 0";
  EXPECT_EQ(ring.queue_index, 3);
}

TEST_F(Sb8DriverTest, StopAndStartDropTheRing) {
  start_card();
  settings.fft_length = 256;
  capture_driver.capture_start();
  ASSERT_TRUE(run_until([] { return ring.ready[0] == 1; }));
  process_one_block();
  // Block 1 is left ready but unprocessed, so that the restart has a stale flag to clear.
  ASSERT_TRUE(run_until([] { return ring.ready[1] == 1; }));
  capture_driver.capture_stop();
  EXPECT_EQ(m().sound_blaster.transferring(), false);
  EXPECT_TRUE(m().dma.masked(1));
  capture_driver.capture_start();
  EXPECT_EQ(ring.fill_index, 0);
  EXPECT_EQ(ring.process_index, 0);
  EXPECT_EQ(ring.queue_index, 1);
  for (int i = 0; i < RING_BUFFERS; ++i) EXPECT_EQ(ring.ready[i], 0) << i;
}

TEST_F(Sb8DriverTest, ShutdownRestoresTheVectorAndMasksTheLine) {
  start_card();
  capture_driver.capture_start();
  start_tracing();
  capture_driver.capture_shutdown();
  EXPECT_EQ(getvect(IRQ5_VECTOR), bios_vector_);
  EXPECT_EQ(inportb(0x21) & 0x20, 0x20);
  EXPECT_TRUE(m().dma.masked(1));
  EXPECT_TRUE(interrupts_enabled());
  Writes w = writes_to({0x0A, 0x226});
  // The channel is masked before the DSP is reset.
  EXPECT_EQ(w, (Writes{{0x0A, 5}, {0x226, 1}, {0x226, 0}}));
  EXPECT_FALSE(writes_to({0x388, 0x220}).empty()) << "the FM synthesizer is reset";
}

TEST_F(Sb8DriverTest, FatalResourceAndCardErrors) {
  const struct {
    pc::CardConfig config;
    const char* blaster;
    const char* message;
  } cases[] = {
      {card(pc::CardModel::SbPro, 0x240), nullptr, "Soundblaster not found at 0x0220\n"},
      {card(pc::CardModel::SbPro), "A220 I10 D1", "Only SB IRQs up to 7 are supported.\n"},
      {card(pc::CardModel::SbPro), "A220 I0", "Only SB IRQs up to 7 are supported.\n"},
      {card(pc::CardModel::SbPro), "A220 I5 D5", "Only SB DMA channels up to 3 are supported.\n"},
      {card(pc::CardModel::SbPro), "A220 I10 D5", "Only SB DMA channels up to 3 are supported.\n"},
  };
  for (const auto& c : cases) {
    boot(c.config);
    FarPtr vector = getvect(IRQ5_VECTOR);
    EXPECT_EQ(init(sb8_init, c.blaster), 1) << c.message;
    EXPECT_EQ(console_, c.message);
    EXPECT_EQ(getvect(IRQ5_VECTOR), vector) << "nothing hooked";
  }
}

TEST_F(Sb8DriverTest, FatalCardErrorsLeaveGraphicsModeFirst) {
  // The card sits at 0x240, where neither driver looks, so both take their fatal path with the
  // graphics screen open.
  for (void (*driver_init)(char**) : {sb8_init, sb16_init}) {
    boot(card(pc::CardModel::Sb16, 0x240));
    registerbgidriver(EGAVGA_driver);
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    ASSERT_TRUE(graph_is_open());
    EXPECT_EQ(init(driver_init, nullptr), 1);
    EXPECT_FALSE(graph_is_open()) << console_;
  }
}

TEST_F(Sb8DriverTest, ADmaFaultWhileQueueingShutsTheCardDown) {
  start_card();
  settings.fft_length = 1024;
  // A block whose last byte would lie in the next 64 KB page.
  FarPtr crossing = MK_FP(0x2FF0, 0);
  // The fault ends the program through the normal exit, which must also unhook the line and mask
  // it.
  int code = run([&] { capture_driver.capture_queue(crossing); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(console_, "Error in dma_setup(): 2\nRegion crossed a physical alignment boundary.\n");
  EXPECT_EQ(getvect(IRQ5_VECTOR), bios_vector_);
  EXPECT_EQ(inportb(0x21) & 0x20, 0x20);
}

TEST_F(Sb8DriverTest, AnUnusableChannelAtStartShutsTheCardDown) {
  start_card();
  // Changed after init, which would itself refuse a channel above 3, so that the error first
  // appears when capture starts.
  sb_dma = 4;
  EXPECT_EQ(run([] { capture_driver.capture_start(); }), 1);
  EXPECT_EQ(console_, "Error resetting SB DMA channel.\nInvalid DMA channel number.\n");
  EXPECT_EQ(getvect(IRQ5_VECTOR), bios_vector_);
}

}  // namespace
}  // namespace capture_test
