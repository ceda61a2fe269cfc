// Settings and exported spectra through the real binary: values from outside are checked before
// they are used, a save keeps what the settings file is (a link, its mode, its owner) and never
// loses what was saved before, and a file that cannot be written is reported and left out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/default_settings_file.h"
#include "tests/support/fifo_feed.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_image.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> SAVE = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_KEYS=S <Enter> <Esc>"};

std::string saved_line(const std::string& file, const std::string& key) {
  std::string text = test_support::read_file(file);
  size_t at = text.find(key);
  return at == std::string::npos ? "" : text.substr(at, text.find("\r\n", at) - at);
}

size_t entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(SavedFilesE2e, ValuesThatCannotBeUsedAreNotTakenAndSoNotSavedBack) {
  test_support::TempDir dir;
  test_support::write_file("tonescan.ini",
                           "Base frequency: nan\r\nFrequency factor: inf\r\nDTMF & CTCSS threshold level: nan\r\n"
                           "Max amp: 0x1p-2\r\n");
  auto run = test_support::run_tonescan({}, SAVE, ".");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(saved_line("tonescan.ini", "Base frequency"), "Base frequency: 0");
  EXPECT_EQ(saved_line("tonescan.ini", "Frequency factor"), "Frequency factor: 1");
  EXPECT_EQ(saved_line("tonescan.ini", "DTMF & CTCSS"), "DTMF & CTCSS threshold level: 0.05");
  EXPECT_EQ(saved_line("tonescan.ini", "Max amp"), "Max amp: 0.01") << "0x1p-2 reads as 0, then the limit";
  EXPECT_EQ(saved_line("tonescan.ini", "DTMF delay"), "DTMF delay (100 - 1000 ms): 240") << "the default stays";

  test_support::write_file("tonescan.ini", "DTMF delay (100 - 1000 ms): 65600\r\n");
  run = test_support::run_tonescan({}, SAVE, ".");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(saved_line("tonescan.ini", "DTMF delay"), "DTMF delay (100 - 1000 ms): 30000");
  run = test_support::run_tonescan({"-Mnan"}, SAVE, ".");
  EXPECT_EQ(saved_line("tonescan.ini", "Max amp"), "Max amp: 0.01");
}

TEST(SavedFilesE2e, ASaveKeepsTheLinkTheModeAndTheOwner) {
  test_support::TempDir dir;
  fs::create_directory("profiles");
  test_support::write_file("profiles/station.ini", "Sample rate: 8000\r\n");
  ASSERT_EQ(chmod("profiles/station.ini", 0640), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("profiles/station.ini", 1234, 2345), 0);
  }
  ASSERT_EQ(symlink("profiles/station.ini", "tonescan.ini"), 0);
  auto run = test_support::run_tonescan({}, SAVE, ".");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink("tonescan.ini"));
  EXPECT_EQ(saved_line("profiles/station.ini", "Sample rate"), "Sample rate: 8000");
  EXPECT_EQ(saved_line("profiles/station.ini", "FFT length"), "FFT length: 1024") << "the whole record";
  struct stat st {};
  ASSERT_EQ(stat("profiles/station.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  EXPECT_EQ(entries("profiles"), 1u) << "no temporary file left";
}

// With no room for a file beside it (here: a directory in the way), the file is written in
// place; a stale temporary file from a killed save is replaced and gone after the next save.
TEST(SavedFilesE2e, WrittenInPlaceWhereNoFileCanBeMadeBesideIt) {
  test_support::TempDir dir;
  test_support::write_file("tonescan.ini", "Sample rate: 8000\r\n");
  fs::create_directory("tonescan.ini.new");
  auto run = test_support::run_tonescan({}, SAVE, ".");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string expected = test_support::DEFAULT_SETTINGS_FILE;
  expected.replace(expected.find("20000"), 5, "8000");
  EXPECT_EQ(test_support::read_file("tonescan.ini"), expected) << "whole, and no longer than it is";
  fs::remove("tonescan.ini.new");
  test_support::write_file("tonescan.ini.new", "half a save");
  run = test_support::run_tonescan({}, SAVE, ".");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(fs::exists("tonescan.ini.new"));
  EXPECT_EQ(saved_line("tonescan.ini", "Sample rate"), "Sample rate: 8000");
}

// The settings file named on the command line is the one saved, however long its name, and
// the prompt that ran on to the screen's edge leaves nothing there.
TEST(SavedFilesE2e, TheNamedSettingsFileIsTheOneSaved) {
  test_support::TempDir dir;
  fs::create_directory("settings");
  const std::string name = "settings/my-station-profile-for-the-night-shift.ini";
  auto env = test_support::with(SAVE, "TONESCAN_SCREENSHOT=shot.png");
  auto run = test_support::run_tonescan({name, "-S8000"}, env, ".");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(saved_line(name, "Sample rate"), "Sample rate: 8000");
  EXPECT_EQ(entries("settings"), 1u);
  test_support::ScreenImage shot;
  ASSERT_TRUE(shot.load("shot.png"));
  const int left = 582, top = 85, right = 639, bottom = 94;  // right of the prompt's box
  const int area = (right - left + 1) * (bottom - top + 1);
  EXPECT_EQ(shot.count(left, top, right, bottom, test_support::dac_colour(0, 0, 20)), area);
}

TEST(SavedFilesE2e, AFailedWriteKeepsTheOldFileLeavesNothingAndEndsWithStatus4) {
  struct Case {
    const char* name;
    const char* keys;
    const char* file;
    const char* before;  // null: no such file before the run
  };
  const Case cases[] = {
      {"settings", "S <Enter> +4s <Esc>", "tonescan.ini", "Sample rate: 8000\r\n"},
      {"export over an old file", "<Space> <Enter> \"spectrum.txt\" <Enter> +4s <Esc>", "spectrum.txt", "old spectrum\r\n"},
      {"new export", "<Space> <Enter> \"spectrum.txt\" <Enter> +4s <Esc>", "spectrum.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    if (c.before) test_support::write_file(c.file, c.before);
    size_t before = entries(".");
    auto run = test_support::run_tonescan_file_limited(
        {}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@-20", std::string("TONESCAN_KEYS=") + c.keys}, ".",
        100);
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_NE(run.err.find(std::string("tonescan: cannot write '") + c.file + "': File too large"), std::string::npos)
        << run.err;
    if (c.before) {
      EXPECT_EQ(test_support::read_file(c.file), c.before);
    }
    EXPECT_EQ(entries("."), before) << "nothing left behind";
  }
}

}  // namespace

// A FIFO in the place of the settings file or of an export gets what is saved when a program
// reads it; with none reading, the save is refused at once, as the log's is (the open used to
// wait for a reader for ever, and a signal then ended the run with status 4 and no reason).
TEST(SavedFilesE2e, AFifoGetsTheSaveWhenReadAndIsRefusedWithoutAReader) {
  const struct {
    const char* name;
    const char* keys;
    const char* file;
    const char* content;  // a piece of what the reader gets
  } cases[] = {
      {"settings", "S <Enter> +1s <Esc>", "tonescan.ini", "Sample rate: 20000\r\n"},
      {"export", "<Space> <Enter> \"spectrum.txt\" <Enter> +1s <Esc>", "spectrum.txt", "\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    ASSERT_EQ(mkfifo(c.file, 0600), 0);
    std::vector<std::string> env = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@-20",
                                    std::string("TONESCAN_KEYS=") + c.keys};
    auto alone = test_support::run_tonescan({}, env, ".");
    EXPECT_EQ(alone.exit_code, 4);
    EXPECT_NE(alone.err.find(std::string("tonescan: cannot open '") + c.file +
                             "' for writing: it is a FIFO that no program reads"),
              std::string::npos)
        << alone.err;
    EXPECT_NE(alone.out.find("You have been using TONESCAN"), std::string::npos);  // the normal shutdown

    auto reader = test_support::read_fifo(c.file);
    auto read = test_support::run_tonescan({}, env, ".");
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_NE(reader.get().find(c.content), std::string::npos);
  }
}
