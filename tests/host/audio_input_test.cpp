/*
 * Checks how an input description becomes the sound at the card's mic, line and cd jacks. The
 * first two tests hand text to parse_input_spec alone; the later ones let AudioInput::create open
 * the named sources and mostly read them jack by jack with take, which pulls a number of samples
 * at a given rate. One test records through the emulated card's ports instead. A file's end
 * depends on how many samples have been pulled from its jack, so the tests that watch for it count
 * their reads.
 */
#include "platform/host/audio_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/host/file_source.h"
#include "platform/pc/machine.h"
#include "platform/host/signal_generator.h"
#include "tests/host/tone_probe.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using pc::Jack;
using test_support::sine;
using test_support::take;
using test_support::to_db;
using test_support::tone_amplitude;
using test_support::write_audio;

// Entries come out in the order written, not in jack order, and a source without a jack name goes
// to mic. The text after file: or live: may hold spaces, even two in a row, and runs on until a
// word such as "mic=" starts the next entry. Just the first equals sign of an entry splits it, so
// "mic=file:x=1.wav" names the file x=1.wav.
TEST(InputSpec, SplitsWordsIntoJacksAndSources) {
  struct Case {
    const char* description;
    std::vector<InputEntry> entries;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"gen:demo", {{Jack::Mic, "gen:demo"}}},
      {"  none ", {{Jack::Mic, "none"}}},
      {"line=file:a.wav cd=gen:sine:1000@-6", {{Jack::Line, "file:a.wav"}, {Jack::Cd, "gen:sine:1000@-6"}}},
      {"live line=file:b.flac,loop", {{Jack::Mic, "live"}, {Jack::Line, "file:b.flac,loop"}}},
      {"file:my music/radio  net.wav", {{Jack::Mic, "file:my music/radio  net.wav"}}},
      {"cd=live:USB Audio Device mic=none", {{Jack::Cd, "live:USB Audio Device"}, {Jack::Mic, "none"}}},
      {"mic=file:x=1.wav", {{Jack::Mic, "file:x=1.wav"}}},
  };
  for (const Case& c : cases) {
    std::vector<InputEntry> entries;
    std::string error;
    ASSERT_TRUE(parse_input_spec(c.description, &entries, &error)) << c.description << ": " << error;
    // Fatal on a mismatch, because the loop below indexes both lists by the parsed size.
    ASSERT_EQ(entries.size(), c.entries.size()) << c.description;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].jack, c.entries[i].jack) << c.description;
      EXPECT_EQ(entries[i].source, c.entries[i].source) << c.description;
    }
  }
}

// A bare source counts as mic, so "live mic=none" gives that jack twice. After gen:demo a further
// word is an entry of its own, unlike after file:, which is why "extra" is reported as a source.
// The ",loop" ending is taken off before the path is checked, so "file:,loop" has no path left.
// Names are case-sensitive.
TEST(InputSpec, RejectsUnknownJacksAndSourcesWithOneLine) {
  struct Case {
    const char* description;
    const char* says;
  };
  const Case cases[] = {
      {"microphone", "unknown source 'microphone'"},
      {"gen:demo extra", "unknown source 'extra'"},
      {"aux=live", "unknown jack 'aux' (use mic, line or cd)"},
      {"line=radio", "unknown source 'radio'"},
      {"line=", "unknown source ''"},
      {"live mic=none", "jack mic is given twice"},
      {"line=live line=gen:demo", "jack line is given twice"},
      {"file:", "file: needs a path"},
      {"file:,loop", "file: needs a path"},
      {"gen:", "gen: needs a signal"},
      {"live:", "live: needs a device name"},
      {"LIVE", "unknown source 'LIVE'"},
  };
  for (const Case& c : cases) {
    std::vector<InputEntry> entries;
    std::string error;
    EXPECT_FALSE(parse_input_spec(c.description, &entries, &error)) << c.description;
    // Searching backwards from position 0 can match just at the start, so this asks for the prefix
    // and not merely for the text somewhere.
    EXPECT_EQ(error.rfind("TONESCAN_INPUT: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.description << " -> " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// These descriptions are well formed, so the refusal has to come from create trying to get the
// source. Nobody writes to the FIFO: a create that opened it for a blocking read before refusing
// the loop would hang here.
TEST(AudioInput, SourcesThatCannotBeHadAreRefused) {
  test_support::TempDir dir;
  test_support::write_file("notes.txt", "not audio");
  test_support::write_file("empty.wav", "");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  struct Case {
    const char* description;
    bool fast;
    const char* says;
  };
  const Case cases[] = {
      {"file:missing.wav", true, "TONESCAN_INPUT: cannot read 'missing.wav': No such file or directory"},
      {"line=file:notes.txt", true, "TONESCAN_INPUT: cannot read 'notes.txt': Format not recognised"},
      {"file:.", true, "TONESCAN_INPUT: cannot read '.': it is a folder, not an audio file"},
      {"file:empty.wav", true, "TONESCAN_INPUT: cannot read 'empty.wav': the file is empty"},
      {"file:fifo,loop", true, "TONESCAN_INPUT: cannot loop 'fifo': a pipe cannot go back to its start (name a file)"},
      {"gen:sine:abc", true, "TONESCAN_INPUT: gen:sine:abc: bad frequency 'abc'"},
      {"gen:demo+buzz", true, "TONESCAN_INPUT: gen:demo+buzz: unknown generator part 'buzz'"},
      {"live", true, "TONESCAN_INPUT: live input needs TONESCAN_SPEED=realtime"},
      {"cd=live:Some Mic", true, "TONESCAN_INPUT: live input needs TONESCAN_SPEED=realtime"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(AudioInput::create(c.description, c.fast, &error)) << c.description;
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.description << " -> " << error;
  }
}

// An empty description in fast mode must not look for a capture device, so the result is the same
// on any machine.
TEST(AudioInput, DefaultInFastModeIsTheDemonstration) {
  std::string error;
  auto input = AudioInput::create("", true, &error);
  ASSERT_TRUE(input) << error;
  EXPECT_EQ(input->describe(), "mic=gen:demo");
  ASSERT_NE(input->source(Jack::Mic), nullptr);
  EXPECT_EQ(input->source(Jack::Line), nullptr);
  // One second at 5000 Hz, which holds 100 whole cycles of the 100 Hz tone being measured.
  std::vector<float> x = take(*input->source(Jack::Mic), 5000, 5000);
  EXPECT_NEAR(to_db(tone_amplitude(x, 5000, 100.0)), -16, 0.2);
  EXPECT_FALSE(input->has_file());
}

// The real-time default depends on the machine; SDL's driver choice makes both cases here.
TEST(AudioInput, RealtimeDefaultIsLiveWhenACaptureDeviceOpens) {
  test_support::TempDir dir;
  // One second of float silence at 48 kHz, 192000 bytes, for SDL's disk driver to hand out as
  // captured sound.
  test_support::write_file("in.raw", std::string(48000 * sizeof(float), '\0'));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir.path() + "/in.raw").c_str(), 1);
  std::string error;
  auto live = AudioInput::create("", false, &error);
  ASSERT_TRUE(live) << error;
  EXPECT_EQ(live->describe(), "mic=live");
  // Released before the driver name changes: SDL reads the variable when its audio subsystem
  // starts, so an input still holding it could keep the disk driver in use.
  live.reset();
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto demo = AudioInput::create("", false, &error);
  ASSERT_TRUE(demo) << error;
  EXPECT_EQ(demo->describe(), "mic=gen:demo");
  std::string why;
  // The same lack of a device that the empty description turns into gen:demo is an error when live
  // is asked for by name.
  EXPECT_FALSE(AudioInput::create("live", false, &why));
  EXPECT_EQ(why.rfind("TONESCAN_INPUT: no audio capture available: ", 0), 0u) << why;
  // The environment belongs to the whole test process, so later tests would inherit these choices.
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILEIN");
}

TEST(AudioInput, EachJackGetsItsOwnSource) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("a.wav", 8000, 1, sine(8000, 600, 0.5, 1.0)));
  std::string error;
  auto input = AudioInput::create("cd=file:a.wav line=gen:sine:1500@-6 mic=none", true, &error);
  ASSERT_TRUE(input) << error;
  EXPECT_EQ(input->describe(), "cd=file:a.wav line=gen:sine:1500@-6 mic=none");
  // A jack set to none has no source object at all, the same as a jack that is not mentioned.
  EXPECT_EQ(input->source(Jack::Mic), nullptr);
  std::vector<float> cd = take(*input->source(Jack::Cd), 8000, 8000);
  std::vector<float> line = take(*input->source(Jack::Line), 8000, 8000);
  EXPECT_NEAR(to_db(tone_amplitude(cd, 8000, 600)), to_db(0.5), 0.05);
  EXPECT_NEAR(to_db(tone_amplitude(line, 8000, 1500)), -6, 0.05);
}

// Records n samples on the emulated card: DSP time constant, 8-bit single-cycle input by DMA
// channel 1 into memory, as a DOS program would program it.
std::vector<float> record_on_card(AudioInput& input, uint8_t time_constant, uint16_t n) {
  pc::Machine m;
  input.plug_into(m.sound_blaster);
  // Bit 7 of port 0x22C is set while the DSP cannot take a byte, so each command and argument byte
  // waits for it to clear.
  auto dsp = [&](uint8_t v) {
    while (m.in(0x22C) & 0x80) {
    }
    m.out(0x22C, v);
  };
  // The reset pulse has to finish before any command: bit 7 of 0x22E says that a byte is waiting,
  // and 0xAA is the DSP's answer that it is ready.
  m.out(0x226, 1);
  m.out(0x226, 0);
  while (!(m.in(0x22E) & 0x80)) {
  }
  EXPECT_EQ(m.in(0x22A), 0xAA);
  const uint32_t buffer = 0x20000;
  // Both the DMA controller and the DSP take the length less one: 4096 samples give 0x0FFF, sent
  // as 0xFF and then 0x0F. A length of 0 would wrap to 65536 samples.
  const uint16_t count = static_cast<uint16_t>(n - 1);
  // Channel 1 stays masked while it is programmed, and the byte flip-flop is cleared first so that
  // the address and count are taken low byte first. Page 2 with offset 0 makes the buffer address
  // 0x20000.
  const std::pair<uint16_t, uint8_t> dma[] = {
      {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x45}, {0x02, 0x00}, {0x02, 0x00},
      {0x03, static_cast<uint8_t>(count)}, {0x03, static_cast<uint8_t>(count >> 8)}, {0x83, 0x02}, {0x0A, 0x01}};
  for (auto [port, value] : dma) m.out(port, value);
  // Sent after the DMA setup, since the input command starts the transfer as soon as it has its
  // length.
  const uint8_t commands[] = {0x40, time_constant, 0x24, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (uint8_t v : commands) dsp(v);
  // Bounded, so a transfer that never completes fails the check below instead of hanging the run.
  for (int i = 0; i < 100 && m.sound_blaster.transferring(); ++i) m.idle();
  EXPECT_FALSE(m.sound_blaster.transferring());
  std::vector<float> x(n);
  // Samples are unsigned with silence at 128: 0 becomes -1.0, 128 becomes 0.0 and 255 about 0.992.
  for (uint16_t i = 0; i < n; ++i) x[i] = (static_cast<float>(m.memory.read8(buffer + i)) - 128.0f) / 128.0f;
  return x;
}

// The card's rate is 1000000 / (256 - time constant): 0x38 is 56, which gives 1000000 / 200 = 5000
// Hz. The last case has its tone on line with mic empty, and record_on_card writes no mixer
// register.
TEST(AudioInput, TheCardRecordsAtItsOwnRate) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("tone.wav", 44100, 1, sine(44100, 1234.5, 0.5, 2.0)));
  struct Case {
    const char* description;
    uint8_t time_constant;
    double rate;
    double hz;
  };
  const Case cases[] = {{"file:tone.wav", 0xE9, 1e6 / 23, 1234.5},  // 43478 Hz
                        {"file:tone.wav", 0x38, 5000, 1234.5},
                        {"gen:sine:1000@-6", 0x83, 8000, 1000},
                        {"line=gen:sine:440@-6 mic=none", 0xCE, 20000, 440}};
  for (const Case& c : cases) {
    std::string error;
    auto input = AudioInput::create(c.description, true, &error);
    ASSERT_TRUE(input) << error;
    std::vector<float> x = record_on_card(*input, c.time_constant, 4096);
    // Drops the first quarter, where the rate converter is still starting, and keeps 3072 samples.
    std::vector<float> settled(x.begin() + 1024, x.end());
    EXPECT_NEAR(to_db(tone_amplitude(settled, c.rate, c.hz)), to_db(0.5), 0.2) << c.description << " at " << c.rate;
    // The tone must also be absent nearby, or a slightly wrong rate could pass. At 5000 Hz one bin
    // is 5000 / 3072 = 1.63 Hz, so this looks 6.5 Hz higher.
    double four_bins = 4.0 * c.rate / static_cast<double>(settled.size());
    EXPECT_LT(tone_amplitude(settled, c.rate, c.hz + four_bins), 0.02) << c.description << " at " << c.rate;
  }
}

TEST(AudioInput, EndIsToldOnceWhenEveryUnloopedFileHasEnded) {
  test_support::TempDir dir;
  // At 8000 Hz short.wav lasts 2000 samples and long.wav 4000, so the end is due when the line
  // jack gives its 4000th sample. The looped cd entry must not hold it back.
  ASSERT_TRUE(write_audio("short.wav", 8000, 1, sine(8000, 600, 0.5, 0.25)));
  ASSERT_TRUE(write_audio("long.wav", 8000, 1, sine(8000, 900, 0.5, 0.5)));
  std::string error;
  auto input = AudioInput::create("mic=file:short.wav line=file:long.wav cd=file:short.wav,loop", true, &error);
  ASSERT_TRUE(input) << error;
  int ends = 0;
  input->set_on_end([&] { ++ends; });
  ASSERT_TRUE(input->has_file());
  EXPECT_DOUBLE_EQ(input->duration_seconds(), 0.25);  // the first file named that is not looped
  auto read_all = [&](size_t n) {
    for (Jack jack : {Jack::Mic, Jack::Line, Jack::Cd}) take(*input->source(jack), 8000, n);
  };
  read_all(3000);
  EXPECT_EQ(ends, 0);  // short.wav is over, long.wav is not
  read_all(999);
  EXPECT_EQ(ends, 0);  // one sample of long.wav still to come
  read_all(1);
  EXPECT_EQ(ends, 1);
  // Reading on past the end gives no second call.
  read_all(8000);
  EXPECT_EQ(ends, 1);
}

TEST(AudioInput, OnlyLoopedFilesNeverEnd) {
  test_support::TempDir dir;
  ASSERT_TRUE(write_audio("a.wav", 8000, 1, sine(8000, 600, 0.5, 0.1)));
  std::string error;
  auto input = AudioInput::create("file:a.wav,loop", true, &error);
  ASSERT_TRUE(input) << error;
  int ends = 0;
  input->set_on_end([&] { ++ends; });
  // Twenty passes over an 800-sample file. Each pass holds 60 whole cycles, so a correct loop
  // joins without a jump and the level stays that of one unbroken tone.
  std::vector<float> x = take(*input->source(Jack::Mic), 8000, 16000);
  EXPECT_EQ(ends, 0);
  EXPECT_NEAR(to_db(tone_amplitude(x, 8000, 600)), to_db(0.5), 0.05);
}

}  // namespace
}  // namespace host
