// What the card is given reaches the analysis whole: rate changes keep the audio already read,
// from files and pipes alike, and an input that fails while it is read says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/replayed_pipe.h"
#include "tests/support/fifo_feed.h"
#include "tests/support/recording.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FifoFeed;
using test_support::Recording;

test_support::ProgramRun decode(const std::string& input, const std::string& keys) {
  return test_support::run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=" + input, "TONESCAN_KEYS=" + keys},
                                    ".");
}

// The quoted digits of tonescan.log, one per record.
std::string logged_digits() {
  std::string log = test_support::read_file("tonescan.log"), digits;
  for (size_t at = log.find(" - '"); at != std::string::npos; at = log.find(" - '", at + 1)) {
    size_t end = log.find('\'', at + 4);
    if (end != std::string::npos) digits += log.substr(at + 4, end - at - 4);
  }
  return digits;
}

// 'D' sets 5000 Hz: a short file read ahead whole, or a pipe, keeps every digit across the change.
TEST(InputE2e, ARateChangeKeepsTheAudioAlreadyRead) {
  test_support::TempDir dir;
  Recording(8000).silence(0.15).digit('5', 0.2).silence(0.1).write("five.wav");
  auto short_file = decode("file:five.wav", "D G");
  ASSERT_EQ(short_file.exit_code, 0) << short_file.err;
  EXPECT_EQ(logged_digits(), "5");

  std::remove("tonescan.log");
  Recording ten(8000);
  for (char key : std::string("1234567890")) ten.silence(0.1).digit(key, 0.1);
  ten.silence(0.2).write("ten.wav");
  FifoFeed feed("fifo", test_support::read_file("ten.wav"));
  auto piped = decode("file:fifo", "D G");
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(logged_digits(), "1234567890");
}

// The library opens no FLAC on a pipe by itself (its decoder starts again from the first byte):
// a stream longer than the bytes kept for that is decoded whole, as its file is, also when its
// writer gives the first bytes in pieces (the format is told by its first four), and when a
// tagger put an ID3 tag before it (the library skips one at the start of a file).
TEST(InputE2e, AFlacStreamOnAPipeIsDecodedWhole) {
  test_support::TempDir dir;
  const std::string digits = "123456789012345678901234567890";
  Recording thirty(44100);
  for (char key : digits) thirty.silence(0.1).digit(key, 0.1);
  thirty.silence(0.2).write("thirty.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  std::string flac = test_support::read_file("thirty.flac");
  ASSERT_GT(flac.size(), host::ReplayedPipe::KEPT_BYTES);
  // ID3v2.4, flags 0x10 (a footer follows), 300 bytes of frames: a title and padding.
  std::string frames = std::string("TIT2") + '\0' + '\0' + '\0' + '\x06' + '\0' + '\0' + '\x03' + "title";
  frames.resize(300, '\0');
  const std::string tag = std::string("ID3\x04\x00\x10\x00\x00\x02\x2c", 10) + frames + "3DI" +
                          std::string("\x04\x00\x10\x00\x00\x02\x2c", 7);
  const struct {
    const char* name;
    std::string stream;
    size_t first_piece;
  } cases[] = {{"whole", flac, 0}, {"its first two bytes ahead", flac, 2}, {"behind an ID3 tag", tag + flac, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("tonescan.log");
    std::remove("fifo");
    FifoFeed feed("fifo", c.stream, c.first_piece);
    auto piped = decode("file:fifo", "D G");
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(logged_digits(), digits);
  }
}

// MPEG audio on a pipe goes through the replayed pipe too: the library's own pipe reading runs
// past the end of its buffer on a malformed stream (the sanitizer build reports it), and a whole
// MP3 stream is decoded as its file is.
TEST(InputE2e, AnMpegStreamOnAPipeIsReadWithinItsBytes) {
  test_support::TempDir dir;
  // Found by the audio input fuzzer: MPEG sync bits, then the rest of an AU header.
  const std::string malformed(
      "\xff\xff\x00\x32\x42\x49\x54\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\xff\xff\x00\x00\xff\xff\x00\x00"
      "\x00\x1f\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xef\xef\xef\xef\xef\xef\xef\xef\xef"
      "\xef\xef\xef\xef\xef\xef\xef\xef\xef\xef\xef\x00\x00\x07\x98\x3e\x15\x2e\x73\x6e\x64\x00\x00\x00\x18\x20\x00"
      "\x01\x40\x00\x00\x00\x03\x00\x00\x2b\x40\x00\x00\x00\x01\x74\x98\x3e\x89\x5a\xea\x3f\x01\xc0\x30\xa5\xc5\xc0"
      "\x30\x00\x01\x3f\x5a\x7d\x3f\x94\x00\x34\xc0\x04\xa5\xec\xc0\x00\x00\x1d\x3f\xb7\x5a\x4f\x3f\xc0\x00\x0a\xc0"
      "\x2b\xc0\x31",
      138);
  // And an ID3 tag too broken to take off, before bytes of all ones: the library's own skip of it
  // on a pipe read outside its buffer.
  const std::string broken_tag = std::string("ID3\x02\xfeO\xff\x00\x00\x00\x00\x16\xff\xff\x02\x28", 16) +
                                 std::string(123, '\xff') + "\x01";
  for (const std::string& stream : {malformed, broken_tag}) {
    std::remove("fifo");
    FifoFeed bad("fifo", stream);
    auto refused = decode("file:fifo", "");
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_EQ(refused.err.find("AddressSanitizer"), std::string::npos) << refused.err;
  }

  std::remove("fifo");
  Recording digits(8000);
  for (char key : std::string("2580")) digits.silence(0.2).digit(key, 0.2);
  digits.silence(0.3).write("digits.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  FifoFeed good("fifo", test_support::read_file("digits.mp3"));
  auto piped = decode("file:fifo", "D G");
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(logged_digits(), "2580");
}

// An Ogg file whose header pages are cut is refused with the library's reason and status 2. The
// library's failed open leaves the Vorbis state it had set up; the sanitizer build's leak check
// is told of it, so that it too ends with the program's own status and words.
TEST(InputE2e, AnOggFileWithBrokenHeadersIsRefusedWithItsReasonAlone) {
  test_support::TempDir dir;
  Recording(8000).silence(0.5).write("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  const std::string ogg = test_support::read_file("whole.ogg");
  size_t second = ogg.find("OggS", 4), third = ogg.find("OggS", second + 4);
  ASSERT_NE(third, std::string::npos);
  test_support::write_file("broken.ogg", ogg.substr(0, second + (third - second) / 2));
  auto run = decode("file:broken.ogg", "");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "tonescan: TONESCAN_INPUT: cannot read 'broken.ogg': Supported file format but file is malformed\n");
}

// A header's sampling rate is taken as it is within what any recording has: a rate of 1 Hz is
// converted to the card's a few frames at a time (a chunk of it once made 2.6 GB), one above
// 10 MHz is refused at start.
TEST(InputE2e, ExtremeSamplingRatesCostNoMoreThanAShortFile) {
  test_support::TempDir dir;
  for (int rate : {1, 20'000'000}) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open("rate.wav", SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << rate;
    std::vector<short> samples(8192);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i % 7 * 1000);
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    auto run = test_support::run_tonescan(
        {"-C1", "-S88200"}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=file:rate.wav", "TONESCAN_KEYS=+2s q"}, ".");
    if (rate == 1) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_LT(run.peak_kb, 1'000'000L);
    } else {
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.err,
                "tonescan: TONESCAN_INPUT: cannot read 'rate.wav': its header gives a sampling rate of 20000000 Hz "
                "(at most 10 MHz is read)\n");
    }
  }
}

// A pipe that ends before its first byte (the command before it in a pipeline failed) says so,
// rather than that the format is not recognised; so does a CAF stream, which the library cannot
// read from a pipe, rather than that it ended early, a MIDI sample dump, whose reader on a pipe
// that ends early reads on at the end for ever, and an 8SVX one, whose reader does the same on a
// pipe whose chunks do not add up.
TEST(InputE2e, APipeThatCannotBeDecodedSaysWhyAtStart) {
  test_support::TempDir dir;
  Recording(8000).silence(0.5).write("half.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16);
  Recording(8000).silence(0.5).write("half.svx", SF_FORMAT_SVX | SF_FORMAT_PCM_16);
  // The first 150 bytes of a dump of a 1 kHz tone, on which the library's reader spins.
  const std::string cut_dump(
      "\xf0\x7e\x00\x01\x00\x00\x10\x48\x50\x07\x20\x01\x00\x00\x00\x00\x00\x00\x00\x00\xf7\xf0\x7e\x00\x02"
      "\x00\x43\x66\x00\x5f\x22\x20\x6d\x3a\x40\x5f\x53\x00\x40\x1b\x40\x1f\x73\x60\x13\x07\x40\x1f\x77\x60"
      "\x40\x13\x00\x5f\x62\x20\x6d\x1f\x20\x5f\x65\x00\x40\x0d\x00\x20\x01\x00\x12\x7b\x00\x20\x03\x40\x40"
      "\x07\x20\x5f\x6d\x60\x6d\x13\x60\x5f\x70\x00\x40\x02\x40\x20\x0a\x60\x12\x71\x40\x20\x0c\x60\x3f\x7f"
      "\x00\x5f\x74\x60\x6d\x0d\x40\x5f\x76\x00\x3f\x7d\x40\x20\x0f\x00\x12\x6e\x20\x20\x0f\x20\x3f\x7d\x40"
      "\x5f\x76\x20\x6d\x0c\x60\x5f\x76\x00\x3f\x7e\x00\x20\x0e\x20\x12\x6f\x20\x20\x0d\x60\x37\xf7\xf0\x7e",
      150);
  const struct {
    std::string stream;
    const char* why;
  } cases[] = {{"", "the pipe ended before any audio came through it"},
               {test_support::read_file("half.caf"), "a CAF stream cannot be read from a pipe (name the file instead)"},
               {cut_dump, "a MIDI sample dump (SDS) stream cannot be read from a pipe (name the file instead)"},
               {test_support::read_file("half.svx"),
                "an Amiga IFF sound (8SVX) stream cannot be read from a pipe (name the file instead)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::remove("fifo");
    FifoFeed feed("fifo", c.stream);
    auto run = decode("file:fifo", "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, std::string("tonescan: TONESCAN_INPUT: cannot read 'fifo': ") + c.why + "\n");
  }
  for (const char* name : {"file:half.caf", "file:half.svx"}) {
    auto file = decode(name, "");
    EXPECT_EQ(file.exit_code, 0) << name << file.err;
  }
}

// A pipe whose writer stops before the end its header announced: the run ends there, says so
// and does not report success.
TEST(InputE2e, AnInputCutShortWhileReadEndsWithStatus3) {
  test_support::TempDir dir;
  Recording(8000).silence(2.0).write("two.wav");
  FifoFeed feed("fifo", test_support::read_file("two.wav").substr(0, 44 + 2 * 4000));
  auto run = decode("file:fifo", "");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("tonescan: TONESCAN_INPUT: 'fifo' ended early, after 0.5 s of 2.0 s"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("You have been using TONESCAN"), std::string::npos);  // the normal shutdown
}

// A file cut short before it was opened says so and ends with status 3 in every format, whether
// its header gives a length (the library trims its count to what is there) or, as an Ogg file's,
// none (its stream's last page is missing); the whole file ends with status 0 and no such line.
TEST(InputE2e, AFileCutShortEndsWithStatus3InEveryFormat) {
  test_support::TempDir dir;
  const struct {
    const char* name;
    int format;
  } formats[] = {{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                 {"cut.au", SF_FORMAT_AU | SF_FORMAT_ULAW},       {"cut.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
                 {"cut.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},  {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {"cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {"cut.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                 {"cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
  Recording ten(8000);
  for (int i = 0; i < 10; ++i) ten.silence(0.5).digit('7', 0.5);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    ten.write("whole", f.format);
    auto whole = decode("file:whole", "");
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_EQ(whole.err, "tonescan: the input file has ended: the run ends\n");
    std::string bytes = test_support::read_file("whole");
    test_support::write_file(f.name, bytes.substr(0, bytes.size() * 6 / 10));
    auto cut = decode(std::string("file:") + f.name, "");
    EXPECT_EQ(cut.exit_code, 3);
    EXPECT_NE(cut.err.find(std::string("tonescan: TONESCAN_INPUT: '") + f.name + "' ended early, after "),
              std::string::npos)
        << cut.err;
    EXPECT_NE(cut.out.find("You have been using TONESCAN"), std::string::npos);  // the normal shutdown
  }
}

// A stream whose writer could not know its length puts a placeholder in the header (sox
// 0x7FFFF000, others 0xFFFFFFFF): its end is the stream's end, not an input cut short.
TEST(InputE2e, AStreamOfUnknownLengthEndsWithoutAnError) {
  test_support::TempDir dir;
  Recording(8000).silence(0.2).digit('3', 0.2).silence(0.2).write("three.wav");
  const std::string wav = test_support::read_file("three.wav");
  size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  for (const char* placeholder : {"\x00\xf0\xff\x7f", "\xff\xff\xff\xff"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(placeholder, 4)));
    std::string stream = wav;
    stream.replace(data + 4, 4, placeholder, 4);
    std::remove("tonescan.log");
    std::remove("fifo");
    FifoFeed feed("fifo", stream);
    auto run = decode("file:fifo", "D G");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "tonescan: the input file has ended: the run ends\n");
    EXPECT_EQ(logged_digits(), "3");
  }
}

// Standard input and output closed by whoever started the run: the recording is not taken for
// typed keys, nor the log for the console; both are as when they are open.
TEST(InputE2e, ClosedStandardStreamsLeaveTheInputAndTheLogAlone) {
  test_support::TempDir dir;
  Recording(8000).silence(0.2).digit('4', 0.2).silence(0.2).digit('2', 0.2).silence(0.2).write("two.wav");
  auto run = test_support::run_tonescan_without_input_and_output(
      {}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=file:two.wav", "TONESCAN_KEYS=D G"}, ".");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "tonescan: the input file has ended: the run ends\n");
  EXPECT_EQ(logged_digits(), "42");
  EXPECT_EQ(test_support::read_file("tonescan.log").find("TONESCAN"), std::string::npos) << "the banner went to the log";
}

// A pipe's writer that stalls holds the program's time, not its keys: 'q' typed meanwhile ends the
// run at once, through the normal shutdown, with what came before the stall decoded.
TEST(InputE2e, AKeyEndsARunWhoseInputHasStalled) {
  test_support::TempDir dir;
  Recording(8000).silence(0.2).digit('7', 0.3).silence(3.5).write("four.wav");
  const std::string wav = test_support::read_file("four.wav");
  for (const char* speed : {"TONESCAN_SPEED=fast", "TONESCAN_SPEED=realtime"}) {
    SCOPED_TRACE(speed);
    std::remove("tonescan.log");
    std::remove("fifo");
    FifoFeed feed("fifo", wav, 44 + 2 * 8000, 60000);  // a second, then nothing for a minute
    auto run = test_support::run_tonescan_typing({}, {speed, "TONESCAN_INPUT=file:fifo", "TONESCAN_KEYS=D G"}, ".",
                                                 "q", 1500);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_LT(run.elapsed_ms, 10000);
    EXPECT_NE(run.out.find("You have been using TONESCAN"), std::string::npos);
    EXPECT_EQ(logged_digits(), "7");
  }
}

}  // namespace
