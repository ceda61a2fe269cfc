// `tonescan batch` through the binary, on an archive made here: files at several rates and in
// several formats, names with dates, DTMF and CTCSS together, one unreadable file and one empty.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/tone_probe.h"
#include "tests/support/default_settings_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tonescan;
using test_support::write_file;

// Each test builds recordings in a temporary folder, runs the binary there and checks its exit
// status, messages and report. write_recording renders the tones, make_archive pairs a mixed
// archive with the rows due from it, and parse_csv reads reports back. Tests that interrupt a
// batch start it through start_binary and watch its journal or its workers in /proc to time the
// signal. Others need strace, a mount namespace, valgrind or GNU parallel and are skipped where
// the host lacks them. Exit status 2 stands for a refused command, 3 for failures met on the way.
constexpr double DTMF_BLOCK = 128.0 / 5000.0;
// At 5000 samples a second, 128 samples last 25.6 ms and 2048 last 409.6 ms. The two lengths set
// how far a reported start may lie from the true one, so CTCSS rows get sixteen times the
// tolerance of DTMF rows.
constexpr double CTCSS_BLOCK = 2048.0 / 5000.0;

// A burst of one or more sines at once: a keypad digit has two entries in `hz`, a squelch tone
// one. Bursts may overlap, as write_recording adds them up.
struct Tone {
  double start, end;
  std::vector<double> hz;
};

// The key's index gives row and column: '7' is at 8, so row 8 / 4 = 2 (852 Hz) and column 8 % 4 =
// 0 (1209 Hz). The key must be one of the sixteen in KEYS.
std::vector<double> digit(char key) {
  static const std::string KEYS = "123A456B789C*0#D";
  static const double ROW[] = {697, 770, 852, 941}, COLUMN[] = {1209, 1336, 1477, 1633};
  size_t i = KEYS.find(key);
  return {ROW[i / 4], COLUMN[i % 4]};
}

// Renders the tones into an interleaved buffer, the same signal in each channel, and writes it in
// the given libsndfile format. Each sine has an amplitude of 0.2, so a digit peaks at 0.4 and a
// digit over a squelch tone at 0.6, which stays below full scale.
void write_recording(const std::string& path, int rate, int channels, int format, double seconds,
                     const std::vector<Tone>& tones) {
  auto frames = static_cast<size_t>(seconds * rate);
  std::vector<float> x(frames * static_cast<size_t>(channels), 0.0f);
  for (const Tone& t : tones) {
    // Samples beyond the recording's end are dropped, so one list of tones can serve files of
    // different lengths. Phase is counted from the start of the file, not of the tone.
    for (auto i = static_cast<size_t>(t.start * rate); i < static_cast<size_t>(t.end * rate) && i < frames; ++i) {
      double v = 0.0;
      for (double hz : t.hz) v += 0.2 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
      auto frame = i * static_cast<size_t>(channels);
      for (int c = 0; c < channels; ++c) x[frame + static_cast<size_t>(c)] += static_cast<float>(v);
    }
  }
  // A bare name such as rec.wav has an empty parent path, which is no folder to create.
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
  // A fatal assertion in a helper leaves only the helper: the test is marked as failed but goes on
  // after the call.
  ASSERT_TRUE(test_support::write_audio(path, rate, channels, x, format)) << path;
}

// One row due in the report. A sequence of 0 stands for an empty column, as CTCSS rows have it;
// for an error row, value and `at` are not compared.
struct Expected {
  std::string kind, value;
  double at;  // where the tone starts in the recording
  int sequence;
};

// The archive, and what a report must say of each file.
std::map<std::string, std::vector<Expected>> make_archive() {
  // Four digits over a squelch tone that lasts nearly the whole file. The 1 and 2 are 0.3 s apart
  // and share sequence 1; the 4 comes 2.3 s after the 2 and opens sequence 2, which the # joins
  // after 0.4 s.
  write_recording("archive/20260305_180000-scan.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8.0,
                  {{0.5, 7.5, {100.0}},
                   {1.0, 1.2, digit('1')},
                   {1.5, 1.7, digit('2')},
                   {4.0, 4.2, digit('4')},
                   {4.6, 4.8, digit('#')}});
  // The second tone begins at the moment the first ends, with no silence between them, and must
  // still get a row of its own.
  write_recording("archive/sub/20260305_181500.flac", 22050, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6.0,
                  {{1.0, 3.0, {123.0}}, {3.0, 5.0, {146.2}}});
  write_recording("archive/sub/call.ogg", 16000, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 4.0, {{2.0, 2.3, digit('7')}});
  // It has a recording's extension and first four letters, so the batch takes it up and fails only
  // when reading it.
  write_file("archive/broken.wav", "RIFF, but not really a recording");
  write_file("archive/empty.wav", "");
  // The text file has no entry below: it must be passed over without a row, not reported as a
  // failure, so the batch counts 5 files and not 6.
  write_file("archive/notes.txt", "not audio, not decoded");
  return {{"archive/20260305_180000-scan.wav",
           {{"ctcss", "100.0", 0.5, 0},
            {"dtmf", "1", 1.0, 1},
            {"dtmf", "2", 1.5, 1},
            {"dtmf", "4", 4.0, 2},
            {"dtmf", "#", 4.6, 2}}},
          {"archive/broken.wav", {{"error", "", 0, 0}}},
          {"archive/empty.wav", {{"error", "", 0, 0}}},
          {"archive/sub/20260305_181500.flac", {{"ctcss", "123.0", 1.0, 0}, {"ctcss", "146.2", 3.0, 0}}},
          {"archive/sub/call.ogg", {{"dtmf", "7", 2.0, 1}}}};
}

using Fields = std::vector<std::string>;

// Unlike a split at commas, this honours quotes, so that error messages with commas and file names
// with newlines come back whole. A row is stored only at its newline outside quotes; an unfinished
// last line is not returned.
std::vector<Fields> parse_csv(const std::string& text) {
  std::vector<Fields> rows;
  Fields row;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one: the text \"a \"\"b\"\", c\" without the
      // backslashes gives the single field a \"b\", c. The ++i takes the second quote, which would
      // otherwise end the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',' || c == '\n') {
      row.push_back(field);
      field.clear();
      // The row is moved out and then cleared, which makes the moved-from vector usable for the
      // next row.
      if (c == '\n') rows.push_back(std::move(row)), row.clear();
    } else {
      field += c;
    }
  }
  return rows;
}

// The time column's value for a detection `offset` seconds into a recording begun at `start`.
// Fractions are cut: 18:00:00 and an offset of 4.6 give 18:00:04.
std::string wall(const char* start, double offset) {
  std::tm tm{};
  strptime(start, "%Y-%m-%dT%H:%M:%S", &tm);
  // timegm and gmtime_r both work in UTC, so the zone of the machine and its summer time cannot
  // shift the result.
  std::time_t t = timegm(&tm) + static_cast<std::time_t>(std::floor(offset));
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

// Fits names such as 20260305_180000-scan.wav, whose date and time then fill the report's time
// column.
const std::vector<std::string> NAME_TIME = {"--name-time", "%Y%m%d_%H%M%S"};

// Puts the word batch first, then `extra`, then `paths`: {-o, r.csv} and {archive} make batch -o
// r.csv archive. `extra` is taken by value, as it is changed in place.
std::vector<std::string> batch_args(std::vector<std::string> extra, const std::vector<std::string>& paths) {
  extra.insert(extra.begin(), "batch");
  extra.insert(extra.end(), paths.begin(), paths.end());
  return extra;
}

// Runs the batch once with each of two -C switches and walks the report beside the expected rows.
// Both runs must give the same rows in the same order, with nothing left over at the end.
TEST(BatchE2e, TheReportHoldsEveryDetectionInPlaceAndEveryFailure) {
  for (const char* driver : {"-C0", "-C1"}) {
    SCOPED_TRACE(driver);
    test_support::TempDir dir;
    auto expected = make_archive();
    std::vector<std::string> args{"-o", "report.csv", "-j", "4", NAME_TIME[0], NAME_TIME[1], driver};
    auto run = run_tonescan(batch_args(args, {"archive"}), {}, dir.path());
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;  // two files could not be read
    EXPECT_EQ(run.err, "");                             // no progress line on a pipe
    EXPECT_NE(run.out.find("5 files"), std::string::npos) << run.out;
    // The digits are four in the scan and one in the Ogg file; the squelch tones are one in the
    // scan and two in the FLAC file.
    EXPECT_NE(run.out.find("detections: 5 dtmf (by the receiver), 3 ctcss"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("failed: 2 files"), std::string::npos) << run.out;

    std::vector<Fields> rows = parse_csv(read_file("report.csv"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (Fields{"file", "offset_s", "time", "kind", "value", "sequence"}));
    // Row 0 is the header, checked above. `at` then runs on across all files, so one missing or
    // extra row shows up in the rows after it too.
    size_t at = 1;
    for (const auto& [file, wanted] : expected) {  // the map's order is the batch's
      SCOPED_TRACE(file);
      for (const Expected& e : wanted) {
        ASSERT_LT(at, rows.size());
        const Fields& row = rows[at++];
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(row[0], file);
        EXPECT_EQ(row[3], e.kind);
        if (e.kind == "error") {
          EXPECT_EQ(row[1], "");
          // rfind with position 0 tests for a prefix. Only the empty file's message is checked in
          // full; for the broken one the words after the colon are left open.
          EXPECT_EQ(row[4].rfind(file == "archive/empty.wav" ? "cannot read: the file is empty" : "cannot read: ", 0), 0u)
              << row[4];
          continue;
        }
        EXPECT_EQ(row[4], e.value);
        double offset = std::stod(row[1]);
        // The start of the block in which the tone was first seen: at most one block early, and
        // never as late as the block after it.
        double block = e.kind == "dtmf" ? DTMF_BLOCK : CTCSS_BLOCK;
        // For a digit at 1.0 s this allows 0.973 to 1.013 s, for a squelch tone at 0.5 s 0.089 to
        // 0.705 s. The extra millisecond makes room for an offset rounded to three decimals.
        EXPECT_GE(offset, e.at - block - 0.001) << e.value;
        EXPECT_LE(offset, e.at + block / 2) << e.value;
        EXPECT_EQ(row[5], e.sequence > 0 ? std::to_string(e.sequence) : "");
        // Only the two dated names yield a start time; for call.ogg the pointer is null and the
        // time column must be empty.
        const char* start = file.find("180000") != std::string::npos   ? "2026-03-05T18:00:00"
                            : file.find("181500") != std::string::npos ? "2026-03-05T18:15:00"
                                                                       : nullptr;
        // The expected time is derived from the offset the report itself gives, so this checks
        // that the two columns agree rather than measuring the offset again.
        EXPECT_EQ(row[2], start ? wall(start, offset) : "");
      }
    }
    EXPECT_EQ(at, rows.size());
  }
}

// One record of tonescan.log: its time (seconds of the day) and what it holds.
struct LogRecord {
  int seconds;
  std::string what;  // the digits, or the tone in Hz
};

// Reads records that end in CR LF, with the time of day from column 10 and the content from column
// 21. Lines that are too short or have no time there are skipped, so other log lines do no harm.
std::vector<LogRecord> read_log(const std::string& text) {
  std::vector<LogRecord> records;
  size_t at = 0;
  for (size_t nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2) {
    std::string line = text.substr(at, nl - at);
    int h = 0, m = 0, s = 0;
    if (line.size() < 22 || std::sscanf(line.c_str() + 10, "%d:%d:%d", &h, &m, &s) != 3) continue;
    std::string what = line.substr(21);
    // Digits stand between quotes, which are cut off: '12' gives 12. A squelch tone is the text
    // between the leading blanks and the unit, so 100.0 Hz gives 100.0.
    if (what.front() == '\'') what = what.substr(1, what.size() - 2);
    else what = what.substr(what.find_first_not_of(' '), what.find(" Hz") - what.find_first_not_of(' '));
    records.push_back({h * 3600 + m * 60 + s, what});
  }
  return records;
}

// Takes fixed columns of a time such as 2026-03-05T18:00:01, which gives 64801. The date is
// ignored, so the times compared have to fall on the same day.
int seconds_of_day(const std::string& iso) {
  return std::stoi(iso.substr(11, 2)) * 3600 + std::stoi(iso.substr(14, 2)) * 60 + std::stoi(iso.substr(17, 2));
}

// Compares the batch with the program run alone: each dated recording is decoded once in each
// mode, and the records of its log are matched in order with the batch's rows for the same file
// and kind.
TEST(BatchE2e, RowsAreWhatSingleRunsOfEachFileLog) {
  test_support::TempDir dir;
  make_archive();
  auto batch = run_tonescan(batch_args({"-o", "report.csv", NAME_TIME[0], NAME_TIME[1]}, {"archive"}), {}, dir.path());
  ASSERT_EQ(batch.exit_code, 3) << batch.err;
  std::vector<Fields> rows = parse_csv(read_file("report.csv"));
  struct Single {
    const char* file;
    const char* clock;
  };
  for (Single s : {Single{"archive/20260305_180000-scan.wav", "2026-03-05T18:00:00"},
                   Single{"archive/sub/20260305_181500.flac", "2026-03-05T18:15:00"}}) {
    for (const char* mode : {"dtmf", "ctcss"}) {
      SCOPED_TRACE(std::string(s.file) + " " + mode);
      // Otherwise the log could still hold records of the run before, which would be counted
      // against this one.
      fs::remove("tonescan.log");
      // The single run is driven by its environment alone. Its clock is set to the start time that
      // the batch takes from the file's name, so that log times and report times can be compared
      // directly.
      auto single = run_tonescan({}, {"TONESCAN_SPEED=fast", std::string("TONESCAN_INPUT=file:") + s.file,
                                      std::string("TONESCAN_CLOCK=") + s.clock,
                                      std::string("TONESCAN_KEYS=") + (mode[0] == 'd' ? "D G" : "T G")},
                                 dir.path());
      ASSERT_EQ(single.exit_code, 0) << single.err;
      std::vector<Fields> mine;
      for (const Fields& r : rows) {
        if (r[0] == s.file && r[3] == mode) mine.push_back(r);
      }
      // A DTMF record holds the digits of one tone run; its time is that of its first digit.
      size_t next = 0;
      for (const LogRecord& record : read_log(read_file("tonescan.log"))) {
        ASSERT_LT(next, mine.size()) << record.what;
        // One second of tolerance, as both times are whole seconds.
        EXPECT_NEAR(seconds_of_day(mine[next][2]), record.seconds, 1) << record.what;
        std::string values;
        // A DTMF record such as 12 stands for two rows of the report, one for each digit, while a
        // CTCSS record stands for one.
        size_t count = mode[0] == 'd' ? record.what.size() : 1;
        // If the rows run out, the joined text is shorter than the record and the comparison below
        // fails, instead of an index past the end.
        for (size_t k = 0; k < count && next < mine.size(); ++k) values += mine[next++][4];
        EXPECT_EQ(values, record.what);
      }
      // Rows the single runs did not log would be left over here.
      EXPECT_EQ(next, mine.size());
    }
  }
}

// Checks the form of JSON Lines rows, start times worked out from a file's modification time, and
// how --sequence-gap groups digits.
TEST(BatchE2e, JsonLinesStartTimesAndSequenceGaps) {
  test_support::TempDir dir;
  write_recording("rec.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4.0,
                  {{0.5, 0.7, digit('5')}, {1.1, 1.3, digit('6')}, {2.5, 2.7, digit('7')}});
  // The file was last written at 2026-03-05 18:00:10 local time: it began 4 s before.
  std::tm end{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026. With tm_isdst at -1,
  // mktime finds out by itself whether summer time applies.
  end.tm_year = 126, end.tm_mon = 2, end.tm_mday = 5, end.tm_hour = 18, end.tm_min = 0, end.tm_sec = 10;
  end.tm_isdst = -1;
  // utime sets access and modification time together. It has to come after the recording is
  // written, since writing would set the modification time anew.
  utimbuf times{std::mktime(&end), std::mktime(&end)};
  ASSERT_EQ(utime("rec.wav", &times), 0);
  struct Case {
    const char* gap;
    const char* sequences;
  };
  // The silences between the digits last 0.4 s and 1.2 s. A gap of 1 s splits only at the second,
  // one of 0.3 s at both and one of 2 s at neither.
  for (Case c : {Case{"1", "1 1 2"}, Case{"0.3", "1 2 3"}, Case{"2", "1 1 1"}}) {
    SCOPED_TRACE(c.gap);
    auto run = run_tonescan({"batch", "--format", "jsonl", "--mode", "dtmf", "--mtime-start", "--sequence-gap", c.gap,
                             "-o", "r.jsonl", "rec.wav"},
                            {}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string text = read_file("r.jsonl");
    std::string sequences;
    size_t lines = 0;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1, ++lines) {
      std::string line = text.substr(at, nl - at);
      EXPECT_EQ(line.rfind("{\"file\":\"rec.wav\",\"offset_s\":", 0), 0u) << line;
      EXPECT_NE(line.find(",\"time\":\"2026-03-05T18:00:0"), std::string::npos) << line;
      EXPECT_NE(line.find(",\"kind\":\"dtmf\",\"value\":\""), std::string::npos) << line;
      size_t seq = line.find("\"sequence\":");
      ASSERT_NE(seq, std::string::npos);
      if (!sequences.empty()) sequences.push_back(' ');
      // The name with its quotes and colon is 11 characters long, and the closing brace takes one
      // more, hence 12 fewer than what remains: a line that ends in \"sequence\":2} gives 2.
      sequences.append(line, seq + 11, line.size() - seq - 12);
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(sequences, c.sequences);
    EXPECT_NE(text.find("\"value\":\"5\",\"sequence\":1}"), std::string::npos);
    EXPECT_NE(text.find("\"time\":\"2026-03-05T18:00:06\""), std::string::npos) << text;  // 6 + 0.5
  }
}

// JSON strings hold UTF-8: a name's byte that is not (Latin-1 from an old share) is written as
// \udcXX, which Python's surrogateescape reads back as the byte; UTF-8 stays as it is.
TEST(BatchE2e, JsonLinesEscapeNameBytesThatAreNotUtf8) {
  test_support::TempDir dir;
  // The two names look alike but differ in bytes: é is one byte in Latin-1 and two in UTF-8. The
  // dot after the escape is no hex digit, so it ends the escape there.
  const std::string latin1 = "caf\xe9.wav", utf8 = "caf\xc3\xa9.wav";
  for (const std::string& name : {latin1, utf8})
    write_recording(name, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  auto run = run_tonescan({"batch", "--format", "jsonl", "--mode", "dtmf", "-o", "r.jsonl", latin1, utf8}, {},
                          dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string text = read_file("r.jsonl");
  EXPECT_EQ(text.find('\xe9'), std::string::npos) << text;  // the lone byte, raw
  EXPECT_NE(text.find("{\"file\":\"caf\\udce9.wav\",\"offset_s\":"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"file\":\"caf\xc3\xa9.wav\",\"offset_s\":"), std::string::npos) << text;
  // The resumed batch must turn the escaped name back into its byte to recognise the file; if it
  // did not, the file would be decoded again and fewer than two would be skipped.
  auto resumed = run_tonescan({"batch", "--resume", "--format", "jsonl", "--mode", "dtmf", "-o", "r.jsonl", latin1, utf8},
                              {}, dir.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("skipped: 2 files"), std::string::npos) << resumed.out;
}

// The binary in `dir`, with its scratch folders there too, in the background.
pid_t start_binary(const std::vector<std::string>& args, const std::string& dir) {
  // Returns at once with the child's process id, which the caller has to wait for. The parent goes
  // on while the batch runs, unlike with run_tonescan, whose result holds the exit status.
  pid_t pid = fork();
  // The child must not return into the test program: it either becomes the binary or leaves
  // through _exit, which skips exit handlers and buffers copied from the parent. Status 127 marks
  // a failure before or at execv.
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    // Scratch folders left by a killed batch then disappear with the test's own folder.
    setenv("TMPDIR", dir.c_str(), 1);
    // The vector holds pointers into the strings of `args`, which stay alive until execv replaces
    // the process. execv needs the null pointer at the end to find the end of the list.
    std::vector<char*> argv{const_cast<char*>(TONESCAN_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TONESCAN_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// Starts the batch, and once `journaled` files are in its report, sends it the signal.
int signal_batch_midway(const std::vector<std::string>& args, const std::string& dir, int signal_number,
                        size_t journaled, size_t* seen) {
  // Polls the journal every 2 ms and counts its lines, one for each finished file. Returns -1 if
  // the batch ended before the signal was sent, else its status as a shell would give it. `seen`
  // gets the last count, from which the caller can tell whether files were still open.
  pid_t pid = start_binary(args, dir);
  int status = 0;
  for (;;) {
    std::string journal = read_file(dir + "/report.csv.journal");
    *seen = static_cast<size_t>(std::count(journal.begin(), journal.end(), '\n'));
    if (*seen >= journaled) {
      kill(pid, signal_number);
      break;
    }
    // Without this check the loop would not end for a batch that finishes with fewer lines than
    // asked for. A return here has already collected the child.
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waitpid(pid, &status, 0);
  // A process that handles the signal and exits with 128 + number looks the same as one that dies
  // of it: 143 for SIGTERM either way. SIGKILL cannot be handled and gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Takes an undisturbed report as the measure, then interrupts the same batch twice, once by
// SIGKILL, which allows no cleaning up, and once by SIGTERM. The resumed report must equal the
// undisturbed one byte for byte.
TEST(BatchE2e, ResumeAfterAKillFinishesWithoutRepeatingOrLosingARow) {
  test_support::TempDir dir;
  std::vector<Tone> tones;
  // Forty digits, one each 15 s: number 1 lasts from 16.0 to 16.2 s. The ten minutes of audio give
  // the batch enough work to be caught in the middle.
  for (int k = 0; k < 40; ++k) tones.push_back({k * 15.0 + 1.0, k * 15.0 + 1.2, digit("159#"[k % 4])});
  write_recording("one.wav", 5000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 600.0, tones);
  fs::create_directories("archive");
  // Eight links to one recording give eight files to decode for the disk space of one. A link's
  // target is relative to the folder of the link, hence the ../ in it.
  for (int k = 1; k <= 8; ++k) fs::create_symlink("../one.wav", "archive/take" + std::to_string(k) + ".wav");
  auto whole = run_tonescan({"batch", "--mode", "dtmf", "-o", "whole.csv", "archive"}, {}, dir.path());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  std::string expected = read_file("whole.csv");
  // The header and 8 times 40 digits, 321 lines. This makes sure that the measure itself is
  // complete before anything is compared with it.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1 + 8 * 40);

  for (int number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(number);
    // Report and journal belong together: both go, so that the second round begins from nothing.
    fs::remove("report.csv");
    fs::remove("report.csv.journal");
    size_t seen = 0;
    std::vector<std::string> args{"batch", "--mode", "dtmf", "-j", "2", "-o", "report.csv", "archive"};
    int code = signal_batch_midway(args, dir.path(), number, 3, &seen);
    ASSERT_EQ(code, 128 + number);
    // With all eight files in the journal, there would be nothing left for --resume to do and the
    // test would prove nothing.
    ASSERT_LT(seen, 8u) << "the batch ended before it could be interrupted";
    // The switch goes in after the word batch, which has to stay first.
    args.insert(args.begin() + 1, "--resume");
    auto resumed = run_tonescan(args, {}, dir.path());
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("skipped:"), std::string::npos) << resumed.out;
    EXPECT_EQ(read_file("report.csv"), expected);
  }
}

// Traces a trivial command for real, since an installed strace may still be forbidden to trace, as
// in some containers.
bool have_strace() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

// The final sort replaces the report, then its journal. A kill at any rename (the first is the
// scratch folder's lock) must leave a pair that --resume reads right.
TEST(BatchE2e, AKillAtAnyRenameOfTheFinalSortResumesToTheSameReport) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed or cannot trace here";
  test_support::TempDir dir;
  std::vector<Tone> tones;
  // Both files get the same list: b.wav holds all twelve digits, while a.wav, 6 s long, ends after
  // the first six.
  for (int k = 0; k < 12; ++k) tones.push_back({k * 1.0 + 0.3, k * 1.0 + 0.5, digit("147*"[k % 4])});
  write_recording("a.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6.0, tones);  // the shorter, last to run
  write_recording("b.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 12.0, tones);
  const std::vector<std::string> batch{"batch", "-j", "1", "--mode", "dtmf", "-o", "r.csv", "a.wav", "b.wav"};
  ASSERT_EQ(run_tonescan(batch, {}, dir.path()).exit_code, 0);
  const std::string whole = read_file("r.csv");
  // By name a.wav comes first although it is decoded last with one job at a time. The final sort
  // therefore has rows to move, without which the renames under test would mean little.
  ASSERT_LT(whole.find("\na.wav,"), whole.find("\nb.wav,"));
  // Rename 2 is that of the report, 3 that of the journal. A kill at the third can leave a new
  // report beside an old journal.
  for (int when : {2, 3}) {
    SCOPED_TRACE(when);
    fs::remove("r.csv");
    // rename(2) is renameat(2) on some processors (aarch64): each is counted on its own.
    std::vector<std::string> traced{"-f", "-o", "/dev/null", "-e",
                                    "inject=rename,renameat,renameat2:signal=SIGKILL:when=" + std::to_string(when), TONESCAN_BINARY};
    traced.insert(traced.end(), batch.begin(), batch.end());
    // strace runs through a shell, each word in single quotes, so the words themselves must not
    // contain one.
    std::string command = "cd '" + dir.path() + "' && strace";
    for (const std::string& word : traced) command += " '" + word + "'";
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    // The shell turns a death by SIGKILL into exit status 128 + 9 = 137. Any other status means
    // that the kill did not take place, and the checks below would pass for nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL) << status;
    std::vector<std::string> resume = batch;
    resume.insert(resume.begin() + 1, "--resume");
    auto resumed = run_tonescan(resume, {}, dir.path());
    EXPECT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
    EXPECT_EQ(read_file("r.csv"), whole);
    // A copy half put in place by the killed batch must not outlive the resumed one.
    EXPECT_FALSE(fs::exists("r.csv.tmp"));
    EXPECT_FALSE(fs::exists("r.csv.journal.tmp"));
  }
}

// A file that failed (a full disk, a share away, a file mended since) is decoded again by
// --resume, and its new rows replace the error row.
TEST(BatchE2e, ResumeDecodesTheFailedFilesAgainAndReplacesTheirErrorRows) {
  // Of three files the middle one fails at first. After it is replaced by a good recording, the
  // resumed report must equal that of a fresh batch, which also shows that the error row is gone
  // and the new rows are in their place.
  test_support::TempDir dir;
  write_recording("a.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  write_file("b.wav", "RIFF, not yet copied whole");
  write_recording("c.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0, {{1.0, 1.2, digit('9')}});
  const std::vector<std::string> batch{"batch", "--mode", "dtmf", "-o", "r.csv", "a.wav", "b.wav", "c.wav"};
  auto first = run_tonescan(batch, {}, dir.path());
  ASSERT_EQ(first.exit_code, 3) << first.err;
  // An error row has neither offset nor time, hence the three commas in a row.
  ASSERT_NE(read_file("r.csv").find("\nb.wav,,,error,"), std::string::npos);

  write_recording("b.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{0.5, 0.7, digit('2')}});
  std::vector<std::string> resume = batch;
  resume.insert(resume.begin() + 1, "--resume");
  auto resumed = run_tonescan(resume, {}, dir.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("skipped: 2 files already in the report\n  tried again: 1 file that had failed\n"),
            std::string::npos)
      << resumed.out;
  std::string mended = read_file("r.csv");
  // The resumed report is already in memory; moving the file away lets the next batch write a new
  // one under the same name for comparison.
  fs::rename("r.csv", "resumed.csv");
  ASSERT_EQ(run_tonescan(batch, {}, dir.path()).exit_code, 0);
  EXPECT_EQ(mended, read_file("r.csv"));
  auto again = run_tonescan(resume, {}, dir.path());  // nothing failed: nothing to do
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.out.find("skipped: 3 files"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("tried again"), std::string::npos) << again.out;
}

// What --resume must refuse, or match on where the files are: a report of the other form, and
// paths spelled another way.
TEST(BatchE2e, ResumeMatchesFilesWhereverTheirPathsAreSpelledAndRefusesTheWrongReport) {
  // First resumes one report under three spellings of the same folder, then tries three resumes
  // that have to be refused with both reports left as they were.
  test_support::TempDir dir;
  write_recording("arch/a.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  write_recording("arch/b.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('3')}});
  ASSERT_EQ(run_tonescan({"batch", "-o", "r.csv", "arch"}, {}, dir.path()).exit_code, 0);
  ASSERT_EQ(run_tonescan({"batch", "--format", "jsonl", "-o", "r.jsonl", "arch"}, {}, dir.path()).exit_code, 0);
  const std::string csv = read_file("r.csv"), jsonl = read_file("r.jsonl");
  // The last spelling is absolute. The report must stay the same to the byte, so its rows also
  // keep the spelling they were first written with.
  for (const std::string& spelling : {std::string("./arch"), std::string("arch/"), dir.path() + "/arch"}) {
    SCOPED_TRACE(spelling);
    auto run = run_tonescan({"batch", "--resume", "-o", "r.csv", spelling}, {}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("skipped: 2 files"), std::string::npos) << run.out;
    EXPECT_EQ(read_file("r.csv"), csv);
  }
  // The file exists, so the refusal below can only come from the journal not knowing it, not from
  // a missing file.
  write_recording("elsewhere/c.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, {});
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The first two cases ask for one form and name a report of the other. The third has the right
  // form but shares no file with the report, as after a mistyped -o.
  const Case cases[] = {
      {{"--format", "jsonl", "-o", "r.csv", "arch"}, "r.csv is not a report in the form asked for (--format jsonl)"},
      {{"--format", "csv", "-o", "r.jsonl", "arch"}, "r.jsonl is not a report in the form asked for (--format csv)"},
      {{"-o", "r.csv", "elsewhere"}, "none of the files to decode is among the 2 in the journal of r.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"batch", "--resume"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = run_tonescan(args, {}, dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(read_file("r.csv"), csv);
    EXPECT_EQ(read_file("r.jsonl"), jsonl);
  }
}

// A worker of the batch `pid`, once one runs (in its run's scratch folder, where a probe of a
// file's header does not go), else 0.
pid_t running_worker(pid_t pid) {
  // The kernel lists here the children started by the batch's main thread, as process ids with
  // blanks between them.
  std::istringstream children(read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child; children >> child;) {
    std::error_code ec;
    // A child may end between being listed and being looked at. The error code then makes the loop
    // pass over it instead of throwing.
    fs::path cwd = fs::read_symlink("/proc/" + std::to_string(child) + "/cwd", ec);
    if (!ec && cwd.filename().string().rfind("run-", 0) == 0) return child;
  }
  return 0;
}

// Starts the batch, stops (SIGSTOP) its first worker as a hung run would stand, and waits.
int stop_first_worker(const std::vector<std::string>& args, const std::string& dir, bool* stopped) {
  // Returns the batch's status as a shell would give it. `stopped` tells whether a worker was
  // caught at all; if not, the batch ended by itself and the status says nothing of stalls.
  pid_t pid = start_binary(args, dir);
  int status = 0;
  *stopped = false;
  // The loop ends when a worker has been stopped or the batch is gone. In the second case waitpid
  // has already collected it and filled in the status, so it must not be waited for again.
  while (!*stopped && waitpid(pid, &status, WNOHANG) == 0) {
    // The worker may end before the signal reaches it; kill then fails, and the next round looks
    // for another one.
    if (pid_t worker = running_worker(pid)) *stopped = kill(worker, SIGSTOP) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (*stopped) waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// With one job at a time, the short file can only be decoded once the batch has given up on the
// stopped run. Its row therefore proves that the batch went on.
TEST(BatchE2e, ARunThatGetsNoFurtherIsStoppedAndTheBatchGoesOn) {
  if (!fs::exists("/proc/self/task/" + std::to_string(getpid()) + "/children")) {
    GTEST_SKIP() << "this kernel does not list a process's children";
  }
  test_support::TempDir dir;
  // Half an hour of audio keeps the first run busy long enough to be found and stopped. A stopped
  // process makes no progress but does not end either, as a hung one would.
  write_recording("long.wav", 5000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1800.0, {{1.0, 1.2, digit('1')}});
  write_recording("short.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  bool stopped = false;
  int code = stop_first_worker({"batch", "-j", "1", "--mode", "dtmf", "--stall-limit", "10", "-o", "r.csv", "long.wav",
                                "short.wav"},
                               dir.path(), &stopped);
  ASSERT_TRUE(stopped) << "the first run ended before it could be stopped";
  EXPECT_EQ(code, 3);
  std::string report = read_file("r.csv");
  EXPECT_NE(report.find("\nlong.wav,,,error,run stopped: no progress for 10 s,\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nshort.wav,"), std::string::npos) << report;
  EXPECT_NE(report.find(",dtmf,8,1\n"), std::string::npos) << report;
}

// A batch killed outright leaves its scratch folder behind. The next batch clears such folders,
// but neither one whose batch still holds its lock nor one without a lock (being made just now),
// and leaves nothing of its own.
TEST(BatchE2e, ClearsTheScratchFoldersOfBatchesThatWereKilled) {
  // Sets up three scratch folders: one with a lock that no one holds, one with a held lock and one
  // with no lock. Only the first may go, along with the folder the new batch makes for itself.
  test_support::TempDir dir;
  const fs::path tmp = fs::absolute("tmp");
  for (const char* name : {"tonescan-batch-killed/run-1", "tonescan-batch-running", "tonescan-batch-unmarked"})
    fs::create_directories(tmp / name);
  write_file("tmp/tonescan-batch-killed/.lock", "");
  // The link points at the very recording the batch decodes, so clearing the folder by following
  // links would delete the input.
  fs::create_symlink(fs::absolute("short.wav"), tmp / "tonescan-batch-killed/run-1/input.wav");
  write_file("tmp/tonescan-batch-running/.lock", "");
  // flock belongs to the open file, so the lock lasts as long as this descriptor is open. It must
  // not be closed before the batch has ended, or this folder would look abandoned too.
  int held = open("tmp/tonescan-batch-running/.lock", O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  write_recording("short.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, {{0.3, 0.5, digit('8')}});

  auto run = run_tonescan({"batch", "-o", "r.csv", "short.wav"}, {"TMPDIR=" + tmp.string()}, dir.path());
  close(held);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path().filename().string());
  // The order of a directory listing is not fixed, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"tonescan-batch-running", "tonescan-batch-unmarked"}));
  EXPECT_TRUE(fs::exists("short.wav"));  // the link was removed, not what it named
}

// Runs `script` in `dir` as root of user and mount namespaces of its own, where it may mount a
// small tmpfs to stand for a full disk; false when this host allows no such namespace.
bool with_own_mounts(const std::string& dir, const std::string& script) {
  // A trial mount shows first whether the host allows this. Mounts made inside vanish with the
  // namespace, so there is nothing to unmount.
  if (std::system("unshare -rm sh -c 'mount -t tmpfs tmpfs /mnt' >/dev/null 2>&1") != 0) return false;
  // The script stands in single quotes and so must contain none. Its status is not passed on, and
  // files on its mounts cannot be seen from outside: whatever a test wants to check, the script
  // has to write or copy into `dir`.
  std::system(("cd '" + dir + "' && unshare -rm sh -c '" + script + "' >/dev/null 2>&1").c_str());
  return true;
}

// A scratch folder that cannot be made, or has no room, fails every run: the batch is refused
// before the report is touched, and the message names TMPDIR.
TEST(BatchE2e, AnUnusableTmpdirIsNamedAndLeavesTheReportAsItWas) {
  // Tries a TMPDIR that is missing, one that is a plain file and, where mounts are allowed, one on
  // a full disk. The earlier report must survive each of them, though a batch without --resume
  // would replace it.
  test_support::TempDir dir;
  write_recording("rec.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, {});
  write_file("r.csv", "an earlier report\n");
  write_file("plain", "");
  for (const char* tmpdir : {"missing", "plain"}) {
    SCOPED_TRACE(tmpdir);
    auto run = run_tonescan({"batch", "-o", "r.csv", "rec.wav"}, {std::string("TMPDIR=") + dir.path() + "/" + tmpdir},
                            dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("cannot make a scratch folder in TMPDIR " + dir.path() + "/" + tmpdir + ": "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file("r.csv"), "an earlier report\n");
  }
  // dd writes until the 64 KB are used up and then fails, so a semicolon, not &&, leads on to the
  // batch. Messages and status go to the test's folder, which still has room.
  std::string script = "mkdir full && mount -t tmpfs -o size=64k tmpfs full && dd if=/dev/zero of=full/fill bs=4k; "
                       "TMPDIR=$PWD/full " + std::string(TONESCAN_BINARY) +
                       " batch -o r.csv rec.wav 2>err.txt; echo $? >status.txt";
  if (!with_own_mounts(dir.path(), script)) GTEST_SKIP() << "no mount namespace for a full disk here";
  EXPECT_EQ(read_file("status.txt"), "2\n");
  EXPECT_NE(read_file("err.txt").find("/full: No space left on device"), std::string::npos) << read_file("err.txt");
  EXPECT_EQ(read_file("r.csv"), "an earlier report\n");
}

// The final sort writes a sorted copy beside the report: on a disk too full for it, the batch
// says so, leaves no copy behind, and --resume sorts once there is room.
TEST(BatchE2e, ASortThatFindsTheDiskFullLeavesNoCopyAndResumes) {
  // A report is first made with plenty of room, to learn how large it gets. The same batch then
  // runs on a small disk filled so that the report and journal fit but a second copy of the report
  // does not.
  test_support::TempDir dir;
  std::vector<std::string> files{"good.wav"};  // decoded after the broken files are written: out of order
  write_recording("good.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  // Each name has at least 153 characters, so the sixty error rows take more than 9000 bytes,
  // three pages or more. A report of one page would leave room for its sorted copy.
  for (int k = 0; k < 60; ++k) {
    files.push_back("broken-" + std::string(140, 'x') + "-" + std::to_string(k) + ".wav");
    write_file(files.back(), "RIFF, but not really a recording");
  }
  std::vector<std::string> args{"batch", "--mode", "dtmf", "-o", "whole.csv"};
  args.insert(args.end(), files.begin(), files.end());
  ASSERT_EQ(run_tonescan(args, {}, dir.path()).exit_code, 3);
  const std::string whole = read_file("whole.csv");
  // tmpfs hands out whole pages, so sizes are rounded up: 4097 bytes take two pages.
  auto pages = [](size_t bytes) { return (bytes + 4095) / 4096; };
  // The disk has 256 / 4 = 64 pages. If the report took 5 and the journal 3, dd would fill 64 - 5
  // - 3 - 1 = 55, which leaves one page free for a copy that needs 5.
  size_t spare = 256 / 4 - pages(whole.size()) - pages(read_file("whole.csv.journal").size()) - 1;
  std::string command = std::string(TONESCAN_BINARY) + " batch --mode dtmf -o disk/r.csv";
  for (const std::string& f : files) command += " " + f;
  // Status and listing are taken before the filler is removed, as the state after the failure is
  // what counts. The finished report is copied out at the end because it vanishes with the mount.
  std::string script = "mkdir disk && mount -t tmpfs -o size=256k tmpfs disk && dd if=/dev/zero of=disk/fill bs=4k "
                       "count=" + std::to_string(spare) + " && " + command + " >out.txt 2>err.txt; echo $? >status.txt; "
                       "ls disk >left.txt; rm disk/fill; " + command + " --resume >/dev/null 2>&1; cp disk/r.csv resumed.csv";
  if (!with_own_mounts(dir.path(), script)) GTEST_SKIP() << "no mount namespace for a full disk here";
  EXPECT_EQ(read_file("status.txt"), "4\n");
  EXPECT_NE(read_file("err.txt").find("cannot write disk/r.csv.tmp: No space left on device"), std::string::npos)
      << read_file("err.txt");
  // The report and its journal are both there, which is what --resume needs; the unfinished copy
  // is not.
  EXPECT_EQ(read_file("left.txt"), "fill\nr.csv\nr.csv.journal\n");
  EXPECT_EQ(read_file("resumed.csv"), whole);
}

// A recording whose header promises more than the file holds: what it holds is decoded, and one
// error row (not one for each mode's run) says where it ended.
TEST(BatchE2e, AFileShorterThanItsHeaderKeepsItsDetectionsAndGetsOneErrorRow) {
  // With no --mode given, the file is decoded for DTMF and for CTCSS, and both runs come upon the
  // early end. The whole report is compared, so a second error row would fail the test.
  test_support::TempDir dir;
  write_recording("full.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0, {{0.5, 0.7, digit('5')}});
  std::string bytes = read_file("full.wav");
  // 44 bytes of header and 12000 samples of 2 bytes, at 8000 a second. The header is left as it
  // was and still speaks of 3.0 s; the digit at 0.5 s lies in the part that is kept.
  write_file("cut.wav", bytes.substr(0, 44 + 2 * 12000));  // 1.5 s of the 3.0 s
  auto run = run_tonescan({"batch", "-o", "r.csv", "cut.wav"}, {}, dir.path());
  EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
  // The message contains a comma and is therefore quoted in the report.
  EXPECT_EQ(read_file("r.csv"),
            "file,offset_s,time,kind,value,sequence\n"
            "cut.wav,0.502,,dtmf,5,1\n"
            "cut.wav,,,error,\"run failed with exit status 3: TONESCAN_INPUT: 'cut.wav' ended early, after 1.5 s of "
            "3.0 s (the file is shorter than its header says)\",\n");
}

// A cut Ogg's header gives libsndfile a length of some 10^14 s: no size of file holds that, so the
// batch takes the length from how far the runs got, for its hours and for --mtime-start.
TEST(BatchE2e, ALengthTheFilesSizeCannotHoldIsNotBelieved) {
  // The cut file's modification time is 18:00:10, from which --mtime-start has to take off the
  // length actually decoded.
  test_support::TempDir dir;
  write_recording("full.ogg", 16000, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8.0, {{1.0, 1.2, digit('5')}});
  std::string bytes = read_file("full.ogg");
  // Keeps the first six tenths of the bytes, with the headers and the early digit but without the
  // end of the stream.
  write_file("cut.ogg", bytes.substr(0, bytes.size() * 6 / 10));
  std::tm end{};
  end.tm_year = 126, end.tm_mon = 2, end.tm_mday = 5, end.tm_hour = 18, end.tm_min = 0, end.tm_sec = 10;
  end.tm_isdst = -1;
  utimbuf times{std::mktime(&end), std::mktime(&end)};
  ASSERT_EQ(utime("cut.ogg", &times), 0);
  auto run = run_tonescan({"batch", "--mode", "dtmf", "--mtime-start", "-o", "r.csv", "cut.ogg"}, {}, dir.path());
  // A few seconds round to 0.00 hours, while a length taken from the header would show as a huge
  // number here.
  EXPECT_EQ(run.out.rfind("tonescan batch: 1 file, 0.00 hours of audio in ", 0), 0u) << run.out;
  // What the runs decoded began some seconds before the file was last written.
  for (const Fields& row : parse_csv(read_file("r.csv"))) {
    if (row[3] != "dtmf") continue;
    // The digit must lie in the ten seconds before the file was last written. A start reckoned
    // from a false length would be far in the past.
    EXPECT_EQ(row[2].rfind("2026-03-05T18:00:0", 0), 0u) << row[2];
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines its own macro for the sanitizer; the other branch asks the compiler through
// __has_feature, as Clang provides it.
#define TONESCAN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The question stands in an #if of its own, because a preprocessor without __has_feature could not
// parse it in the same line as the defined() test.
#define TONESCAN_UNDER_ASAN 1
#endif
#endif

// Valgrind cannot run a binary built with the address sanitizer, whose leak checker is at work there,
// nor, where it cannot read its debugging data, some others.
bool have_valgrind() {
#ifdef TONESCAN_UNDER_ASAN
  // Returning false makes the test skip itself instead of failing on a binary that cannot run
  // there.
  return false;
#else
  // Some valgrind cannot read the debugging data some compilers write, and gives up.
  std::string command = "valgrind -q " + std::string(TONESCAN_BINARY) + " batch --help >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
#endif
}

// libvorbis leaks when libsndfile fails to open a broken Ogg; the batch asks libsndfile in a
// child, so its own memory does not grow with every such file.
TEST(BatchE2e, BrokenOggFilesCostTheBatchNoMemory) {
  // Runs a batch of three broken files under valgrind and tells by the exit status whether the
  // batch's own process lost memory.
  if (!have_valgrind()) GTEST_SKIP() << "no valgrind for this binary";
  test_support::TempDir dir;
  write_recording("full.ogg", 16000, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2.0, {});
  std::string bytes = read_file("full.ogg");
  // 200 bytes begin like an Ogg stream but break off early, so that opening the file fails.
  for (int k = 0; k < 3; ++k) write_file("broken" + std::to_string(k) + ".ogg", bytes.substr(0, 200));
  // Forked children are kept silent, since only the batch's own process is judged. Memory
  // definitely lost turns the status into 99, which cannot be mistaken for the batch's own 3 for
  // unreadable files.
  std::string command = "cd '" + dir.path() + "' && valgrind -q --child-silent-after-fork=yes --leak-check=full "
                        "--errors-for-leak-kinds=definite --error-exitcode=99 " + std::string(TONESCAN_BINARY) +
                        " batch -o r.csv broken0.ogg broken1.ogg broken2.ogg >/dev/null 2>valgrind.txt";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << read_file("valgrind.txt");  // 99: memory lost
  EXPECT_NE(read_file("r.csv").find("broken2.ogg,,,error,cannot read: Supported file format but file is malformed."),
            std::string::npos);
}

bool have_parallel() { return std::system("parallel --version >/dev/null 2>&1") == 0; }

// Decodes the archive twice, once as a local batch and once as jobs under GNU parallel, and
// demands the same bytes from the merged parts. The same -C1 goes to both, so that only the way of
// running differs.
TEST(BatchE2e, GnuParallelPartsMergeIntoTheLocalReport) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel is not installed";
  test_support::TempDir dir;
  make_archive();
  auto local = run_tonescan(batch_args({"-o", "local.csv", NAME_TIME[0], NAME_TIME[1], "-C1"}, {"archive"}), {},
                            dir.path());
  ASSERT_EQ(local.exit_code, 3) << local.err;
  auto jobs = run_tonescan(
      batch_args({"--jobs-file", "jobs.txt", "--parts", "parts", NAME_TIME[0], NAME_TIME[1], "-C1"}, {"archive"}), {},
      dir.path());
  ASSERT_EQ(jobs.exit_code, 0) << jobs.err;
  std::string lines = read_file("jobs.txt");
  // One job for each recording, the two unreadable ones included, since their error rows also
  // belong in the report.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5);
  // The colon after -S means this machine, and --will-cite silences the notice that parallel would
  // print.
  std::string command = "cd '" + dir.path() + "' && parallel --will-cite -S : -a jobs.txt >/dev/null 2>&1";
  std::system(command.c_str());  // the two unreadable files fail their jobs
  std::vector<std::string> parts;
  for (const auto& entry : fs::directory_iterator("parts")) {
    // The parts folder holds more than the reports, among other things the list of expected parts,
    // so only the CSV files are gathered.
    if (entry.path().extension() == ".csv") parts.push_back(entry.path().string());
  }
  // A directory is listed in no fixed order. The numbered names sort into the order of the jobs.
  std::sort(parts.begin(), parts.end());
  ASSERT_EQ(parts.size(), 5u);
  std::vector<std::string> args{"batch", "--merge"};
  args.insert(args.end(), parts.begin(), parts.end());
  args.insert(args.end(), {"-o", "merged.csv"});
  auto merged = run_tonescan(args, {}, dir.path());
  EXPECT_EQ(merged.exit_code, 3) << merged.err;  // as the local batch: the report holds error rows
  EXPECT_NE(merged.out.find("5 files from 5 parts in merged.csv\n  failed: 2 files\n    archive/broken.wav: cannot read"),
            std::string::npos)
      << merged.out;
  EXPECT_EQ(read_file("merged.csv"), read_file("local.csv"));
  // The merged report resumes as a local one: only the failed files are decoded again.
  auto again = run_tonescan(batch_args({"--resume", "-o", "merged.csv", "-C1"}, {"archive"}), {}, dir.path());
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_NE(again.out.find("skipped: 3 files already in the report\n  tried again: 2 files that had failed\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(read_file("merged.csv"), read_file("local.csv"));
}

TEST(BatchE2e, JsonLinesPartsMergeInTheirOwnForm) {
  // A JSON Lines part is refused by a merge that asks for no format and so expects CSV. With
  // --format jsonl, a merge of the single part gives back the same bytes.
  test_support::TempDir dir;
  write_recording("rec.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  auto part = run_tonescan({"batch", "--format", "jsonl", "-o", "part.jsonl", "rec.wav"}, {}, dir.path());
  ASSERT_EQ(part.exit_code, 0) << part.err;
  auto as_csv = run_tonescan({"batch", "--merge", "part.jsonl", "-o", "m.csv"}, {}, dir.path());
  EXPECT_EQ(as_csv.exit_code, 3);
  EXPECT_NE(as_csv.err.find("part.jsonl is not a CSV report (JSON Lines parts merge with --format jsonl)"),
            std::string::npos)
      << as_csv.err;
  auto merged = run_tonescan({"batch", "--merge", "--format", "jsonl", "part.jsonl", "-o", "m.jsonl"}, {}, dir.path());
  EXPECT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_EQ(read_file("m.jsonl"), read_file("part.jsonl"));
}

// A job that never ran leaves no part; merging what is there names the recording whose rows are
// missing and says so in the status, and once its job has run the merge is whole.
TEST(BatchE2e, AMergeNamesThePartsItsJobsHaveNotWritten) {
  // Three jobs are made, but only the first and the third are run before the first merge; the
  // second follows later, and the merge is repeated over the same report.
  test_support::TempDir dir;
  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    write_recording(name, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  auto jobs = run_tonescan({"batch", "--jobs-file", "jobs.txt", "--parts", "parts", "a.wav", "b.wav", "c.wav"}, {},
                           dir.path());
  ASSERT_EQ(jobs.exit_code, 0) << jobs.err;
  std::vector<std::string> commands;
  std::istringstream lines(read_file("jobs.txt"));
  // Each line of the jobs file is a complete shell command with relative paths, hence the cd
  // before it.
  for (std::string line; std::getline(lines, line);) commands.push_back("cd '" + dir.path() + "' && " + line);
  ASSERT_EQ(commands.size(), 3u);
  // Names only the parts that exist, as a shell's wildcard would. The second part is thus not on
  // the command line when its job has not run, and the merge has to find out by itself that it is
  // missing.
  auto merge = [&] {
    std::vector<std::string> args{"batch", "--merge"};
    for (const char* part : {"parts/000001.csv", "parts/000002.csv", "parts/000003.csv"}) {
      if (fs::exists(part)) args.push_back(part);
    }
    args.insert(args.end(), {"-o", "merged.csv"});
    return run_tonescan(args, {}, dir.path());
  };
  for (size_t job : {0u, 2u}) ASSERT_EQ(std::system((commands[job] + " >/dev/null").c_str()), 0);
  auto partial = merge();
  // The rows that are there are merged all the same; the status and the message tell that the
  // report is not whole.
  EXPECT_EQ(partial.exit_code, 3);
  EXPECT_EQ(partial.err, "tonescan batch: missing part parts/000002.csv, for b.wav: its job has not written it\n");
  std::string report = read_file("merged.csv");
  EXPECT_NE(report.find("\na.wav,"), std::string::npos) << report;
  EXPECT_NE(report.find("\nc.wav,"), std::string::npos) << report;
  ASSERT_EQ(std::system((commands[1] + " >/dev/null").c_str()), 0);
  auto whole = merge();
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  EXPECT_NE(read_file("merged.csv").find("\nb.wav,"), std::string::npos);
}

// A merge never reads its own report back, never merges a part twice and never writes over a
// part; its status, as a local batch's, tells of the error rows it holds.
TEST(BatchE2e, AMergeTellsOfItsErrorRowsAndNeverDoublesOrDestroysAPart) {
  // Three parts are made: one good, one with only an error row, and one that repeats the first
  // part's recording. The first two are merged, then further merges try each way of naming a part
  // or the report wrongly.
  test_support::TempDir dir;
  write_recording("a.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  write_file("b.wav", "RIFF, but not really a recording");
  fs::create_directory("parts");
  ASSERT_EQ(run_tonescan({"batch", "-o", "parts/1.csv", "a.wav"}, {}, dir.path()).exit_code, 0);
  auto broken = run_tonescan({"batch", "-o", "parts/2.csv", "b.wav"}, {}, dir.path());
  ASSERT_EQ(broken.exit_code, 3);
  EXPECT_EQ(broken.out.rfind("tonescan batch: 1 file, 0.00 hours of audio in ", 0), 0u) << broken.out;
  EXPECT_EQ(broken.out.find("real time"), std::string::npos) << broken.out;  // no speed of nothing decoded
  EXPECT_NE(broken.out.find("\n  failed: 1 file\n"), std::string::npos) << broken.out;
  ASSERT_EQ(run_tonescan({"batch", "-o", "parts/3.csv", "a.wav"}, {}, dir.path()).exit_code, 0);
  const std::string one = read_file("parts/1.csv"), two = read_file("parts/2.csv");
  // The expected merge is the first part followed by the second without its header line.
  const std::string both = one + two.substr(two.find('\n') + 1);

  auto merged = run_tonescan({"batch", "--merge", "parts/1.csv", "parts/2.csv", "-o", "parts/report.csv"}, {},
                             dir.path());
  EXPECT_EQ(merged.exit_code, 3);
  EXPECT_EQ(merged.out,
            "tonescan batch: 2 files from 2 parts in parts/report.csv\n  failed: 1 file\n    b.wav: cannot read: "
            "Format not recognised.\n");
  EXPECT_EQ(read_file("parts/report.csv"), both);

  struct Case {
    std::vector<std::string> parts;
    std::string report;
    int exit_code;
    const char* err;
  };
  // The first two would write over a part and are refused with 2, even when the path is spelled
  // another way. The last two go through with a message and status 3, which the error row alone
  // would bring about as well.
  const Case cases[] = {
      {{"parts/1.csv", "parts/2.csv", "parts/report.csv"}, "parts/report.csv", 2,
       "-o parts/report.csv is one of the parts: the merge would write over it"},
      {{"parts/1.csv", "parts/2.csv"}, "./parts/1.csv", 2, "-o ./parts/1.csv is one of the parts"},
      {{"parts/1.csv", "parts/2.csv", "./parts/1.csv"}, "m.csv", 3, "./parts/1.csv is named twice: merged once"},
      {{"parts/1.csv", "parts/2.csv", "parts/3.csv"}, "m.csv", 3,
       "parts/3.csv: a.wav was in an earlier part too: the rows of this one are kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // A report from the case before must not be taken for this one's.
    fs::remove("m.csv");
    std::vector<std::string> args{"batch", "--merge"};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    args.insert(args.end(), {"-o", c.report});
    auto run = run_tonescan(args, {}, dir.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(read_file("parts/1.csv"), one);
    EXPECT_EQ(read_file("parts/report.csv"), both);
    // Refused merges leave no m.csv to compare. Leaving here also keeps the next line from reading
    // a third part, which the second case does not have.
    if (c.exit_code != 3) continue;
    // When a recording appears in two parts, the rows of the later one count, so a.wav moves
    // behind b.wav: the second part, then the rows of the third, which are the same as those of
    // the first. A part named twice changes nothing.
    EXPECT_EQ(read_file("m.csv"), c.parts[2] == "parts/3.csv" ? two + one.substr(one.find('\n') + 1) : both);
  }
}

// Each job is one line of the jobs file, whatever bytes its recording's name holds, and runs the
// recording of that very name.
TEST(BatchE2e, JobsForNamesWithNewlinesAndQuotesStayOnOneLineEach) {
  // The names hold a newline at the end and in the middle, a tab, quotes, a backslash and a dollar
  // sign. Each job line is then run by a real shell, which shows whether the quoting gives back
  // the exact name.
  test_support::TempDir dir;
  const std::vector<std::string> names{"ends.wav\n", "new\nline.wav", "tab\tand 'quote' \\ $HOME.wav"};
  for (const std::string& name : names)
    write_recording(name, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  std::vector<std::string> args{"batch", "--jobs-file", "jobs.txt", "--parts", "parts", "--mode", "dtmf", "--"};
  args.insert(args.end(), names.begin(), names.end());
  auto jobs = run_tonescan(args, {}, dir.path());
  ASSERT_EQ(jobs.exit_code, 0) << jobs.err;
  std::vector<std::string> lines;
  std::istringstream text(read_file("jobs.txt"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Lines are counted as a job runner would read them: a raw newline from a name would split a job
  // in two and raise the count.
  ASSERT_EQ(lines.size(), names.size()) << read_file("jobs.txt");
  std::string listed = read_file("parts/expected-parts.txt");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
  for (const std::string& line : lines) {
    std::string command = "cd '" + dir.path() + "' && " + line + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << line;
  }
  auto merged = run_tonescan({"batch", "--merge", "parts/000001.csv", "parts/000002.csv", "parts/000003.csv", "-o",
                              "merged.csv"},
                             {}, dir.path());
  EXPECT_EQ(merged.exit_code, 0) << merged.err;
  std::vector<Fields> rows = parse_csv(read_file("merged.csv"));
  // The header and one digit for each name. parse_csv keeps a newline inside quotes in its field,
  // so names can be compared whole.
  ASSERT_EQ(rows.size(), 4u) << read_file("merged.csv");
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rows[i + 1][0], names[i]);
    EXPECT_EQ(rows[i + 1][4], "8");
  }
}

// Each case passes a switch or a settings file to the batch and looks in the report for its
// effect, by one text that has to be there and one that must not.
TEST(BatchE2e, TheProgramsSwitchesAndSettingsReachEveryRun) {
  test_support::TempDir dir;
  write_recording("rec.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0,
                  {{1.0, 1.2, digit('3')}, {0.5, 2.5, {100.0}}});
  std::string deaf = test_support::DEFAULT_SETTINGS_FILE;  // a threshold above the digit, no squelch tone chosen
  // The lengths 11 and 22 are those of the texts replaced. Should one be missing from the default
  // settings, find gives npos and replace throws, so the test cannot go on with settings that were
  // left unchanged.
  deaf.replace(deaf.find("level: 0.05"), 11, "level: 0.1");
  deaf.replace(deaf.find("0xABFFFFFD, 0x0001DD2A"), 22, "0x00000000, 0x00000000");
  write_file("deaf.ini", deaf);
  struct Case {
    std::vector<std::string> args;
    bool make_default_ini;
    int exit_code;
    const char* report_holds;
    const char* report_lacks;
  };
  // The last three cases reach the same deaf settings in three ways: by --settings, by a bare .ini
  // argument and by a tonescan.ini in the working folder. In each the report ends after its
  // header, as nothing is detected.
  const Case cases[] = {
      {{"-C1"}, false, 0, ",dtmf,3,1\n", "error"},
      {{"-C0", "-S8000"}, false, 0, ",ctcss,100.0,\n", "error"},
      {{"-C2"}, false, 3, ",error,run failed with exit status 1: Error: Invalid soundcard selection", ",dtmf,"},
      {{"--settings", "deaf.ini"}, false, 0, "sequence\n", "rec.wav"},
      {{"deaf.ini", "-C1"}, false, 0, "sequence\n", "rec.wav"},
      {{}, true, 0, "sequence\n", "rec.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "tonescan.ini" : c.args[0]);
    // Only the last case may find this file; left lying about, it would change the settings of any
    // case after it.
    fs::remove("tonescan.ini");
    if (c.make_default_ini) write_file("tonescan.ini", deaf);
    // The rows by the program, whose switches and settings these are.
    auto run = run_tonescan(batch_args(c.args, {"--dtmf", "program", "--ctcss", "program", "-o", "r.csv", "rec.wav"}),
                            {}, dir.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    std::string report = read_file("r.csv");
    EXPECT_NE(report.find(c.report_holds), std::string::npos) << report;
    EXPECT_EQ(report.find(c.report_lacks), std::string::npos) << report;
    EXPECT_FALSE(fs::exists("tonescan.log"));  // the runs log in scratch folders of their own
  }
}

TEST(BatchE2e, AFileThatIsNoRegularFileGetsAnErrorRowInsteadOfAWait) {
  // Opening a FIFO for reading waits until someone writes to it, which no one does here. The batch
  // must see what kind of file it is without opening it, and still decode the other recording.
  test_support::TempDir dir;
  write_recording("rec.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  ASSERT_EQ(mkfifo("pipe.wav", 0600), 0);
  auto run = run_tonescan({"batch", "-o", "r.csv", "pipe.wav", "rec.wav"}, {}, dir.path(), 30);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  std::string report = read_file("r.csv");
  const char* start = "file,offset_s,time,kind,value,sequence\npipe.wav,,,error,not a regular file,\nrec.wav,";
  EXPECT_EQ(report.rfind(start, 0), 0u) << report;
  EXPECT_NE(report.find(",dtmf,8,1\n"), std::string::npos) << report;
}

// Swapped for a FIFO after the batch has looked at it, a file fails at once, not after waiting
// out the stall limit in each of its runs.
TEST(BatchE2e, AFileSwappedForAFifoDuringTheBatchFailsAtOnce) {
  // The swap has to fall between the batch's first look at the file and its decoding. The long
  // recording keeps the only job busy in the meantime.
  test_support::TempDir dir;
  write_recording("long.wav", 5000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1800.0, {{1.0, 1.2, digit('1')}});
  write_recording("short.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  pid_t pid = start_binary({"batch", "-j", "1", "--stall-limit", "60", "-o", "r.csv", "long.wav", "short.wav"},
                           dir.path());
  // The longer file runs first: once its first worker is up, both files have been probed.
  std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  // The batch is already running, so it has to be killed and collected before the test is skipped.
  if (!fs::exists(children)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    GTEST_SKIP() << "this kernel does not list a process's children";
  }
  // Waits for the first worker, but for no more than 10000 rounds, so that a batch that starts
  // none cannot hang the test.
  for (int ms = 0; running_worker(pid) == 0 && ms < 10000; ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fs::remove("short.wav");
  ASSERT_EQ(mkfifo("short.wav", 0600), 0);
  auto started = std::chrono::steady_clock::now();
  int status = 0;
  // The 30 s allowed are half the stall limit of 60 s, so a batch that waits for that limit on the
  // FIFO is still running when the time is up.
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // If the loop has already collected the batch, waitpid returns -1 and not 0, and the status from
  // the loop stays as it is. Only a batch that is still running gets in here.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the batch waited on the FIFO";
  }
  EXPECT_EQ(WEXITSTATUS(status), 3);
  std::string report = read_file("r.csv");
  // The words in brackets set this apart from the message for a file that was a FIFO from the
  // start.
  EXPECT_NE(report.find("\nshort.wav,,,error,not a regular file (since the batch began),\n"), std::string::npos)
      << report;
}

// Builds an archive with four links to folders and one locked folder, then checks that the batch
// and the jobs run both name what they left out and still take in the one readable recording.
TEST(BatchE2e, LinkLoopsAndUnreadableSubfoldersAreLeftOutWhileTheBatchGoesOn) {
  test_support::TempDir dir;
  write_recording("archive/a/rec.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  fs::create_directory_symlink("..", "archive/a/up");      // followed blindly, two loops grow without end
  // The target is relative to archive/a, so this link leads back to archive/a itself.
  fs::create_directory_symlink("../a", "archive/a/self");
  fs::create_directory_symlink("..", "archive/parent");    // the test's folder, which holds the archive
  fs::create_directory_symlink("a", "archive/c");           // a folder walked already, by another path
  // Lies beside the archive and can be reached only through archive/parent. Its digit would add a
  // row if that link were followed.
  write_recording("outside.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('5')}});
  write_recording("archive/b/locked/hidden.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0,
                  {{1.0, 1.2, digit('5')}});
  bool can_lock = geteuid() != 0;  // permissions do not stop root
  if (can_lock) fs::permissions("archive/b/locked", fs::perms::none);
  const std::string links = "    archive/a/self: a link back to a folder above it, not followed\n"
                            "    archive/a/up: a link back to a folder above it, not followed\n";
  // Two of the four links are named here, with the locked folder after them in path order; the
  // other two follow below. As root nothing is locked, and the count falls from 5 to 4.
  const std::string left_out =
      can_lock ? "  folders left out: 5\n" + links + "    archive/b/locked: cannot read the folder: Permission denied\n"
               : "  folders left out: 4\n" + links;
  const std::string others = "    archive/c: the same folder as one walked already, not walked again\n"
                             "    archive/parent: a link back to a folder above it, not followed\n";

  auto run = run_tonescan({"batch", "-o", "r.csv", "archive"}, {}, dir.path(), 60);
  auto jobs = run_tonescan({"batch", "--jobs-file", "jobs.txt", "--parts", "parts", "archive"}, {}, dir.path(), 60);
  // Rights are given back before any check, so that the temporary folder can be removed whatever
  // the outcome.
  if (can_lock) fs::permissions("archive/b/locked", fs::perms::owner_all);

  // Links that lead back are no failure and leave the status at 0; a folder that cannot be read
  // means that recordings may be missing, and gives 3.
  EXPECT_EQ(run.exit_code, can_lock ? 3 : 0) << run.out << run.err;
  EXPECT_NE(run.out.find(left_out), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(others), std::string::npos) << run.out;
  std::string report = read_file("r.csv");
  // The header and one digit, plus the hidden recording's digit when root can read it.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), can_lock ? 2 : 3) << report;
  EXPECT_NE(report.find("\narchive/a/rec.wav,"), std::string::npos) << report;
  EXPECT_EQ(jobs.exit_code, can_lock ? 3 : 0) << jobs.err;
  // Here the folders left out are named on the error output, while the batch above listed them in
  // its summary.
  EXPECT_NE(jobs.err.find("left out archive/a/up: a link back"), std::string::npos) << jobs.err;
  std::string lines = read_file("jobs.txt");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), can_lock ? 1 : 2) << lines;
}

// Each command line breaks one rule and must end with 2 and a message that names the culprit. The
// recording is valid throughout, so the refusal cannot come from the audio.
TEST(BatchE2e, BadCommandLinesAreRefusedBeforeAnyRun) {
  test_support::TempDir dir;
  write_recording("rec.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, {});
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no files or folders"},
      {{"missing.wav"}, "cannot find missing.wav"},
      {{"--mode", "fm", "rec.wav"}, "--mode: unknown value 'fm'"},
      {{"--format", "xml", "rec.wav"}, "--format: unknown value 'xml'"},
      {{"-j", "0", "rec.wav"}, "-j: cannot read '0'"},
      {{"--sequence-gap", "soon", "rec.wav"}, "--sequence-gap: cannot read 'soon'"},
      {{"--stall-limit", "-1", "rec.wav"}, "--stall-limit: cannot read '-1'"},
      {{"--stall-limit", "0.05", "rec.wav"}, "--stall-limit: 0.05 s would stop healthy runs (use at least 10"},
      {{"--", "-x.wav"}, "cannot find -x.wav"},
      {{"-o", "rec.wav", "rec.wav"}, "-o rec.wav is one of the files to decode: the report would write over it"},
      {{"--frobnicate", "rec.wav"}, "unknown option --frobnicate"},
      {{"--settings", "none.ini", "rec.wav"}, "--settings: cannot read none.ini"},
      {{"--jobs-file", "j.txt", "rec.wav"}, "--jobs-file and --parts go together"},
      {{"a.ini", "--settings", "b.ini", "rec.wav"}, "two settings files: b.ini and a.ini"},
      {{"--resume", "-o", "orphan.csv", "rec.wav"}, "has no journal"},
      {{"-o", "no/such/folder/r.csv", "rec.wav"}, "cannot write no/such/folder/r.csv"},
  };
  // A report with a proper header but no journal beside it, for the --resume case above.
  write_file("orphan.csv", "file,offset_s,time,kind,value,sequence\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto run = run_tonescan(batch_args(c.args, {}), {}, dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Asking for help wins over the file named after it: the status is 0 and the usage is printed.
  for (const char* ask : {"--help", "-h", "-?"}) {  // the program's usage switch means the batch's here
    auto help = run_tonescan({"batch", ask, "rec.wav"}, {}, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--name-time PATTERN"), std::string::npos);
    EXPECT_NE(help.out.find("after -- every argument is"), std::string::npos);
  }
}

// A shell's wildcard gives names that start with '-': each is a recording, never an option.
TEST(BatchE2e, NamesThatStartWithADashAreFilesNotOptions) {
  // As options, -C1.wav would begin like the switch -C1, and -orig.wav would mean -o rig.wav,
  // which names the third recording as the report. The contents are kept beforehand to show that
  // no recording was written over.
  test_support::TempDir dir;
  const char* names[] = {"-C1.wav", "-orig.wav", "rig.wav"};  // what `*.wav` gives
  for (const char* name : names)
    write_recording(name, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, {{1.0, 1.2, digit('8')}});
  std::map<std::string, std::string> before;
  for (const char* name : names) before[name] = read_file(name);
  // No -o is given, so the report goes to its default name, tonescan-report.csv, which is read
  // below.
  auto run = run_tonescan({"batch", "--mode", "dtmf", names[0], names[1], names[2]}, {}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const char* name : names) EXPECT_EQ(read_file(name), before[name]) << name;
  std::string report = read_file("tonescan-report.csv");
  for (const char* name : names) EXPECT_NE(report.find(std::string("\n") + name + ","), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;  // the header and one digit each
}

}  // namespace
