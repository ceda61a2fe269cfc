// The batch report: its two forms, and what a kill at any point leaves for --resume.
#include "platform/host/batch/report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using batch::Format;
using batch::Report;
using batch::Row;
using test_support::read_file;
using test_support::write_file;

// Offsets are rounded to three decimals, so 1.0256 becomes 1.026. An absent offset, an empty time
// and a sequence of 0 are left blank in CSV and become null in JSON. A line break stays as it is
// inside a quoted CSV field but is escaped in JSON, where a row must remain one line.
TEST(BatchReport, RowsInBothForms) {
  struct Case {
    Row row;
    const char* csv;
    const char* jsonl;
  };
  const Case cases[] = {
      {{"a.wav", 1.0256, "2026-03-05T18:00:01", "dtmf", "5", 2}, "a.wav,1.026,2026-03-05T18:00:01,dtmf,5,2\n",
       "{\"file\":\"a.wav\",\"offset_s\":1.026,\"time\":\"2026-03-05T18:00:01\",\"kind\":\"dtmf\",\"value\":\"5\","
       "\"sequence\":2}\n"},
      {{"b.flac", 0.4096, "", "ctcss", "100.0", 0}, "b.flac,0.410,,ctcss,100.0,\n",
       "{\"file\":\"b.flac\",\"offset_s\":0.410,\"time\":null,\"kind\":\"ctcss\",\"value\":\"100.0\","
       "\"sequence\":null}\n"},
      {{"say \"hi\", then.wav", {}, "", "error", "cannot read: bad\nheader", 0},
       "\"say \"\"hi\"\", then.wav\",,,error,\"cannot read: bad\nheader\",\n",
       "{\"file\":\"say \\\"hi\\\", then.wav\",\"offset_s\":null,\"time\":null,\"kind\":\"error\","
       "\"value\":\"cannot read: bad\\u000aheader\",\"sequence\":null}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batch::format_row(c.row, Format::Csv), c.csv);
    EXPECT_EQ(batch::format_row(c.row, Format::Jsonl), c.jsonl);
  }
}

TEST(BatchReport, ResumingCutsOffWhatAnUnfinishedFileLeft) {
  test_support::TempDir dir;
  {
    // The inner block ends this report's life, so the file is no longer in use when it is opened
    // again below.
    Report r;
    std::string error;
    ASSERT_TRUE(r.open("r.csv", Format::Csv, false, &error)) << error;
    ASSERT_TRUE(r.add("b\tc.wav", "b\tc.wav,1.000,,dtmf,1,1\n", &error));
    // A file without detections adds no row; just the journal can tell that it was done.
    ASSERT_TRUE(r.add("quiet.wav", "", &error));
  }
  std::string finished = read_file("r.csv");
  // Killed while writing the next file's rows, and its journal line.
  write_file("r.csv", finished + "a.wav,2.000,,dtmf,2,1\na.wav,3.0");
  // A journal line cut off in its middle, with no line end.
  write_file("r.csv.journal", read_file("r.csv.journal") + "99");
  Report r;
  std::string error;
  ASSERT_TRUE(r.open("r.csv", Format::Csv, true, &error)) << error;
  EXPECT_TRUE(r.holds("b\tc.wav"));
  EXPECT_TRUE(r.holds("quiet.wav"));
  EXPECT_FALSE(r.holds("a.wav"));
  // Even the complete row of a.wav is cut off, because its file never reached the journal. It will
  // be processed again, and keeping the row would make it appear twice.
  EXPECT_EQ(read_file("r.csv"), finished);
  ASSERT_TRUE(r.add("a.wav", "a.wav,2.000,,dtmf,2,1\n", &error));
  // Rows move together with their file, in the order of this list; quiet.wav has its place but
  // nothing to show.
  ASSERT_TRUE(r.put_in_order({"a.wav", "quiet.wav", "b\tc.wav"}, &error)) << error;
  const std::string sorted =
      "file,offset_s,time,kind,value,sequence\na.wav,2.000,,dtmf,2,1\nb\tc.wav,1.000,,dtmf,1,1\n";
  EXPECT_EQ(read_file("r.csv"), sorted);
  Report again;  // the sorted journal still matches the sorted report
  // The first report object still exists here, yet the open succeeds: after put_in_order the file
  // is free for another report.
  ASSERT_TRUE(again.open("r.csv", Format::Csv, true, &error)) << error;
  // Counts finished files, not rows, so quiet.wav is included.
  EXPECT_EQ(again.files(), 3u);
  EXPECT_EQ(read_file("r.csv"), sorted);
}

TEST(BatchReport, AReportShorterThanItsJournalIsNotResumed) {
  test_support::TempDir dir;
  {
    Report r;
    std::string error;
    ASSERT_TRUE(r.open("r.csv", Format::Csv, false, &error));
    ASSERT_TRUE(r.add("a.wav", "a.wav,2.000,,dtmf,2,1\n", &error));
  }
  // Leaves just the header while the journal still accounts for the row of a.wav. There is nothing
  // to cut back to, so resuming has to fail rather than treat a.wav as done.
  write_file("r.csv", "file,offset_s,time,kind,value,sequence\n");
  Report r;
  std::string error;
  EXPECT_FALSE(r.open("r.csv", Format::Csv, true, &error));
  EXPECT_NE(error.find("shorter than its journal"), std::string::npos) << error;
}

}  // namespace

namespace {

// Both ways of opening are tried while the first report is held. A fresh open matters most: it
// would empty the report if it touched the file before noticing that it is in use.
TEST(BatchReport, ASecondBatchOnTheSameReportIsRefusedAndChangesNothing) {
  test_support::TempDir dir;
  Report first;
  std::string error;
  ASSERT_TRUE(first.open("r.csv", Format::Csv, false, &error)) << error;
  ASSERT_TRUE(first.add("a.wav", "a.wav,2.000,,dtmf,2,1\n", &error));
  std::string before = read_file("r.csv");
  for (bool resume : {false, true}) {
    Report second;
    EXPECT_FALSE(second.open("r.csv", Format::Csv, resume, &error));
    EXPECT_NE(error.find("in use by another batch"), std::string::npos) << error;
    EXPECT_EQ(read_file("r.csv"), before);
  }
}

}  // namespace
