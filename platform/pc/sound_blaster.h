#pragma once
// The Sound Blaster card: DSP (reset, version, rates, 8- and 16-bit single-cycle and
// auto-initialised input, pause, exit), the ADC behind it, and the SB Pro or SB16 mixer.
// The FM synthesizer at base+0..3 is a separate device (opl.h).
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/pc/audio_port.h"
#include "platform/pc/clock.h"
#include "platform/pc/dma8237.h"
#include "platform/pc/unmodelled.h"
#include "platform/pc/sb_adc.h"
#include "platform/pc/sb_mixer.h"

namespace pc {

// How long the DSP takes to answer a reset, and to take one byte written to it.
constexpr Nanos DSP_RESET_TIME = 3 * NS_PER_US;
constexpr Nanos DSP_BUSY_TIME = 2 * NS_PER_US;

class SoundBlaster {
 public:
  SoundBlaster(const CardConfig& config, Clock& clock, Dma& dma, std::function<void(int line)> raise_irq);
  ~SoundBlaster();
  SoundBlaster(const SoundBlaster&) = delete;
  SoundBlaster& operator=(const SoundBlaster&) = delete;

  const CardConfig& config() const;

  // Ports base+4 .. base+0xF.
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  void plug(Jack jack, AudioSource* source);  // nullptr unplugs
  // The FM synthesizer's output at a virtual time (the SB16 can record it).
  void set_fm_source(std::function<double(Nanos)> fm, std::function<bool(Nanos, Nanos)> silent = {});
  // Gain the mixer applies to the FM output on its way to the speakers (FM and master volume).
  double fm_output_gain() const;

  // The rate programmed for the next input transfer (time constant or SB16 rate command).
  double sampling_rate() const { return rate_; }
  // An input transfer is running: not finished, paused or reset.
  bool transferring() const { return transfer_.active && !transfer_.paused; }
  // The samples the card takes from its inputs from now until virtual time `t`.
  int64_t samples_due_by(Nanos t) const {
    return transferring() ? std::max<int64_t>(0, adc_.converted_by(t) - adc_.taken()) : 0;
  }
  const SbMixer& mixer() const { return mixer_; }
  // Where the card (DSP and mixer) reports what it does not model.
  void set_unmodelled(Unmodelled to);
  // Virtual time at which the sources played the first sample of the last block handed to DMA.
  Nanos last_block_start() const { return last_block_start_; }
  // Samples the card let go by: those its inputs played while it rested between a single-cycle
  // block's end and the next transfer's start, and those of finished blocks the DMA channel did
  // not take. A reset or an exit asked for is the program's choice, not a loss.
  int64_t dropped_samples() const { return dropped_; }
  // An input transfer runs, or a single-cycle block has ended and the next has yet to start:
  // time that passes without the program's help may cost samples or a block it has to serve.
  bool capturing() const { return transferring() || resting_; }

 private:
  struct Transfer {
    bool active = false;
    bool paused = false;
    bool sixteen = false;
    bool auto_init = false;
    bool is_signed = false;
    bool exit_after_block = false;
    uint32_t block = 0;   // samples per interrupt
    uint32_t filled = 0;  // samples of the current block converted so far
  };

  bool is_sb16() const { return config_.model == CardModel::Sb16; }
  void reset_pulse(uint8_t value);
  void settle();  // the reset answer appears once its time has come
  bool busy();
  uint8_t status_byte(bool bit7) const { return bit7 ? 0xFF : 0x7F; }
  uint8_t read_data();
  void write_data(uint8_t value);
  void execute();
  void run_command(uint8_t command);
  void report_command(uint8_t command, const char* why);
  void start_input(bool sixteen, bool auto_init, bool is_signed, uint32_t samples);
  void stop_input();
  void pause_input(bool sixteen);
  void continue_input(bool sixteen);
  void schedule_block_end();
  void take_until(Nanos t);
  void convert(uint32_t n);
  void block_end();
  void interrupt(bool sixteen);
  void acknowledge(bool sixteen);

  CardConfig config_;
  Clock& clock_;
  Dma& dma_;
  std::function<void(int)> raise_irq_;
  Unmodelled unmodelled_;
  SbMixer mixer_;
  SbAdc adc_;
  uint8_t mixer_index_ = 0;

  bool reset_held_ = false;
  bool answer_pending_ = false;
  Nanos answer_at_ = 0;
  Nanos busy_until_ = 0;
  std::deque<uint8_t> output_;
  uint8_t last_output_ = 0;

  bool in_command_ = false;
  uint8_t command_ = 0;
  int args_needed_ = 0;
  int args_taken_ = 0;
  uint8_t args_[3] = {};

  double rate_ = 0.0;
  uint32_t auto_block_ = 1;  // samples per interrupt of 8-bit auto-initialised input
  Transfer transfer_;
  Nanos last_block_start_ = 0;
  bool resting_ = false;  // a single-cycle block has ended and no transfer has started since
  int64_t dropped_ = 0;
  bool event_scheduled_ = false;
  Clock::EventId event_ = 0;
  std::vector<double> analog_;
  std::vector<uint8_t> bytes_;
  std::vector<int16_t> words_;
  bool irq8_ = false;
  bool irq16_ = false;
};

}  // namespace pc
