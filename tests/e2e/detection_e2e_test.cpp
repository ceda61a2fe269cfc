// DTMF and CTCSS decoding through the emulated card and the real binary: what the screen shows
// at the end of a run, the stored number, and the records in tonescan.log with their times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "src/display/screen_layout.h"
#include "tests/host/tone_probe.h"
#include "tests/support/recording.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_image.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::dac_colour;
using test_support::Recording;
using test_support::Rgb;
using test_support::ScreenImage;

const Rgb BACKGROUND = dac_colour(0, 0, 20);
const std::string& KEYS = test_support::DTMF_KEYS;

struct Record {
  int seconds = -1;  // after 09:05:07, the start of the clock
  std::string rest;  // what follows "HH:MM:SS - "
};

// tonescan.log as records, every line checked against the grammar of a 5 March 2026 record.
std::vector<Record> read_log() {
  std::string log = test_support::read_file("tonescan.log");
  std::vector<Record> records;
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find("\r\n", begin);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated last line: " << log.substr(begin);
      break;
    }
    std::string line = log.substr(begin, end - begin);
    begin = end + 2;
    int h = 0, m = 0, s = 0;
    bool framed = line.size() > 21 && line.compare(0, 10, " 5-03-26  ") == 0 && line.compare(18, 3, " - ") == 0;
    if (!framed || std::sscanf(line.c_str() + 10, "%2d:%2d:%2d", &h, &m, &s) != 3) {
      ADD_FAILURE() << "malformed record: " << line;
      continue;
    }
    records.push_back({(h - 9) * 3600 + (m - 5) * 60 + s - 7, line.substr(21)});
  }
  return records;
}

test_support::ProgramRun run(const std::vector<std::string>& args, const std::string& input, const std::string& keys) {
  return test_support::run_tonescan(args,
                                    {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=" + input, "TONESCAN_SCREENSHOT=shot.png",
                                     "TONESCAN_CLOCK=2026-03-05T09:05:07", "TONESCAN_KEYS=" + keys},
                                    ".");
}

ScreenImage screen() {
  ScreenImage shot;
  EXPECT_TRUE(shot.load("shot.png"));
  return shot;
}

std::string dtmf_digit_row(const ScreenImage& shot) {
  return shot.text(DTMF_DIGITS_LEFT, PANEL_MODE_ROW, DTMF_DIGITS_PER_LINE, BACKGROUND);
}

constexpr double LEAD = 0.3;  // silence before the first digit
constexpr double TONE = 0.06;

void write_digit_sequence() {
  Recording r;
  r.silence(LEAD);
  for (char key : KEYS) r.digit(key, TONE).silence(TONE);
  r.silence(1.0).write("dtmf.wav");
}

TEST(DetectionE2e, DtmfSequenceFromARecordingGivesItsDigitsOnScreenAndOneRecordPerTone) {
  for (const char* driver : {"-C0", "-C1"}) {
    SCOPED_TRACE(driver);
    test_support::TempDir dir;
    write_digit_sequence();
    auto result = run({driver}, "file:dtmf.wav", "D G");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ScreenImage shot = screen();
    EXPECT_EQ(dtmf_digit_row(shot), KEYS + std::string(24, ' '));
    EXPECT_EQ(shot.text(24, 0, 9, BACKGROUND), "DTMF mode");
    EXPECT_EQ(shot.text(24, 24, 10, BACKGROUND), "Logging ON");
    EXPECT_EQ(shot.text(PANEL_MODE_LEFT, PANEL_MODE_ROW, 13, BACKGROUND), "DTMF numbers:");

    std::vector<Record> records = read_log();
    ASSERT_EQ(records.size(), KEYS.size());
    for (size_t k = 0; k < records.size(); ++k) {
      EXPECT_EQ(records[k].rest, std::string(1, '\'').append(1, KEYS[k]).append(1, '\''));
      // Stamped while the tone is decoded: not before it starts (less the 55 ms the DOS clock
      // may lag, as it moves in timer ticks), at most a block and a clock tick after it ends.
      double start = LEAD + 2 * TONE * static_cast<double>(k);
      EXPECT_GE(records[k].seconds, static_cast<int>(std::floor(start - 0.055))) << k;
      EXPECT_LE(records[k].seconds, static_cast<int>(std::floor(start + TONE + 0.09))) << k;
    }
  }
}

TEST(DetectionE2e, DecodedDigitsAreTheStoredNumberAfterTheModeEnds) {
  test_support::TempDir dir;
  write_digit_sequence();
  auto result = run({}, "file:dtmf.wav", "D +2600ms D");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ScreenImage shot = screen();
  EXPECT_EQ(shot.text(64, 50, 25, BACKGROUND), "Number stored in memory: ");
  EXPECT_EQ(shot.text(64, 62, 17, BACKGROUND), KEYS + " ");
}

// A number stored while a detector's caption holds its row is kept, and shown once the mode ends,
// rather than printed over the caption ("DTMF gumbers:").
TEST(DetectionE2e, TheStoredNumberLeavesTheDetectorCaptionReadable) {
  struct Case {
    const char* keys;
    const char* caption;
  };
  const Case cases[] = {{"D I \"5555\" <Enter> +1s <Esc>", "DTMF numbers:"},
                        {"T I \"5555\" <Enter> +1s <Esc>", "CTCSS Freq:  "},
                        {"D I \"5555\" <Enter> D +1s <Esc>", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test_support::TempDir dir;
    auto result = run({}, "none", c.keys);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ScreenImage shot = screen();
    bool shown = c.caption == nullptr;
    EXPECT_EQ(shot.text(64, 50, 25, BACKGROUND), shown ? "Number stored in memory: " : std::string(25, ' '));
    if (shown) {
      EXPECT_EQ(shot.text(64, 62, 4, BACKGROUND), "5555");
    } else {
      EXPECT_EQ(shot.text(PANEL_MODE_LEFT, PANEL_MODE_ROW, 13, BACKGROUND), c.caption);
    }
  }
}

TEST(DetectionE2e, GeneratedDtmfSequenceIsDecodedDigitForDigit) {
  test_support::TempDir dir;
  // The generator plays from power-on, so the mode goes on at once; the seventeenth digit
  // starts at 1.92 s.
  auto result = run({}, "gen:dtmf:123A456B789C*0#D@-10/60/60", "+0ms D +2s <Esc>");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(dtmf_digit_row(screen()), KEYS + "1" + std::string(23, ' '));
}

TEST(DetectionE2e, CtcssToneStartsAndChangesAreLoggedAtTheirPlaceInTheRecording) {
  for (const char* driver : {"-C0", "-C1"}) {
    SCOPED_TRACE(driver);
    test_support::TempDir dir;
    // Changes fall just after a whole second, so a stamp up to two blocks late keeps its second.
    Recording()
        .silence(1.05)
        .tones({100.0}, 0.3, 2.0)
        .tones({136.5}, 0.3, 2.0)
        .silence(1.0)
        .tones({100.0}, 0.3, 1.0)
        .silence(1.0)
        .write("ctcss.wav");
    auto result = run({driver}, "file:ctcss.wav", "T G");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<Record> records = read_log();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].seconds, 1);
    EXPECT_EQ(records[0].rest, "100.0 Hz");
    EXPECT_EQ(records[1].seconds, 3);
    EXPECT_EQ(records[1].rest, "136.5 Hz");
    EXPECT_EQ(records[2].seconds, 6);
    EXPECT_EQ(records[2].rest, "100.0 Hz");
  }
}

TEST(DetectionE2e, EveryToneSearchedByDefaultIsReportedAsItself) {
  const double tones[] = {67.0,  69.4,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,  94.8,  97.4,  100.0,
                          103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7,
                          159.8, 162.2, 165.5, 167.9, 171.3, 173.8, 177.3, 179.9, 183.5, 186.2, 189.9, 192.8, 196.6,
                          199.5, 203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1};
  const std::vector<int> not_searched = {1, 26, 28, 30, 32, 34, 36, 38, 39, 41, 45, 49};
  test_support::TempDir dir;
  Recording recording;
  recording.silence(0.5);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    if (std::find(not_searched.begin(), not_searched.end(), i) != not_searched.end()) continue;
    // Loud enough for a tone between two bins, too weak for its neighbour's bin to pass.
    recording.tones({tones[i]}, 0.14, 1.0).silence(0.6);
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f Hz", tones[i]);
    expected.push_back(text);
  }
  recording.write("tones.wav");
  auto result = run({"-C1"}, "file:tones.wav", "T G");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> reported;
  for (const Record& r : read_log()) reported.push_back(r.rest);
  EXPECT_EQ(reported, expected);
}

TEST(DetectionE2e, CtcssToneShowsItsFrequencyAndOn) {
  test_support::TempDir dir;
  auto result = run({"-C1"}, "gen:sine:123@-12", "T +3s <Esc>");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ScreenImage shot = screen();
  EXPECT_EQ(shot.text(PANEL_MODE_LEFT, PANEL_MODE_ROW, 11, BACKGROUND), "CTCSS Freq:");
  EXPECT_EQ(shot.text(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, 8, BACKGROUND), "123.0 Hz");
  EXPECT_EQ(shot.text(CTCSS_STATE_LEFT, PANEL_MODE_ROW, 3, BACKGROUND), "on ");
}

// Separate presses: the threshold moves one step per call, however many presses arrive at once.
std::string presses(const std::string& key, int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += " " + key;
  return keys;
}

TEST(DetectionE2e, OddInputsDecodeNothingAndAZeroThresholdDecodesNoDigit) {
  struct Case {
    const char* what;
    const char* input;
    std::string keys;
    bool decodes;
  };
  // 'G' redraws the panel, which clears the digit area, and opens the log in a gap of the
  // 200 ms digit, so every record is whole.
  const std::string log_on = "D +250ms G";
  const Case cases[] = {
      {"silence", "gen:silence", log_on, false},
      {"noise", "gen:noise:-20", log_on, false},
      {"two rows", "gen:sine:697@-10+sine:770@-10", log_on, false},
      {"two rows and a column", "gen:sine:697@-10+sine:770@-10+sine:1209@-10", log_on, false},
      {"just below the threshold", "gen:dtmf:5@-22/200/200", log_on, false},
      {"just above the threshold", "gen:dtmf:5@-19/200/200", log_on, true},
      {"threshold 0", "gen:dtmf:5@-10/200/200", std::string("D").append(presses("<PgDn>", 30)).append(" +100ms G"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    auto result = run({}, c.input, c.keys + " +2s <Esc>");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string row = dtmf_digit_row(screen());
    std::vector<Record> records = read_log();
    if (!c.decodes) {
      EXPECT_EQ(row, std::string(40, ' '));
      EXPECT_TRUE(records.empty()) << records.front().rest;
      continue;
    }
    EXPECT_EQ(row.find_first_not_of("5 "), std::string::npos) << row;
    EXPECT_GE(records.size(), 4u) << "one record per 400 ms cycle";
    for (const Record& r : records) EXPECT_EQ(r.rest, "'5'");
  }
}

TEST(DetectionE2e, CtcssWithThresholdZeroAlwaysReportsAndSilenceNever) {
  struct Case {
    const char* what;
    std::string keys;
    const char* shown;
  };
  const Case cases[] = {
      {"default threshold", "T G +2s <Esc>", "off"},
      {"threshold 0", "T G" + presses("<PgDn>", 30) + " +2s <Esc>", "on "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    auto result = run({"-C1"}, "gen:silence", c.keys);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(screen().text(CTCSS_STATE_LEFT, PANEL_MODE_ROW, 3, BACKGROUND), c.shown);
    std::vector<Record> records = read_log();
    if (std::string(c.shown) == "on ") {
      ASSERT_EQ(records.size(), 1u) << "one record for the tone reported throughout";
      EXPECT_EQ(records[0].rest, " 67.0 Hz") << "every bin ties, the lowest tone wins";
    } else {
      EXPECT_TRUE(records.empty());
    }
  }
}

}  // namespace
