// What the capture delivers, seen as a user sees it: the peak readout and the status line of
// the real binary's last screen, and the background colour when the input clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
const Rgb CLIPPING = dac_colour(20, 0, 0);

// Runs the binary in fast mode on `input` with peak mode on for two seconds of virtual time and
// loads the screen it left.
ScreenImage last_screen(const std::vector<std::string>& args, const std::string& input) {
  auto run = test_support::run_tonescan(
      args, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=" + input, "TONESCAN_SCREENSHOT=shot.png",
             "TONESCAN_KEYS=P +2s <Esc>"},
      ".");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ScreenImage shot;
  EXPECT_TRUE(shot.load("shot.png"));
  return shot;
}

// "Peak at %7.1f Hz" for the bin nearest to `hz`.
std::string peak_text(long rate, int points, double hz) {
  long bin = std::lround(hz * points / static_cast<double>(rate));
  char text[16];
  std::snprintf(text, sizeof text, "%7.1f", static_cast<double>(rate) * bin / points);
  return text;
}

std::string status_rate(const ScreenImage& shot, long rate) {
  std::string want = "Sampling rate: " + std::to_string(rate) + " Hz";
  int length = static_cast<int>(want.size());
  return shot.text(320 - length * 4, 2, length, BACKGROUND);
}

struct PeakCase {
  std::string name;
  std::vector<std::string> args;
  int file_rate;  // 0: the built-in generator
  long rate;      // in use: a whole number of microseconds per sample
};

TEST(CaptureE2e, PeakOfA1000HzSineIsAtItsBinForTheRateInUse) {
  const PeakCase cases[] = {
      {"8-bit driver", {"-C0"}, 0, 20000},
      {"16-bit driver", {"-C1"}, 0, 20000},
      {"16-bit driver at 44100", {"-C1", "-S44100"}, 0, 43478},
      // The rate command carries 16 bits: the fastest whole-microsecond rate below that.
      {"16-bit driver asked for 88200", {"-C1", "-S88200"}, 0, 62500},
      {"8-bit driver at 88200", {"-C0", "-S88200"}, 0, 90909},
      {"44100 Hz file, 8-bit driver", {"-C0"}, 44100, 20000},
      {"44100 Hz file at the file's rate", {"-C1", "-S44100"}, 44100, 43478},
      {"8000 Hz file at the file's rate", {"-C0", "-S8000"}, 8000, 8000},
      {"8000 Hz file, 16-bit driver at 11025", {"-C1", "-S11025"}, 8000, 10989},
  };
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    std::string input = "gen:sine:1000@-6";
    if (c.file_rate) {
      ASSERT_TRUE(test_support::write_audio("tone.wav", c.file_rate, 1, test_support::sine(c.file_rate, 1000, 0.5, 3.0),
                                            SF_FORMAT_WAV | SF_FORMAT_PCM_16));
      input = "file:tone.wav";
    }
    ScreenImage shot = last_screen(c.args, input);
    EXPECT_EQ(status_rate(shot, c.rate), "Sampling rate: " + std::to_string(c.rate) + " Hz");
    EXPECT_EQ(shot.text(486, 470, 18, BACKGROUND), "Peak at " + peak_text(c.rate, 1024, 1000) + " Hz");
  }
}

TEST(CaptureE2e, AFullScaleSineTurnsTheBackgroundToTheWarningColour) {
  struct Case {
    const char* driver;
    const char* input;
    Rgb background;
  };
  const Case cases[] = {
      {"-C0", "gen:sine:1000@0", CLIPPING},  {"-C1", "gen:sine:1000@0", CLIPPING},
      {"-C0", "gen:sine:1000@-6", BACKGROUND}, {"-C1", "gen:sine:1000@-6", BACKGROUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.input);
    test_support::TempDir dir;
    ScreenImage shot = last_screen({c.driver}, c.input);
    EXPECT_EQ(shot.at(3, 300), c.background);
    EXPECT_EQ(shot.at(600, 450), c.background);
  }
}

// Live input in realtime from a capture device: SDL's "disk" driver records a raw file of
// 32-bit float samples at the pace of a real device.
TEST(CaptureE2e, LiveInputShowsTheToneTheCaptureDeviceHears) {
  test_support::TempDir dir;
  std::vector<float> tone = test_support::sine(48000, 1000, 0.5, 5.0);
  FILE* raw = std::fopen("mic.raw", "wb");
  ASSERT_TRUE(raw);
  ASSERT_EQ(std::fwrite(tone.data(), sizeof(float), tone.size(), raw), tone.size());
  std::fclose(raw);
  auto run = test_support::run_tonescan(
      {"-C1"}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=live", "TONESCAN_SCREENSHOT=shot.png",
                "TONESCAN_KEYS=P +1500ms <Esc>", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + dir.path() + "/mic.raw"},
      ".");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ScreenImage shot;
  ASSERT_TRUE(shot.load("shot.png"));
  EXPECT_EQ(shot.text(486, 470, 18, BACKGROUND), "Peak at " + peak_text(20000, 1024, 1000) + " Hz");
}

// Whatever the audio system, the reason is SDL's own words without its full stop ("No such
// device."), and the line ends with the devices there are.
TEST(CaptureE2e, AnUnknownCaptureDeviceIsRefusedInOneLine) {
  test_support::TempDir dir;
  for (const char* driver : {"alsa", "dummy"}) {
    auto run = test_support::run_tonescan({}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=live:nosuch", "TONESCAN_KEYS=<Esc>",
                                              std::string("SDL_AUDIODRIVER=") + driver},
                                          dir.path());
    EXPECT_EQ(run.exit_code, 2) << driver << ": " << run.err;
    EXPECT_EQ(run.err.rfind("tonescan: TONESCAN_INPUT: cannot open capture device 'nosuch': ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find(". ("), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
