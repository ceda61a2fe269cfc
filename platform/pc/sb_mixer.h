#pragma once
// The card's mixer: the SB Pro register set, or the SB16 set that also answers the Pro
// registers. An SB 2.0 has none. Besides the registers it says how loud each source reaches
// the recording input and the speakers.
#include <cstdint>

#include "platform/pc/unmodelled.h"

namespace pc {

enum class CardModel { Sb20, SbPro, Sb16 };
enum class Jack { Mic, Line, Cd };

struct CardConfig {
  CardModel model = CardModel::Sb16;
  uint16_t base = 0x220;
  int irq = 5;
  int dma8 = 1;
  int dma16 = 5;
};

class SbMixer {
 public:
  explicit SbMixer(const CardConfig& config);
  void reset();  // the power-on values

  bool present() const { return config_.model != CardModel::Sb20; }
  uint8_t read(uint8_t reg) const;  // 0xFF without a mixer
  void write(uint8_t reg, uint8_t value);
  void set_unmodelled(Unmodelled to) { unmodelled_ = std::move(to); }

  // Gain from a jack's signal to the (mono) recording input; 0 when it is not recorded.
  double record_gain(Jack jack) const;
  // Gain from the FM synthesizer to the recording input (SB16 only).
  double fm_record_gain() const;
  // Gain from the FM synthesizer to the speakers.
  double fm_output_gain() const;

 private:
  uint8_t read_sb16(uint8_t reg) const;
  void write_sb16(uint8_t reg, uint8_t value);
  double sb16_input_switch(uint8_t bits) const;
  bool modelled(uint8_t reg, const char* access) const;

  CardConfig config_;
  uint8_t regs_[256] = {};
  Unmodelled unmodelled_;
};

}  // namespace pc
