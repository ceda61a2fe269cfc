#pragma once
// The Sound Blaster card: DSP (reset, version, rates, 8-bit single-cycle and 16-bit
// auto-initialised input, pause, exit), the ADC behind it, and the SB Pro or SB16 mixer.
// The FM synthesizer at base+0..3 is a separate device (opl.h).
#include <cstdint>
#include <functional>

#include "platform/pc/audio_port.h"
#include "platform/pc/clock.h"
#include "platform/pc/dma8237.h"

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

class SoundBlaster {
 public:
  SoundBlaster(const CardConfig& config, Clock& clock, Dma& dma, std::function<void(int line)> raise_irq);

  const CardConfig& config() const;

  // Ports base+4 .. base+0xF.
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  void plug(Jack jack, AudioSource* source);  // nullptr unplugs
  // The FM synthesizer's output at a virtual time (the SB16 can record it).
  void set_fm_source(std::function<double(Nanos)> fm);
  // Gain the mixer applies to the FM output on its way to the speakers (FM and master volume).
  double fm_output_gain() const;
};

}  // namespace pc
