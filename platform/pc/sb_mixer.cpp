/*
 * Keeps the mixer registers and turns their contents into gains. Accesses come in through read()
 * and write(), which look the register up in a table of known ones and then take the SB Pro or the
 * SB16 path. On the SB16 path the Pro volume registers are only another view of the SB16 ones, so
 * each level lives in one place. The gain methods work from the registers at every call and cache
 * nothing, so a write shows in the next gain asked for. An SB 2.0 has no registers to reach, yet
 * its gains are still answered, as fixed values.
 */
#include "platform/pc/sb_mixer.h"

#include <cmath>
#include <utility>

namespace pc {

namespace {

// Level registers: the top value passes the signal at 0 dB, each step below it takes off a
// few dB, and 0 mutes. 3-bit: 4 dB a step; 4-bit: 2 dB; the SB16's 5-bit (bits 3-7): 2 dB.
double level_gain(int level, int top, double db_per_step) {
  // The mute needs its own branch: by the formula alone, level 0 of the 3-bit scale would still
  // pass -28 dB, a gain of about 0.04.
  if (level <= 0) return 0.0;
  // The divisor is 20 because the gain multiplies amplitudes: 4-bit level 12 is three steps, 6 dB,
  // below the top, which gives 10^-0.3, about 0.5.
  return std::pow(10.0, -db_per_step * (top - level) / 20.0);
}
double gain3(uint8_t v) { return level_gain(v & 7, 7, 4.0); }
double gain4(uint8_t v) { return level_gain(v & 15, 15, 2.0); }
// Takes the whole register, where the two above mask a value already in the low bits. 0xFF gives
// level 31 and full gain; anything under 8 mutes.
double gain5(uint8_t reg) { return level_gain(reg >> 3, 31, 2.0); }

// A stereo pair holds the left level in the high nibble (Pro) or the first register (SB16).
// The ADC records mono from the left side.
uint8_t left_nibble(uint8_t reg) { return reg >> 4; }

enum MixerRegister : uint8_t {
  MIXER_RESET = 0x00,
  PRO_VOICE = 0x04,
  PRO_MIC = 0x0A,
  PRO_INPUT = 0x0C,
  PRO_OUTPUT = 0x0E,
  PRO_MASTER = 0x22,
  PRO_FM = 0x26,
  PRO_CD = 0x28,
  PRO_LINE = 0x2E,
  SB16_MASTER_LEFT = 0x30,
  SB16_MASTER_RIGHT = 0x31,
  SB16_VOICE_LEFT = 0x32,
  SB16_VOICE_RIGHT = 0x33,
  SB16_FM_LEFT = 0x34,
  SB16_FM_RIGHT = 0x35,
  SB16_CD_LEFT = 0x36,
  SB16_CD_RIGHT = 0x37,
  SB16_LINE_LEFT = 0x38,
  SB16_LINE_RIGHT = 0x39,
  SB16_MIC = 0x3A,
  SB16_PC_SPEAKER = 0x3B,
  SB16_OUTPUT_SWITCHES = 0x3C,
  SB16_INPUT_LEFT = 0x3D,
  SB16_INPUT_RIGHT = 0x3E,
  SB16_INPUT_GAIN_LEFT = 0x3F,
  SB16_INPUT_GAIN_RIGHT = 0x40,
  SB16_OUTPUT_GAIN_LEFT = 0x41,
  SB16_OUTPUT_GAIN_RIGHT = 0x42,
  SB16_AGC = 0x43,
  SB16_TREBLE_LEFT = 0x44,
  SB16_TREBLE_RIGHT = 0x45,
  SB16_BASS_LEFT = 0x46,
  SB16_BASS_RIGHT = 0x47,
  SB16_IRQ_SELECT = 0x80,
  SB16_DMA_SELECT = 0x81,
  SB16_IRQ_STATUS = 0x82,
};

// The registers of each mixer; an access to any other one is reported as not modelled.
enum : uint8_t { ON_PRO = 1, ON_SB16 = 2, ON_BOTH = ON_PRO | ON_SB16 };
// `cards` is a bit set, so one row can serve both models. The table decides what is reported, not
// which registers can be reached.
struct MixerRegisterInfo {
  uint8_t reg;
  const char* name;
  uint8_t cards;
};
constexpr MixerRegisterInfo MixerRegisters[] = {
    {MIXER_RESET, "reset", ON_BOTH},
    {PRO_VOICE, "voice", ON_BOTH},
    {PRO_MIC, "mic", ON_BOTH},
    {PRO_INPUT, "input select and filter", ON_BOTH},  // kept by the SB16, which records by its switches
    {PRO_OUTPUT, "output stereo and filter", ON_PRO},
    {PRO_MASTER, "master", ON_BOTH},
    {PRO_FM, "FM", ON_BOTH},
    {PRO_CD, "CD", ON_BOTH},
    {PRO_LINE, "line", ON_BOTH},
    {SB16_MASTER_LEFT, "master left", ON_SB16},
    {SB16_MASTER_RIGHT, "master right", ON_SB16},
    {SB16_VOICE_LEFT, "voice left", ON_SB16},
    {SB16_VOICE_RIGHT, "voice right", ON_SB16},
    {SB16_FM_LEFT, "FM left", ON_SB16},
    {SB16_FM_RIGHT, "FM right", ON_SB16},
    {SB16_CD_LEFT, "CD left", ON_SB16},
    {SB16_CD_RIGHT, "CD right", ON_SB16},
    {SB16_LINE_LEFT, "line left", ON_SB16},
    {SB16_LINE_RIGHT, "line right", ON_SB16},
    {SB16_MIC, "mic", ON_SB16},
    {SB16_PC_SPEAKER, "PC speaker", ON_SB16},
    {SB16_OUTPUT_SWITCHES, "output switches", ON_SB16},
    {SB16_INPUT_LEFT, "input switches left", ON_SB16},
    {SB16_INPUT_RIGHT, "input switches right", ON_SB16},
    {SB16_INPUT_GAIN_LEFT, "input gain left", ON_SB16},
    {SB16_INPUT_GAIN_RIGHT, "input gain right", ON_SB16},
    {SB16_OUTPUT_GAIN_LEFT, "output gain left", ON_SB16},
    {SB16_OUTPUT_GAIN_RIGHT, "output gain right", ON_SB16},
    {SB16_AGC, "automatic gain control", ON_SB16},
    {SB16_TREBLE_LEFT, "treble left", ON_SB16},
    {SB16_TREBLE_RIGHT, "treble right", ON_SB16},
    {SB16_BASS_LEFT, "bass left", ON_SB16},
    {SB16_BASS_RIGHT, "bass right", ON_SB16},
    {SB16_IRQ_SELECT, "interrupt select", ON_SB16},
    {SB16_DMA_SELECT, "DMA select", ON_SB16},
    {SB16_IRQ_STATUS, "interrupt status", ON_SB16},
};

// SB Pro registers the SB16 answers, and the SB16 pair (left, right) behind each.
struct ProAlias {
  uint8_t pro;
  uint8_t left;
  uint8_t right;
};
constexpr ProAlias PRO_ALIASES[] = {
    {PRO_VOICE, SB16_VOICE_LEFT, SB16_VOICE_RIGHT},
    {PRO_MASTER, SB16_MASTER_LEFT, SB16_MASTER_RIGHT},
    {PRO_FM, SB16_FM_LEFT, SB16_FM_RIGHT},
    {PRO_CD, SB16_CD_LEFT, SB16_CD_RIGHT},
    {PRO_LINE, SB16_LINE_LEFT, SB16_LINE_RIGHT},
};

// Input mixer switches (left register); a mono jack feeds both sides, and either switch of a
// pair records it once.
constexpr uint8_t SWITCH_MIC = 0x01;
constexpr uint8_t SWITCH_CD = 0x06;
constexpr uint8_t SWITCH_LINE = 0x18;
constexpr uint8_t SWITCH_FM = 0x60;

// Input select 0x21 has bits 1 and 2 clear, which record_gain() reads as the microphone, here at
// its top level.
constexpr std::pair<uint8_t, uint8_t> PRO_POWER_ON[] = {
    {PRO_VOICE, 0xFF}, {PRO_MIC, 0x07}, {PRO_INPUT, 0x21}, {PRO_MASTER, 0xFF},
    {PRO_FM, 0xFF},    {PRO_CD, 0xFF},  {PRO_LINE, 0xFF},
};
// Registers not listed stay at 0, which for the input gain means a factor of 1. Left switches 0x15
// turn on the microphone, the CD (0x04) and the line (0x10) but neither FM bit, so FM is not
// recorded until a program sets one.
constexpr std::pair<uint8_t, uint8_t> SB16_POWER_ON[] = {
    {SB16_MASTER_LEFT, 0xFF}, {SB16_MASTER_RIGHT, 0xFF},    {SB16_VOICE_LEFT, 0xFF},  {SB16_VOICE_RIGHT, 0xFF},
    {SB16_FM_LEFT, 0xFF},     {SB16_FM_RIGHT, 0xFF},        {SB16_CD_LEFT, 0xFF},     {SB16_CD_RIGHT, 0xFF},
    {SB16_LINE_LEFT, 0xFF},   {SB16_LINE_RIGHT, 0xFF},      {SB16_MIC, 0xFF},         {SB16_OUTPUT_SWITCHES, 0x1F},
    {SB16_INPUT_LEFT, 0x15},  {SB16_INPUT_RIGHT, 0x0B},     {SB16_TREBLE_LEFT, 0x80}, {SB16_TREBLE_RIGHT, 0x80},
    {SB16_BASS_LEFT, 0x80},   {SB16_BASS_RIGHT, 0x80},
};

// An interrupt line outside these four reads back as 0.
uint8_t irq_bits(int irq) {
  switch (irq) {
    case 2: return 0x01;
    case 5: return 0x02;
    case 7: return 0x04;
    case 10: return 0x08;
    default: return 0;
  }
}

// Channel n sets bit n, both widths in one byte: channels 1 and 5 give 0x02 | 0x20 = 0x22. A
// channel outside the two lists adds no bit.
uint8_t dma_bits(int dma8, int dma16) {
  uint8_t bits = 0;
  if (dma8 == 0 || dma8 == 1 || dma8 == 3) bits = static_cast<uint8_t>(bits | (1 << dma8));
  if (dma16 >= 5 && dma16 <= 7) bits = static_cast<uint8_t>(bits | (1 << dma16));
  return bits;
}

}  // namespace

SbMixer::SbMixer(const CardConfig& config) : config_(config) { reset(); }

// Clears everything first, so what a program left in registers without a power-on value goes too.
// An SB 2.0 keeps the zeros, which its gains do not look at.
void SbMixer::reset() {
  for (auto& r : regs_) r = 0;
  if (config_.model == CardModel::SbPro) {
    for (auto [reg, value] : PRO_POWER_ON) regs_[reg] = value;
  }
  if (config_.model == CardModel::Sb16) {
    for (auto [reg, value] : SB16_POWER_ON) regs_[reg] = value;
  }
}

// The result is advisory: read() and write() ignore it and go on to the register, so an access to
// an unlisted one is reported and still carried out on regs_.
bool SbMixer::modelled(uint8_t reg, const char* access) const {
  uint8_t card = config_.model == CardModel::Sb16 ? ON_SB16 : ON_PRO;
  for (const MixerRegisterInfo& r : MixerRegisters) {
    if (r.reg == reg && (r.cards & card)) return true;
  }
  report_unmodelled(unmodelled_, "mixer: %s of register %02X, which this mixer does not have", access, reg);
  return false;
}

uint8_t SbMixer::read(uint8_t reg) const {
  if (!present()) return 0xFF;
  modelled(reg, "read");
  if (config_.model == CardModel::Sb16) return read_sb16(reg);
  return regs_[reg];
}

void SbMixer::write(uint8_t reg, uint8_t value) {
  if (!present()) return;
  modelled(reg, "write");
  // Stands before the split by model, so both mixers reset, whatever value is written.
  if (reg == MIXER_RESET) {
    reset();
    return;
  }
  if (config_.model == CardModel::Sb16) {
    write_sb16(reg, value);
    return;
  }
  regs_[reg] = value;
}

// On this card nothing is stored in regs_ under the number of an aliased Pro register; those are
// rebuilt from the SB16 registers here, and a direct look at regs_ would find 0.
uint8_t SbMixer::read_sb16(uint8_t reg) const {
  if (reg == SB16_IRQ_SELECT) return irq_bits(config_.irq);
  if (reg == SB16_DMA_SELECT) return dma_bits(config_.dma8, config_.dma16);
  if (reg == PRO_MIC) return regs_[SB16_MIC] >> 5;
  for (const auto& a : PRO_ALIASES) {
    // Shows the top four bits of each side: left 0xAA and right 0x55 read as 0xA5. The finer steps
    // of an SB16 level do not appear.
    if (a.pro == reg) return static_cast<uint8_t>((regs_[a.left] & 0xF0) | (regs_[a.right] >> 4));
  }
  return regs_[reg];
}

void SbMixer::write_sb16(uint8_t reg, uint8_t value) {
  // The resources are set by jumpers on this card.
  if (reg == SB16_IRQ_SELECT || reg == SB16_DMA_SELECT) return;
  if (reg == PRO_MIC) {
    // Spreads 0 to 7 over 0 to 255 so that 7 reaches the top level. 4 becomes 145, and the shift
    // by 5 in read_sb16() makes it 4 again; all eight values survive the round trip.
    regs_[SB16_MIC] = static_cast<uint8_t>((value & 7) * 255 / 7);
    return;
  }
  for (const auto& a : PRO_ALIASES) {
    if (a.pro != reg) continue;
    // Times 17 copies the nibble into both halves, so 15 becomes 0xFF. A plain shift would stop at
    // 0xF0, level 30 of 31, and never reach 0 dB.
    regs_[a.left] = static_cast<uint8_t>((value >> 4) * 17);
    regs_[a.right] = static_cast<uint8_t>((value & 15) * 17);
    return;
  }
  regs_[reg] = value;
}

double SbMixer::sb16_input_switch(uint8_t bits) const {
  if ((regs_[SB16_INPUT_LEFT] & bits) == 0) return 0.0;
  // The top two bits of the gain register each step double the signal: 0 to 3 give 1, 2, 4 and 8,
  // so a record gain can exceed 1.
  return static_cast<double>(1 << (regs_[SB16_INPUT_GAIN_LEFT] >> 6));
}

// The SB Pro records one selected source and gives the others 0; the SB16 has switches for each
// jack, so several can be recorded together.
double SbMixer::record_gain(Jack jack) const {
  switch (config_.model) {
    case CardModel::Sb20:
      return jack == Jack::Cd ? 0.0 : 1.0;  // no mixer: mic and line go straight in
    case CardModel::SbPro: {
      // The shift drops bit 0: 0x26 becomes 0x13, whose low two bits are 3, the line input.
      int source = (regs_[PRO_INPUT] >> 1) & 3;  // 0 or 2 mic, 1 CD, 3 line
      if (jack == Jack::Cd) return source == 1 ? gain4(left_nibble(regs_[PRO_CD])) : 0.0;
      if (jack == Jack::Line) return source == 3 ? gain4(left_nibble(regs_[PRO_LINE])) : 0.0;
      return (source & 1) == 0 ? gain3(regs_[PRO_MIC]) : 0.0;
    }
    case CardModel::Sb16:
      if (jack == Jack::Cd) return sb16_input_switch(SWITCH_CD) * gain5(regs_[SB16_CD_LEFT]);
      if (jack == Jack::Line) return sb16_input_switch(SWITCH_LINE) * gain5(regs_[SB16_LINE_LEFT]);
      return sb16_input_switch(SWITCH_MIC) * gain5(regs_[SB16_MIC]);
  }
  return 0.0;
}

double SbMixer::fm_record_gain() const {
  if (config_.model != CardModel::Sb16) return 0.0;
  return sb16_input_switch(SWITCH_FM) * gain5(regs_[SB16_FM_LEFT]);
}

// The FM and master volumes act in series, so their gains multiply: on the SB Pro, level 14 in
// both takes off 2 dB twice and leaves about 0.63. Muting either one silences FM. The master
// volume plays no part in fm_record_gain().
double SbMixer::fm_output_gain() const {
  switch (config_.model) {
    case CardModel::Sb20: return 1.0;
    case CardModel::SbPro: return gain4(left_nibble(regs_[PRO_FM])) * gain4(left_nibble(regs_[PRO_MASTER]));
    case CardModel::Sb16: return gain5(regs_[SB16_FM_LEFT]) * gain5(regs_[SB16_MASTER_LEFT]);
  }
  return 1.0;
}

}  // namespace pc
