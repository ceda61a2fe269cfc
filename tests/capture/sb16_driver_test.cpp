/*
 * Runs the SB16 driver against a simulated machine, from detection through recording to shutdown.
 * The tests call sb16_init, allocate the ring, and from then on work through the capture_driver
 * table, as a main loop would. The card fills a DMA region of two halves without stopping, and its
 * interrupt passes finished blocks into the ring. Three indices steer this: fill_index for the
 * block being recorded, queue_index for the end of what has been granted, process_index for the
 * main loop. When fill catches queue, the card is paused until a block is handed back.
 */
#include "src/capture/sb16_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

constexpr uint16_t DSP_WRITE = 0x22C;
constexpr int IRQ5_VECTOR = 13;
constexpr const char* INIT_FAILED = "Unable to initialize the Soundblaster16 card, aborting...\n";

class Sb16DriverTest : public CaptureTest {
 protected:
  // An SB16 on line 5 and channel 5, the driver started and the ring allocated.
  void start_card(const char* blaster = "A220 I5 D1 H5 T6") {
    boot(card(pc::CardModel::Sb16));
    // Must be read before init hooks the line, since the shutdown tests compare against it.
    bios_vector_ = getvect(IRQ5_VECTOR);
    ASSERT_EQ(init(sb16_init, blaster), NO_EXIT) << console_;
    allocate_ring();
    m().sound_blaster.plug(pc::Jack::Mic, &source_);
  }

  // The length counts 16-bit samples, so twice as many bytes are copied out of the machine's
  // memory.
  std::vector<int16_t> block(int i, int length) {
    std::vector<int16_t> samples(static_cast<size_t>(length));
    std::memcpy(samples.data(), far_bytes(ring.buffer[i], 2u * static_cast<uint32_t>(length)), samples.size() * 2);
    return samples;
  }

  // Every sample of a block follows its predecessor; returns the first.
  int16_t first_of_run(int i, int length) {
    std::vector<int16_t> samples = block(i, length);
    for (int k = 1; k < length; ++k) EXPECT_EQ(samples[k], samples[k - 1] + 1) << "block " << i << " sample " << k;
    return samples[0];
  }

  // True for a stopped card as well as for a paused one.
  bool paused() { return !m().sound_blaster.transferring(); }

  // One step of 1/32768 is one unit of a 16-bit sample, which is why neighbours in first_of_run
  // differ by 1.
  CountingSource source_{1.0 / 32768, 30000};
  FarPtr bios_vector_;
};

TEST_F(Sb16DriverTest, InitialisesTheCardAndHooksItsLine) {
  boot(card(pc::CardModel::Sb16));
  start_tracing();
  ASSERT_EQ(init(sb16_init, "A220 I5 D1 H5"), NO_EXIT) << console_;
  EXPECT_EQ(console_, "");
  EXPECT_EQ(capture_driver.sample_bits, 16);
  EXPECT_EQ(capture_driver.has_mixer, 1);
  EXPECT_NE(capture_driver.mixer_set, nullptr);
  EXPECT_EQ(mixer_read(0x3D), 0x7F) << "every source recorded";
  EXPECT_EQ(mixer_read(0x22), 0xFF);
  EXPECT_EQ(mixer_read(0x26), 0xFF);
  EXPECT_EQ(mic_level, 99) << "power-on levels read back";
  EXPECT_EQ(getvect(IRQ5_VECTOR), m().handler_address(sb16_isr));
  EXPECT_EQ(inportb(0x21) & 0x20, 0);
  EXPECT_TRUE(paused());
  Writes dsp = writes_to({0x226, DSP_WRITE});
  // Initialising sends the DSP a reset pulse and the version query, and starts no transfer.
  EXPECT_EQ(dsp, (Writes{{0x226, 1}, {0x226, 0}, {DSP_WRITE, 0xE1}}));
}

TEST_F(Sb16DriverTest, TheCardsOwnLineAndChannelWinOverBlaster) {
  const struct {
    const char* blaster;
    const char* warnings;
  } cases[] = {
      {"A220 I5 D1", "Warning: Soundblaster has DMA5 selected, using that value instead\n"},
      {"A220 I7 H5", "Warning: Soundblaster has IRQ5 selected, using that value instead\n"},
      {"A220 I3 H6",
       "Warning: Soundblaster has IRQ5 selected, using that value instead\n"
       "Warning: Soundblaster has DMA5 selected, using that value instead\n"},
  };
  for (const auto& c : cases) {
    boot(card(pc::CardModel::Sb16));
    ASSERT_EQ(init(sb16_init, c.blaster), NO_EXIT) << c.blaster;
    EXPECT_EQ(console_, c.warnings);
    EXPECT_EQ(getvect(IRQ5_VECTOR), m().handler_address(sb16_isr)) << c.blaster;
    EXPECT_EQ(sb_irq, c.blaster[6] - '0') << "the request is not rewritten";
  }
}

TEST_F(Sb16DriverTest, StartSends1024PointsAt20000Hz) {
  start_card();
  settings.sample_rate = 20000;
  settings.fft_length = 1024;
  start_tracing();
  capture_driver.capture_start();
  Writes w = writes();
  // Nine writes program the DMA controller and seven the DSP. Channel 5 is number 1 on the second
  // controller, so it is masked with 4 | 1 = 5 before programming and unmasked with 1 afterwards.
  // Mode 0x55 makes the transfer restart by itself.
  ASSERT_EQ(w.size(), 16u);
  EXPECT_EQ(w[0], std::make_pair(uint16_t{0xD4}, uint8_t{5}));
  EXPECT_EQ(w[1].first, 0xD8);
  EXPECT_EQ(w[2], std::make_pair(uint16_t{0xD6}, uint8_t{0x55}));
  EXPECT_EQ(w[3].first, 0xC4);
  EXPECT_EQ(w[4].first, 0xC4);
  // The controller counts words less one: 0x07FF = 2 * 1024 - 1 covers both halves.
  EXPECT_EQ(Writes(w.begin() + 5, w.begin() + 7), (Writes{{0xC6, 0xFF}, {0xC6, 0x07}}));
  EXPECT_EQ(w[7].first, 0x8B);
  EXPECT_EQ(w[8], std::make_pair(uint16_t{0xD4}, uint8_t{1}));
  // The rate goes high byte first, 0x4E20 = 20000, but the length low byte first, 0x03FF = 1024 -
  // 1. The card thus interrupts after each half of the DMA region.
  Writes dsp = {{DSP_WRITE, 0x42}, {DSP_WRITE, 0x4E}, {DSP_WRITE, 0x20}, {DSP_WRITE, 0xBE},
                {DSP_WRITE, 0x10}, {DSP_WRITE, 0xFF}, {DSP_WRITE, 0x03}};
  EXPECT_EQ(Writes(w.begin() + 9, w.end()), dsp);
  EXPECT_EQ(ring.queue_index, 1);
  EXPECT_EQ(ring.fill_index, 0);
  EXPECT_EQ(ring.process_index, 0);
}

TEST_F(Sb16DriverTest, TheDmaRegionNeverCrossesA128KPage) {
  const struct {
    uint32_t allocated;
    uint8_t page, address_low, address_high;
  } cases[] = {
      {0x30000, 0x03, 0x00, 0x80},  // word address 0x8000, room to the page end
      {0x3F000, 0x04, 0x00, 0x08},  // 0x1F800 + 4096 words would cross: moved 8192 bytes on
  };
  for (const auto& c : cases) {
    boot(card(pc::CardModel::Sb16));
    // The DMA region is the allocation to be placed, so this comes before init. 16-bit channels
    // take word addresses: 0x3F000 / 2 = 0x1F800, and 4096 more words would pass 0x20000. Moved on
    // by 8192 bytes it starts at 0x41000, which is page 4 and word address 0x0800 within the page.
    m().memory.place_next_alloc(c.allocated);
    ASSERT_EQ(init(sb16_init, "A220 I5 H5"), NO_EXIT) << console_;
    allocate_ring();
    settings.fft_length = 2048;
    start_tracing();
    capture_driver.capture_start();
    Writes controller = writes_to({0xC4, 0x8B});
    EXPECT_EQ(controller, (Writes{{0xC4, c.address_low}, {0xC4, c.address_high}, {0x8B, c.page}})) << c.allocated;
  }
}

TEST_F(Sb16DriverTest, RatesAboveWhatTheRateCommandCarriesAreLowered) {
  start_card();
  const struct {
    int32_t requested, used;
  } cases[] = {{5000, 5000}, {22050, 22222}, {44100, 43478}, {60000, 58824}, {65535, 62500}, {88200, 62500}};
  for (const auto& c : cases) {
    // On the first pass this stops a card that has not been started yet, which must do no harm.
    capture_driver.capture_stop();
    settings.sample_rate = c.requested;
    start_tracing();
    capture_driver.capture_start();
    EXPECT_EQ(settings.sample_rate, c.used) << c.requested;
    Writes dsp = writes_to({DSP_WRITE});
    ASSERT_GE(dsp.size(), 3u);
    EXPECT_EQ(dsp[1].second << 8 | dsp[2].second, c.used) << c.requested;
    EXPECT_DOUBLE_EQ(m().sound_blaster.sampling_rate(), c.used) << c.requested;
  }
}

TEST_F(Sb16DriverTest, RingPausesWhenFillCatchesQueueAndResumesOnQueue) {
  start_card();
  const int length = 256;
  settings.sample_rate = 20000;
  settings.fft_length = length;
  capture_driver.capture_start();
  EXPECT_FALSE(paused());
  start_tracing();
  ASSERT_TRUE(run_until([] { return ring.ready[0] == 1; }));
  EXPECT_EQ(ring.fill_index, 1);
  EXPECT_TRUE(paused()) << "one block granted at the start";
  // The interrupt finds fill and queue both at 1, so it sends the pause command and masks the
  // channel.
  EXPECT_EQ(writes_to({0xD4, DSP_WRITE}), (Writes{{DSP_WRITE, 0xD5}, {0xD4, 5}}));
  EXPECT_EQ(writes_to({0x20, 0xA0}), (Writes{{0x20, 0x20}, {0xA0, 0x20}}));
  EXPECT_EQ(first_of_run(0, length), 0);

  process_one_block();
  EXPECT_EQ(ring.process_index, 1);
  EXPECT_EQ(ring.queue_index, 3) << "the driver and the main loop each advance it";
  EXPECT_FALSE(paused());
  // With queue at 3, blocks 1 and 2 are filled before fill catches up again.
  ASSERT_TRUE(run_until([] { return ring.ready[2] == 1; }));
  EXPECT_EQ(ring.fill_index, 3);
  EXPECT_TRUE(paused());
  int16_t first = first_of_run(1, length);
  EXPECT_EQ(first_of_run(2, length), first + length) << "the second half follows the first";
}

TEST_F(Sb16DriverTest, AMainLoopThatKeepsUpRecordsWithAnOccasionalPause) {
  start_card();
  settings.fft_length = 128;
  capture_driver.capture_start();
  std::vector<int> paused_after;
  for (int n = 1; n <= 45; ++n) {
    ASSERT_TRUE(run_until([] { return ring.ready[ring.process_index] == 1; })) << n;
    if (paused()) paused_after.push_back(n);
    process_one_block();
  }
  // Each processed block grants two more; the pause test fires when the lead wraps to 0.
  EXPECT_EQ(paused_after, (std::vector<int>{1, 21, 41}));
}

TEST_F(Sb16DriverTest, AFrozenDisplayLeavesTheCardPaused) {
  start_card();
  settings.fft_length = 128;
  capture_driver.capture_start();
  ASSERT_TRUE(run_until([] { return ring.ready[0] == 1; }));
  process_one_block();
  ASSERT_TRUE(run_until([this] { return paused(); }));
  int16_t fill = ring.fill_index;
  pc::Nanos later = m().clock.now() + 500 * pc::NS_PER_MS;
  // The result is ignored; the call just lets half a second pass with no block processed.
  run_until([&] { return m().clock.now() >= later; });
  EXPECT_EQ(ring.fill_index, fill);
  EXPECT_EQ(fill, ring.queue_index);
}

TEST_F(Sb16DriverTest, Line10AndChannel7) {
  boot(card(pc::CardModel::Sb16, 0x220, 10, 1, 7));
  m().sound_blaster.plug(pc::Jack::Mic, &source_);
  ASSERT_EQ(init(sb16_init, "A220 I10 H7"), NO_EXIT) << console_;
  EXPECT_EQ(getvect(0x72), m().handler_address(sb16_isr));
  EXPECT_EQ(inportb(0xA1) & 0x04, 0);
  allocate_ring();
  settings.fft_length = 512;
  start_tracing();
  capture_driver.capture_start();
  Writes w = writes();
  ASSERT_GE(w.size(), 9u);
  // Channel 7 is number 3 on the second controller, with its own address, count and page ports.
  // The order of steps is the same as for channel 5, and the number shows in the values: 4 | 3 =
  // 7, 0x54 | 3 = 0x57, and 3 to unmask.
  const uint16_t ports[9] = {0xD4, 0xD8, 0xD6, 0xCC, 0xCC, 0xCE, 0xCE, 0x8A, 0xD4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(w[i].first, ports[i]) << i;
  EXPECT_EQ(w[0].second, 7);
  EXPECT_EQ(w[2].second, 0x57);
  EXPECT_EQ(w[8].second, 3);
  ASSERT_TRUE(run_until([] { return ring.ready[0] == 1; })) << "the interrupt arrives through the cascade";
  EXPECT_LE(first_of_run(0, 512), 1) << "at most the sample that passed while the card was programmed";
}

TEST_F(Sb16DriverTest, StopEndsTheTransferAndResetsTheDsp) {
  start_card();
  capture_driver.capture_start();
  start_tracing();
  capture_driver.capture_stop();
  EXPECT_TRUE(paused());
  // Acknowledge both controllers, end the self-restarting transfer, mask the channel, then pulse
  // the DSP reset.
  Writes expected = {{0x20, 0x20}, {0xA0, 0x20}, {DSP_WRITE, 0xD9}, {0xD4, 5}, {0x226, 1}, {0x226, 0}};
  EXPECT_EQ(writes(), expected);
  EXPECT_TRUE(m().dma.masked(5));
  capture_driver.capture_start();
  EXPECT_FALSE(paused());
  EXPECT_EQ(ring.queue_index, 1);
}

TEST_F(Sb16DriverTest, ShutdownAndEveryExitPutTheVectorBack) {
  start_card();
  capture_driver.capture_start();
  capture_driver.capture_shutdown();
  EXPECT_EQ(getvect(IRQ5_VECTOR), bios_vector_);
  EXPECT_EQ(inportb(0x21) & 0x20, 0x20);
  EXPECT_TRUE(paused());
  // The exit handler runs a second time over a driver already shut down, so unhooking has to be
  // repeatable.
  EXPECT_EQ(run([] { dos_exit(0); }), 0) << "the exit handler runs harmlessly afterwards";
  EXPECT_EQ(getvect(IRQ5_VECTOR), bios_vector_);

  start_card();
  capture_driver.capture_start();
  // Here nothing called capture_shutdown, so the exit handler alone has to stop the card and
  // restore the vector.
  EXPECT_EQ(run([] { dos_exit(1); }), 1);
  EXPECT_EQ(getvect(IRQ5_VECTOR), bios_vector_) << "a fatal exit unhooks too";
  EXPECT_EQ(inportb(0x21) & 0x20, 0x20);
  EXPECT_TRUE(m().dma.masked(5));
  EXPECT_TRUE(paused());
}

TEST_F(Sb16DriverTest, RefusedCardsAndResources) {
  const struct {
    pc::CardConfig config;
    const char* message;
  } cases[] = {
      {card(pc::CardModel::SbPro), INIT_FAILED},
      {card(pc::CardModel::Sb16, 0x240), INIT_FAILED},
      {card(pc::CardModel::Sb16, 0x220, 3), "Error: Soundblaster has no IRQ enabled, aborting ...\n"},
      {card(pc::CardModel::Sb16, 0x220, 5, 1, 0), "Error: Soundblaster has no 16-bit DMA enabled, aborting ...\n"},
  };
  for (const auto& c : cases) {
    boot(c.config);
    EXPECT_EQ(init(sb16_init, "A220 I5 H5"), 1) << c.message;
    // Comparing pointers is enough, as the table uses the same constant. A missing line or channel
    // prints its own message first and the general one after it.
    std::string expected = c.message == INIT_FAILED ? std::string(INIT_FAILED) : std::string(c.message) + INIT_FAILED;
    EXPECT_EQ(console_, expected);
    EXPECT_NE(getvect(IRQ5_VECTOR), m().handler_address(sb16_isr));
  }
}

TEST_F(Sb16DriverTest, NoRoomForTheDmaRegion) {
  boot(card(pc::CardModel::Sb16));
  m().memory.limit_heap(8192);
  EXPECT_EQ(init(sb16_init, "A220 I5 H5"), 1);
  // This failure exits at once, without the general message that refused cards get.
  EXPECT_EQ(console_, "Unable to allocate DMA buffer.\n");
}

}  // namespace
}  // namespace capture_test
