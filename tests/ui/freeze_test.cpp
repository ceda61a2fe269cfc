// Freeze mode: the cursor rules and the exported spectrum file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "src/dsp/analysis_buffers.h"

namespace {

using test_support::read_file;

// Checks the frozen display: where the cursor may stand, how it moves the view, and what the
// export writes. Space freezes and resumes, and on freezing the cursor is pulled into the visible
// range, so tests set cursor_bin first and then press Space. Exports start with Enter or line feed
// and read the file name from keys queued beforehand. The files go into a temporary directory
// under relative names, which lets a test count the entries it left.
class Freeze : public ui_test::UiTest {
 protected:
  // Puts a bin's real and imaginary parts where the transform leaves them.
  void set_bin(int bin, int16_t re, int16_t im) {
    // The transform leaves its output in bit-reversed order with the two parts side by side. That
    // order depends on the length, so bins are set after use_view.
    FftBuffer[BitReversed[bin]] = re;
    FftBuffer[BitReversed[bin] + 1] = im;
  }
};

TEST_F(Freeze, EnteringFreezeBringsTheCursorIntoTheVisibleRange) {
  use_view(20000, 1024, 0, 2500.0f, 2.0f);
  struct Case {
    int16_t start;
    int16_t expected;
  };
  // A bin is 20000 / 1024 = 19.53 Hz wide. The view runs from 2500 to 7500 Hz, which is bins 128
  // to 384, and a cursor outside goes to the nearer edge.
  for (const Case& c : {Case{0, 128}, Case{127, 128}, Case{128, 128}, Case{384, 384}, Case{385, 384}, Case{500, 384}}) {
    cursor_bin = c.start;
    key(KEY_SPACE);
    EXPECT_EQ(cursor_bin, c.expected) << "from " << c.start;
    key(KEY_SPACE);
  }
}

TEST_F(Freeze, EnteringFreezeAfterAShorterTransformKeepsTheCursorInside) {
  cursor_bin = 511;
  key('F');
  ASSERT_EQ(settings.fft_length, 512);
  key(KEY_SPACE);
  EXPECT_EQ(cursor_bin, 255);
}

TEST_F(Freeze, CursorKeysOnTheFullView) {
  struct Case {
    int16_t log_axis;
    int16_t start;
    uint8_t scan;
    int16_t repeat;
    bool shift;
    int16_t expected;
  };
  using pc::SCAN_END;
  using pc::SCAN_HOME;
  using pc::SCAN_LEFT;
  using pc::SCAN_RIGHT;
  // Shift makes a step ten bins: 100 with three shifted Rights gives 130. The lowest bin is 0 on
  // the linear axis but 1 on the logarithmic one, which has no place for frequency 0.
  const Case cases[] = {
      {0, 0, SCAN_LEFT, 1, false, 0},      {0, 5, SCAN_LEFT, 3, false, 2},    {0, 5, SCAN_LEFT, 5, false, 0},
      {1, 3, SCAN_LEFT, 5, false, 1},      {1, 1, SCAN_LEFT, 1, false, 1},    {0, 511, SCAN_RIGHT, 1, false, 511},
      {0, 500, SCAN_RIGHT, 20, false, 511}, {0, 100, SCAN_RIGHT, 3, true, 130}, {0, 100, SCAN_LEFT, 2, true, 80},
      {0, 300, SCAN_HOME, 1, false, 0},    {1, 300, SCAN_HOME, 1, false, 1},  {0, 3, SCAN_END, 1, false, 511},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "log " << c.log_axis << " from " << c.start << " scan " << int{c.scan}
                                    << " x" << c.repeat << (c.shift ? " shifted" : ""));
    restart();
    use_view(20000, 1024, c.log_axis, 0.0f, 1.0f);
    cursor_bin = c.start;
    key(KEY_SPACE);
    machine_.keyboard.shift_flags = c.shift ? SHIFT_LEFT : 0;
    float base = settings.base_frequency;
    key(static_cast<int16_t>(256 + c.scan), c.repeat);
    EXPECT_EQ(cursor_bin, c.expected);
    EXPECT_EQ(settings.base_frequency, base) << "the full view moved";
  }
}

TEST_F(Freeze, HomeAndEndTakeAZoomedViewToTheEdges) {
  use_view(20000, 1024, 0, 2500.0f, 2.0f);
  key(KEY_SPACE);
  key(KEY_END);
  EXPECT_EQ(cursor_bin, 511);
  // The full range is 10000 Hz and factor 2 shows 5000 of it, so the last possible base is 5000.
  EXPECT_FLOAT_EQ(settings.base_frequency, 5000.0f);
  key(KEY_HOME);
  EXPECT_EQ(cursor_bin, 0);
  EXPECT_EQ(settings.base_frequency, 0.0f);
}

TEST_F(Freeze, ArrowsInAZoomedViewNeverLoseTheCursor) {
  struct Case {
    int16_t log_axis;
    int16_t start;
    int16_t code;
    int16_t repeat;
  };
  const Case cases[] = {
      {0, 128, KEY_LEFT, 1},  {0, 200, KEY_LEFT, 50}, {0, 384, KEY_RIGHT, 1}, {0, 300, KEY_RIGHT, 60},
      {0, 129, KEY_LEFT, 1},  {1, 40, KEY_LEFT, 3},   {1, 40, KEY_RIGHT, 30}, {1, 23, KEY_LEFT, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "log " << c.log_axis << " from " << c.start << " key " << c.code << " x" << c.repeat);
    restart();
    use_view(20000, 1024, c.log_axis, 2500.0f, 2.0f);
    cursor_bin = c.start;
    key(KEY_SPACE);
    // Freezing would move a start outside the view, and the row would then test another position
    // than it names.
    ASSERT_EQ(cursor_bin, c.start) << "start outside the view";
    key(c.code, c.repeat);
    double bin = 20000.0 / 1024;
    double frequency = cursor_bin * bin;
    EXPECT_GE(frequency, settings.base_frequency - 1e-3);
    EXPECT_LE(frequency, top_frequency + 1e-3);
    // After Left on the linear axis the cursor must stand at the left edge of the view, so the bin
    // below it, 19.53 Hz lower, has to fall under base_frequency.
    if (c.code == KEY_LEFT && !c.log_axis) {
      EXPECT_LT(frequency - bin, settings.base_frequency) << "not the first bin at or above the edge";
    }
  }
}

TEST_F(Freeze, ExportWritesOneLinePerBinWithTheRealPart) {
  test_support::TempDir dir;
  use_view(20000, 1024, 0, 0.0f, 1.0f);
  // The real part alone gives 3000 / 32768 = 0.0915527, whereas the magnitude of 3000 and 4000 is
  // 5000 and would give 0.152588. Bin 2 has no real part, so it must export 0 despite its large
  // imaginary part.
  set_bin(1, 3000, 4000);
  set_bin(2, 0, 12345);
  set_bin(511, -32768, 0);
  key(KEY_SPACE);
  type("shot.txt\r");
  type("x");  // ends the message early, and is taken by it
  key(KEY_ENTER);
  EXPECT_EQ(freeze, 1);
  EXPECT_EQ(machine_.keyboard.count(), 0);
  std::string text = read_file("shot.txt");
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  std::string first, second, third, last;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    // Reading by line splits at the line feed only, so the carriage return is still at the end and
    // is checked, then removed.
    ASSERT_EQ(line.back(), '\r') << "line " << count << " lacks its CR LF";
    line.pop_back();
    if (count == 0) first = line;
    if (count == 1) second = line;
    if (count == 2) third = line;
    last = line;
    ++count;
  }
  EXPECT_EQ(count, 512);
  EXPECT_EQ(first, "0\t0");
  EXPECT_EQ(second, "19.5312\t0.0915527");
  EXPECT_EQ(third, "39.0625\t0");
  EXPECT_EQ(last, "9980.47\t-1");
}

TEST_F(Freeze, LineFeedExportsTooAndAnEmptyNameWritesNothing) {
  test_support::TempDir dir;
  key(KEY_SPACE);
  type("a.txt\n");
  key(KEY_LINE_FEED);
  EXPECT_TRUE(std::filesystem::exists("a.txt"));
  type("\r");
  key(KEY_ENTER);
  // Esc empties the name field, so the cancelled export takes the same path as the empty name
  // above. Only a.txt may be left in the directory.
  type("b.txt\x1b");
  key(KEY_ENTER);
  EXPECT_FALSE(std::filesystem::exists("b.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(freeze, 1);
}

TEST_F(Freeze, ExportMessagesSayWhetherTheFileWasSaved) {
  test_support::TempDir dir;
  // The Linux device /dev/full can be opened but refuses writes for lack of space, so this row
  // reaches the write error and not the open error.
  ASSERT_EQ(symlink("/dev/full", "full.txt"), 0);
  struct Case {
    const char* name;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"good.txt", 1, "Spectrum data saved in good.txt"},
      {"nodir/x.txt", 0, "Unable to open (nodir/x.txt)"},
      {"full.txt", 0, "Unable to write (full.txt)"},
  };
  for (const Case& c : cases) {
    // The buffer is emptied for each row, so a message cannot be left over from the row before.
    char message[96] = "";
    EXPECT_EQ(save_spectrum_file(c.name, message, sizeof message), c.result) << c.name;
    EXPECT_STREQ(message, c.message);
  }
  EXPECT_FALSE(std::filesystem::exists("nodir"));
}

TEST_F(Freeze, SpaceEnterSpaceResumes) {
  test_support::TempDir dir;
  key(KEY_SPACE);
  // A cancelled export must leave the display frozen; otherwise the last Space would freeze it
  // again instead of resuming.
  type("\x1b");
  key(KEY_ENTER);
  key(KEY_SPACE);
  EXPECT_EQ(freeze, 0);
}

}  // namespace
