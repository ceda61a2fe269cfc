#include "platform/pc/sb_mixer.h"

#include <cmath>
#include <utility>

namespace pc {

namespace {

// Level registers: the top value passes the signal at 0 dB, each step below it takes off a
// few dB, and 0 mutes. 3-bit: 4 dB a step; 4-bit: 2 dB; the SB16's 5-bit (bits 3-7): 2 dB.
double level_gain(int level, int top, double db_per_step) {
  if (level <= 0) return 0.0;
  return std::pow(10.0, -db_per_step * (top - level) / 20.0);
}
double gain3(uint8_t v) { return level_gain(v & 7, 7, 4.0); }
double gain4(uint8_t v) { return level_gain(v & 15, 15, 2.0); }
double gain5(uint8_t reg) { return level_gain(reg >> 3, 31, 2.0); }

// A stereo pair holds the left level in the high nibble (Pro) or the first register (SB16).
// The ADC records mono from the left side.
uint8_t left_nibble(uint8_t reg) { return reg >> 4; }

// SB Pro registers the SB16 answers, and the SB16 pair (left, right) behind each.
struct ProAlias {
  uint8_t pro;
  uint8_t left;
  uint8_t right;
};
constexpr ProAlias PRO_ALIASES[] = {
    {0x04, 0x32, 0x33},  // voice
    {0x22, 0x30, 0x31},  // master
    {0x26, 0x34, 0x35},  // FM
    {0x28, 0x36, 0x37},  // CD
    {0x2E, 0x38, 0x39},  // line
};
constexpr uint8_t PRO_MIC = 0x0A;
constexpr uint8_t SB16_MIC = 0x3A;
constexpr uint8_t SB16_INPUT_LEFT = 0x3D;
constexpr uint8_t SB16_INPUT_GAIN_LEFT = 0x3F;
constexpr uint8_t SB16_IRQ_SELECT = 0x80;
constexpr uint8_t SB16_DMA_SELECT = 0x81;

// Input mixer switches (left register); a mono jack feeds both sides, and either switch of a
// pair records it once.
constexpr uint8_t SWITCH_MIC = 0x01;
constexpr uint8_t SWITCH_CD = 0x06;
constexpr uint8_t SWITCH_LINE = 0x18;
constexpr uint8_t SWITCH_FM = 0x60;

constexpr std::pair<uint8_t, uint8_t> PRO_POWER_ON[] = {
    {0x04, 0xFF}, {0x0A, 0x07}, {0x0C, 0x21}, {0x22, 0xFF}, {0x26, 0xFF}, {0x28, 0xFF}, {0x2E, 0xFF},
};
constexpr std::pair<uint8_t, uint8_t> SB16_POWER_ON[] = {
    {0x30, 0xFF}, {0x31, 0xFF}, {0x32, 0xFF}, {0x33, 0xFF}, {0x34, 0xFF}, {0x35, 0xFF},
    {0x36, 0xFF}, {0x37, 0xFF}, {0x38, 0xFF}, {0x39, 0xFF}, {0x3A, 0xFF}, {0x3C, 0x1F},
    {0x3D, 0x15}, {0x3E, 0x0B}, {0x44, 0x80}, {0x45, 0x80}, {0x46, 0x80}, {0x47, 0x80},
};

uint8_t irq_bits(int irq) {
  switch (irq) {
    case 2: return 0x01;
    case 5: return 0x02;
    case 7: return 0x04;
    case 10: return 0x08;
    default: return 0;
  }
}

uint8_t dma_bits(int dma8, int dma16) {
  uint8_t bits = 0;
  if (dma8 == 0 || dma8 == 1 || dma8 == 3) bits = static_cast<uint8_t>(bits | (1 << dma8));
  if (dma16 >= 5 && dma16 <= 7) bits = static_cast<uint8_t>(bits | (1 << dma16));
  return bits;
}

}  // namespace

SbMixer::SbMixer(const CardConfig& config) : config_(config) { reset(); }

void SbMixer::reset() {
  for (auto& r : regs_) r = 0;
  if (config_.model == CardModel::SbPro) {
    for (auto [reg, value] : PRO_POWER_ON) regs_[reg] = value;
  }
  if (config_.model == CardModel::Sb16) {
    for (auto [reg, value] : SB16_POWER_ON) regs_[reg] = value;
  }
}

uint8_t SbMixer::read(uint8_t reg) const {
  if (!present()) return 0xFF;
  if (config_.model == CardModel::Sb16) return read_sb16(reg);
  return regs_[reg];
}

void SbMixer::write(uint8_t reg, uint8_t value) {
  if (!present()) return;
  if (reg == 0x00) {
    reset();
    return;
  }
  if (config_.model == CardModel::Sb16) {
    write_sb16(reg, value);
    return;
  }
  regs_[reg] = value;
}

uint8_t SbMixer::read_sb16(uint8_t reg) const {
  if (reg == SB16_IRQ_SELECT) return irq_bits(config_.irq);
  if (reg == SB16_DMA_SELECT) return dma_bits(config_.dma8, config_.dma16);
  if (reg == PRO_MIC) return regs_[SB16_MIC] >> 5;
  for (const auto& a : PRO_ALIASES) {
    if (a.pro == reg) return static_cast<uint8_t>((regs_[a.left] & 0xF0) | (regs_[a.right] >> 4));
  }
  return regs_[reg];
}

void SbMixer::write_sb16(uint8_t reg, uint8_t value) {
  // The resources are set by jumpers on this card.
  if (reg == SB16_IRQ_SELECT || reg == SB16_DMA_SELECT) return;
  if (reg == PRO_MIC) {
    regs_[SB16_MIC] = static_cast<uint8_t>((value & 7) * 255 / 7);
    return;
  }
  for (const auto& a : PRO_ALIASES) {
    if (a.pro != reg) continue;
    regs_[a.left] = static_cast<uint8_t>((value >> 4) * 17);
    regs_[a.right] = static_cast<uint8_t>((value & 15) * 17);
    return;
  }
  regs_[reg] = value;
}

double SbMixer::sb16_input_switch(uint8_t bits) const {
  if ((regs_[SB16_INPUT_LEFT] & bits) == 0) return 0.0;
  return static_cast<double>(1 << (regs_[SB16_INPUT_GAIN_LEFT] >> 6));
}

double SbMixer::record_gain(Jack jack) const {
  switch (config_.model) {
    case CardModel::Sb20:
      return jack == Jack::Cd ? 0.0 : 1.0;  // no mixer: mic and line go straight in
    case CardModel::SbPro: {
      int source = (regs_[0x0C] >> 1) & 3;  // 0 or 2 mic, 1 CD, 3 line
      if (jack == Jack::Cd) return source == 1 ? gain4(left_nibble(regs_[0x28])) : 0.0;
      if (jack == Jack::Line) return source == 3 ? gain4(left_nibble(regs_[0x2E])) : 0.0;
      return (source & 1) == 0 ? gain3(regs_[PRO_MIC]) : 0.0;
    }
    case CardModel::Sb16:
      if (jack == Jack::Cd) return sb16_input_switch(SWITCH_CD) * gain5(regs_[0x36]);
      if (jack == Jack::Line) return sb16_input_switch(SWITCH_LINE) * gain5(regs_[0x38]);
      return sb16_input_switch(SWITCH_MIC) * gain5(regs_[SB16_MIC]);
  }
  return 0.0;
}

double SbMixer::fm_record_gain() const {
  if (config_.model != CardModel::Sb16) return 0.0;
  return sb16_input_switch(SWITCH_FM) * gain5(regs_[0x34]);
}

double SbMixer::fm_output_gain() const {
  switch (config_.model) {
    case CardModel::Sb20: return 1.0;
    case CardModel::SbPro: return gain4(left_nibble(regs_[0x26])) * gain4(left_nibble(regs_[0x22]));
    case CardModel::Sb16: return gain5(regs_[0x34]) * gain5(regs_[0x30]);
  }
  return 1.0;
}

}  // namespace pc
