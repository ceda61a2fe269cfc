// `tonescan batch`'s CTCSS rows through the binary on a mixed archive: the host's squelch-tone
// receiver by default, the program's detector with --ctcss program, and a report that keeps to
// the decoder that began it.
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

// Each test synthesises an archive of recordings in a fresh temporary folder, runs the binary on
// it there and reads the CSV report back. make_archive writes the audio through write_recording
// and returns the detections to expect, in report order; rows_of cuts the report into rows to set
// against them. Paths are relative, so the TempDir has to be made before the archive. The tests
// cover the receiver's rows, the rows of --ctcss program, and the refusal to mix the two in one
// report by --resume or --merge.
struct Tone {
  double hz, start, end, dbfs;
};

// 16-bit audio of sine bursts, with keypad digits (loud, as a radio's audio carries them) and
// white noise if asked.
void write_recording(const std::string& path, int rate, int channels, double seconds, const std::vector<Tone>& tones,
                     double noise_db = -200, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  auto frames = static_cast<size_t>(seconds * rate);
  std::vector<float> mono(frames, 0.0f);
  std::mt19937 random(38);
  // The noise level is the standard deviation relative to full scale: -10 dB gives 0.316, while
  // the default -200 dB gives 1e-10, far below one 16-bit step (about 3e-5), so it is silence.
  std::normal_distribution<double> gauss(0, std::pow(10, noise_db / 20));
  for (size_t n = 0; n < frames; ++n) {
    double t = static_cast<double>(n) / rate, x = gauss(random);
    // A tone covers its start up to but not including its end, so two that meet at 4.7 s do not
    // overlap. Its level is a peak: -20 dB is an amplitude of 0.1.
    for (const Tone& tone : tones) {
      if (t >= tone.start && t < tone.end) x += std::pow(10, tone.dbfs / 20) * std::sin(2 * std::numbers::pi * tone.hz * t);
    }
    mono[n] = static_cast<float>(x);
  }
  std::vector<float> out;
  // Each channel gets the same sample, interleaved: v becomes v, v in stereo.
  for (float v : mono) out.insert(out.end(), static_cast<size_t>(channels), v);
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(test_support::write_audio(path, rate, channels, out, format)) << path;
}

struct Row {
  std::string file, offset, kind, value;
};

std::vector<Row> rows_of(const std::string& csv, const std::string& kind) {
  std::vector<Row> rows;
  // Skips the header line. Text without a newline gives npos + 1 = 0, and the loop then finds no
  // line either, so the result is empty.
  size_t at = csv.find('\n') + 1;
  for (size_t nl; (nl = csv.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = csv.substr(at, nl - at);
    std::vector<std::string> f;
    size_t from = 0;
    // Only the first five fields are cut, at plain commas without regard to quotes:
    // a.wav,0.502,,dtmf,5,1 gives a.wav, 0.502, an empty time, dtmf and 5. A quoted message with
    // commas in an error row does no harm, as its kind comes before it.
    for (size_t comma; (comma = line.find(',', from)) != std::string::npos && f.size() < 5; from = comma + 1)
      f.push_back(line.substr(from, comma - from));
    if (f.size() == 5 && f[3] == kind) rows.push_back({f[0], f[1], f[3], f[4]});
  }
  return rows;
}

struct Heard {
  std::string file, value;
  double start;
};

// Tones the program's default search leaves out or cannot hear, neighbours 1.5 % apart, one
// off nominal, a burst of 1 s, a tone back after 1 s, one under keypad digits; and noise.
std::vector<Heard> make_archive() {
  write_recording("archive/a-change.wav", 22050, 1, 8.0, {{100.0, 0.7, 4.7, -20}, {103.5, 4.7, 8.0, -20}});
  // The second tone is sent at 161.4 Hz, 0.5 % under nominal, and must still be reported as 162.2
  // rather than as its neighbour 159.8.
  write_recording("archive/b-neighbours.flac", 44100, 2, 7.0, {{159.8, 0.5, 3.5, -35}, {162.2 * 0.995, 3.5, 6.5, -35}},
                  -200, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  write_recording("archive/c-again.wav", 8000, 1, 8.5, {{254.1, 0.5, 2.5, -30}, {254.1, 3.5, 5.5, -30}, {67.0, 6.5, 7.5, -30}});
  std::vector<Tone> digits = {{136.5 * 1.005, 0.3, 5.0, -30}};
  // Digits of 770 + 1336 Hz (the 5 key) start at 1.0, 1.5 and so on up to 4.0 s: seven of them,
  // the count the DTMF check relies on.
  for (double t = 1.0; t < 4.5; t += 0.5) {
    digits.push_back({770, t, t + 0.1, -9});
    digits.push_back({1336, t, t + 0.1, -9});
  }
  write_recording("archive/d-digits.wav", 16000, 1, 5.0, digits, -60);
  write_recording("archive/e-noise.wav", 22050, 1, 20.0, {}, -10);
  // The order is that of the files' paths and then of time, since the test compares row by row.
  return {{"archive/a-change.wav", "100.0", 0.7},     {"archive/a-change.wav", "103.5", 4.7},
          {"archive/b-neighbours.flac", "159.8", 0.5}, {"archive/b-neighbours.flac", "162.2", 3.5},
          {"archive/c-again.wav", "254.1", 0.5},       {"archive/c-again.wav", "254.1", 3.5},
          {"archive/c-again.wav", "67.0", 6.5},        {"archive/d-digits.wav", "136.5", 0.3}};
}

TEST(BatchCtcssE2e, TheReceiverReportsEveryToneOncePerBurstAtItsStartAndNothingElse) {
  test_support::TempDir dir;
  std::vector<Heard> sent = make_archive();
  auto run = run_tonescan({"batch", "--mode", "ctcss", "-o", "report.csv", "archive"}, {}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("detections: 0 dtmf, 8 ctcss (by the receiver)"), std::string::npos) << run.out;
  std::vector<Row> rows = rows_of(read_file("report.csv"), "ctcss");
  // Equal sizes must hold before the loop indexes both lists. The noise file has no entry, so a
  // row from it fails here.
  ASSERT_EQ(rows.size(), sent.size()) << read_file("report.csv");
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].file, sent[i].file);
    EXPECT_EQ(rows[i].value, sent[i].value) << sent[i].file;
    EXPECT_NEAR(std::stod(rows[i].offset), sent[i].start, 0.5) << sent[i].file << " " << sent[i].value;
  }
}

TEST(BatchCtcssE2e, TheProgramsRowsWithCtcssProgramAndTheDtmfRowsStayAsTheyWere) {
  test_support::TempDir dir;
  make_archive();
  auto program = run_tonescan({"batch", "--ctcss", "program", "-o", "program.csv", "archive"}, {}, dir.path());
  ASSERT_EQ(program.exit_code, 0) << program.err;
  EXPECT_NE(program.out.find(" ctcss (by the program)"), std::string::npos) << program.out;
  auto receiver = run_tonescan({"batch", "-o", "receiver.csv", "archive"}, {}, dir.path());
  ASSERT_EQ(receiver.exit_code, 0) << receiver.err;
  auto dtmf = [](const std::string& csv) {
    std::vector<std::string> out;
    for (const Row& r : rows_of(csv, "dtmf")) out.push_back(r.file + "," + r.offset + "," + r.value);
    return out;
  };
  std::vector<std::string> digits = dtmf(read_file("program.csv"));
  EXPECT_EQ(digits.size(), 7u);
  EXPECT_EQ(dtmf(read_file("receiver.csv")), digits);
  // The program's detector searches 38 tones above its one threshold: it hears the louder
  // tones of its search, not 159.8 Hz (left out) nor the quiet ones.
  std::string tones;
  for (const Row& r : rows_of(read_file("program.csv"), "ctcss")) tones += r.value + " ";
  EXPECT_NE(tones.find("100.0"), std::string::npos) << tones;
  EXPECT_EQ(tones.find("159.8"), std::string::npos) << tones;
  EXPECT_EQ(tones.find("254.1"), std::string::npos) << tones;
}

TEST(BatchCtcssE2e, AReportJobsAndPartsKeepToTheDecoderThatBeganThem) {
  test_support::TempDir dir;
  make_archive();
  auto first = run_tonescan({"batch", "--ctcss", "program", "-o", "report.csv", "archive/a-change.wav"}, {}, dir.path());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::string before = read_file("report.csv");
  auto other = run_tonescan({"batch", "--resume", "-o", "report.csv", "archive"}, {}, dir.path());
  EXPECT_EQ(other.exit_code, 2);
  EXPECT_NE(other.err.find("cannot resume: report.csv holds the program's CTCSS rows (--ctcss program)"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(read_file("report.csv"), before);
  auto same = run_tonescan({"batch", "--resume", "--ctcss", "program", "-o", "report.csv", "archive"}, {}, dir.path());
  EXPECT_EQ(same.exit_code, 0) << same.err;

  for (const char* ctcss : {"receiver", "program"}) {
    std::string parts = std::string("parts-") + ctcss;
    // This run comes before the part's because nothing in the test creates the parts folder
    // itself.
    auto jobs = run_tonescan(
        {"batch", "--ctcss", ctcss, "--jobs-file", parts + ".txt", "--parts", parts, "archive/c-again.wav"}, {},
        dir.path());
    ASSERT_EQ(jobs.exit_code, 0) << jobs.err;
    // The spaces on both sides make the decoder's name match as a whole word.
    EXPECT_NE(read_file(parts + ".txt").find(std::string(" --ctcss ") + ctcss + " "), std::string::npos);
    auto part = run_tonescan({"batch", "--ctcss", ctcss, "-o", parts + "/000001.csv", "archive/c-again.wav"}, {},
                             dir.path());
    ASSERT_EQ(part.exit_code, 0) << part.err;
  }
  auto merged = run_tonescan({"batch", "--merge", "parts-program/000001.csv", "-o", "m.csv"}, {}, dir.path());
  EXPECT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_EQ(read_file("m.csv"), read_file("parts-program/000001.csv"));
  auto resumed = run_tonescan({"batch", "--resume", "--ctcss", "program", "-o", "m.csv", "archive/c-again.wav"}, {},
                              dir.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;  // the merged report is the program's
  // The first part sets the report's decoder, so the second is the one named as the misfit.
  auto mixed = run_tonescan({"batch", "--merge", "parts-receiver/000001.csv", "parts-program/000001.csv", "-o", "x.csv"},
                            {}, dir.path());
  EXPECT_EQ(mixed.exit_code, 3);
  EXPECT_NE(mixed.err.find("parts-program/000001.csv holds the program's CTCSS rows (--ctcss program), the report the "
                           "receiver's"),
            std::string::npos)
      << mixed.err;
}

}  // namespace
