#include "platform/pc/sound_blaster.h"

#include <algorithm>

namespace pc {

namespace {

enum Offset {
  MIXER_INDEX = 0x4,
  MIXER_DATA = 0x5,
  DSP_RESET = 0x6,
  DSP_READ = 0xA,
  DSP_WRITE = 0xC,
  DSP_READ_STATUS = 0xE,  // reading it also acknowledges the 8-bit interrupt
  DSP_ACK16 = 0xF,
};

constexpr uint8_t MIXER_IRQ_STATUS = 0x82;
constexpr double POWER_ON_RATE = 1e6 / (256 - 0xA5);

// Parameter bytes that follow each command, so that commands this card does not act on
// still leave the byte stream in step.
int argument_count(uint8_t command) {
  if (command >= 0xB0 && command <= 0xCF) return 3;  // mode, length low, length high
  switch (command) {
    case 0x10: case 0x38: case 0x40: case 0xE0: case 0xE4:
      return 1;
    case 0x14: case 0x16: case 0x17: case 0x24: case 0x41: case 0x42: case 0x48:
    case 0x74: case 0x75: case 0x76: case 0x77: case 0x80:
      return 2;
    default:
      return 0;
  }
}

struct Version {
  uint8_t major, minor;
};
Version dsp_version(CardModel model) {
  switch (model) {
    case CardModel::Sb20: return {2, 1};
    case CardModel::SbPro: return {3, 2};
    case CardModel::Sb16: return {4, 5};
  }
  return {0, 0};
}

}  // namespace

SoundBlaster::SoundBlaster(const CardConfig& config, Clock& clock, Dma& dma, std::function<void(int line)> raise_irq)
    : config_(config), clock_(clock), dma_(dma), raise_irq_(std::move(raise_irq)), mixer_(config), rate_(POWER_ON_RATE) {}

SoundBlaster::~SoundBlaster() { stop_input(); }

const CardConfig& SoundBlaster::config() const { return config_; }

void SoundBlaster::plug(Jack jack, AudioSource* source) { adc_.plug(jack, source, clock_.now()); }

void SoundBlaster::set_fm_source(std::function<double(Nanos)> fm) { adc_.set_fm_source(std::move(fm)); }

double SoundBlaster::fm_output_gain() const { return mixer_.fm_output_gain(); }

uint8_t SoundBlaster::read(uint16_t port) {
  switch (port - config_.base) {
    case MIXER_INDEX:
      return mixer_.present() ? mixer_index_ : 0xFF;
    case MIXER_DATA:
      if (is_sb16() && mixer_index_ == MIXER_IRQ_STATUS) return static_cast<uint8_t>((irq8_ ? 1 : 0) | (irq16_ ? 2 : 0));
      return mixer_.read(mixer_index_);
    case DSP_READ:
      return read_data();
    case DSP_WRITE:
      return status_byte(busy());
    case DSP_READ_STATUS:
      settle();
      acknowledge(false);
      return status_byte(!output_.empty());
    case DSP_ACK16:
      if (!is_sb16()) return 0xFF;
      settle();
      acknowledge(true);
      return status_byte(!output_.empty());
    default:
      return 0xFF;
  }
}

void SoundBlaster::write(uint16_t port, uint8_t value) {
  switch (port - config_.base) {
    case MIXER_INDEX: mixer_index_ = value; return;
    case MIXER_DATA: mixer_.write(mixer_index_, value); return;
    case DSP_RESET: reset_pulse(value); return;
    case DSP_WRITE: write_data(value); return;
    default: return;
  }
}

void SoundBlaster::reset_pulse(uint8_t value) {
  if (value & 1) {
    stop_input();
    reset_held_ = true;
    answer_pending_ = false;
    output_.clear();
    in_command_ = false;
    irq8_ = irq16_ = false;
    return;
  }
  if (!reset_held_) return;
  reset_held_ = false;
  answer_pending_ = true;
  answer_at_ = clock_.now() + DSP_RESET_TIME;
}

void SoundBlaster::settle() {
  if (!answer_pending_ || clock_.now() < answer_at_) return;
  answer_pending_ = false;
  output_.push_back(0xAA);
}

bool SoundBlaster::busy() {
  settle();
  return reset_held_ || answer_pending_ || clock_.now() < busy_until_;
}

uint8_t SoundBlaster::read_data() {
  settle();
  if (output_.empty()) return last_output_;
  last_output_ = output_.front();
  output_.pop_front();
  return last_output_;
}

void SoundBlaster::write_data(uint8_t value) {
  // A byte written while the DSP is busy is lost, as on the card.
  if (busy()) return;
  busy_until_ = clock_.now() + DSP_BUSY_TIME;
  if (!in_command_) {
    in_command_ = true;
    command_ = value;
    args_needed_ = argument_count(value);
    args_taken_ = 0;
  } else {
    args_[args_taken_++] = value;
  }
  if (args_taken_ < args_needed_) return;
  in_command_ = false;
  execute();
}

void SoundBlaster::execute() {
  uint8_t c = command_;
  uint32_t length = static_cast<uint32_t>(args_[0] | (args_[1] << 8)) + 1;
  if (c >= 0xB0 && c <= 0xCF) {
    // SB16 transfers: bit 3 input, bit 2 auto-initialised; mode bit 4 signed.
    if (!is_sb16() || !(c & 0x08)) return;
    start_input(c < 0xC0, (c & 0x04) != 0, (args_[0] & 0x10) != 0, static_cast<uint32_t>(args_[1] | (args_[2] << 8)) + 1);
    return;
  }
  switch (c) {
    case 0x40: rate_ = 1e6 / (256 - args_[0]); return;
    case 0x41: case 0x42:
      if (is_sb16()) rate_ = std::max(1, (args_[0] << 8) | args_[1]);
      return;
    case 0x24: start_input(false, false, false, length); return;
    case 0x48: auto_block_ = length; return;
    case 0x2C: start_input(false, true, false, auto_block_); return;
    case 0xD0: pause_input(false); return;
    case 0xD4: continue_input(false); return;
    case 0xDA: if (transfer_.active && !transfer_.sixteen) transfer_.exit_after_block = true; return;
    case 0xD5: if (is_sb16()) pause_input(true); return;
    case 0xD6: if (is_sb16()) continue_input(true); return;
    case 0xD9: if (transfer_.active && transfer_.sixteen) transfer_.exit_after_block = true; return;
    case 0xE1: {
      Version v = dsp_version(config_.model);
      output_.push_back(v.major);
      output_.push_back(v.minor);
      return;
    }
    default: return;  // the speaker, output and the rest: nothing this card models
  }
}

void SoundBlaster::start_input(bool sixteen, bool auto_init, bool is_signed, uint32_t samples) {
  stop_input();
  transfer_ = Transfer{true, false, sixteen, auto_init, is_signed, false, samples, 0};
  adc_.start(rate_, clock_.now());
  schedule_block_end();
}

void SoundBlaster::stop_input() {
  if (event_scheduled_) clock_.cancel(event_);
  event_scheduled_ = false;
  transfer_ = Transfer{};
  bytes_.clear();
  words_.clear();
}

void SoundBlaster::pause_input(bool sixteen) {
  if (!transferring() || transfer_.sixteen != sixteen) return;
  take_until(clock_.now());
  clock_.cancel(event_);
  event_scheduled_ = false;
  transfer_.paused = true;
}

void SoundBlaster::continue_input(bool sixteen) {
  if (!transfer_.active || !transfer_.paused || transfer_.sixteen != sixteen) return;
  transfer_.paused = false;
  adc_.start(adc_.rate(), clock_.now());
  schedule_block_end();
}

void SoundBlaster::schedule_block_end() {
  int64_t end = adc_.taken() + (transfer_.block - transfer_.filled);
  event_ = clock_.schedule(adc_.time_of(end), [this] { block_end(); });
  event_scheduled_ = true;
}

void SoundBlaster::take_until(Nanos t) {
  int64_t due = adc_.converted_by(t) - adc_.taken();
  uint32_t n = static_cast<uint32_t>(std::clamp<int64_t>(due, 0, transfer_.block - transfer_.filled));
  convert(n);
}

// Quantises straight into the block's buffer, after what the block already holds.
void SoundBlaster::convert(uint32_t n) {
  if (n == 0) return;
  adc_.convert(mixer_, n, analog_);
  size_t at = transfer_.filled;
  if (transfer_.sixteen) {
    auto flip = static_cast<uint16_t>(transfer_.is_signed ? 0x0000 : 0x8000);
    words_.resize(at + n);
    for (uint32_t i = 0; i < n; ++i) words_[at + i] = static_cast<int16_t>(static_cast<uint16_t>(quantize16(analog_[i])) ^ flip);
  } else {
    auto flip = static_cast<uint8_t>(transfer_.is_signed ? 0x80 : 0x00);
    bytes_.resize(at + n);
    for (uint32_t i = 0; i < n; ++i) bytes_[at + i] = static_cast<uint8_t>(quantize8(analog_[i]) ^ flip);
  }
  transfer_.filled += n;
}

void SoundBlaster::block_end() {
  event_scheduled_ = false;
  convert(transfer_.block - transfer_.filled);
  last_block_start_ = adc_.time_of(adc_.taken() - transfer_.block);
  // What the channel does not take (masked, exhausted) is lost.
  bool sixteen = transfer_.sixteen;
  if (sixteen) {
    dma_.push_words(config_.dma16, words_.data(), words_.size());
  } else {
    dma_.push_bytes(config_.dma8, bytes_.data(), bytes_.size());
  }
  bytes_.clear();
  words_.clear();
  transfer_.filled = 0;
  if (transfer_.auto_init && !transfer_.exit_after_block) {
    schedule_block_end();
  } else {
    transfer_ = Transfer{};
  }
  interrupt(sixteen);
}

void SoundBlaster::interrupt(bool sixteen) {
  bool line_was_high = irq8_ || irq16_;
  (sixteen ? irq16_ : irq8_) = true;
  // The line stays high until acknowledged, so an unacknowledged interrupt hides the next.
  if (!line_was_high) raise_irq_(config_.irq);
}

void SoundBlaster::acknowledge(bool sixteen) { (sixteen ? irq16_ : irq8_) = false; }

}  // namespace pc
