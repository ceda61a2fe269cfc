// The main loop on the emulated PC with a capture driver of the test's own.
#include "src/app/main_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bgi/graphics.h"
#include "platform/dos/dos_host.h"
#include "platform/pc/machine.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/display/freq_axis.h"
#include "src/display/trace.h"
#include "src/display/screen.h"
#include "src/dsp/fft.h"
#include "src/dsp/analysis_buffers.h"
#include "src/dsp/block_analysis.h"
#include "src/ui/dispatch.h"

namespace {

// The driver functions below are free functions with no access to the fixture, so they share their
// state with the tests through these globals. SetUp resets them for each test.
pc::Machine* g_machine = nullptr;
int g_queued = 0;
int g_shutdowns = 0;
// 128 is the midpoint of unsigned 8-bit samples, that is, silence.
uint8_t g_sample = 128;

// Fills the block at fill_index 10 ms after it was handed over, as a card would.
void test_queue(FarPtr block) {
  ++g_queued;
  g_machine->clock.schedule(g_machine->clock.now() + 10 * pc::NS_PER_MS, [block] {
    // g_sample is read when the block completes, not when it is queued, so a test can change the
    // signal while the loop runs.
    std::memset(far_bytes(block, MAX_FFT_LENGTH), g_sample, MAX_FFT_LENGTH);
    // The flag must be set before the index advances, or it would mark the following block as
    // ready.
    ring.ready[ring.fill_index] = 1;
    advance_ring_index(ring.fill_index);
  });
}

void test_start() {
  ring.fill_index = 0;
  ring.process_index = 0;
  ring.queue_index = 0;
  for (auto& r : ring.ready) r = 0;
  // Only one block is under way at the start. The later ones are queued as the loop processes
  // blocks, so when processing stops, g_queued stops growing.
  test_queue(ring.buffer[0]);
  advance_ring_index(ring.queue_index);
}

void test_stop() {}
void test_shutdown() { ++g_shutdowns; }

class MainLoop : public testing::Test {
 protected:
  void SetUp() override {
    g_machine = &m_;
    g_queued = 0;
    g_shutdowns = 0;
    g_sample = 128;
    dos_attach(&m_);
    dos_reset();
    dos_set_console_sink([this](std::string_view s) { console_ += s; });
    settings = default_settings();
    quit_requested = 0;
    freeze = peak_mode = 0;
    // The driver has to be in place before start_analyser runs.
    capture_driver = CaptureDriver{test_start, test_stop, test_shutdown, test_queue, nullptr, 8, 0};
    dos_ctrlbrk(break_handler);
    start_analyser();
  }
  void TearDown() override {
    // Graphics are closed while the machine is still attached.
    closegraph();
    free_fft_tables();
    dos_set_console_sink(nullptr);
    dos_attach(nullptr);
  }
  // run_main_loop returns only after a quit, so a test plans its key presses, readings and break
  // on the virtual clock before calling it.
  void at(pc::Nanos t, std::function<void()> fn) { m_.clock.schedule(t, std::move(fn)); }

  pc::Machine m_;
  std::string console_;
};

TEST_F(MainLoop, ProcessesReadyBlocksUntilCtrlBreakThenShutsDownWithTheBanner) {
  at(1 * pc::NS_PER_S, [this] { m_.request_break(); });
  run_main_loop();
  shutdown_program();
  // A block every 10 ms allows about 100 in the second; 50 leaves room for time spent on
  // processing.
  EXPECT_GT(g_queued, 50) << "one block every 10 ms for a second";
  EXPECT_EQ(g_shutdowns, 1);
  EXPECT_FALSE(graph_is_open());
  // Searching with rfind from position 0 matches only at the very start of the console text.
  EXPECT_EQ(console_.rfind("You have been using TONESCAN v 1.10 (dtmf & ctcss)  in Soundblaster 8-bit mode.\n", 0), 0u);
  EXPECT_EQ(console_.back(), '.') << "the second banner line ends without a newline";
}

TEST_F(MainLoop, IdenticalWaitingKeysAreHandledOnceWithTheirCount) {
  // Four 'P' in the buffer toggle the peak readout once; counted one by one they would cancel.
  at(100 * pc::NS_PER_MS, [this] {
    // All keys are pushed in one clock event, so they are waiting together when the loop next
    // looks.
    for (int i = 0; i < 4; ++i) m_.keyboard.push(25, 'P');
    m_.keyboard.push(0, 'x');
  });
  at(300 * pc::NS_PER_MS, [this] { m_.request_break(); });
  run_main_loop();
  EXPECT_EQ(peak_mode, 1);
}

TEST_F(MainLoop, FrozenDisplayProcessesNoBlock) {
  at(100 * pc::NS_PER_MS, [this] { m_.keyboard.push(57, ' '); });
  int queued_at_freeze = 0;
  // The count is taken 100 ms after the space key, long enough for a block already under way to
  // finish. It must then stay the same for the remaining 800 ms.
  at(200 * pc::NS_PER_MS, [&] { queued_at_freeze = g_queued; });
  at(1 * pc::NS_PER_S, [this] { m_.request_break(); });
  run_main_loop();
  EXPECT_EQ(freeze, 1);
  // Shows that blocks were flowing before the freeze; otherwise equal counts would prove nothing.
  EXPECT_GT(queued_at_freeze, 5);
  EXPECT_EQ(g_queued, queued_at_freeze);
}

TEST_F(MainLoop, ClippingTurnsTheBackgroundToTheWarningColourForAsLongAsBlocksClip) {
  auto background_red = [this] {
    uint8_t rgb[640 * 480 * 3];
    m_.vga.render_rgb(rgb);
    return rgb[(479 * 640 + 639) * 3];  // a background pixel in the corner
  };
  uint8_t clipping_red = 0, clean_red = 0;
  // 255 is the top of the 8-bit range and counts as clipping, while 130 is almost silent. Each
  // level lasts 200 ms before the colour is read, so blocks with the old level have passed.
  at(200 * pc::NS_PER_MS, [] { g_sample = 255; });
  at(400 * pc::NS_PER_MS, [&] {
    clipping_red = background_red();
    g_sample = 130;
  });
  at(600 * pc::NS_PER_MS, [&] {
    clean_red = background_red();
    m_.request_break();
  });
  run_main_loop();
  // A DAC value of 20 out of 63 comes out as about 81 of 255, well above 60.
  EXPECT_GT(clipping_red, 60) << "clipping_warning_color 20,0,0";
  EXPECT_EQ(clean_red, 0) << "background_color 0,0,20";
}

}  // namespace
