/*
 * Checks how input levels from 0 to 100 turn into mixer register values on the Sound Blaster Pro
 * and the SB16, and how they read back. Each fixture boots a simulated card; the tests then set
 * levels and look either at the registers or at the traced writes, paired up by register_writes.
 * Reading levels back goes through the globals ext_level, cd_level and mic_level.
 */
#include "src/capture/mixer.h"

#include <gtest/gtest.h>

#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

constexpr uint16_t SELECT = 0x224;
constexpr uint16_t DATA = 0x225;

// (register, value) pairs written through the mixer ports since tracing started.
Writes register_writes(const Writes& port_writes) {
  Writes out;
  // A select write and a data write form one pair; an unpaired last write is left out.
  for (size_t i = 0; i + 1 < port_writes.size(); i += 2) {
    EXPECT_EQ(port_writes[i].first, SELECT);
    EXPECT_EQ(port_writes[i + 1].first, DATA);
    out.emplace_back(port_writes[i].second, port_writes[i + 1].second);
  }
  return out;
}

class ProMixerTest : public CaptureTest {
 protected:
  void SetUp() override { boot(card(pc::CardModel::SbPro)); }
};

class Sb16MixerTest : public CaptureTest {
 protected:
  void SetUp() override { boot(card(pc::CardModel::Sb16)); }
};

struct WorkedValue {
  int16_t level;
  uint8_t pro_stereo, pro_mic, sb16;
  int16_t pro_line_back, pro_mic_back, sb16_line_back;
};
// The values fit level * steps / 100, rounded down and capped at the top step, with 16 steps per
// nibble for Pro stereo, 8 for the Pro microphone and 256 for the SB16. Reading back divides the
// other way, so 100 does not survive: 15 * 100 / 16 = 93, 7 * 100 / 8 = 87, 255 * 100 / 256 = 99.
const WorkedValue WORKED[] = {
    {0, 0x00, 0, 0, 0, 0, 0},
    {50, 0x88, 4, 128, 50, 50, 50},
    {100, 0xFF, 7, 255, 93, 87, 99},
};

TEST_F(ProMixerTest, WorkedValuesWriteAndReadBack) {
  for (const auto& w : WORKED) {
    sbpro_mixer_set(MIXER_LINE, w.level);
    sbpro_mixer_set(MIXER_CD, w.level);
    sbpro_mixer_set(MIXER_MIC, w.level);
    EXPECT_EQ(mixer_read(0x2E), w.pro_stereo) << w.level;
    EXPECT_EQ(mixer_read(0x28), w.pro_stereo) << w.level;
    EXPECT_EQ(mixer_read(0x0A), w.pro_mic) << w.level;
    sbpro_mixer_read_levels();
    EXPECT_EQ(ext_level, w.pro_line_back) << w.level;
    EXPECT_EQ(cd_level, w.pro_line_back) << w.level;
    EXPECT_EQ(mic_level, w.pro_mic_back) << w.level;
  }
}

TEST_F(ProMixerTest, SettingALevelSelectsThatInputForRecording) {
  start_tracing();
  sbpro_mixer_set(MIXER_LINE, 50);
  sbpro_mixer_set(MIXER_MIC, 20);
  // Level 1 rounds down to register value 0, yet the input is still selected; the last input set
  // is the one recorded.
  sbpro_mixer_set(MIXER_CD, 1);
  EXPECT_EQ(register_writes(writes()), (Writes{{0x2E, 0x88}, {0x0C, 0x27}, {0x0A, 1}, {0x0C, 0x21}, {0x28, 0}, {0x0C, 0x23}}));
}

TEST_F(ProMixerTest, LevelsFrom94OnGiveTheFullRegister) {
  // 93 * 16 / 100 is 14.88, giving 0xE per nibble, while 94 gives 15.04 and so 0xF.
  for (int16_t level : {93, 94, 100}) {
    sbpro_mixer_set(MIXER_LINE, level);
    EXPECT_EQ(mixer_read(0x2E), level == 93 ? 0xEE : 0xFF) << level;
  }
}

TEST_F(ProMixerTest, UnknownInputAndOutputVolumes) {
  start_tracing();
  sbpro_mixer_set(3, 50);
  EXPECT_TRUE(writes().empty());
  mixer_set_master(15);
  // The low nibble is kept and copied to both halves, so 0x37 becomes 0x77.
  mixer_set_fm(0x37);
  EXPECT_EQ(register_writes(writes()), (Writes{{0x22, 0xFF}, {0x26, 0x77}}));
}

TEST_F(Sb16MixerTest, WorkedValuesWriteAndReadBack) {
  for (const auto& w : WORKED) {
    sb16_mixer_set(MIXER_LINE, w.level);
    sb16_mixer_set(MIXER_CD, w.level);
    sb16_mixer_set(MIXER_MIC, w.level);
    for (uint8_t reg : {0x36, 0x37, 0x38, 0x39, 0x3A}) EXPECT_EQ(mixer_read(reg), w.sb16) << w.level;
    sb16_mixer_read_levels();
    EXPECT_EQ(ext_level, w.sb16_line_back) << w.level;
    EXPECT_EQ(cd_level, w.sb16_line_back) << w.level;
    EXPECT_EQ(mic_level, w.level == 100 ? 99 : w.level) << w.level;
  }
}

// Unlike on the Pro, setting a level leaves the choice of recording source alone. Level 1 gives
// 256 / 100 = 2, and 75 gives 192.
TEST_F(Sb16MixerTest, WritesOnlyTheLevelRegisters) {
  start_tracing();
  sb16_mixer_set(MIXER_LINE, 1);
  sb16_mixer_set(MIXER_CD, 100);
  sb16_mixer_set(MIXER_MIC, 75);
  sb16_mixer_set(3, 50);
  EXPECT_EQ(register_writes(writes()), (Writes{{0x38, 2}, {0x39, 2}, {0x36, 255}, {0x37, 255}, {0x3A, 192}}));
}

}  // namespace
}  // namespace capture_test
