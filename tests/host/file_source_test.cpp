/*
 * Checks that a recording keeps its pitch, level and timing when it is read at whatever rate the
 * card asks for, and that its end and its faults are reported once. The tests write small files,
 * open them and pull samples with take, which may change the rate from one call to the next. Tones
 * are used where conversion makes single samples differ; ramps and bit comparisons where file and
 * card rates are equal and samples must arrive unchanged. The end, error and wait handlers are
 * called during reads, so the tests count calls between them.
 */
#include "platform/host/file_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/host/tone_probe.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using test_support::sine;
using test_support::take;
using test_support::to_db;
using test_support::tone_amplitude;
using test_support::write_audio;

// For files that a test expects to open: a refusal fails the test with the source's own message
// and gives null.
std::unique_ptr<FileSource> open_file(const std::string& path, bool loop = false) {
  std::string error;
  std::unique_ptr<FileSource> f = FileSource::open(path, loop, &error);
  EXPECT_TRUE(f) << error;
  return f;
}

// Skips the converter's start and reads one second.
std::vector<float> settled_second(FileSource& f, double rate) {
  // A tenth of a second is discarded, 500 samples at 5000 Hz, so each call moves 1.1 s through the
  // file. The files have to be long enough for that.
  take(f, rate, static_cast<size_t>(rate / 10));
  return take(f, rate, static_cast<size_t>(rate));
}

// The rate pairs cover going down, going up and no conversion at all. The tone lies below 2500 Hz,
// half the lowest card rate, so it has to survive in each case.
TEST(FileSource, KeepsAToneAtEveryCardRate) {
  test_support::TempDir dir;
  struct Case {
    int file_rate;
    double card_rate;
  };
  const Case cases[] = {{44100, 20000}, {22050, 20000}, {44100, 5000}, {44100, 43478}, {8000, 20000},
                        {8000, 5000},   {8000, 43478}, {8000, 8000}};
  for (const Case& c : cases) {
    const double hz = 1234.5;
    std::string path = "tone" + std::to_string(c.file_rate) + ".wav";
    ASSERT_TRUE(write_audio(path, c.file_rate, 1, sine(c.file_rate, hz, 0.5, 3.0)));
    auto f = open_file(path);
    std::vector<float> x = settled_second(*f, c.card_rate);
    SCOPED_TRACE(std::to_string(c.file_rate) + " Hz file read at " + std::to_string(c.card_rate));
    EXPECT_NEAR(to_db(tone_amplitude(x, c.card_rate, hz)), to_db(0.5), 0.05);
    // Over one second a point 5 Hz away is well separated. Less than 0.001 there, about 54 dB
    // below the tone, means that the pitch has not shifted or smeared.
    EXPECT_LT(tone_amplitude(x, c.card_rate, hz + 5), 1e-3);
  }
}

TEST(FileSource, ARateChangeKeepsTheFilesPlaceInTime) {
  test_support::TempDir dir;
  // Silence, then a tone from 2.0 s on: after 1.9 s at one rate and a change of rate, the tone
  // must begin 0.1 s later, not earlier because of audio read ahead and thrown away.
  std::vector<float> audio(static_cast<size_t>(44100 * 2.0), 0.0f);
  std::vector<float> tone = sine(44100, 700, 0.5, 2.0);
  audio.insert(audio.end(), tone.begin(), tone.end());
  ASSERT_TRUE(write_audio("late.wav", 44100, 1, audio));
  auto f = open_file("late.wav");
  // 38000 samples at 20000 Hz are 1.9 s. The tone starting at 2.0 s is then due 0.1 s later, which
  // at 5000 Hz is sample 500; the allowance of 10 samples is 2 ms.
  take(*f, 20000, 38000);
  std::vector<float> x = take(*f, 5000, 1000);
  // The threshold is a fifth of the tone's peak, above any faint ringing of the converter ahead of
  // the onset.
  auto first_loud = std::find_if(x.begin(), x.end(), [](float v) { return std::abs(v) > 0.1f; }) - x.begin();
  EXPECT_NEAR(static_cast<double>(first_loud), 500.0, 10.0);
}

// Audio read ahead of the card, all of a short file or what a pipe gave, is converted again at
// the new rate: the file lasts as long at the second rate as it had left at the first.
TEST(FileSource, ARateChangeLosesNothingReadAhead) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    int file_rate;
    size_t frames;
    bool through_fifo;
  };
  // With 3600 frames at 8000 Hz the file lasts 0.45 s. The 1 Hz case stretches twenty frames over
  // 20 s, so a single frame lost at the change would be a whole second.
  const Case cases[] = {{"short file", 8000, 3600, false},
                        {"through a FIFO", 8000, 3600, true},
                        {"twenty frames at 1 Hz", 1, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> audio(c.frames, 0.25f);
    ASSERT_TRUE(write_audio("in.wav", c.file_rate, 1, audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::string path = "in.wav";
    std::thread writer;
    if (c.through_fifo) {
      path = "fifo";
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      // Needs its own thread, because opening a FIFO for writing blocks until a reader has opened
      // it.
      writer = std::thread([] {
        std::ofstream("fifo", std::ios::binary) << test_support::read_file("in.wav");
      });
    }
    auto f = open_file(path);
    double seconds = static_cast<double>(c.frames) / c.file_rate;
    double first = seconds / 8;
    // Takes an eighth of the duration, for 0.45 s that is 1125 samples, while the source may
    // already have read much more.
    take(*f, 20000, static_cast<size_t>(first * 20000));
    size_t after = 0;
    // Stops at twice the expected length, so a source that never ends fails the comparison below
    // instead of looping for ever.
    while (!f->ended() && after < 5000 * seconds * 2) {
      take(*f, 5000, 50);
      after += 50;
    }
    if (writer.joinable()) writer.join();
    // Clears the name for the next case; for the FIFO case the writer has been joined first.
    std::remove(path.c_str());
    // Time taken at both rates must add up to the file's duration. The allowance covers the steps
    // of 50 samples, 10 ms each, and grows slightly with the length.
    EXPECT_NEAR(first + static_cast<double>(after) / 5000, seconds, 0.02 + seconds / 1000);
  }
}

TEST(FileSource, ARateChangeMidFileKeepsTheTone) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("tone.wav", 44100, 1, sine(44100, 700, 0.25, 5.0)));
  auto f = open_file("tone.wav");
  // The same open source goes through three rates without being reopened: 1.1 s at each uses 3.3 s
  // of the 5 s file.
  for (double rate : {20000.0, 5000.0, 43478.0}) {
    std::vector<float> x = settled_second(*f, rate);
    EXPECT_NEAR(to_db(tone_amplitude(x, rate, 700)), to_db(0.25), 0.05) << rate;
  }
}

TEST(FileSource, NothingAboveHalfTheCardRateFoldsBack) {
  test_support::TempDir dir;
  struct Case {
    double tone;
    double card_rate;
    double alias;
  };
  // Where each tone would show if it folded back around half the card's rate.
  const Case cases[] = {{3500, 5000, 1500}, {2600, 5000, 2400}, {15000, 20000, 5000}, {12000, 20000, 8000}};
  for (const Case& c : cases) {
    std::string path = "high" + std::to_string(static_cast<int>(c.tone)) + ".wav";
    ASSERT_TRUE(write_audio(path, 96000, 1, sine(96000, c.tone, 0.9, 2.0)));
    auto f = open_file(path);
    std::vector<float> x = settled_second(*f, c.card_rate);
    SCOPED_TRACE(std::to_string(c.tone) + " Hz at " + std::to_string(c.card_rate));
    EXPECT_LT(to_db(tone_amplitude(x, c.card_rate, c.alias)), -100);
    // The alias is checked alone above; this one catches leftovers at other frequencies.
    EXPECT_LT(to_db(test_support::rms(x)), -90);
  }
  // A tone well inside the band still passes at its level.
  ASSERT_TRUE(write_audio("inband.wav", 96000, 1, sine(96000, 2200, 0.5, 2.0)));
  // Without this, a source that muted everything would pass the checks above.
  auto f = open_file("inband.wav");
  EXPECT_NEAR(to_db(tone_amplitude(settled_second(*f, 5000), 5000, 2200)), to_db(0.5), 0.1);
}

// Mono is the mean of the two channels, not their sum: a tone of 0.4 on the left alone arrives as
// 0.2, and one of 0.2 on the right as 0.1. Different frequencies let the two be measured
// separately in one signal.
TEST(FileSource, StereoIsMixedToMono) {
  test_support::TempDir dir;
  std::vector<float> left = sine(8000, 1000, 0.4, 1.0), right = sine(8000, 1500, 0.2, 1.0);
  std::vector<float> frames;
  for (size_t i = 0; i < left.size(); ++i) {
    frames.push_back(left[i]);
    frames.push_back(right[i]);
  }
  for (int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
    std::string path = (format & SF_FORMAT_FLAC) ? "stereo.flac" : "stereo.wav";
    ASSERT_TRUE(write_audio(path, 8000, 2, frames, format));
    auto f = open_file(path);
    // Tells the channel count of the file, although the samples handed out are mono.
    EXPECT_EQ(f->channels(), 2);
    std::vector<float> x = take(*f, 8000, 8000);
    EXPECT_NEAR(to_db(tone_amplitude(x, 8000, 1000)), to_db(0.2), 0.05) << path;
    EXPECT_NEAR(to_db(tone_amplitude(x, 8000, 1500)), to_db(0.1), 0.05) << path;
  }
}

// Plain 16-bit files are read as shorts and scaled here: what arrives must be, to the bit, what
// the library gives when it reads them as floats, in either byte order, mono or mixed from stereo.
TEST(FileSource, SixteenBitSamplesArriveAsTheLibraryReadsThemAsFloats) {
  test_support::TempDir dir;
  // The extremes and the values around zero come first, then a sweep in steps of 7. That makes
  // 9370 samples, an even number, so none is left over when they are taken in pairs as stereo.
  std::vector<short> samples = {-32768, -32767, -1, 0, 1, 32766, 32767};
  for (int v = -32768; v < 32768; v += 7) samples.push_back(static_cast<short>(v));
  // WAV stores the samples low byte first and AIFF high byte first.
  for (int format : {SF_FORMAT_WAV, SF_FORMAT_AIFF})
    for (int channels : {1, 2}) {
      std::string path = std::string(format == SF_FORMAT_WAV ? "pcm16.wav" : "pcm16.aiff");
      SF_INFO info{};
      info.samplerate = 8000;
      info.channels = channels;
      info.format = format | SF_FORMAT_PCM_16;
      SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
      ASSERT_TRUE(out);
      auto frames = static_cast<sf_count_t>(samples.size()) / channels;
      ASSERT_EQ(sf_writef_short(out, samples.data(), frames), frames);
      sf_close(out);

      // The reference: the library's own float reading of the same file, averaged below in the
      // stereo case.
      SF_INFO read_info{};
      SNDFILE* in = sf_open(path.c_str(), SFM_READ, &read_info);
      ASSERT_TRUE(in);
      std::vector<float> floats(samples.size());
      ASSERT_EQ(sf_readf_float(in, floats.data(), frames), frames);
      sf_close(in);
      std::vector<float> expected;
      for (sf_count_t f = 0; f < frames; ++f) {
        if (channels == 1) expected.push_back(floats[f]);
        else expected.push_back((floats[2 * f] + floats[2 * f + 1]) / 2.0f);
      }

      auto source = open_file(path);
      // Read at the file's own rate, since conversion would change the bits.
      std::vector<float> got = take(*source, 8000, expected.size());
      ASSERT_EQ(got.size(), expected.size());
      // Compares bit patterns because an ordinary comparison would take 0.0 and -0.0 as equal.
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i]))
            << path << ", " << channels << " channels, sample " << i;
    }
}

// A ramp makes every sample recognisable.
std::vector<float> ramp(size_t n) {
  // Values run from 1/(n+1) to n/(n+1), so none is 0 and silence after the end cannot pass for a
  // sample.
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i + 1) / static_cast<float>(n + 1);
  return x;
}

TEST(FileSource, EndIsToldOnceRightAfterTheLastSample) {
  test_support::TempDir dir;
  std::vector<float> samples = ramp(1000);
  ASSERT_TRUE(write_audio("short.wav", 8000, 1, samples));
  auto f = open_file("short.wav");
  int ends = 0;
  f->set_on_end([&] { ++ends; });
  std::vector<float> got;
  for (int i = 0; i < 3; ++i) {
    // Three reads of 300 leave 100 of the 1000 samples, so the fourth read holds those and then
    // 200 zeros.
    std::vector<float> part = take(*f, 8000, 300);
    got.insert(got.end(), part.begin(), part.end());
    EXPECT_EQ(ends, 0) << "after " << got.size() << " samples";
  }
  std::vector<float> last = take(*f, 8000, 300);
  EXPECT_EQ(ends, 1);
  got.insert(got.end(), last.begin(), last.begin() + 100);
  EXPECT_EQ(got, samples);
  EXPECT_TRUE(std::all_of(last.begin() + 100, last.end(), [](float v) { return v == 0.0f; }));
  // Reading on, even at a new rate that sets up conversion again, must not tell the end a second
  // time.
  take(*f, 8000, 1000);
  take(*f, 5000, 1000);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(f->ended());
}

TEST(FileSource, EndAfterConversionComesWithTheTail) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("tone.wav", 44100, 1, sine(44100, 440, 0.5, 0.5)));
  auto f = open_file("tone.wav");
  int ends = 0;
  size_t delivered_before_end = 0;
  f->set_on_end([&] { ++ends; });
  // Small reads narrow down where the end is told: the twentieth brings the total to 2560, the
  // first one past 2500. The upper limit stops the loop if the end is never told.
  while (ends == 0 && delivered_before_end < 20000) {
    take(*f, 5000, 128);
    delivered_before_end += 128;
  }
  EXPECT_EQ(ends, 1);
  // Half a second at 5 kHz is 2500 samples; the end is told within the read that held the last.
  EXPECT_GE(delivered_before_end, 2500u);
  EXPECT_LT(delivered_before_end, 2500u + 128u);
}

TEST(FileSource, LoopRepeatsAndNeverEnds) {
  test_support::TempDir dir;
  std::vector<float> samples = ramp(800);
  ASSERT_TRUE(write_audio("loop.wav", 8000, 1, samples));
  auto f = open_file("loop.wav", true);
  int ends = 0;
  f->set_on_end([&] { ++ends; });
  // Thirty passes over 800 samples, compared one by one, so a gap, a repeat or a lost sample at
  // any joint shows.
  std::vector<float> x = take(*f, 8000, 8000 * 3);
  for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], samples[i % samples.size()]) << i;
  EXPECT_EQ(ends, 0);
  // The position starts again with each pass instead of growing to the 3 s that were read.
  EXPECT_LE(f->position_seconds(), f->duration_seconds());
}

// A valid WAV with no frames opens, unlike the file of zero bytes that AudioInput refuses. Looping
// must count as ended too, for going back to the start would never produce a sample.
TEST(FileSource, AnEmptyFileIsSilenceLoopedOrNot) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("empty.wav", 8000, 1, {}));
  for (bool loop : {false, true}) {
    auto f = open_file("empty.wav", loop);
    std::vector<float> x = take(*f, 5000, 500);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(f->ended());
  }
}

TEST(FileSource, ReportsPositionAndDuration) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("two.wav", 8000, 1, sine(8000, 440, 0.5, 2.0)));
  auto f = open_file("two.wav");
  EXPECT_DOUBLE_EQ(f->duration_seconds(), 2.0);
  EXPECT_EQ(f->position_seconds(), 0.0);
  take(*f, 8000, 8000);
  // The position may run ahead of the samples taken, here by less than 0.6 s, but it must not lag
  // behind them.
  EXPECT_GE(f->position_seconds(), 1.0);
  EXPECT_LT(f->position_seconds(), 1.6);
}

TEST(FileSource, AFileTruncatedWhileReadEndsThereWithOneMessage) {
  test_support::TempDir dir;
  // Sixteen-bit mono makes the sizes easy to work out: a header of 44 bytes, then two bytes for
  // each frame.
  ASSERT_TRUE(write_audio("long.wav", 8000, 1, sine(8000, 440, 0.5, 10.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  auto f = open_file("long.wav");
  std::vector<std::string> errors;
  int ends = 0;
  f->set_on_error([&](const std::string& message) { errors.push_back(message); });
  f->set_on_end([&] { ++ends; });
  take(*f, 8000, 8000);
  std::filesystem::resize_file("long.wav", 44 + 2 * 8000);  // one second left of ten
  // Audio read before the cut may still arrive, so the test waits for the end instead of expecting
  // it at a fixed sample.
  for (int i = 0; i < 20 && ends == 0; ++i) take(*f, 8000, 8000);
  EXPECT_EQ(ends, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("'long.wav' ended early"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("of 10.0 s"), std::string::npos) << errors[0];
}

// A WAV cut short before it was opened (its header promises ten seconds, it holds one): a single
// pass ends there with one message naming both lengths; a looped file plays what it holds.
TEST(FileSource, AFileShorterThanItsHeaderSaysEndsThereUnlessLooped) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("long.wav", 8000, 1, sine(8000, 440, 0.5, 10.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::filesystem::resize_file("long.wav", 44 + 2 * 8000);
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looped" : "once");
    auto f = open_file("long.wav", loop);
    std::vector<std::string> errors;
    int ends = 0;
    f->set_on_error([&](const std::string& message) { errors.push_back(message); });
    f->set_on_end([&] { ++ends; });
    // Five reads of one second: the single pass ends early on, while the looped file has to go
    // round its one second several times without an end or a message.
    for (int i = 0; i < 5 && ends == 0; ++i) take(*f, 8000, 8000);
    EXPECT_EQ(ends, loop ? 0 : 1);
    if (loop) {
      EXPECT_TRUE(errors.empty());
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "TONESCAN_INPUT: 'long.wav' ended early, after 1.0 s of 10.0 s (the file is shorter than its header says)");
  }
}

// A FIFO whose writer stalls after half a second of a two-second WAV: while the read waits the
// wait handler is called again and again; if the writer goes on, the rest arrives; if the
// handler gives up, the audio ends there at once, with no message of a file cut short.
TEST(FileSource, AStalledFifoReadWaitsWithTheCallerAndCanBeGivenUp) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("whole.wav", 8000, 1, sine(8000, 440, 0.5, 2.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::string wav = test_support::read_file("whole.wav");
  // The header and 4000 frames, half a second at 8000 Hz, which is 8044 bytes.
  const size_t first = 44 + 2 * 4000;
  for (bool writer_goes_on : {true, false}) {
    SCOPED_TRACE(writer_goes_on ? "the writer goes on" : "the handler gives up");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    int fifo = ::open("fifo", O_RDWR);  // a writer that stays, so the reader never sees the end
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, wav.data(), first), static_cast<ssize_t>(first));
    auto f = open_file("fifo");
    std::vector<std::string> errors;
    f->set_on_error([&](const std::string& message) { errors.push_back(message); });
    int waits = 0;
    // Called while the read waits for data; returning true gives the file up. On the fifth call
    // one case supplies the rest and keeps returning false, the other returns true.
    f->set_on_wait([&] {
      if (++waits == 5 && writer_goes_on) {
        // This write runs inside the read itself, so it must not block. The whole WAV is 32044
        // bytes, which fits the usual 64 KiB of a Linux pipe.
        EXPECT_EQ(::write(fifo, wav.data() + first, wav.size() - first), static_cast<ssize_t>(wav.size() - first));
        ::close(fifo);
        // Marks the descriptor as closed so that it is not closed again after the loop. With the
        // last writer gone, the reader can see the end of the pipe.
        fifo = -1;
      }
      return !writer_goes_on && waits == 5;
    });
    auto start = std::chrono::steady_clock::now();
    size_t taken = 0;
    while (!f->ended() && taken < 3 * 8000) {
      take(*f, 8000, 800);
      taken += 800;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The case that gives up still holds the writing end open here, so its audio cannot have ended
    // through a closed pipe.
    if (fifo >= 0) ::close(fifo);
    // The next case makes a FIFO of the same name, which would fail if this one were still there.
    std::remove("fifo");
    EXPECT_TRUE(f->ended());
    EXPECT_GE(waits, 5);
    // The first error is looked at just when the check fails, that is when the list has one.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_NEAR(f->position_seconds(), writer_goes_on ? 2.0 : 0.5, 0.01);
    EXPECT_LT(ms, 2000) << "the read went on waiting after the handler gave it up";
  }
}

TEST(FileSource, UnreadableFilesAreRefused) {
  test_support::TempDir dir;
  test_support::write_file("text.wav", "this is not audio\n");
  for (const char* path : {"missing.wav", "text.wav", "."}) {
    std::string error;
    EXPECT_FALSE(FileSource::open(path, false, &error)) << path;
    // Text from open has no "TONESCAN_INPUT: " in front, as the terminal test below shows in full;
    // the message of a file that ended early does carry it.
    EXPECT_NE(error.find(std::string("cannot read '") + path + "'"), std::string::npos) << error;
  }
}

// "-" on a terminal is no recording: refused at once, with the way out.
TEST(FileSource, StandardInputOnATerminalIsRefused) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  // Standard input is shared by the whole process, so it is kept aside and put back before any
  // check is made.
  int saved = dup(STDIN_FILENO);
  dup2(terminal, STDIN_FILENO);
  std::string error;
  // Reducing the result to a bool destroys a source that did open while the terminal is still in
  // place.
  bool opened = FileSource::open("-", false, &error) != nullptr;
  dup2(saved, STDIN_FILENO);
  for (int fd : {saved, terminal, master}) close(fd);
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, "cannot read '-': standard input is a terminal: pipe a recording in, or name a file");
}

}  // namespace
}  // namespace host
