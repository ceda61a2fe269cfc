// The real binary's start-up screen as a PNG: the places and colours that matter, checked
// region by region rather than against a whole stored image.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/screen_image.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::dac_colour;
using test_support::Rgb;
using test_support::ScreenImage;

// The components are on the 6-bit scale of a VGA palette, where 63 is full intensity.
const Rgb BACKGROUND = dac_colour(0, 0, 20);
const Rgb AXIS_LABEL = dac_colour(0, 63, 0);
const Rgb GRAPH = dac_colour(30, 35, 60);
const Rgb BORDER = dac_colour(63, 0, 0);
const Rgb TEXT = dac_colour(63, 63, 0);

class ScreenE2e : public testing::Test {
 protected:
  // Googletest makes a new fixture for each test, so each one runs the program and loads its own
  // picture. A fatal failure here skips the test's body, which can therefore rely on shot_ being
  // loaded.
  void SetUp() override {
    // Silence: every bar is the one pixel of the baseline.
    auto run = test_support::run_tonescan(
        {}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_SCREENSHOT=shot.png", "TONESCAN_KEYS=+1s <Esc>"},
        dir_.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_TRUE(shot_.load(dir_.path() + "/shot.png"));
  }

  // Every pixel of the rectangle is either background or `ink`, and some are ink.
  void expect_inked(int x1, int y1, int x2, int y2, Rgb ink) const {
    int area = (x2 - x1 + 1) * (y2 - y1 + 1);
    int inked = shot_.count(x1, y1, x2, y2, ink);
    // Without this check an empty rectangle would pass the sum below.
    EXPECT_GT(inked, 0) << "(" << x1 << "," << y1 << ") " << ink;
    EXPECT_EQ(inked + shot_.count(x1, y1, x2, y2, BACKGROUND), area) << "(" << x1 << "," << y1 << ") " << ink;
  }

  // Reads the picture where `want` would stand if centred on column 320 with 8-pixel characters,
  // so a misplaced line comes back as different text. 23 characters start at 320 - 92 = 228.
  std::string centred(int y, const std::string& want) const {
    int length = static_cast<int>(want.size());
    return shot_.text(320 - length * 4, y, length, BACKGROUND);
  }

  test_support::TempDir dir_;
  ScreenImage shot_;
};

TEST_F(ScreenE2e, FrameInTheBorderColour) {
  EXPECT_EQ(shot_.at(62, 98), BORDER);
  // Both ends of a rectangle count: 578 - 62 + 1 = 517 columns, and 382 - 98 + 1 = 285 rows.
  EXPECT_EQ(shot_.count(62, 98, 578, 98, BORDER), 517);
  EXPECT_EQ(shot_.count(62, 382, 578, 382, BORDER), 517);
  EXPECT_EQ(shot_.count(62, 98, 62, 382, BORDER), 285);
  EXPECT_EQ(shot_.count(578, 98, 578, 382, BORDER), 285);
  // Eleven ticks, 28 rows apart, climb from the baseline at row 380 to row 100, just outside the
  // frame on both sides.
  for (int i = 0; i <= 10; ++i) {
    int y = 380 - 28 * i;
    EXPECT_EQ(shot_.count(58, y, 61, y, BORDER), 4) << "left tick " << i;
    EXPECT_EQ(shot_.count(579, y, 582, y, BORDER), 4) << "right tick " << i;
  }
  for (int i = 0; i <= 32; ++i) EXPECT_EQ(shot_.count(64 + 16 * i, 383, 64 + 16 * i, 386, BORDER), 4) << "tick " << i;
}

TEST_F(ScreenE2e, TraceOfSilenceIsTheBaselineInTheGraphColour) {
  EXPECT_EQ(shot_.count(64, 380, 576, 380, GRAPH), 513);
  // This is the whole inside of the frame above the baseline, including the free column at each
  // side that the trace, from 64 to 576, does not reach.
  EXPECT_EQ(shot_.count(63, 99, 577, 379, BACKGROUND), 515 * 281) << "nothing above the baseline";
  EXPECT_EQ(shot_.at(63, 380), BACKGROUND);
  EXPECT_EQ(shot_.at(577, 380), BACKGROUND);
}

TEST_F(ScreenE2e, AmplitudeAndFrequencyLabelsInTheAxisLabelColour) {
  // Characters are 8 rows high and centred on their tick: the ticks at rows 100, 240 and 380 have
  // labels starting at 96, 236 and 376.
  EXPECT_EQ(shot_.text(23, 96, 4, BACKGROUND), "0.10");
  EXPECT_EQ(shot_.text(23, 376, 4, BACKGROUND), "0.00");
  EXPECT_EQ(shot_.text(585, 96, 4, BACKGROUND), "0.10");
  EXPECT_EQ(shot_.text(585, 236, 4, BACKGROUND), "0.05");
  expect_inked(0, 90, 55, 387, AXIS_LABEL);
  expect_inked(585, 90, 639, 387, AXIS_LABEL);
  // Vertical labels under the ticks: "0" under the first one, five digits of 10000 under the last.
  expect_inked(68, 389, 75, 396, AXIS_LABEL);
  // Five digits of 8 rows fill 389 to 428; the next check rules out a sixth. 10000 Hz is half the
  // default sampling rate.
  expect_inked(580, 389, 587, 428, AXIS_LABEL);
  EXPECT_EQ(shot_.count(580, 429, 587, 469, AXIS_LABEL), 0);
}

TEST_F(ScreenE2e, StatusLinesInTheTextColour) {
  // The resolution is the sampling rate over the FFT length: 20000 / 1024 = 19.53 Hz.
  const std::string lines[] = {"Sampling rate: 20000 Hz", "FFT Length: 1024 points", "Frequency resolution: 19.53 Hz"};
  for (int i = 0; i < 3; ++i) {
    int y = 2 + 12 * i;
    EXPECT_EQ(centred(y, lines[i]), lines[i]);
    // text() has settled which characters are there; this pass over the same cells settles their
    // colour.
    int half = static_cast<int>(lines[i].size()) * 4;
    expect_inked(320 - half, y, 320 + half - 1, y + 7, TEXT);
  }
  EXPECT_EQ(shot_.count(0, 0, 639, 0, BACKGROUND), 640) << "nothing above the first line";
}

}  // namespace
