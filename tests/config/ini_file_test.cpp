/*
 * Writes short settings files into a temporary directory, loads them through read_ini_file() and
 * checks the global settings afterwards. The parser fills that global in place, so the fixture
 * puts back the defaults and the file name before each test, and a line that is ignored shows up
 * as a default left standing. The save tests go the other way: they write the settings with
 * write_ini_file(), change the global, point ini_file_name at the saved file and read it back. A
 * last table checks the sound card parser on its own.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "src/config/settings.h"
#include "tests/support/default_settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;
using test_support::write_file;

class IniFile : public testing::Test {
 protected:
  // Both globals outlive a test: a value or file name left by an earlier one would be taken for a
  // result of this one.
  void SetUp() override {
    settings = default_settings();
    std::strcpy(ini_file_name, "tonescan.ini");
  }
  // Must use the same name that SetUp() put into ini_file_name, since read_ini_file() takes no
  // argument and opens whatever that names.
  void read(const std::string& contents) {
    write_file("tonescan.ini", contents);
    read_ini_file();
  }
  test_support::TempDir dir_;
};

using test_support::DEFAULT_SETTINGS_FILE;

// A delay read from a file is divided by 3, but the default is already in the divided unit. Were
// the division applied after a failed open, 80 would turn into 26.
TEST_F(IniFile, MissingFileKeepsEveryDefaultAndTheDelayUndivided) {
  read_ini_file();
  EXPECT_EQ(settings.sample_rate, 20000);
  EXPECT_EQ(settings.dtmf_delay, 80);
  EXPECT_EQ(settings.ctcss_active[0], 0xABFFFFFDu);
}

// A key matches without regard to case, but it has to begin in the first column and be followed
// directly by its colon, so a leading blank or a blank before the colon leaves 20000 in place.
TEST_F(IniFile, LinesAndTheirEffect) {
  struct Case {
    const char* line;
    // Evaluated after the line has been read, so it looks at the global as the parser left it.
    std::function<bool()> holds;
  };
  // The odd results follow from the conversions. An empty card value takes the code of the next
  // character less 48: line feed gives 10 - 48 = -38, the end of the string 0 - 48 = -48. A delay
  // of 250 becomes 250 / 3 = 83. The FFT length is cut to 16 bits, 65544 - 65536 = 8. In "12 ,34"
  // the blank before the comma stops the scan, so the second mask keeps its default 0x0001DD2A.
  const Case cases[] = {
      {"Sample rate: 44100\n", [] { return settings.sample_rate == 44100; }},
      {"sample RATE:44100\n", [] { return settings.sample_rate == 44100; }},
      {"Sample rate : 44100\n", [] { return settings.sample_rate == 20000; }},
      {"  Sample rate: 44100\n", [] { return settings.sample_rate == 20000; }},
      {"Soundcard: SB16\n", [] { return settings.soundcard == 1; }},
      {"soundcard: sb16\n", [] { return settings.soundcard == 1; }},
      {"Soundcard: 1\n", [] { return settings.soundcard == 1; }},
      {"Soundcard: 2\n", [] { return settings.soundcard == 2; }},
      {"Soundcard:\n", [] { return settings.soundcard == -38; }},
      {"Soundcard:", [] { return settings.soundcard == -48; }},
      {"DTMF delay (100 - 1000 ms): 300\n", [] { return settings.dtmf_delay == 100; }},
      {"DTMF delay (100 - 1000 ms): 250\n", [] { return settings.dtmf_delay == 83; }},
      {"CTCSS active: 0xFFFFFFFF, 0x0003FFFF\n",
       [] { return settings.ctcss_active[0] == 0xFFFFFFFFu && settings.ctcss_active[1] == 0x3FFFFu; }},
      {"CTCSS active: FFFFFFFF,3FFFF\n",
       [] { return settings.ctcss_active[0] == 0xFFFFFFFFu && settings.ctcss_active[1] == 0x3FFFFu; }},
      {"CTCSS active: 12 ,34\n", [] { return settings.ctcss_active[0] == 0x12u && settings.ctcss_active[1] == 0x0001DD2Au; }},
      {"Text color: 10,20\n",
       [] { return settings.text_color.r == 10 && settings.text_color.g == 20 && settings.text_color.b == 0; }},
      {"FFT length: 65544\n", [] { return settings.fft_length == 8; }},
      {"Max amp: 0.5\n", [] { return settings.max_amp == 0.5f; }},
      // Delays are kept where two and three units fit 16 bits, never wrapped.
      {"DTMF delay (100 - 1000 ms): 100000\n", [] { return settings.dtmf_delay == 10000; }},
      {"DTMF delay (100 - 1000 ms): 65600\n", [] { return settings.dtmf_delay == 10000; }},
      {"DTMF delay (100 - 1000 ms): -5\n", [] { return settings.dtmf_delay == 10; }},
      {"DTMF delay (100 - 1000 ms): 0\n", [] { return settings.dtmf_delay == 10; }},
      // Numbers as DOS reads them: decimal, with an optional exponent; nothing else.
      {"Max amp: 1e-1\n", [] { return settings.max_amp == 0.1f; }},
      {"Max amp: -2.5E+1x\n", [] { return settings.max_amp == -25.0f; }},
      {"Max amp: .5\n", [] { return settings.max_amp == 0.5f; }},
      {"Max amp: 2e\n", [] { return settings.max_amp == 2.0f; }},
      {"Max amp: nan\n", [] { return settings.max_amp == 0.1f; }},
      {"DTMF & CTCSS threshold level: NAN\n", [] { return settings.threshold_level == 0.05f; }},
      {"Base frequency: inf\n", [] { return settings.base_frequency == 0.0f; }},
      {"Base frequency: -infinity\n", [] { return settings.base_frequency == 0.0f; }},
      {"Frequency factor: 0x10\n", [] { return settings.frequency_factor == 0.0f; }},
      {"Frequency factor: 1e39\n", [] { return settings.frequency_factor == 1.0f; }},
      {"Frequency factor: 1e-60\n", [] { return settings.frequency_factor == 0.0f; }},
      {"no such key: 1\n", [] { return settings.sample_rate == 20000; }},
  };
  for (const Case& c : cases) {
    // Without this a value set by one case would still be there for the next, and the cases that
    // expect a line to be ignored would prove nothing.
    settings = default_settings();
    read(c.line);
    EXPECT_TRUE(c.holds()) << c.line;
  }
}

// The 99 x's use up one read of the line buffer. The rest of that line then starts in the first
// column of the next read, where its key is recognised, and it overrides 8000 and 11025 because
// the last match wins.
TEST_F(IniFile, LaterLinesOverrideAndAnOverlongLineIsReadInPieces) {
  read("Sample rate: 8000\nSample rate: 11025\n" + std::string(99, 'x') + "Sample rate: 22050\n");
  EXPECT_EQ(settings.sample_rate, 22050) << "the piece after 99 characters is a line of its own";
  EXPECT_EQ(settings.dtmf_delay, 80) << "only a delay read from the file is divided";
}

// Pins the exact text of the file, then shows that reading it restores the whole structure.
TEST_F(IniFile, DefaultsAreWrittenByteForByteAndReadBack) {
  ASSERT_EQ(write_ini_file("saved.ini"), 1);
  EXPECT_EQ(read_file("saved.ini"), DEFAULT_SETTINGS_FILE);
  // Puts a wrong value in place first, so the comparison below can only succeed if the file was
  // really read.
  settings.sample_rate = 1;
  std::strcpy(ini_file_name, "saved.ini");
  read_ini_file();
  Settings expected = default_settings();
  // Compares raw bytes, so a field added to Settings is covered here without a line of its own,
  // provided its default comes back from the file exactly.
  EXPECT_EQ(std::memcmp(&settings, &expected, sizeof settings), 0);
}

// The values differ from what a reset would leave, so a field that is not saved or not read is
// noticed. The delay of 83 has to be written as a number that gives 83 again after division by 3,
// that is 249 to 251.
TEST_F(IniFile, EveryFieldSurvivesASaveAndRestart) {
  settings.soundcard = 1;
  settings.sample_rate = 43478;
  settings.fft_length = 256;
  settings.log_freq_scale = 1;
  settings.max_amp = 0.37f;
  settings.base_frequency = 123.456f;
  settings.frequency_factor = 2.37841f;
  settings.threshold_level = 0.0123f;
  settings.dtmf_delay = 83;
  settings.ctcss_active[0] = 0x12345678u;
  settings.ctcss_active[1] = 0x0003ABCDu;
  settings.cursor_lower_color = {1, 2, 3};
  // Kept because the global is overwritten with defaults before the reading.
  Settings saved = settings;
  ASSERT_EQ(write_ini_file("round.ini"), 1);
  settings = default_settings();
  std::strcpy(ini_file_name, "round.ini");
  read_ini_file();
  EXPECT_EQ(settings.soundcard, 1);
  EXPECT_EQ(settings.sample_rate, 43478);
  EXPECT_EQ(settings.fft_length, 256);
  EXPECT_EQ(settings.log_freq_scale, 1);
  // The float fields pass through decimal text with a limited number of digits, so they are
  // compared within a tolerance suited to their size instead of exactly.
  EXPECT_NEAR(settings.max_amp, saved.max_amp, 1e-6);
  EXPECT_NEAR(settings.base_frequency, saved.base_frequency, 1e-3);
  EXPECT_NEAR(settings.frequency_factor, saved.frequency_factor, 1e-5);
  EXPECT_NEAR(settings.threshold_level, saved.threshold_level, 1e-7);
  EXPECT_EQ(settings.dtmf_delay, 83);
  EXPECT_EQ(settings.ctcss_active[0], 0x12345678u);
  EXPECT_EQ(settings.ctcss_active[1], 0x0003ABCDu);
  EXPECT_EQ(settings.cursor_lower_color.b, 3);
}

// A save has to leave either the complete new file or the untouched old one. The write is made to
// fail part way by a limit on the file size.
TEST_F(IniFile, AFailedSaveReportsFailureAndKeepsTheOldFile) {
  write_file("keep.ini", "Sample rate: 8000\r\n");
  // By default this signal ends the process when a write passes the limit. When it is ignored, the
  // write fails with an error that write_ini_file() can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user can raise
  // the soft one again.
  rlimit tiny = old;
  tiny.rlim_cur = 64;  // a disk that fills after 64 bytes
  setrlimit(RLIMIT_FSIZE, &tiny);
  int result = write_ini_file("keep.ini");
  // Restored before any check, because the limit holds for the whole process, including files the
  // test runner may write.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_file("keep.ini"), "Sample rate: 8000\r\n");
  // A partly written replacement must not stay behind under its working name.
  EXPECT_FALSE(std::filesystem::exists("keep.ini.new"));
  EXPECT_EQ(write_ini_file("no/such/dir/x.ini"), 0);
}

TEST(CardName, Table) {
  // A digit counts by its first character alone, so "12" gives 1, while "-1" gives the code of the
  // minus sign less 48, 45 - 48 = -3. Leading blanks and case do not matter, and text after a full
  // card name is ignored, as in "SB8X". Other words give -1.
  const struct {
    const char* text;
    int result;
  } cases[] = {{"0", 0}, {"1", 1}, {"12", 1}, {"  1", 1}, {"", -48}, {"\n", -38}, {"-1", -3},
               {"sb8", 0}, {"SB8X", 0}, {"sb16", 1}, {"SB16\n", 1}, {"SB1", -1}, {"xyz", -1}, {" Sb16", 1}};
  for (const auto& c : cases) EXPECT_EQ(parse_card_name(c.text), c.result) << "'" << c.text << "'";
}

}  // namespace
