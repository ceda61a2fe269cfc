// The FM tones of the real binary: a generated CTCSS tone found by the program's own analyser
// on the SB16, and a dialled digit in the WAV file of the card's output.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <string>
#include <vector>

#include "tests/host/tone_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_image.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::dac_colour;
using test_support::Rgb;
using test_support::ScreenImage;

const Rgb BACKGROUND = dac_colour(0, 0, 20);

// Opens the chooser on "none" (index 50); four Ups and two Rights select index 12, 100.0 Hz.
const std::string GENERATE_100_HZ = "a <Up>*4 <Right>*2 <Enter>";

TEST(TonegenE2e, GeneratedCtcssToneIsTheStrongestBinOfTheSb16Spectrum) {
  test_support::TempDir dir;
  auto result = test_support::run_tonescan(
      {"-C1"},
      {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_SCREENSHOT=shot.png",
       "TONESCAN_CLOCK=2026-03-05T09:05:07", "TONESCAN_KEYS=" + GENERATE_100_HZ + " T G P +3s <Esc>"},
      ".");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string log = test_support::read_file("tonescan.log");
  EXPECT_EQ(log.substr(0, 10), " 5-03-26  ");
  EXPECT_EQ(log.substr(18), " - 100.0 Hz\r\n") << "one record, for the generated tone";

  ScreenImage shot;
  ASSERT_TRUE(shot.load("shot.png"));
  EXPECT_EQ(shot.text(576 - 14 * 8, 2, 14, BACKGROUND), "CTCSS 100.0 Hz");
  EXPECT_EQ(shot.text(576 - 14 * 8, 14, 14, BACKGROUND), "Error -0.01 Hz");
  EXPECT_EQ(shot.text(124, 60, 8, BACKGROUND), "100.0 Hz");
  EXPECT_EQ(shot.text(200, 60, 3, BACKGROUND), "on ");
  // 2048 points at 5000 Hz: bin 41 (100.1 Hz) is the nearest to 99.99 Hz.
  EXPECT_EQ(shot.text(486, 470, 18, BACKGROUND), "Peak at   100.1 Hz");
}

std::vector<float> read_mono(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> x(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, x.data(), info.frames);
  sf_close(f);
  *rate = info.samplerate;
  if (info.channels == 1) return x;
  std::vector<float> mono(static_cast<size_t>(info.frames));
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = x[i * static_cast<size_t>(info.channels)];
  return mono;
}

TEST(TonegenE2e, DiallingFiveSoundsTwoDelaysOfItsTonePairThenSilence) {
  test_support::TempDir dir;
  auto result = test_support::run_tonescan(
      {"-C1"},
      {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_OUTPUT=file:x.wav",
       "TONESCAN_KEYS=I \"5\" <Enter> <Tab> +1s <Esc>"},
      ".");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  int rate = 0;
  std::vector<float> wav = read_mono("x.wav", &rate);
  ASSERT_GT(rate, 0);

  // 5 ms windows: where the sound is, against its loudest window.
  const size_t window = static_cast<size_t>(rate / 200);
  std::vector<double> level;
  for (size_t i = 0; i + window <= wav.size(); i += window) {
    level.push_back(test_support::rms(std::vector<float>(wav.begin() + i, wav.begin() + i + window)));
  }
  double loudest = *std::max_element(level.begin(), level.end());
  ASSERT_GT(loudest, 0.01) << "nothing was dialled";
  auto first = std::find_if(level.begin(), level.end(), [&](double v) { return v > loudest / 10; });
  auto last = std::find_if(level.rbegin(), level.rend(), [&](double v) { return v > loudest / 10; }).base();
  double sounding_ms = 5.0 * static_cast<double>(last - first);
  EXPECT_NEAR(sounding_ms, 160.0, 10.0) << "2 x dtmf_delay (80 ms)";
  EXPECT_GT(level.end() - last, 100) << "half a second of silence follows";
  EXPECT_LT(*std::max_element(last, level.end()), loudest / 100) << "silence after the digit";
  EXPECT_LT(*std::max_element(level.begin(), first), loudest / 100) << "silence before it";

  // The middle of the tone: row 1 and column 1 as the synthesizer makes them.
  size_t begin = static_cast<size_t>(first - level.begin() + 4) * window;
  size_t end = static_cast<size_t>(last - level.begin() - 4) * window;
  std::vector<float> tone(wav.begin() + begin, wav.begin() + end);
  double row = test_support::tone_amplitude(tone, rate, 770.57);
  double column = test_support::tone_amplitude(tone, rate, 1336.67);
  EXPECT_GT(std::min(row, column), 0.3 * std::max(row, column)) << row << " " << column;
  for (double other : {697.33, 851.44, 941.47, 1208.50, 1477.05, 1632.69}) {
    EXPECT_LT(test_support::tone_amplitude(tone, rate, other), 0.05 * std::min(row, column)) << other;
  }
}

TEST(TonegenE2e, DialledNumberDecodesBackToItsDigits) {
  test_support::TempDir dir;
  auto dial = test_support::run_tonescan(
      {"-C1"},
      {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_OUTPUT=file:dial.wav",
       "TONESCAN_KEYS=I \"123A456B789C*0#D\" <Enter> <Tab> +500ms <Esc>"},
      ".");
  ASSERT_EQ(dial.exit_code, 0) << dial.err;
  auto decode = test_support::run_tonescan(
      {}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=file:dial.wav", "TONESCAN_KEYS=D G"}, ".");
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  std::string log = test_support::read_file("tonescan.log");
  std::string digits;
  for (size_t at = log.find(" - '"); at != std::string::npos; at = log.find(" - '", at + 1)) {
    size_t end = log.find("'\r\n", at + 4);
    if (end != std::string::npos) digits += log.substr(at + 4, end - at - 4) + " ";
  }
  EXPECT_EQ(digits, "1 2 3 A 4 5 6 B 7 8 9 C * 0 # D ") << "one record per dialled key";
}

}  // namespace

TEST(TonegenE2e, TheOutputFileHasTheFormatItsExtensionNames) {
  const struct {
    const char* name;
    int major;
  } cases[] = {{"tone.flac", SF_FORMAT_FLAC}, {"tone.ogg", SF_FORMAT_OGG}, {"tone.aiff", SF_FORMAT_AIFF},
               {"TONE.WAV", SF_FORMAT_WAV}};
  for (const auto& c : cases) {
    test_support::TempDir dir;
    auto result = test_support::run_tonescan(
        {"-C1"},
        {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", std::string("TONESCAN_OUTPUT=file:") + c.name,
         "TONESCAN_KEYS=" + GENERATE_100_HZ + " +2s <Esc>"},
        ".");
    ASSERT_EQ(result.exit_code, 0) << c.name << ": " << result.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(c.name, SFM_READ, &info);
    ASSERT_TRUE(f) << c.name;
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
    int rate = 0;
    std::vector<float> sound = read_mono(c.name, &rate);
    ASSERT_GT(sound.size(), static_cast<size_t>(rate)) << c.name;
    std::vector<float> tail(sound.end() - rate, sound.end());
    EXPECT_GT(test_support::tone_amplitude(tail, rate, 99.99), 0.05) << c.name << ": the generated tone";
  }
}

// A run killed outright (or one that crashes) while a tone sounds leaves a WAV or AIFF whose
// header gives the length written up to about a second before, not one that says it is empty.
TEST(TonegenE2e, AKilledRunLeavesAnOutputFileThatPlays) {
  for (const char* name : {"killed.wav", "killed.aiff"}) {
    SCOPED_TRACE(name);
    test_support::TempDir dir;
    auto result = test_support::run_tonescan_signalled(
        {"-C1"},
        {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=none", std::string("TONESCAN_OUTPUT=file:") + name,
         "TONESCAN_KEYS=" + GENERATE_100_HZ + " +30s <Esc>"},
        dir.path(), SIGKILL, 3000);
    EXPECT_NE(result.exit_code, 0) << "the run was killed";
    int rate = 0;
    std::vector<float> sound = read_mono(name, &rate);
    ASSERT_GT(sound.size(), static_cast<size_t>(rate)) << "the header gives what was written";
    std::vector<float> tail(sound.end() - rate, sound.end());
    EXPECT_GT(test_support::tone_amplitude(tail, rate, 99.99), 0.05) << "the generated tone";
  }
}

// The speakers going away mid-run (a headset unplugged, the sound server gone) is said once and
// the run goes on; a device that keeps playing says nothing. SDL's "disk" driver plays into a
// file, and into /dev/full it fails as an unplugged device does.
TEST(TonegenE2e, SpeakersThatGoAwayAreToldOnceAndTheRunGoesOn) {
  const struct {
    const char* plays_into;
    const char* says;
  } cases[] = {{"speaker.raw", ""},
               {"/dev/full", "tonescan: the audio output device has gone; FM tones are not heard from now on\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plays_into);
    test_support::TempDir dir;
    auto run = test_support::run_tonescan(
        {}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=gen:demo", "TONESCAN_OUTPUT=speaker",
             "TONESCAN_KEYS=" + GENERATE_100_HZ + " +1500ms <Esc>", "SDL_AUDIODRIVER=disk",
             std::string("SDL_DISKAUDIOFILE=") + c.plays_into},
        ".");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, c.says);
    EXPECT_NE(run.out.find("You have been using TONESCAN"), std::string::npos) << "the normal shutdown";
  }
}
