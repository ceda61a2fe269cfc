/*
 * Reads and sets the input levels of two kinds of card mixer and converts between their register
 * fields and a percentage. The read functions store their results in mic_level, ext_level and
 * cd_level; the set functions write to the card and leave those variables alone. Register access
 * goes through mixer_read and mixer_write, which depend on sb_base, so the card's address must be
 * settled first.
 */
#include "src/capture/mixer.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "src/capture/blaster.h"
#include "src/core/state_registry.h"

int16_t mic_level = 0;
int16_t ext_level = 0;
int16_t cd_level = 0;

namespace {
const StateReset registered_reset([] { mic_level = ext_level = cd_level = 0; });
}  // namespace

namespace {

constexpr uint8_t MASTER_VOLUME = 0x22;
constexpr uint8_t FM_VOLUME = 0x26;

constexpr uint8_t PRO_MIC = 0x0A;
constexpr uint8_t PRO_RECORD_SOURCE = 0x0C;
constexpr uint8_t PRO_CD = 0x28;
constexpr uint8_t PRO_LINE = 0x2E;
constexpr uint8_t PRO_SOURCE_MIC = 0x21;
constexpr uint8_t PRO_SOURCE_CD = 0x23;
constexpr uint8_t PRO_SOURCE_LINE = 0x27;

constexpr uint8_t SB16_CD_LEFT = 0x36;
constexpr uint8_t SB16_CD_RIGHT = 0x37;
constexpr uint8_t SB16_LINE_LEFT = 0x38;
constexpr uint8_t SB16_LINE_RIGHT = 0x39;
constexpr uint8_t SB16_MIC = 0x3A;

uint16_t mixer_select_port() { return static_cast<uint16_t>(sb_base + 4); }
uint16_t mixer_data_port() { return static_cast<uint16_t>(sb_base + 5); }

// Mean of the two 4-bit channel levels, scaled to 0..93.
int16_t pro_stereo_level(uint8_t reg) {
  int value = mixer_read(reg);
  // Left is the high four bits and right the low four. 0x88 gives 16 * 100 >> 5 = 50.
  return static_cast<int16_t>((((value >> 4) + (value & 0xF)) * 100) >> 5);
}

// Each side has its own 8-bit register here. Two readings of 248 add up to 496, and 496 * 50 >> 8
// is 96.
int16_t sb16_stereo_level(uint8_t left, uint8_t right) {
  int sum = mixer_read(left);
  sum += mixer_read(right);
  return static_cast<int16_t>(std::min((sum * 50) >> 8, 100));
}

}  // namespace

// The index port chooses which register the data port reaches, so the select must come immediately
// before the access.
uint8_t mixer_read(uint8_t reg) {
  outportb(mixer_select_port(), reg);
  return inportb(mixer_data_port());
}

void mixer_write(uint8_t reg, uint8_t value) {
  outportb(mixer_select_port(), reg);
  outportb(mixer_data_port(), value);
}

// Multiplying by 17 repeats the four bits in both halves of the byte, so left and right get the
// same level: 15 becomes 0xFF.
void mixer_set_master(int16_t level) { mixer_write(MASTER_VOLUME, static_cast<uint8_t>((level & 0xF) * 17)); }

void mixer_set_fm(int16_t level) { mixer_write(FM_VOLUME, static_cast<uint8_t>((level & 0xF) * 17)); }

void sbpro_mixer_read_levels() {
  // The microphone field has three bits, so its top reading is 7 * 100 >> 3 = 87.
  mic_level = static_cast<int16_t>(((mixer_read(PRO_MIC) & 7) * 100) >> 3);
  ext_level = pro_stereo_level(PRO_LINE);
  cd_level = pro_stereo_level(PRO_CD);
}

void sbpro_mixer_set(int16_t which, int16_t level) {
  // A percentage becomes 0 to 15: 50 gives 8, while 100 would give 16 and is held at 15. Setting
  // an input here also makes it the recording source.
  int v = std::min(level * 16 / 100, 15);
  switch (which) {
    case MIXER_LINE:
      mixer_write(PRO_LINE, static_cast<uint8_t>(v * 17));
      mixer_write(PRO_RECORD_SOURCE, PRO_SOURCE_LINE);
      break;
    case MIXER_CD:
      mixer_write(PRO_CD, static_cast<uint8_t>(v * 17));
      mixer_write(PRO_RECORD_SOURCE, PRO_SOURCE_CD);
      break;
    case MIXER_MIC:
      // Halving fits the level into the three-bit microphone field: 15 becomes 7.
      mixer_write(PRO_MIC, static_cast<uint8_t>(v / 2));
      mixer_write(PRO_RECORD_SOURCE, PRO_SOURCE_MIC);
      break;
    default:
      break;
  }
}

void sb16_mixer_read_levels() {
  mic_level = static_cast<int16_t>(std::min((mixer_read(SB16_MIC) * 100) >> 8, 100));
  ext_level = sb16_stereo_level(SB16_LINE_LEFT, SB16_LINE_RIGHT);
  cd_level = sb16_stereo_level(SB16_CD_LEFT, SB16_CD_RIGHT);
}

void sb16_mixer_set(int16_t which, int16_t level) {
  // 50 becomes 12800, then 128; 100 becomes 25600, then 256, which is held at 255 because the
  // register is one byte. The product is kept to 16 bits, so this holds for levels from 0 to 255.
  uint16_t scaled = static_cast<uint16_t>(static_cast<uint16_t>(level) * 256u);
  uint8_t v = static_cast<uint8_t>(std::min<uint16_t>(static_cast<uint16_t>(scaled / 100u), 255));
  switch (which) {
    case MIXER_LINE:
      mixer_write(SB16_LINE_LEFT, v);
      mixer_write(SB16_LINE_RIGHT, v);
      break;
    case MIXER_CD:
      mixer_write(SB16_CD_LEFT, v);
      mixer_write(SB16_CD_RIGHT, v);
      break;
    case MIXER_MIC:
      mixer_write(SB16_MIC, v);
      break;
    default:
      break;
  }
}
