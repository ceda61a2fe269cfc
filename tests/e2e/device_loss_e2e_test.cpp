// The capture device unplugged while the program analyses it: the input turns silent, one
// notice goes to standard error, and the program keeps running until it is told to end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/host/live_capture.h"
#include "tests/host/tone_probe.h"
#include "tests/support/in_process_program.h"

namespace {

constexpr int DEVICE_RATE = 48000;
constexpr double LEAD_SECONDS = 0.1;  // what the device has delivered ahead of the card

struct UnpluggableDevice : host::CaptureDevice {
  explicit UnpluggableDevice(const bool* unplugged) : unplugged(unplugged) {}
  bool stopped() const override { return *unplugged; }
  const bool* unplugged;
};

class DeviceLoss : public testing::Test {
 protected:
  DeviceLoss() : program_(pc::CardModel::Sb16, "none") {
    auto stream = std::make_unique<host::CaptureStream>(DEVICE_RATE, 0.2);
    stream_ = stream.get();
    live_ = std::make_unique<host::LiveCapture>("USB Mic", std::move(stream),
                                                std::make_unique<UnpluggableDevice>(&unplugged_));
    program_.plug_microphone(live_.get());
  }

  // Main-loop passes for `seconds` of virtual time, the device delivering the tone as time
  // goes by; false when the program ended on its own.
  bool run_for(double seconds) {
    double until = program_.virtual_seconds() + seconds;
    while (program_.virtual_seconds() < until) {
      deliver_until(program_.virtual_seconds() + LEAD_SECONDS);
      if (!program_.pass()) return false;
    }
    return true;
  }

  void deliver_until(double seconds) {
    auto due = static_cast<size_t>(seconds * DEVICE_RATE);
    for (; delivered_ < due; ++delivered_) stream_->deliver(&tone_[delivered_ % tone_.size()], 1);
  }

  in_process::Program program_;
  bool unplugged_ = false;
  host::CaptureStream* stream_ = nullptr;
  std::unique_ptr<host::LiveCapture> live_;
  // One second of 1000 Hz: a whole number of periods, so it repeats without a seam.
  std::vector<float> tone_ = test_support::sine(DEVICE_RATE, 1000, 0.05, 1.0);
  size_t delivered_ = 0;
};

TEST_F(DeviceLoss, TheProgramRunsOnInSilenceAndEndsNormally) {
  ASSERT_TRUE(program_.start({}));
  ASSERT_TRUE(run_for(1.0));
  const int tone_bin = 1000 * settings.fft_length / static_cast<int>(settings.sample_rate);
  EXPECT_NEAR(peak_bin, tone_bin, 1);
  EXPECT_GT(peak_value, 10000);

  unplugged_ = true;
  testing::internal::CaptureStderr();
  bool still_running = run_for(2.0);
  std::string notices = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(still_running);
  EXPECT_EQ(notices, "tonescan: capture device 'USB Mic' has gone; the input is silent from now on\n");
  EXPECT_EQ(peak_value, 1);  // the magnitude of silence in every bin

  program_.type({pc::SCAN_ESC, 27});
  EXPECT_FALSE(program_.pass());
  program_.shut_down();
  EXPECT_EQ(program_.exit_code(), 0);
  EXPECT_NE(program_.console().find("You have been using TONESCAN"), std::string::npos);
}

}  // namespace
