// A recording plays on in virtual time whatever the card does, so log times are the clock's start
// plus the place in the recording: after many restarts of the 8-bit card, and across a freeze.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;
using test_support::run_tonescan;

// Mono makes one sample one frame, so the vector's size is also the frame count sf_writef_float
// wants. ASSERT_NE returns without a value, so this helper has to be void.
void write_wav(const std::string& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

// Silence with the tones (Hz, Hz) from `start` for `length` seconds.
void add_tone(std::vector<float>& samples, int rate, double start, double length, double a, double b) {
  // The tone is added to what is already there, and `start` plus `length` must lie inside the
  // buffer. At 8000 Hz, 1 s from 0.5 s covers samples 4000 to 11999. The two sines together peak
  // at 0.6 at most, below full scale.
  auto first = static_cast<size_t>(start * rate);
  auto count = static_cast<size_t>(length * rate);
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / rate;
    samples[first + i] += static_cast<float>(0.3 * std::sin(2 * M_PI * a * t) + 0.3 * std::sin(2 * M_PI * b * t));
  }
}

// Takes the time out of each record: ten characters of date come first, then eight of time.
std::vector<std::string> log_times() {
  std::vector<std::string> times;
  std::string log = read_file("tonescan.log");
  for (size_t at = 0; at + 18 <= log.size(); at = log.find('\n', at) + 1) {
    times.push_back(log.substr(at + 10, 8));
    // Without this, the loop's step would turn npos into 0 and read the log again from its start.
    if (log.find('\n', at) == std::string::npos) break;
  }
  return times;
}

// The loop sounds the '1' at 0.5 s of minutes 0 to 19, and <Esc> comes before the one at 1200.5 s,
// so 20 records are due. The onset is in the middle of second :00, so a slip of more than half a
// second either way changes the logged time.
TEST(RecordingTimeE2e, TwentyMinutesOfRestartsKeepTheRecordingsTime) {
  for (const char* driver : {"-C0", "-C1"}) {
    SCOPED_TRACE(driver);
    test_support::TempDir dir;
    const int rate = 8000;
    std::vector<float> minute(60 * rate, 0.0f);
    add_tone(minute, rate, 0.5, 1.0, 697, 1209);  // a '1' half a second into every minute
    write_wav("minute.wav", minute, rate);
    auto run = run_tonescan({driver},
                            {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=file:minute.wav,loop",
                             "TONESCAN_CLOCK=2026-03-05T09:00:00", "TONESCAN_KEYS=+0ms D G +1199s <Esc>"},
                            dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> times = log_times();
    ASSERT_EQ(times.size(), 20u);
    for (int k = 0; k < 20; ++k) {
      char expected[9];
      std::snprintf(expected, sizeof expected, "09:%02d:00", k);
      EXPECT_EQ(times[k], expected) << k;
    }
  }
}

// The freeze lasts from 1 s to 3 s and the tone starts at 5.5 s. Had the recording waited out the
// freeze, the log would say 09:00:07. The keys hold no <Esc>: the run ends with the unlooped
// recording.
TEST(RecordingTimeE2e, AFreezeDoesNotHoldTheRecordingBack) {
  for (const char* driver : {"-C0", "-C1"}) {
    SCOPED_TRACE(driver);
    test_support::TempDir dir;
    const int rate = 8000;
    std::vector<float> audio(8 * rate, 0.0f);
    add_tone(audio, rate, 5.5, 2.0, 100, 100);
    write_wav("late.wav", audio, rate);
    auto run = run_tonescan({driver},
                            {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=file:late.wav", "TONESCAN_CLOCK=2026-03-05T09:00:00",
                             "TONESCAN_KEYS=+0ms T G +1s <Space> +2s <Space>"},
                            dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> times = log_times();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], "09:00:05");
  }
}

}  // namespace
