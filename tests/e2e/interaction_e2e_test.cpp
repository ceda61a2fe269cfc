// Key scripts against the real binary with a known input: freeze, cursor, spectrum export,
// saving the settings, the rate and FFT length dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/screen_image.h"
#include "tests/support/default_settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::dac_colour;
using test_support::Rgb;
using test_support::ScreenImage;

// Plays key scripts to the binary while it analyses a generated 1000 Hz tone, then judges the
// result from the final screenshot and the files it saved. The run helper fixes the input and the
// screenshot name, and screen() loads that picture, so it has to follow a run in the same
// directory. Text is read back from the pixels at known positions, on this background colour.
// Saved files are split strictly at CR LF before their lines are compared.
const Rgb BACKGROUND = dac_colour(0, 0, 20);

test_support::ProgramRun run(const std::vector<std::string>& args, const std::string& keys) {
  return test_support::run_tonescan(args,
                                    {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@-6",
                                     "TONESCAN_SCREENSHOT=shot.png", "TONESCAN_KEYS=" + keys},
                                    ".");
}

// A picture that does not load is recorded as a failure, but the test goes on with it:
// GoogleTest's ASSERT macros cannot be used in a function that returns a value.
ScreenImage screen() {
  ScreenImage shot;
  EXPECT_TRUE(shot.load("shot.png"));
  return shot;
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(text.substr(begin, end - begin));
  }
  // After the loop `begin` stands just past the last CR LF, so a final line without its ending is
  // reported here. Empty text passes and gives no lines.
  EXPECT_EQ(begin, text.size()) << "text after the last CR LF";
  return lines;
}

std::string centred_line(const ScreenImage& shot, int y, const std::string& want) {
  int length = static_cast<int>(want.size());
  // Characters are 8 pixels wide and the centre is at 320, so half the width is 4 per character:
  // 60 characters start at x = 80. Text of another length on the screen starts elsewhere and does
  // not match.
  return shot.text(320 - length * 4, y, length, BACKGROUND);
}

// The 1000 Hz tone lies at 51.2 bins (19.53125 Hz each). Shift-Right five times at once moves
// 50 bins, Right one, Shift-Left back ten, and ten Rights at once ten.
const std::string TO_BIN_51 = "+1s <Space> <S-Right>*5 <Right> <S-Left> <Right>*10";

TEST(InteractionE2e, CursorKeysReachTheToneAndTheReadoutShowsIt) {
  test_support::TempDir dir;
  auto result = run({}, TO_BIN_51 + " <Esc>");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ScreenImage shot = screen();
  // Bin 51 lies at 51 x 19.53125 = 996.09375 Hz; the readout gives the bin's frequency, not the
  // tone's 1000 Hz.
  EXPECT_EQ(shot.text(0, 22, 18, BACKGROUND), " Freq:  996.09 Hz ");
  std::string amp = shot.text(0, 34, 15, BACKGROUND);
  ASSERT_EQ(amp.substr(0, 7), "  Amp: ") << amp;
  // A -6 dBFS sine under the Hamming window: about 0.5 x 0.54 on its nearest bin.
  double value = std::atof(amp.c_str() + 7);
  EXPECT_GT(value, 0.2) << amp;
  EXPECT_LT(value, 0.3) << amp;
  EXPECT_EQ(centred_line(shot, 74, "Use arrows to move, Shift_arrows, Home & End to move quickly"),
            "Use arrows to move, Shift_arrows, Home & End to move quickly");
}

TEST(InteractionE2e, EnterSavesTheFrozenSpectrumInTheExportFormat) {
  test_support::TempDir dir;
  auto result = run({}, TO_BIN_51 + " <Enter> \"spectrum.txt\" <Enter> +4s <Esc>");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> lines = crlf_lines(test_support::read_file("spectrum.txt"));
  // A 1024-point transform gives bins 0 to 511 here; the one at half the sampling rate is not
  // exported.
  ASSERT_EQ(lines.size(), 512u);
  EXPECT_EQ(lines[0].substr(0, 2), "0\t");
  EXPECT_EQ(lines[1].substr(0, 8), "19.5312\t");
  double strongest_near_tone = 0.0, strongest_elsewhere = 0.0;
  for (size_t i = 0; i < lines.size(); ++i) {
    double hz = 0.0, real = 0.0;
    int used = 0;
    // %n is not counted among the two conversions; it stores how far the scan came, which is
    // compared with the line's length below to rule out trailing text.
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf\t%lf%n", &hz, &real, &used), 2) << lines[i];
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%g\t", static_cast<double>(i) * 20000.0 / 1024.0);
    EXPECT_EQ(lines[i].substr(0, std::strlen(frequency)), frequency);
    EXPECT_EQ(static_cast<size_t>(used), lines[i].size()) << lines[i];
    EXPECT_LE(std::fabs(real), 1.0) << lines[i];
    // Bins 49 to 53, about 957 to 1035 Hz, take in the tone at 51.2 and the spread of the window
    // around it.
    double& strongest = (i >= 49 && i <= 53) ? strongest_near_tone : strongest_elsewhere;
    strongest = std::max(strongest, std::fabs(real));
  }
  // The real part depends on the phase; the window keeps everything else 40 dB down.
  EXPECT_GT(strongest_near_tone, 10.0 * strongest_elsewhere);
  // The ratio alone would also hold for a spectrum of tiny values, so the peak needs a floor of
  // its own.
  EXPECT_GT(strongest_near_tone, 0.05);
}

TEST(InteractionE2e, SaveWritesTheDefaultSettingsFile) {
  test_support::TempDir dir;
  auto result = run({}, "+500ms S <Enter> +500ms <Esc>");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test_support::read_file("tonescan.ini"), test_support::DEFAULT_SETTINGS_FILE);
}

TEST(InteractionE2e, RateAndLengthDialogsShowInTheStatusLineAndTheSavedFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    std::string status;  // centred on the status line at `status_y`
    int status_y;
    std::string ini_line;
    int ini_index;
  };
  // The accepted rates are 1000000 divided by a whole number, rounded down: 45 gives 22222 and 11
  // gives 90909. Text that is no number ends at 5000, while Esc keeps 20000. The lengths double
  // and wrap round, so three 'f' from 1024 go through 2048 and 8 to 16.
  const Case cases[] = {
      {"22050 on the 8-bit driver", {"-C0"}, "R \"22050\" <Enter>", "Sampling rate: 22222 Hz", 2,
       "Sample rate: 22222", 1},
      {"22050 on the 16-bit driver", {"-C1"}, "R \"22050\" <Enter>", "Sampling rate: 22222 Hz", 2,
       "Sample rate: 22222", 1},
      {"a rate above the limit", {}, "R \"99999\" <Enter>", "Sampling rate: 90909 Hz", 2, "Sample rate: 90909", 1},
      {"a rate that is no number", {}, "R \"8k\" <Enter>", "Sampling rate: 5000 Hz", 2, "Sample rate: 5000", 1},
      {"Esc in the rate field", {}, "R \"8000\" <Esc>", "Sampling rate: 20000 Hz", 2, "Sample rate: 20000", 1},
      {"'f' at 2048", {"-F2048"}, "f", "FFT Length: 8 points", 14, "FFT length: 8", 2},
      {"'F' at 8", {"-F8"}, "F", "FFT Length: 2048 points", 14, "FFT length: 2048", 2},
      {"three 'f' at 1024", {}, "f*3", "FFT Length: 16 points", 14, "FFT length: 16", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    // The settings are saved after the keys under test, so the screen and the file must both show
    // the rate or length that was really set, not the one typed.
    auto result = run(c.args, "+500ms " + c.keys + " +500ms S <Enter> +500ms <Esc>");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(centred_line(screen(), c.status_y, c.status), c.status);
    std::vector<std::string> ini = crlf_lines(test_support::read_file("tonescan.ini"));
    // A wrong line count stops the test here, before the index below could reach past the end.
    ASSERT_EQ(ini.size(), 19u);
    EXPECT_EQ(ini[c.ini_index], c.ini_line);
  }
}

}  // namespace

namespace {

// A script of millions of keys (a key script file may be 16 MB of typed text) costs a few bytes a
// key: the run reads it, quits at its first key and ends as a short one does (it used to take
// 150 bytes a key, 2.2 GB for this one).
TEST(InteractionE2e, AScriptOfMillionsOfKeysCostsAFewBytesAKey) {
  test_support::TempDir dir;
  constexpr size_t KEYS = 15'000'000;
  test_support::write_file("keys.txt", "q \"" + std::string(KEYS, 'x') + "\"\n");
  auto run = test_support::run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_KEYS=@keys.txt"}, ".");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("You have been using TONESCAN"), std::string::npos);
  EXPECT_LT(run.peak_kb, 1'000'000L) << "15 million keys in " << run.peak_kb << " kB";
}

}  // namespace
