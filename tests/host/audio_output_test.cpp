/*
 * Checks which output choices are accepted and what the emulated card's FM sound looks like once
 * written to a file. The file tests attach an output to a machine, program the OPL chip, move the
 * machine's virtual clock and then call finish before reading the samples back. Lengths and onsets
 * are therefore exact functions of virtual time, whatever the speed of the host. The speaker test
 * drives the same calls against SDL's dummy device.
 */
#include "platform/host/audio_output.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// A value of none is accepted and gives an output object that is not active, whereas a refusal
// gives null. The format is judged before the file is opened and from the last part of the path:
// "a.wav/out" is refused for its format although no such folder was made, while
// "no-such-dir/out.wav" passes that check and fails on opening.
TEST(AudioOutputSpec, ChoicesAndRefusals) {
  struct Case {
    const char* value;
    bool fast;
    bool created;
    bool active;
    const char* message;  // part of the error when refused
  };
  const Case cases[] = {
      {"none", false, true, false, ""},
      {"none", true, true, false, ""},
      {"", true, true, false, ""},  // fast runs are silent unless asked
      {"speaker", true, false, false, "realtime"},
      {"file:", true, false, false, "unknown value"},
      {"file:no-such-dir/out.wav", true, false, false, "cannot write no-such-dir/out.wav: No such file or directory"},
      {"file:out.txt", true, false, false, "cannot write the format of out.txt (name a file ending in .wav, .flac"},
      {"file:out", true, false, false, "cannot write the format of out "},
      {"file:a.wav/out", true, false, false, "cannot write the format of a.wav/out "},
      {"speakers", false, false, false, "unknown value 'speakers'"},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    std::string error;
    auto output = host::AudioOutput::create(c.value, c.fast, &error);
    EXPECT_EQ(output != nullptr, c.created) << c.value;
    if (output) {
      EXPECT_EQ(output->active(), c.active) << c.value;
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.value << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
  }
}

class AudioOutputFile : public ::testing::Test {
 protected:
  // Attached before the clock moves, so sample 0 of the file is virtual time 0. The fatal check
  // keeps a test body from running without an output.
  void SetUp() override {
    std::string error;
    output = host::AudioOutput::create("file:out.wav", true, &error);
    ASSERT_TRUE(output) << error;
    output->attach(m);
  }

  // Sets one register through both pairs of ports, 0 and 1, then 2 and 3. The register number has
  // to go first, as the data write applies to the one last selected.
  void opl(uint8_t reg, uint8_t value) {
    m.opl.write(0, reg);
    m.opl.write(1, value);
    m.opl.write(2, reg);
    m.opl.write(3, value);
  }
  // Channel 0, both operators full and additive, keyed at 1000.3 Hz (F 656, block 5).
  void key_on() {
    // Slots 0 and 3 are the two operators of channel 0. The fastest attack with no decay brings
    // the tone to full level at once and holds it there, which the peak and onset checks rely on.
    for (uint8_t slot : {uint8_t{0x00}, uint8_t{0x03}}) {
      opl(0x20 + slot, 0x01);
      opl(0x40 + slot, 0x00);
      opl(0x60 + slot, 0xF0);
      opl(0x80 + slot, 0xFF);
    }
    opl(0xC0, 0x01);
    opl(0xA0, 656 & 0xFF);
    // Written last because it carries the key-on bit: 0x20, block 5 as 0x14 and the top bits of
    // 656 as 0x02 make 0x36.
    opl(0xB0, 0x20 | (5 << 2) | (656 >> 8));
  }
  void run_for(pc::Nanos dt) { m.clock.advance_to(m.clock.now() + dt); }

  std::vector<float> finish_and_read(int* rate) {
    std::string error;
    // Finish comes before the file is opened: until then the sound up to the present may not be
    // rendered.
    EXPECT_TRUE(output->finish(&error)) << error;
    SF_INFO info{};
    SNDFILE* f = sf_open("out.wav", SFM_READ, &info);
    // The caller's rate is left untouched here; the tests start it at 0, so their rate or length
    // check then fails.
    if (!f) return {};
    std::vector<float> x(static_cast<size_t>(info.frames));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.channels, 1);
    *rate = info.samplerate;
    return x;
  }

  // Members are destroyed in reverse order: the output goes before the machine it is attached to,
  // and the folder goes last.
  test_support::TempDir dir;
  pc::Machine m;
  std::unique_ptr<host::AudioOutput> output;
};

TEST_F(AudioOutputFile, HoldsTheFmMixInVirtualTime) {
  run_for(100 * pc::NS_PER_MS);
  key_on();
  // Together with the 100 ms of silence this makes 503 ms, the length expected of the file.
  run_for(400 * pc::NS_PER_MS + 3 * pc::NS_PER_MS);  // not a whole rendering chunk
  int rate = 0;
  std::vector<float> x = finish_and_read(&rate);
  EXPECT_EQ(rate, host::OUTPUT_RATE);
  EXPECT_NEAR(static_cast<double>(x.size()), 0.503 * rate, 1.0) << "finish renders up to the present";
  size_t onset = 0;
  while (onset < x.size() && x[onset] == 0.0f) ++onset;
  EXPECT_NEAR(static_cast<double>(onset), 0.100 * rate, 1.0);
  double top = 0.0;
  int crossings = 0;
  // Starts one past the onset so that the previous sample exists. A cycle has one rising zero
  // crossing, so 403 ms at about 1000 Hz gives about 403.
  for (size_t i = onset + 1; i < x.size(); ++i) {
    top = std::max(top, static_cast<double>(std::fabs(x[i])));
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) ++crossings;
  }
  EXPECT_NEAR(top, 2 * pc::OPL_OPERATOR_AMPLITUDE, 0.002);
  EXPECT_NEAR(crossings, 403, 2) << "about 1000 Hz over 403 ms";
}

TEST_F(AudioOutputFile, FollowsTheCardsFmVolume) {
  key_on();
  run_for(50 * pc::NS_PER_MS);
  // The first port selects the mixer register and the second sets it, here to the lowest volume.
  m.sound_blaster.write(0x224, 0x34);  // SB16 FM volume, left
  m.sound_blaster.write(0x225, 0x00);
  run_for(50 * pc::NS_PER_MS);
  int rate = 0;
  std::vector<float> x = finish_and_read(&rate);
  ASSERT_GT(x.size(), static_cast<size_t>(rate / 10 - 1));
  double loud = 0.0, quiet = 0.0;
  // Peaks are taken from the first 40 ms and from 60 ms on, leaving 10 ms clear on either side of
  // the change at 50 ms.
  for (size_t i = 0; i < static_cast<size_t>(rate / 25); ++i) loud = std::max(loud, static_cast<double>(std::fabs(x[i])));
  for (size_t i = static_cast<size_t>(rate * 6 / 100); i < x.size(); ++i)
    quiet = std::max(quiet, static_cast<double>(std::fabs(x[i])));
  EXPECT_GT(loud, 0.2);
  // The gain is read from the card as it stands after the change; the small allowance keeps
  // rounding from failing the test.
  EXPECT_LT(quiet, loud * m.sound_blaster.fm_output_gain() + 1e-3);
  EXPECT_LT(quiet, loud / 2);
}

TEST(AudioOutputSpeaker, PlaysOnAnAvailableDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string error;
  auto output = host::AudioOutput::create("speaker", false, &error);
  // The driver name matters just while create opens the device, and clearing it here covers the
  // skipped case too.
  unsetenv("SDL_AUDIODRIVER");
  if (!output) GTEST_SKIP() << "no SDL audio driver here: " << error;
  EXPECT_TRUE(output->active());
  EXPECT_GT(output->rate(), 0);
  pc::Machine m;
  output->attach(m);
  m.clock.advance_to(100 * pc::NS_PER_MS);
  EXPECT_TRUE(output->finish(&error)) << error;
}

}  // namespace
