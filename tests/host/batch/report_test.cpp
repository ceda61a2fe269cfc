// The batch report: its two forms, and what a kill at any point leaves for --resume.
#include "platform/host/batch/report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using batch::Format;
using batch::Report;
using batch::Row;
using test_support::read_file;
using test_support::write_file;

// Format::Csv and Format::Jsonl are checked on the same rows, so a field that is absent must be
// absent in both: empty between commas in CSV, null in JSON.
TEST(BatchReport, RowsInBothForms) {
  struct Case {
    Row row;
    const char* csv;
    const char* jsonl;
  };
  // Offsets come out with three decimals, so 1.0256 gives 1.026 and 0.4096 gives 0.410 with its
  // last zero kept. A missing offset, an empty time and a sequence of 0 each count as absent. In
  // the third row the quotes and the comma make CSV quote the name and double its inner quotes,
  // and the line break stays raw inside a quoted field. JSON escapes the same characters, which
  // keeps the row on one line.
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
    // This report must be gone before the files are altered and opened again, since a report still
    // open keeps any other from opening.
    Report r;
    std::string error;
    ASSERT_TRUE(r.open("r.csv", Format::Csv, false, &error)) << error;
    // The tab in the name checks that the journal gives back a name holding a control character
    // unchanged when it is read on resuming.
    ASSERT_TRUE(r.add("b\tc.wav", "b\tc.wav,1.000,,dtmf,1,1\n", &error));
    // A file with no rows leaves nothing in the report, so only the journal can tell a resumed
    // batch that it was done.
    ASSERT_TRUE(r.add("quiet.wav", "", &error));
  }
  std::string finished = read_file("r.csv");
  // Killed while writing the next file's rows, and its journal line.
  write_file("r.csv", finished + "a.wav,2.000,,dtmf,2,1\na.wav,3.0");
  // The journal's last entry has no line end, so it must not count: the rows of a.wav stay
  // unvouched for, both the whole one and the cut one.
  write_file("r.csv.journal", read_file("r.csv.journal") + "99");
  Report r;
  std::string error;
  // Opening to resume already cuts the report back to what the journal accounts for, before any
  // row is added. That is why the file equals its finished part below.
  ASSERT_TRUE(r.open("r.csv", Format::Csv, true, &error)) << error;
  EXPECT_TRUE(r.holds("b\tc.wav"));
  EXPECT_TRUE(r.holds("quiet.wav"));
  EXPECT_FALSE(r.holds("a.wav"));
  EXPECT_EQ(read_file("r.csv"), finished);
  ASSERT_TRUE(r.add("a.wav", "a.wav,2.000,,dtmf,2,1\n", &error));
  // Sorting follows the order of the names given, not the order of adding. The header stays first,
  // and quiet.wav takes its place in the order without a line to show for it.
  ASSERT_TRUE(r.put_in_order({"a.wav", "quiet.wav", "b\tc.wav"}, &error)) << error;
  const std::string sorted =
      "file,offset_s,time,kind,value,sequence\na.wav,2.000,,dtmf,2,1\nb\tc.wav,1.000,,dtmf,1,1\n";
  EXPECT_EQ(read_file("r.csv"), sorted);
  Report again;  // the sorted journal still matches the sorted report
  ASSERT_TRUE(again.open("r.csv", Format::Csv, true, &error)) << error;
  // Three, not two: quiet.wav is still counted after the sort although the report has no row of
  // it.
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
  // Only the header is left while the journal still tells of the row of a.wav. Rows it calls
  // finished are gone, so resuming would silently lose them; open must fail instead.
  write_file("r.csv", "file,offset_s,time,kind,value,sequence\n");
  Report r;
  std::string error;
  EXPECT_FALSE(r.open("r.csv", Format::Csv, true, &error));
  EXPECT_NE(error.find("shorter than its journal"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST(BatchReport, ASecondBatchOnTheSameReportIsRefusedAndChangesNothing) {
  test_support::TempDir dir;
  // Stays open through the whole loop, which is what makes each later open a second user of the
  // same report.
  Report first;
  std::string error;
  ASSERT_TRUE(first.open("r.csv", Format::Csv, false, &error)) << error;
  ASSERT_TRUE(first.add("a.wav", "a.wav,2.000,,dtmf,2,1\n", &error));
  std::string before = read_file("r.csv");
  // Both ways of opening matter, as one starts a report anew and the other may cut it back. The
  // refusal has to come before either touches the file, hence the comparison of its contents each
  // time.
  for (bool resume : {false, true}) {
    Report second;
    EXPECT_FALSE(second.open("r.csv", Format::Csv, resume, &error));
    EXPECT_NE(error.find("in use by another batch"), std::string::npos) << error;
    EXPECT_EQ(read_file("r.csv"), before);
  }
}

}  // namespace

namespace {

// What the batch counts of a file's rows as it makes them is what a resumed batch reads back
// from their text: the same files failed, with the same first error.
TEST(BatchReport, RowsCountedAsMadeAreWhatTheirTextSays) {
  // Holds what each form has to escape, a quote, a comma and a line break, and a byte that is not
  // valid UTF-8. All of it must come back unchanged from the text.
  const std::string why = "cannot read: \"bad\",\nheader \xff";
  for (Format format : {Format::Csv, Format::Jsonl}) {
    SCOPED_TRACE(format == Format::Csv ? "csv" : "jsonl");
    test_support::TempDir dir;
    std::vector<std::pair<std::string, std::string>> made;
    {
      Report r;
      std::string error;
      ASSERT_TRUE(r.open("r", format, false, &error)) << error;
      // Three kinds of file: one with a detection and then an error, one with an error alone, and
      // one without errors.
      batch::Rows cut, failed, fine;
      batch::append_row({"cut.wav", 1.5, "", "dtmf", "7", 1}, format, &cut);
      batch::append_row({"cut.wav", {}, "", "error", why, 0}, format, &cut);
      batch::append_row({"bad, \"one\".wav", {}, "", "error", "no audio in the file", 0}, format, &failed);
      batch::append_row({"fine.wav", 0.25, "", "ctcss", "100.0", 0}, format, &fine);
      EXPECT_EQ(cut.count.rows, 2u);
      EXPECT_EQ(cut.count.errors, 1u);
      ASSERT_TRUE(r.add("cut.wav", cut, &error)) << error;
      ASSERT_TRUE(r.add("bad, \"one\".wav", failed, &error)) << error;
      ASSERT_TRUE(r.add("fine.wav", fine, &error)) << error;
      made = r.failed();
      // A file that gave a detection before its error is held, while one with nothing but an error
      // is not. Both are listed as failed, in the order they were added.
      EXPECT_TRUE(r.holds("cut.wav"));
      EXPECT_FALSE(r.holds("bad, \"one\".wav"));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{"cut.wav", why},
                                                                        {"bad, \"one\".wav", "no audio in the file"}};
    EXPECT_EQ(made, expected);
    Report resumed;
    std::string error;
    ASSERT_TRUE(resumed.open("r", format, true, &error)) << error;
    EXPECT_EQ(resumed.failed(), expected);
    EXPECT_TRUE(resumed.holds("cut.wav"));
    EXPECT_FALSE(resumed.holds("bad, \"one\".wav"));
  }
}

}  // namespace
