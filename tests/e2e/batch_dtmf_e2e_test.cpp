// `tonescan batch`'s DTMF rows through the binary on a mixed archive: the host's receiver by
// default, the program's detector with --dtmf program, and a report that keeps to the decoder
// that began it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/host/tone_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tonescan;

// The tests send known keypad digits through the binary and compare the report with what was sent.
// make_archive renders the files from the same Digit lists that it returns as expectations, except
// for the digits a receiver must reject, which are written but not returned. rows_of splits the
// report, and the tests check values, start times and sequence numbers, then that the CTCSS rows
// do not depend on --dtmf, and that --resume, --jobs-file and --merge hold a report to one
// decoder. A Digit begins at `start` and lasts `seconds`.
struct Digit {
  char key;
  double start, seconds;
  double off = 0;  // both tones, relative to nominal
};

// Mono or stereo 16-bit audio: digits at a pair peak of `peak_db`, over a squelch tone and
// white noise if asked.
void write_recording(const std::string& path, int rate, int channels, double seconds, const std::vector<Digit>& digits,
                     double peak_db, double squelch_hz = 0, double noise_db = -200, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  // The index of a key gives its pair: '6' is at 6, so row 6 / 4 = 1 (770 Hz) and column 6 % 4 = 2
  // (1477 Hz). A key must be one of these sixteen.
  static const std::string KEYS = "123A456B789C*0#D";
  static const double ROW[] = {697, 770, 852, 941}, COLUMN[] = {1209, 1336, 1477, 1633};
  auto frames = static_cast<size_t>(seconds * rate);
  std::vector<float> mono(frames, 0.0f);
  // Half the pair's peak goes to each tone, so that the two in phase reach it: -6 dB is 0.501, or
  // 0.25 a tone.
  double amplitude = std::pow(10, peak_db / 20) / 2;
  for (const Digit& d : digits) {
    size_t i = KEYS.find(d.key);
    // Digits must end within `seconds`, as the loop adds straight into the samples.
    for (auto n = static_cast<size_t>(d.start * rate); n < static_cast<size_t>((d.start + d.seconds) * rate); ++n) {
      double t = static_cast<double>(n) / rate;
      mono[n] += static_cast<float>(amplitude * (std::sin(2 * std::numbers::pi * ROW[i / 4] * (1 + d.off) * t) +
                                                 std::sin(2 * std::numbers::pi * COLUMN[i % 4] * (1 + d.off) * t)));
    }
  }
  std::mt19937 random(5);
  std::normal_distribution<double> gauss(0, std::pow(10, noise_db / 20));
  for (size_t n = 0; n < frames; ++n) {
    double t = static_cast<double>(n) / rate;
    // The comparison counts as 0 or 1 and so switches the squelch tone on. At 0.18 it is about 4.5
    // times the peak of the digits sent at -28 dB (0.04).
    mono[n] += static_cast<float>(0.18 * (squelch_hz > 0) * std::sin(2 * std::numbers::pi * squelch_hz * t) + gauss(random));
  }
  std::vector<float> frames_out;
  for (float v : mono) frames_out.insert(frames_out.end(), static_cast<size_t>(channels), v);
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(test_support::write_audio(path, rate, channels, frames_out, format)) << path;
}

struct Row {
  std::string file, offset, kind, value, sequence;
};

std::vector<Row> rows_of(const std::string& csv) {
  std::vector<Row> rows;
  size_t at = csv.find('\n') + 1;
  for (size_t nl; (nl = csv.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = csv.substr(at, nl - at);
    std::vector<std::string> f;
    size_t from = 0;
    for (size_t comma; (comma = line.find(',', from)) != std::string::npos && f.size() < 5; from = comma + 1)
      f.push_back(line.substr(from, comma - from));
    // The sixth field is the rest of the line, so a line with at least five commas yields six
    // fields and a shorter one is dropped.
    f.push_back(line.substr(from));
    if (f.size() == 6) rows.push_back({f[0], f[1], f[3], f[4], f[5]});
  }
  return rows;
}

// The archive: what a telephone exchange must take, in several forms, and what it must not.
struct Sent {
  std::string file;
  std::vector<Digit> digits;  // those a receiver must report
};

std::vector<Sent> make_archive() {
  std::vector<Sent> sent = {
      {"archive/loud.wav", {{'1', 0.50, 0.1}, {'2', 0.70, 0.1}, {'#', 2.50, 0.1}}},
      {"archive/noisy.wav", {{'5', 1.00, 0.1}, {'5', 1.14, 0.1}}},
      {"archive/quiet-squelch.flac", {{'9', 0.40, 0.06}, {'0', 0.60, 0.06}, {'D', 0.80, 0.06}}},
      {"archive/rejected.wav", {}},
      {"archive/talk-free-noise.wav", {}},
  };
  write_recording(sent[0].file, 8000, 1, 3.0, sent[0].digits, -6);
  // The two 5s are 40 ms apart (1.10 to 1.14 s) and must come out as two rows, not as one long
  // digit.
  write_recording(sent[1].file, 22050, 1, 2.0, sent[1].digits, -10, 0, -26);
  write_recording(sent[2].file, 44100, 2, 1.2, sent[2].digits, -28, 100.0, -200, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  // A digit of 20 ms and two that are 3.5 % off, one high and one low. They are passed here
  // directly, so the returned list stays empty for this file.
  write_recording(sent[3].file, 16000, 1, 2.0, {{'3', 0.3, 0.02}, {'6', 0.8, 0.1, 0.035}, {'7', 1.3, 0.1, -0.035}}, -6);
  write_recording(sent[4].file, 22050, 1, 20.0, {}, -200, 0, -10);
  return sent;
}

TEST(BatchDtmfE2e, TheReceiverReportsEveryDigitAtItsStartAndNothingElse) {
  test_support::TempDir dir;
  std::vector<Sent> sent = make_archive();
  auto run = run_tonescan({"batch", "--mode", "dtmf", "-o", "report.csv", "archive"}, {}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("detections: 8 dtmf (by the receiver), 0 ctcss"), std::string::npos) << run.out;
  std::vector<Row> rows = rows_of(read_file("report.csv"));
  size_t at = 0;
  for (const Sent& s : sent) {  // the batch's order is the files' paths
    SCOPED_TRACE(s.file);
    int sequence = 0;
    // Far enough back that a file's first digit opens sequence 1.
    double last_end = -10;
    for (const Digit& d : s.digits) {
      ASSERT_LT(at, rows.size());
      const Row& row = rows[at++];
      EXPECT_EQ(row.file, s.file);
      EXPECT_EQ(row.kind, "dtmf");
      EXPECT_EQ(row.value, std::string(1, d.key));
      EXPECT_NEAR(std::stod(row.offset), d.start, 0.010) << d.key;
      // A pause of 1 s or more starts a new sequence. In loud.wav the 2 follows the 1 after 0.1 s
      // and stays in sequence 1; the # follows after 1.7 s and gets 2.
      if (d.start - last_end >= 1.0) ++sequence;
      last_end = d.start + d.seconds;
      EXPECT_EQ(row.sequence, std::to_string(sequence));
    }
  }
  // Rows left over, such as from the rejected digits or the noise, fail here.
  EXPECT_EQ(at, rows.size());
}

TEST(BatchDtmfE2e, TheProgramsRowsAreTheProgramsAndCtcssRowsStayAsTheyWere) {
  test_support::TempDir dir;
  make_archive();
  auto program = run_tonescan({"batch", "--dtmf", "program", "-o", "program.csv", "archive"}, {}, dir.path());
  ASSERT_EQ(program.exit_code, 0) << program.err;
  EXPECT_NE(program.out.find(" dtmf (by the program), "), std::string::npos) << program.out;
  auto receiver = run_tonescan({"batch", "-o", "receiver.csv", "archive"}, {}, dir.path());
  ASSERT_EQ(receiver.exit_code, 0) << receiver.err;
  auto only_ctcss = [](const std::string& csv) {
    std::vector<std::string> out;
    for (const Row& r : rows_of(csv)) {
      if (r.kind == "ctcss") out.push_back(r.file + "," + r.offset + "," + r.value);
    }
    return out;
  };
  std::vector<std::string> ctcss = only_ctcss(read_file("program.csv"));
  // Two empty lists would compare equal below, so there must be rows to compare.
  EXPECT_FALSE(ctcss.empty());
  EXPECT_EQ(only_ctcss(read_file("receiver.csv")), ctcss);
  // The program's detector, with its one threshold, hears the loud digits only, and a 3.5 % off one.
  std::string digits;
  for (const Row& r : rows_of(read_file("program.csv"))) {
    if (r.kind == "dtmf") digits += r.value;
  }
  // loud.wav comes first in path order, so its digits lead. What follows them is left open but for
  // the quiet file's digits.
  EXPECT_EQ(digits.substr(0, 3), "12#");
  EXPECT_EQ(digits.find_first_of("90D"), std::string::npos) << digits;
}

TEST(BatchDtmfE2e, AReportKeepsToTheDecoderThatBeganIt) {
  test_support::TempDir dir;
  make_archive();
  auto first = run_tonescan({"batch", "--dtmf", "program", "-o", "report.csv", "archive/loud.wav"}, {}, dir.path());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::string before = read_file("report.csv");
  auto other = run_tonescan({"batch", "--resume", "-o", "report.csv", "archive"}, {}, dir.path());
  EXPECT_EQ(other.exit_code, 2);
  EXPECT_NE(other.err.find("cannot resume: report.csv holds the program's DTMF rows (--dtmf program)"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(read_file("report.csv"), before);
  auto same = run_tonescan({"batch", "--resume", "--dtmf", "program", "-o", "report.csv", "archive"}, {}, dir.path());
  EXPECT_EQ(same.exit_code, 0) << same.err;

  // The same refusal the other way round: a report begun by the receiver, resumed with the
  // program's decoder.
  auto receiver = run_tonescan({"batch", "-o", "r.csv", "archive/loud.wav"}, {}, dir.path());
  ASSERT_EQ(receiver.exit_code, 0) << receiver.err;
  auto back = run_tonescan({"batch", "--resume", "--dtmf", "program", "-o", "r.csv", "archive"}, {}, dir.path());
  EXPECT_EQ(back.exit_code, 2);
  EXPECT_NE(back.err.find("cannot resume: r.csv holds the receiver's DTMF rows (--dtmf receiver)"), std::string::npos)
      << back.err;
}

TEST(BatchDtmfE2e, JobsCarryTheDecoderAndPartsOfBothDoNotMerge) {
  test_support::TempDir dir;
  make_archive();
  for (const char* dtmf : {"receiver", "program"}) {
    std::string parts = std::string("parts-") + dtmf;
    // Only the jobs file and the parts folder are wanted of this run; the part is written below
    // with the same decoder.
    auto jobs = run_tonescan({"batch", "--dtmf", dtmf, "--jobs-file", parts + ".txt", "--parts", parts, "archive/loud.wav"},
                             {}, dir.path());
    ASSERT_EQ(jobs.exit_code, 0) << jobs.err;
    EXPECT_NE(read_file(parts + ".txt").find(std::string(" --dtmf ") + dtmf + " "), std::string::npos);
    auto part = run_tonescan({"batch", "--dtmf", dtmf, "-o", parts + "/000001.csv", "archive/loud.wav"}, {}, dir.path());
    ASSERT_EQ(part.exit_code, 0) << part.err;
  }
  auto merged = run_tonescan({"batch", "--merge", "parts-receiver/000001.csv", "-o", "m.csv"}, {}, dir.path());
  EXPECT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_EQ(read_file("m.csv"), read_file("parts-receiver/000001.csv"));
  auto resumed = run_tonescan({"batch", "--resume", "-o", "m.csv", "archive/loud.wav"}, {}, dir.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;  // the merged report is the receiver's

  auto mixed = run_tonescan({"batch", "--merge", "parts-receiver/000001.csv", "parts-program/000001.csv", "-o", "x.csv"},
                            {}, dir.path());
  // Unlike a refused --resume, which exits with 2, a merge of mismatched parts exits with 3.
  EXPECT_EQ(mixed.exit_code, 3);
  EXPECT_NE(mixed.err.find("parts-program/000001.csv holds the program's DTMF rows (--dtmf program), the report the receiver's"),
            std::string::npos)
      << mixed.err;
}

}  // namespace
