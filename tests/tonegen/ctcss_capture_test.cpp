// A generated CTCSS tone reaches the SB16's recording input and shows in the spectrum.
#include <gtest/gtest.h>

#include "src/capture/sb16_driver.h"
#include "src/detect/ctcss_detector.h"
#include "src/dsp/fft.h"
#include "src/dsp/block_analysis.h"
#include "src/tonegen/tone_generator.h"
#include "tests/capture/capture_fixture.h"
#include "src/dsp/analysis_buffers.h"

namespace {

class CtcssCaptureTest : public capture_test::CaptureTest {
 protected:
  // Capture stops before the FFT tables go, and the base fixture is torn down last.
  void TearDown() override {
    run([] { capture_driver.capture_shutdown(); });
    free_fft_tables();
    CaptureTest::TearDown();
  }
};

TEST_F(CtcssCaptureTest, GeneratedToneIsTheStrongestBinOfTheSpectrum) {
  boot(capture_test::card(pc::CardModel::Sb16));
  settings.sample_rate = 5000;
  settings.fft_length = 2048;
  ASSERT_EQ(init(sb16_init, "A220 I5 D1 H5 T6"), capture_test::NO_EXIT) << console_;
  run([] {
    alloc_buffers(MAX_FFT_LENGTH);
    alloc_analysis_buffers(MAX_FFT_LENGTH);
  });
  make_window();
  init_fft_tables(settings.fft_length);

  // Returns how far the generated tone is off its nominal frequency, in Hz; the expected peak
  // below is shifted by it.
  double error = ctcss_generate(12);  // 100.0 Hz
  run([] { capture_driver.capture_start(); });
  // The second block, so that the first is not the one the card started in.
  for (int block = 0; block < 2; ++block) {
    ASSERT_TRUE(run_until([] { return ring.ready[ring.process_index] != 0; }));
    // The second block is left in the ring, so that the analysis steps below can be run on it one
    // by one.
    if (block == 0) process_one_block();
  }
  convert_samples(far_bytes(ring.buffer[ring.process_index], 2u * MAX_FFT_LENGTH));
  real_fft(FftBuffer);
  compute_magnitudes();

  // The search starts at bin 1, so a constant offset in bin 0 cannot win.
  int strongest = 1;
  for (int k = 1; k < settings.fft_length / 2; ++k) {
    if (Magnitude[k] > Magnitude[strongest]) strongest = k;
  }
  // 5000 / 2048 is about 2.44 Hz per bin, so 100 Hz falls nearest bin 41 (100.1 Hz), within the
  // half bin allowed.
  double bin_hz = static_cast<double>(settings.sample_rate) / settings.fft_length;
  EXPECT_NEAR(strongest * bin_hz, 100.0 + error, bin_hz / 2);
  // Three times the peak's bin is the third harmonic: bin 123 for a peak at 41.
  EXPECT_GT(Magnitude[strongest], 100 * Magnitude[strongest * 3]) << "a plain sine, no harmonics";
}

}  // namespace
