/*
 * Checks the path of live sound from a recording device to the emulated card, from the inside out.
 * A device delivers samples into a ring, the stream takes them out at whatever rate the card asks
 * for, and the outer object adds the device's name and notices when it stops. The two ends run at
 * their own pace, so most tests concern what happens when one gets ahead: silence for missing
 * samples, dropped audio for late ones. Numbered samples show exactly which ones came through; the
 * last tests run a real SDL device fed from a file.
 */
#include "platform/host/live_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/host/tone_probe.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using test_support::sine;
using test_support::take;
using test_support::to_db;
using test_support::tone_amplitude;

// Each sample carries its own position, so a lost, repeated or swapped one shows by value. Floats
// hold whole numbers exactly up to 2^24, far above the 200000 used here.
std::vector<float> counting(size_t from, size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(from + i);
  return x;
}

TEST(CaptureRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
  CaptureRing ring(6);  // rounds up to 8
  std::vector<float> out(8);
  EXPECT_EQ(ring.write(counting(0, 5).data(), 5), 5u);
  EXPECT_EQ(ring.read(out.data(), 3), 3u);
  EXPECT_EQ(ring.write(counting(5, 7).data(), 7), 6u);  // 2 left + 6 = full
  EXPECT_EQ(ring.size(), 8u);
  EXPECT_EQ(ring.read(out.data(), 8), 8u);
  // Samples 3 and 4 remain from the first write and 5 to 10 come from the second; 11 was refused,
  // so a full ring keeps its old samples and turns away the new.
  EXPECT_EQ(out, counting(3, 8));
  EXPECT_EQ(ring.read(out.data(), 1), 0u);
}

TEST(CaptureRing, OneProducerThreadOneConsumer) {
  CaptureRing ring(64);
  const size_t total = 200000;
  std::thread producer([&] {
    size_t next = 0;
    while (next < total) {
      std::vector<float> chunk = counting(next, std::min<size_t>(17, total - next));
      // Only the accepted count moves the position on, so a refused tail is built again and
      // offered on the next turn.
      next += ring.write(chunk.data(), chunk.size());
    }
  });
  size_t expected = 0;
  // Reads of 13 and writes of 17 do not divide the ring's 64, so the wrap falls at changing places
  // within the chunks.
  std::vector<float> out(13);
  while (expected < total) {
    size_t got = ring.read(out.data(), out.size());
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], static_cast<float>(expected + i));
    expected += got;
  }
  producer.join();
}

TEST(CaptureStream, ConvertsTheDeviceRateToTheCardRate) {
  CaptureStream stream(48000, 0.1);
  std::vector<float> tone = sine(48000, 1000, 0.5, 2.0);
  double rate = 8000;
  std::vector<float> x;
  // 4800 samples at 48000 Hz and 800 at 8000 Hz both last 100 ms, so supply and demand match and
  // nothing should run short or pile up.
  for (size_t at = 0; at < tone.size(); at += 4800) {  // 100 ms at a time, as a device would
    stream.deliver(tone.data() + at, 4800);
    std::vector<float> part = take(stream, rate, 800);
    x.insert(x.end(), part.begin(), part.end());
  }
  // The last full second leaves out the converter's start.
  std::vector<float> settled(x.end() - 8000, x.end());
  EXPECT_NEAR(to_db(tone_amplitude(settled, rate, 1000)), to_db(0.5), 0.1);
  // Both 1000 and 1005 Hz fit whole cycles into one second, so a clean tone leaves almost nothing
  // at 1005. Gaps or jumps in the samples would spread energy there.
  EXPECT_LT(tone_amplitude(settled, rate, 1005), 2e-3);
}

TEST(CaptureStream, ARateChangeGoesOnFromTheSampleTheCardHadReached) {
  // The 10 s limit equals 80000 samples, so the 4000 delivered are not trimmed as too old and the
  // numbering stays predictable.
  CaptureStream stream(8000, 10.0);
  stream.deliver(counting(1, 4000).data(), 4000);
  take(stream, 4000, 500);  // converted: 1000 device samples
  // At the device's own rate samples come out exact, from the 1001st on.
  EXPECT_EQ(take(stream, 8000, 100), counting(1001, 100));
}

TEST(CaptureStream, AnUnderrunGivesSilenceFirstAndLeavesACushion) {
  CaptureStream stream(8000, 0.1);  // the card's rate: no conversion, samples stay exact
  // Numbering from 1 means no real sample is zero, so the 40 zeros checked below can only be
  // silence put in for the missing ones.
  stream.deliver(counting(1, 60).data(), 60);
  std::vector<float> x = take(stream, 8000, 100);
  EXPECT_EQ(stream.underruns(), 1u);
  EXPECT_TRUE(std::all_of(x.begin(), x.begin() + 40, [](float v) { return v == 0.0f; }));
  EXPECT_EQ(std::vector<float>(x.begin() + 40, x.end()), counting(1, 60));
  // The next read arrives 40 samples late too; the cushion covers it.
  stream.deliver(counting(61, 60).data(), 60);
  stream.deliver(counting(121, 40).data(), 40);
  std::vector<float> y = take(stream, 8000, 100);
  EXPECT_EQ(stream.underruns(), 1u);
  EXPECT_EQ(y, counting(61, 100));
}

TEST(CaptureStream, NothingDeliveredIsSilenceAndNeverBlocks) {
  CaptureStream stream(44100, 0.1);
  std::vector<float> x = take(stream, 20000, 2048);
  EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
  // The shortfall counts once for the whole read, not once per missing sample.
  EXPECT_EQ(stream.underruns(), 1u);
}

TEST(CaptureStream, OldAudioIsDroppedToKeepTheDelaySmall) {
  CaptureStream stream(8000, 0.1);  // at most 800 samples wait beyond a read
  stream.deliver(counting(0, 8000).data(), 8000);
  std::vector<float> x = take(stream, 8000, 100);
  // The read wants 100 and 800 may stay behind it, so the newest 900 are kept and the first one
  // returned is 7100. Skipping old samples does not count as an underrun.
  EXPECT_EQ(x, counting(8000 - 900, 100));
  EXPECT_EQ(stream.underruns(), 0u);
}

TEST(CaptureStream, AfterAnOverrunTheStaleRingIsDiscarded) {
  // The limit of 10 s is 10000 samples, more than the ring can hold, so age alone discards nothing
  // in this test; only the overrun can.
  CaptureStream stream(1000, 10.0);  // the ring holds 4 s: 4096 samples
  stream.deliver(counting(0, 4096).data(), 4096);
  stream.deliver(counting(4096, 10).data(), 10);  // no room: dropped
  EXPECT_EQ(stream.overruns(), 1u);
  std::vector<float> x = take(stream, 1000, 100);
  // The old samples end at a gap, so this read gives silence instead of playing 4 s of stale
  // sound.
  EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
  stream.deliver(counting(5000, 200).data(), 200);
  std::vector<float> y = take(stream, 1000, 100);
  // Starting exactly at 5000 shows that none of the first 4096 samples survived and that no
  // silence was put before the fresh ones.
  EXPECT_EQ(y.front(), 5000.0f);
}

TEST(CaptureStream, SilentOnceTheDeviceHasGone) {
  CaptureStream stream(8000, 0.1);
  stream.deliver(counting(1, 500).data(), 500);
  stream.go_silent();
  // Samples are delivered on both sides of the call, and either batch could fill the read of 400.
  // Silence therefore needs the waiting samples dropped and the later ones ignored.
  stream.deliver(counting(1, 500).data(), 500);
  std::vector<float> x = take(stream, 8000, 400);
  EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
}

// A device the test unplugs.
struct UnpluggableDevice : CaptureDevice {
  explicit UnpluggableDevice(const bool* unplugged) : unplugged(unplugged) {}
  bool stopped() const override { return *unplugged; }
  // Points at the test's own flag, which must outlive the device; the test flips it while the
  // capture object owns the device.
  const bool* unplugged;
};

TEST(LiveCapture, ADeviceThatStopsTurnsTheInputSilentWithOneNotice) {
  bool unplugged = false;
  auto owned = std::make_unique<CaptureStream>(8000, 0.1);
  // Ownership moves into the capture object on the next line, so this plain pointer is the test's
  // way to play the device's part. It is valid only while that object lives.
  CaptureStream* stream = owned.get();
  LiveCapture live("USB Mic", std::move(owned), std::make_unique<UnpluggableDevice>(&unplugged));
  stream->deliver(counting(1, 100).data(), 100);
  EXPECT_EQ(take(live, 8000, 100), counting(1, 100));

  unplugged = true;
  stream->deliver(counting(101, 300).data(), 300);  // what was in flight when it went
  // Both reads happen while stderr is captured, and the text is compared whole, so a second notice
  // from the later read would fail the test.
  testing::internal::CaptureStderr();
  std::vector<float> after = take(live, 8000, 100);
  std::vector<float> later = take(live, 8000, 200);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tonescan: capture device 'USB Mic' has gone; the input is silent from now on\n");
  after.insert(after.end(), later.begin(), later.end());
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));
}

// SDL's "disk" driver records from a raw file of samples in the format the device was opened
// with (32-bit float, mono here), at the pace of a real device.
class DiskCapture : public testing::Test {
 protected:
  void SetUp() override {
    // A raw file states no rate, so 48000 has to agree with the rate the device is opened at;
    // otherwise the tone would arrive at another pitch.
    std::vector<float> tone = sine(48000, 1000, 0.5, 10.0);
    std::ofstream(dir_.path() + "/in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(float)));
    // SDL reads these variables when audio is opened, so they must be set before a test opens the
    // device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_.path() + "/in.raw").c_str(), 1);
  }
  void TearDown() override {
    // The variables belong to the whole process and would otherwise send later audio tests to the
    // disk driver as well.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILEIN");
  }
  test_support::TempDir dir_;
};

TEST_F(DiskCapture, RecordsTheDeviceThroughTheRing) {
  std::string error;
  auto live = LiveCapture::open("", &error);
  ASSERT_TRUE(live) << error;
  EXPECT_EQ(live->name(), "default");
  const double rate = 5000;
  // Read as the card does: what real time has brought since the last read.
  std::vector<float> x;
  auto start = std::chrono::steady_clock::now();
  size_t taken = 0;
  while (x.size() < 2500 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The amount due is worked out from the start time, not from the last sleep, so late wake-ups
    // and rounding do not add up. A 40 ms sleep brings about 200 samples at 5000 Hz.
    auto due = static_cast<size_t>(elapsed.count() * rate);
    std::vector<float> part = take(*live, rate, due - taken);
    taken = due;
    // The first 0.3 s are read but not kept, which leaves the device time to start.
    if (elapsed.count() > 0.3) x.insert(x.end(), part.begin(), part.end());
  }
  ASSERT_GE(x.size(), 2500u);
  // A loaded machine may starve the device's thread, and what it did not deliver in time is
  // silence; the tone must come through whole between such gaps.
  double best = 0.0;
  // Each stretch is 0.2 s long and holds 200 whole cycles of the tone. Stepping by 100 samples
  // makes them overlap, so one is likely to fall between gaps.
  for (size_t at = 0; at + 1000 <= x.size(); at += 100) {
    std::vector<float> stretch(x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at + 1000));
    best = std::max(best, tone_amplitude(stretch, rate, 1000));
  }
  EXPECT_NEAR(to_db(best), to_db(0.5), 1.0);
}

TEST_F(DiskCapture, AnUnknownDeviceIsNamedInTheError) {
  std::string error;
  EXPECT_FALSE(LiveCapture::open("No Such Microphone", &error));
  EXPECT_NE(error.find("cannot open capture device 'No Such Microphone'"), std::string::npos) << error;
  // The message goes on to list the capture devices, so a mistyped name can be corrected from the
  // error alone.
  EXPECT_NE(error.find("capture devices:"), std::string::npos) << error;
  EXPECT_EQ(error.find(". ("), std::string::npos) << "SDL's full stop is left off: " << error;
}

}  // namespace
}  // namespace host
