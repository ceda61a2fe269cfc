/*
 * Follows detections into the log file and checks its format, when records appear in it and how
 * logging ends when the file fails. The detectors pass their results to the log, which stamps them
 * from the DOS clock the fixture has fixed and appends them to a file in the temporary directory.
 * The file is read while the log is still open, so text held back in a buffer counts as not yet
 * written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "src/ui/dispatch.h"
#include "tests/detect/detect_fixture.h"

namespace {

using detect_test::LABEL;
using detect_test::local_time;

class DetectionLogTest : public detect_test::DetectTest {};

// The day is padded with a blank and the other parts with zeros, so the text is 18 characters long
// at any date, and the year keeps two digits, 2000 giving 00.
TEST_F(DetectionLogTest, Timestamps) {
  struct Case {
    std::tm when;
    const char* text;
  };
  const Case cases[] = {
      {local_time(1997, 3, 5, 9, 5, 7), " 5-03-97  09:05:07"},
      {local_time(2000, 1, 1, 0, 0, 0), " 1-01-00  00:00:00"},
      {local_time(1997, 12, 21, 14, 30, 0), "21-12-97  14:30:00"},
      {local_time(2026, 11, 30, 23, 59, 59), "30-11-26  23:59:59"},
  };
  for (const Case& c : cases) {
    dos_set_clock(c.when);
    EXPECT_EQ(std::string(format_timestamp()), c.text);
    EXPECT_EQ(std::string(format_timestamp()).size(), 18u);
  }
}

TEST_F(DetectionLogTest, DtmfDigitsWithAndWithoutGaps) {
  use_view(5000, 128, 0, 0.0f, 1.0f);
  log_open();
  // Changing digits without a quiet block keeps one record open, which the quiet block after the
  // loop closes as '123'. The second loop puts a quiet block after each digit and so gets three
  // records.
  for (int column_bin : {31, 34, 37}) {
    block({18, column_bin});
    dtmf_detect();
  }
  block({});
  dtmf_detect();
  for (int column_bin : {31, 34, 37}) {
    block({18, column_bin});
    dtmf_detect();
    block({});
    dtmf_detect();
  }
  EXPECT_EQ(log_bytes(),
            "21-12-97  14:30:00 - '123'\r\n"
            "21-12-97  14:30:00 - '1'\r\n21-12-97  14:30:00 - '2'\r\n21-12-97  14:30:00 - '3'\r\n");
}

TEST_F(DetectionLogTest, AppendsAndSwitchingWithoutDetectionsChangesNothing) {
  log_open();
  ASSERT_EQ(log_enabled, 1);
  log_close();
  EXPECT_EQ(log_enabled, 0);
  EXPECT_EQ(log_bytes(), "") << "created at the first opening";
  // Replaced while the log is closed; reopening must append after these bytes and not cut them
  // off.
  test_support::write_file("tonescan.log", "earlier\r\n");
  log_open();
  log_close();
  log_open();
  EXPECT_EQ(log_bytes(), "earlier\r\n");
  // The line feed passed here reaches the file as carriage return and line feed.
  log_write("%s - %5.1lf Hz\n", format_timestamp(), 67.0);
  EXPECT_EQ(log_bytes(), "earlier\r\n21-12-97  14:30:00 -  67.0 Hz\r\n");
}

TEST_F(DetectionLogTest, OpenFailureLeavesLoggingOff) {
  // A directory under the log's name makes the opening fail, whatever the rights of the user
  // running the test.
  ASSERT_EQ(mkdir("tonescan.log", 0700), 0);
  log_open();
  EXPECT_EQ(log_enabled, 0);
  EXPECT_EQ(log_file, nullptr);
  // Called with log_file null, so it has to return without writing.
  log_write("lost\n");
}

// Each record is in the file as soon as it is whole, while the log stays open; one still open
// is not there in part, so a program logging beside it cannot split it.
TEST_F(DetectionLogTest, RecordsReachTheFileWholeAtOnce) {
  use_view(5000, 128, 0, 0.0f, 1.0f);
  log_open();
  block({18, 31});
  dtmf_detect();
  block({18, 34});
  dtmf_detect();
  // Two digits are known by now, but the record ends only with the tone, so the file is still
  // empty.
  EXPECT_EQ(log_bytes(), "");
  block({});
  dtmf_detect();
  EXPECT_EQ(log_bytes(), "21-12-97  14:30:00 - '12'\r\n");
  EXPECT_EQ(log_enabled, 1);
}

// A log that cannot be written is closed and the status panel says "Logging OFF".
TEST_F(DetectionLogTest, WriteFailureTurnsLoggingOff) {
  // This device can be opened, but writing to it fails as on a full disk, so the error comes only
  // with the first record.
  ASSERT_EQ(symlink("/dev/full", "tonescan.log"), 0);
  use_view(5000, 2048, 0, 0.0f, 1.0f);
  log_open();
  ASSERT_EQ(log_enabled, 1);
  // Clears the panel's place, so the text found there later was drawn by the failing write.
  fill_bar(24, 24, 112, 36, COLOR_BACKGROUND);
  block({27});
  ctcss_detect();
  EXPECT_EQ(log_enabled, 0);
  EXPECT_EQ(log_file, nullptr);
  EXPECT_TRUE(text_at(24, 24, "Logging OFF", LABEL));
  EXPECT_EQ(ctcss_in_tone, 1) << "detection goes on";
}

TEST_F(DetectionLogTest, WriteFailureWithHelpShownLeavesTheHelpPage) {
  ASSERT_EQ(symlink("/dev/full", "tonescan.log"), 0);
  // With a help page up, the panel's place belongs to the page. Logging must still go off, but
  // nothing may be drawn.
  help_page = 1;
  log_open();
  fill_bar(0, 0, 639, 90, COLOR_BACKGROUND);
  log_write("%s -  67.0 Hz\n", format_timestamp());
  EXPECT_EQ(log_enabled, 0);
  EXPECT_EQ(lit_inside(0, 0, 639, 90), 0);
}

}  // namespace
