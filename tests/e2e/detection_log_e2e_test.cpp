// The detection log through the real binary: every record is whole however logging, the input or
// the program ends, a later run never joins an earlier unfinished line, and a log that cannot be
// written is said on standard error and in the exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "tests/support/fifo_feed.h"
#include "tests/support/recording.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Recording;

const std::string STAMP = " 5-03-26  09:05:07";

test_support::ProgramRun decode(const std::string& input, const std::string& keys) {
  return test_support::run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=" + input, "TONESCAN_KEYS=" + keys,
                                         "TONESCAN_CLOCK=2026-03-05T09:05:07"},
                                    ".");
}

std::string log_text() { return test_support::read_file("tonescan.log"); }

// Every line is a whole DTMF or CTCSS record ending in CR LF.
void expect_whole_records(const std::string& log) {
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos) << "unfinished last line: " << log.substr(begin);
    std::string line = log.substr(begin, end - begin);
    begin = end + 2;
    bool dtmf = line.size() >= 24 && line.compare(18, 4, " - '") == 0 && line.back() == '\'' &&
                line.find('\'', 22) == line.size() - 1;
    bool ctcss = line.size() == 29 && line.compare(line.size() - 3, 3, " Hz") == 0;
    EXPECT_TRUE(line.size() > 18 && line[2] == '-' && (dtmf || ctcss)) << "broken record: " << line;
  }
}

TEST(DetectionLogE2e, EveryWayOfEndingATonesRecordClosesIt) {
  struct Case {
    const char* name;
    double tone_seconds;
    const char* keys;
  };
  // 'D' then 'G' 50 ms later: the 5 already sounds when logging begins.
  const Case cases[] = {
      {"logging begins during the tone", 0.5, "D G"},
      {"logging ends during the tone", 2.0, "D G +500ms G"},
      {"the file ends during the tone", 1.0, "D G"},
      {"the program ends during the tone", 2.0, "D G +500ms <Esc>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    Recording r(8000);
    r.digit('5', c.tone_seconds);
    if (c.tone_seconds < 1.0) r.silence(0.3);
    r.write("five.wav");
    auto run = decode("file:five.wav", c.keys);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(log_text(), STAMP + " - '5'\r\n");
  }
}

TEST(DetectionLogE2e, ARunAfterAKilledOneStartsOnANewLine) {
  struct Case {
    const char* left_behind;
    const char* now_reads;
  };
  const Case cases[] = {
      {"21-12-97  14:30:00 - '5", "21-12-97  14:30:00 - '5'\r\n"},
      {"21-12-97  14:3", "21-12-97  14:3\r\n"},
      {"21-12-97  14:30:00 - '5'\r\n", "21-12-97  14:30:00 - '5'\r\n"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    test_support::write_file("tonescan.log", c.left_behind);
    Recording(8000).silence(0.1).tones({67.0}, 0.3, 1.0).write("tone.wav");
    auto run = decode("file:tone.wav", "T G");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(log_text(), std::string(c.now_reads) + STAMP + " -  67.0 Hz\r\n");
  }
}

// SIGTERM ends through the shutdown (the open record is closed); SIGKILL can only cut the record
// in progress, never one written before it, and the next run starts on a line of its own.
TEST(DetectionLogE2e, SignalsInMidRecordLeaveEveryRecordWhole) {
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    test_support::TempDir dir;
    auto killed = test_support::run_tonescan_signalled(
        {}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=gen:dtmf:123@-10/230/70", "TONESCAN_KEYS=D G"}, dir.path(),
        sig, 2500);
    EXPECT_EQ(killed.exit_code, sig == SIGKILL ? 128 + SIGKILL : 0) << killed.err;
    Recording(8000).digit('9', 0.3).silence(0.2).write("nine.wav");
    auto next = decode("file:nine.wav", "D G");
    ASSERT_EQ(next.exit_code, 0) << next.err;
    std::string log = log_text();
    expect_whole_records(log);
    EXPECT_GE(log.size(), 2 * 26u) << "a record of the signalled run, and the next run's: " << log;
    EXPECT_EQ(log.substr(log.size() - 26), STAMP + " - '9'\r\n");
  }
}

// Two analysers logging in one folder at once (two receivers): each record reaches the file
// whole, so neither run's records split the other's.
TEST(DetectionLogE2e, TwoRunsLoggingInOneFolderAtOnceKeepTheirRecordsApart) {
  test_support::TempDir dir;
  auto logging = [&dir](const char* digits) {
    return std::async(std::launch::async, [&dir, digits] {
      return test_support::run_tonescan({}, {"TONESCAN_SPEED=fast", std::string("TONESCAN_INPUT=gen:dtmf:") + digits + "/100/100",
                                             "TONESCAN_KEYS=D G +30s <Esc>"},
                                        dir.path());
    });
  };
  auto first = logging("123");
  auto second = logging("ABC");
  EXPECT_EQ(first.get().exit_code, 0);
  EXPECT_EQ(second.get().exit_code, 0);
  std::string log = log_text();
  expect_whole_records(log);
  auto records_of = [&log](const std::string& digit) {
    size_t n = 0;
    for (size_t at = log.find(" - '" + digit + "'"); at != std::string::npos; at = log.find(" - '" + digit + "'", at + 1)) ++n;
    return n;
  };
  EXPECT_GT(records_of("1"), 40u) << log;
  EXPECT_EQ(records_of("1"), records_of("A")) << "both runs decode the same 30 s";
}

// A FIFO in the log's place streams the records to the program reading it; with none reading,
// logging is refused at once (the open used to wait for a reader for ever, deaf to every signal).
TEST(DetectionLogE2e, ALogThatIsAFifoFeedsItsReaderOrIsRefusedWithoutOne) {
  test_support::TempDir dir;
  ASSERT_EQ(mkfifo("tonescan.log", 0600), 0);
  Recording(8000).silence(0.1).digit('5', 0.2).silence(0.2).digit('7', 0.2).silence(0.2).write("digits.wav");
  auto alone = decode("file:digits.wav", "D G");
  EXPECT_EQ(alone.exit_code, 4);
  EXPECT_NE(alone.err.find("tonescan: cannot open 'tonescan.log' for writing: it is a FIFO that no program reads"),
            std::string::npos)
      << alone.err;
  // A reader from here on, without waiting for the program.
  auto reader = test_support::read_fifo("tonescan.log");
  auto read = decode("file:digits.wav", "D G");
  EXPECT_EQ(read.exit_code, 0) << read.err;
  std::string streamed = reader.get();
  expect_whole_records(streamed);
  EXPECT_EQ(streamed, STAMP + " - '5'\r\n" + STAMP + " - '7'\r\n");
}

// The program reading the log FIFO goes away after the first record: the next record's write
// fails, and the run ends through its normal shutdown with status 4 instead of being ended by the
// broken pipe's signal.
TEST(DetectionLogE2e, ALogFifoWhoseReaderGoesAwayEndsTheRunWithStatus4) {
  test_support::TempDir dir;
  ASSERT_EQ(mkfifo("tonescan.log", 0600), 0);
  Recording(8000).silence(0.1).digit('5', 0.2).silence(0.2).digit('7', 0.2).silence(0.2).digit('9', 0.2)
      .silence(0.2).write("digits.wav");
  auto reader = test_support::read_fifo("tonescan.log", true);
  auto run = test_support::run_tonescan(
      {}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=file:digits.wav", "TONESCAN_KEYS=D G +2s <Esc>",
           "TONESCAN_CLOCK=2026-03-05T09:05:07"},
      ".", 20);
  EXPECT_EQ(reader.get(), STAMP + " - '5'\r\n");
  EXPECT_EQ(run.exit_code, 4) << run.err;
  EXPECT_NE(run.err.find("tonescan: cannot write 'tonescan.log': Broken pipe"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("You have been using TONESCAN"), std::string::npos) << "the normal shutdown";
}

TEST(DetectionLogE2e, ALogThatCannotBeWrittenIsSaidAndEndsWithStatus4) {
  test_support::TempDir dir;
  ASSERT_EQ(symlink("/dev/full", "tonescan.log"), 0);
  Recording(8000).silence(0.1).digit('5', 0.2).silence(0.2).write("five.wav");
  auto run = decode("file:five.wav", "D G");
  EXPECT_EQ(run.exit_code, 4);
  const std::string reason = "cannot write 'tonescan.log': No space left on device";
  size_t first = run.err.find("tonescan: " + reason);
  ASSERT_NE(first, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("tonescan: this run lost output: " + reason, first + 1), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("You have been using TONESCAN"), std::string::npos);
}

TEST(DetectionLogE2e, ALogThatCannotBeOpenedIsSaid) {
  test_support::TempDir dir;
  ASSERT_EQ(mkdir("tonescan.log", 0700), 0);
  Recording(8000).silence(0.3).write("quiet.wav");
  auto run = decode("file:quiet.wav", "D G");
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_NE(run.err.find("tonescan: cannot open 'tonescan.log' for writing: Is a directory"), std::string::npos)
      << run.err;
}

// Dialling 40 digits holds the timer interrupt for 9.6 s; the time of day runs on meanwhile, so
// a tone 14 s into the recording is logged 14 s after the start.
TEST(DetectionLogE2e, TheTimeOfDayRunsOnWhileDialling) {
  test_support::TempDir dir;
  Recording(8000).silence(14.0).tones({67.0}, 0.3, 2.0).write("late.wav");
  auto run = decode("file:late.wav", "I \"" + std::string(40, '5') + "\" <Enter> <Tab> T G");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string log = log_text();
  ASSERT_GE(log.size(), 18u) << log;
  int h = 0, m = 0, sec = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + 10, "%2d:%2d:%2d", &h, &m, &sec), 3) << log;
  int after_start = (h - 9) * 3600 + (m - 5) * 60 + sec - 7;
  EXPECT_GE(after_start, 13) << log;
  EXPECT_LE(after_start, 15) << log;
}

}  // namespace
