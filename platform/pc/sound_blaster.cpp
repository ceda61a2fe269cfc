/*
 * Models a Sound Blaster through its ports, which drive the mixer, the DSP's command stream and
 * one input transfer at a time. Bytes to the write port collect in command_ and args_ until
 * execute can run them; an input command starts the converter and schedules block_end for the
 * instant of the block's last sample. block_end converts what is left, pushes the block to DMA and
 * raises the interrupt, which a read of a status port acknowledges. The reset answer and the busy
 * time have no events: settle and busy compare them with the clock when a port is used.
 */
#include "platform/pc/sound_blaster.h"
#include "platform/pc/sb_dsp_commands.h"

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

// Answered from irq8_ (bit 0) and irq16_ (bit 1), not from the mixer's registers.
constexpr uint8_t MIXER_IRQ_STATUS = 0x82;
// The time-constant formula for 0xA5: 1000000 / 91, about 10989 Hz.
constexpr double POWER_ON_RATE = 1e6 / (256 - 0xA5);

constexpr uint16_t FM_MIRROR = 0x8;  // the FM chip's second address, base+8 and base+9


struct DspCommand {
  uint8_t code;
  const char* name;
  int arguments;  // bytes that follow, so that commands the card does not act on keep the stream in step
};
constexpr DspCommand DspCommands[] = {
    {DSP_DIRECT_OUTPUT, "direct output", 1},
    {DSP_OUTPUT_8, "8-bit output", 2},
    {DSP_OUTPUT_ADPCM2, "2-bit ADPCM output", 2},
    {DSP_OUTPUT_ADPCM2_REFERENCE, "2-bit ADPCM output with reference", 2},
    {DSP_INPUT_8, "8-bit input", 2},
    {DSP_AUTO_INPUT_8, "8-bit auto-initialised input", 0},
    {DSP_MIDI_OUTPUT, "MIDI output", 1},
    {DSP_TIME_CONSTANT, "time constant", 1},
    {DSP_OUTPUT_RATE, "output rate", 2},
    {DSP_INPUT_RATE, "input rate", 2},
    {DSP_BLOCK_SIZE, "block size", 2},
    {DSP_OUTPUT_ADPCM4, "4-bit ADPCM output", 2},
    {DSP_OUTPUT_ADPCM4_REFERENCE, "4-bit ADPCM output with reference", 2},
    {DSP_OUTPUT_ADPCM3, "3-bit ADPCM output", 2},
    {DSP_OUTPUT_ADPCM3_REFERENCE, "3-bit ADPCM output with reference", 2},
    {DSP_SILENCE, "silence", 2},
    {DSP_PAUSE_8, "pause 8-bit", 0},
    {DSP_SPEAKER_ON, "speaker on", 0},
    {DSP_SPEAKER_OFF, "speaker off", 0},
    {DSP_CONTINUE_8, "continue 8-bit", 0},
    {DSP_PAUSE_16, "pause 16-bit", 0},
    {DSP_CONTINUE_16, "continue 16-bit", 0},
    {DSP_EXIT_AUTO_16, "exit 16-bit auto-initialised", 0},
    {DSP_EXIT_AUTO_8, "exit 8-bit auto-initialised", 0},
    {DSP_IDENTIFY, "identify", 1},
    {DSP_VERSION, "version", 0},
    {DSP_WRITE_TEST, "write test", 1},
};

// Despite the name it covers the 8-bit transfers from 0xC0 up as well; execute tells the widths
// apart.
bool is_transfer_16(uint8_t command) { return command >= DSP_TRANSFER_16 && command <= DSP_TRANSFER_END; }

const DspCommand* find_command(uint8_t command) {
  for (const DspCommand& c : DspCommands) {
    if (c.code == command) return &c;
  }
  return nullptr;
}

int argument_count(uint8_t command) {
  if (is_transfer_16(command)) return 3;  // mode, length low, length high
  const DspCommand* c = find_command(command);
  return c ? c->arguments : 0;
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

// The scheduled event holds this, so it must be cancelled before the object goes.
SoundBlaster::~SoundBlaster() { stop_input(); }

const CardConfig& SoundBlaster::config() const { return config_; }

void SoundBlaster::set_unmodelled(Unmodelled to) {
  mixer_.set_unmodelled(to);
  unmodelled_ = std::move(to);
}

void SoundBlaster::plug(Jack jack, AudioSource* source) { adc_.plug(jack, source, clock_.now()); }

void SoundBlaster::set_fm_source(std::function<double(Nanos)> fm, std::function<bool(Nanos, Nanos)> silent) {
  adc_.set_fm_source(std::move(fm), std::move(silent));
}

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
    case FM_MIRROR:
    case FM_MIRROR + 1:
      report_unmodelled(unmodelled_, "sound blaster: read of port %03X (the FM chip at base+8)", port);
      return 0xFF;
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
    case FM_MIRROR:
    case FM_MIRROR + 1:
      report_unmodelled(unmodelled_, "sound blaster: write of %02X to port %03X (the FM chip at base+8)", value, port);
      return;
    default: return;
  }
}

// Bit 0 set drops the transfer, queued answers, a half-written command and both interrupts, and
// holds the DSP; clearing it starts the wait for the answer 0xAA. Clearing it without a held reset
// does nothing.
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

// Queues the reset answer once its time has come. Code that reads output_ calls this first, or a
// polling program would miss the answer.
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
  if (is_transfer_16(c)) {
    if (!is_sb16()) return report_command(c, "an SB16 command");
    if (!(c & TRANSFER_INPUT)) return report_command(c, "output is not modelled");
    // Example: 0xBE 0x10 0xFF 0x07 is below 0xC0, so 16-bit, with the input and auto bits set,
    // signed, and 0x07FF + 1 = 2048 samples.
    start_input(c < DSP_TRANSFER_8, (c & TRANSFER_AUTO) != 0, (args_[0] & MODE_SIGNED) != 0,
                static_cast<uint32_t>(args_[1] | (args_[2] << 8)) + 1);
    return;
  }
  if (!is_sb16() && (c == DSP_OUTPUT_RATE || c == DSP_INPUT_RATE || c == DSP_PAUSE_16 || c == DSP_CONTINUE_16 ||
                     c == DSP_EXIT_AUTO_16)) {
    return report_command(c, "an SB16 command");
  }
  run_command(c);
}

void SoundBlaster::run_command(uint8_t c) {
  // Lengths come low byte first and one less than meant: 0xFF 0x03 gives 1024. With fewer than two
  // arguments the value is stale and must not be used.
  uint32_t length = static_cast<uint32_t>(args_[0] | (args_[1] << 8)) + 1;
  switch (c) {
    // A new rate waits for the next start_input; a running or paused transfer keeps its own. The
    // divisor lies between 1 and 256, so it cannot be zero.
    case DSP_TIME_CONSTANT: rate_ = 1e6 / (256 - args_[0]); return;
    case DSP_OUTPUT_RATE:
    // High byte first, unlike the lengths: 0xAC 0x44 is 44100 Hz. The floor of 1 keeps a zero rate
    // out of the converter's divisions.
    case DSP_INPUT_RATE: rate_ = std::max(1, (args_[0] << 8) | args_[1]); return;
    case DSP_INPUT_8: start_input(false, false, false, length); return;
    case DSP_BLOCK_SIZE: auto_block_ = length; return;
    case DSP_AUTO_INPUT_8: start_input(false, true, false, auto_block_); return;
    case DSP_PAUSE_8: pause_input(false); return;
    case DSP_CONTINUE_8: continue_input(false); return;
    // Only marks the transfer; block_end lets the current block finish and then stops.
    case DSP_EXIT_AUTO_8: if (transfer_.active && !transfer_.sixteen) transfer_.exit_after_block = true; return;
    case DSP_PAUSE_16: pause_input(true); return;
    case DSP_CONTINUE_16: continue_input(true); return;
    case DSP_EXIT_AUTO_16: if (transfer_.active && transfer_.sixteen) transfer_.exit_after_block = true; return;
    case DSP_SPEAKER_ON:
    case DSP_SPEAKER_OFF: return;  // the speaker is on the output side, which the card does not play
    case DSP_VERSION: {
      Version v = dsp_version(config_.model);
      output_.push_back(v.major);
      output_.push_back(v.minor);
      return;
    }
    default: return report_command(c, "not modelled");
  }
}

void SoundBlaster::report_command(uint8_t c, const char* why) {
  const DspCommand* known = find_command(c);
  const char* name = known ? known->name : is_transfer_16(c) ? "SB16 transfer" : "unknown";
  report_unmodelled(unmodelled_, "sound blaster: DSP command %02X (%s): %s", c, name, why);
}

void SoundBlaster::start_input(bool sixteen, bool auto_init, bool is_signed, uint32_t samples) {
  // After a single block the converter's schedule still tells what would have been sampled since:
  // at 10000 Hz a 1 ms gap adds 10 to dropped_. This must come before stop_input clears resting_
  // and adc_.start resets the count.
  if (resting_) dropped_ += adc_.converted_by(clock_.now()) - adc_.taken();
  stop_input();
  transfer_ = Transfer{true, false, sixteen, auto_init, is_signed, false, samples, 0};
  adc_.set_sample_bits(sixteen ? 16 : 8);
  adc_.start(rate_, clock_.now());
  schedule_block_end();
}

// Discards a partly filled block without DMA or interrupt. It may be called when nothing runs,
// since only a scheduled event is cancelled.
void SoundBlaster::stop_input() {
  if (event_scheduled_) clock_.cancel(event_);
  event_scheduled_ = false;
  resting_ = false;
  transfer_ = Transfer{};
  bytes_.clear();
  words_.clear();
}

void SoundBlaster::pause_input(bool sixteen) {
  if (!transferring() || transfer_.sixteen != sixteen) return;
  // Samples up to now must be taken into the block before the pause, since continue_input restarts
  // the converter's count.
  take_until(clock_.now());
  clock_.cancel(event_);
  event_scheduled_ = false;
  transfer_.paused = true;
}

void SoundBlaster::continue_input(bool sixteen) {
  if (!transfer_.active || !transfer_.paused || transfer_.sixteen != sixteen) return;
  transfer_.paused = false;
  // Uses the converter's rate, not rate_, so a rate command given during the pause does not alter
  // this transfer. The sources skip the pause.
  adc_.start(adc_.rate(), clock_.now());
  schedule_block_end();
}

void SoundBlaster::schedule_block_end() {
  // Counts only what the block still lacks: paused at 400 of 1000 samples, it ends 600 samples
  // after the restart. Between auto-initialised blocks taken_ runs on, so their ends do not drift.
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
    // quantize16 makes signed words and quantize8 unsigned bytes, so the two branches flip the top
    // bit in opposite cases.
    auto flip = static_cast<uint16_t>(transfer_.is_signed ? 0x0000 : 0x8000);
    words_.resize(at + n);
    quantize16(analog_.data(), n, flip, words_.data() + at);
  } else {
    auto flip = static_cast<uint8_t>(transfer_.is_signed ? 0x80 : 0x00);
    bytes_.resize(at + n);
    quantize8(analog_.data(), n, flip, bytes_.data() + at);
  }
  transfer_.filled += n;
}

void SoundBlaster::block_end() {
  event_scheduled_ = false;
  // Filled by count, not by the clock's reading, so the block is complete before it is pushed.
  convert(transfer_.block - transfer_.filled);
  // One block back from the last sample: after three unpaused blocks of 100 it is time_of(200),
  // when the second ended.
  last_block_start_ = adc_.time_of(adc_.taken() - transfer_.block);
  // What the channel does not take (masked, exhausted) is lost.
  bool sixteen = transfer_.sixteen;
  size_t pushed = sixteen ? dma_.push_words(config_.dma16, words_.data(), words_.size())
                          : dma_.push_bytes(config_.dma8, bytes_.data(), bytes_.size());
  dropped_ += static_cast<int64_t>(transfer_.block - pushed);
  bytes_.clear();
  words_.clear();
  transfer_.filled = 0;
  if (transfer_.auto_init && !transfer_.exit_after_block) {
    schedule_block_end();
  } else {
    // Only a single block leaves the card resting, so that the next start_input counts the gap as
    // dropped.
    resting_ = !transfer_.auto_init;
    transfer_ = Transfer{};
  }
  // Comes last, so that whatever raise_irq_ sets off finds the data pushed and any next block
  // scheduled.
  interrupt(sixteen);
}

void SoundBlaster::interrupt(bool sixteen) {
  // Both flags share one line: if an 8-bit interrupt is still pending when a 16-bit block ends,
  // irq16_ is set but raise_irq_ is not called.
  bool line_was_high = irq8_ || irq16_;
  (sixteen ? irq16_ : irq8_) = true;
  // The line stays high until acknowledged, so an unacknowledged interrupt hides the next.
  if (!line_was_high) raise_irq_(config_.irq);
}

void SoundBlaster::acknowledge(bool sixteen) { (sixteen ? irq16_ : irq8_) = false; }

}  // namespace pc
