/*
 * Checks how command line words end up in settings, capture_driver, the console text and the exit
 * status. Each test passes words to parse, which runs the parser inside dos_run on an emulated PC,
 * and then reads those globals and the captured console. Since the parser writes to globals, a
 * test that parses several times puts the defaults back in between where an earlier result could
 * leak.
 */
#include "src/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos_host.h"
#include "platform/pc/machine.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"

namespace {

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    dos_attach(&m_);
    dos_reset();
    dos_set_console_sink([this](std::string_view s) { console_ += s; });
    settings = default_settings();
    capture_driver = CaptureDriver{};
  }
  void TearDown() override {
    dos_set_console_sink(nullptr);
    dos_attach(nullptr);
  }
  // The words are passed without a program name in front, so the first one is already a switch.
  // They are taken by value because argv needs writable characters.
  int parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    char blaster[] = "BLASTER=A220 I5 D1 H5 T6";
    char* envp[] = {blaster, nullptr};
    // An exit inside the parser comes back as its status, and a normal return gives 0. A result of
    // 0 alone therefore does not tell the two apart.
    return dos_run([&] {
      parse_command_line(static_cast<int>(argv.size()), argv.data(), envp);
      return 0;
    });
  }
  pc::Machine m_;
  std::string console_;
};

// Rates are held within 5000 to 88200 and amplitudes within 0.01 to 2. Lengths drop to a power of
// two, so 2047 gives 1024, and 65544 wraps to 8 in 16 bits instead of stopping at the top.
// Amplitude text is read as plain decimal: nan, inf and 0x1p0 end at the lower limit, while 1e400
// ends at the upper one.
TEST_F(CommandLine, SwitchesAndLimits) {
  const struct {
    std::vector<std::string> args;
    int32_t rate;
    int16_t length;
    float amp;
  } cases[] = {
      {{}, 20000, 1024, 0.1f},          {{"-S4000"}, 5000, 1024, 0.1f},   {{"-S100000"}, 88200, 1024, 0.1f},
      {{"-s44100"}, 44100, 1024, 0.1f}, {{"-F1000"}, 20000, 512, 0.1f},   {{"-F3000"}, 20000, 2048, 0.1f},
      {{"-F0"}, 20000, 8, 0.1f},        {{"-F-5"}, 20000, 8, 0.1f},       {{"-F65544"}, 20000, 8, 0.1f},
      {{"-f2047"}, 20000, 1024, 0.1f},  {{"-M5"}, 20000, 1024, 2.0f},     {{"-M0"}, 20000, 1024, 0.01f},
      {{"-Mx"}, 20000, 1024, 0.01f},    {{"-m0.5"}, 20000, 1024, 0.5f},   {{"-Mnan"}, 20000, 1024, 0.01f},
      {{"-Minf"}, 20000, 1024, 0.01f},  {{"-M0x1p0"}, 20000, 1024, 0.01f}, {{"-M1e0"}, 20000, 1024, 1.0f},
      {{"-M1e40"}, 20000, 1024, 2.0f},  {{"-M-1e40"}, 20000, 1024, 0.01f}, {{"-M1e400"}, 20000, 1024, 2.0f},
  };
  for (const auto& c : cases) {
    settings = default_settings();
    capture_driver = CaptureDriver{};
    EXPECT_EQ(parse(c.args), 0);
    EXPECT_EQ(settings.sample_rate, c.rate) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(settings.fft_length, c.length) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_FLOAT_EQ(settings.max_amp, c.amp) << (c.args.empty() ? "" : c.args[0]);
  }
}

// The length is limited even when no switch mentions it: 100 drops to 64.
TEST_F(CommandLine, LengthFromTheSettingsFileIsLimitedToo) {
  settings.fft_length = 100;
  parse({});
  EXPECT_EQ(settings.fft_length, 64);
}

TEST_F(CommandLine, ValueMustFollowTheLetterAndOtherWordsAreReported) {
  // A bare -S counts as a rate of zero and is raised to 5000; the next word is not taken as its
  // value.
  parse({"-S", "44100", "/S44100"});
  EXPECT_EQ(settings.sample_rate, 5000);
  EXPECT_NE(console_.find("Ignoring unrecognized parameter: 44100  (use -h for help)\n"), std::string::npos);
  EXPECT_NE(console_.find("Ignoring unrecognized parameter: /S44100  (use -h for help)\n"), std::string::npos);
}

TEST_F(CommandLine, UnknownSwitchWaitsForAKeyAndHasNoEffect) {
  // The Enter key is queued beforehand because nothing else supplies one while the parser waits.
  m_.keyboard.push(28, 13);
  parse({"-x", "-"});
  EXPECT_NE(console_.find("Ignoring unrecognized switch: -x\nPress <ENTER> to continue...\n"), std::string::npos);
  EXPECT_NE(console_.find("Ignoring unrecognized switch: -\n"), std::string::npos);
  EXPECT_EQ(settings.sample_rate, 20000);
}

TEST_F(CommandLine, LogarithmicAxisAndCardChoice) {
  // Text after -L is ignored, and a card can be given by name as well as by number. The parser
  // also sets up the capture driver, which is why sample_bits can be checked.
  parse({"-Lxyz", "-Csb16"});
  EXPECT_EQ(settings.log_freq_scale, 1);
  EXPECT_EQ(settings.soundcard, 1);
  EXPECT_EQ(capture_driver.sample_bits, 16);
  settings = default_settings();
  capture_driver = CaptureDriver{};
  parse({"-Csb8"});
  EXPECT_EQ(capture_driver.sample_bits, 8);
}

TEST_F(CommandLine, UsageEndsWithZeroBeforeAnyHardwareIsTouched) {
  // The help switch comes before -C1, so an empty bus trace shows that the program ended before
  // the card was set up.
  for (const char* sw : {"-h", "-H", "-?"}) {
    console_.clear();
    m_.bus.clear_trace();
    m_.bus.set_tracing(true);
    EXPECT_EQ(parse({sw, "-C1"}), 0);
    EXPECT_TRUE(m_.bus.trace().empty());
    // The 48 characters cover the whole first line, its newline and the dash that opens the next
    // switch.
    EXPECT_EQ(console_.substr(0, 48), "-Cnumber selects the soundcard (0=SB, 1=SB16).\n-");
    EXPECT_EQ(std::count(console_.begin(), console_.end(), '\n'), 6);
  }
}

TEST_F(CommandLine, InvalidCardsEndWithTheListOfChoices) {
  // A missing card value is an error too; it does not count as card 0.
  for (const char* sw : {"-C2", "-C", "-Cxyz"}) {
    console_.clear();
    settings = default_settings();
    capture_driver = CaptureDriver{};
    EXPECT_EQ(parse({sw}), 1) << sw;
    EXPECT_EQ(console_, "Error: Invalid soundcard selection\nValid choices are:\n  SB8 (0)\n  SB16 (1)\n") << sw;
  }
}

}  // namespace
