/*
 * Drives the card's FM synthesiser and supplies the timing for waits. Channel and operator
 * numbers, both counted from 1, are turned into register offsets, and register writes go through
 * fm_write, which uses sb_base as it stands at that moment. timer_tick_isr counts timer
 * interrupts, timer_now joins that count with the timer's own counter, and delay_ms measures its
 * waits with the result.
 */
#include "src/capture/fm.h"

#include "platform/dos/dos.h"
#include "src/capture/blaster.h"
#include "src/capture/sb_dsp.h"
#include "src/core/program_state.h"
#include "src/core/state_registry.h"

// Volatile because the interrupt handler changes it while timer_now reads it.
volatile uint16_t tick_count = 0;

namespace {
const StateReset registered_reset([] { tick_count = 0; });
}  // namespace

// Full level, multiplier field 1, fastest attack and release, no decay, sine, additive.
const FmVoice TonePatch = {
    {63, 63}, {0, 0}, {0, 0}, {0, 0}, {15, 15}, {0, 0}, {0, 0}, {0, 0}, 1, 0,
};

namespace {

constexpr uint16_t TIMER0_DATA = 0x40;
constexpr uint16_t TIMER_COMMAND = 0x43;
constexpr uint8_t LATCH_TIMER0 = 0x00;
constexpr int32_t COUNTS_PER_MS = 1193;
constexpr int REGISTER_SETTLE_READS = 6;
constexpr int DATA_SETTLE_READS = 35;

// The bytes read are dropped; the bus time each read takes is the delay the chip needs between
// writes.
void settle(uint16_t status_port, int reads) {
  for (int i = 0; i < reads; ++i) inportb(status_port);
}

void bank_write(uint16_t port, uint8_t reg, uint8_t value) {
  outportb(port, reg);
  settle(port, REGISTER_SETTLE_READS);
  outportb(static_cast<uint16_t>(port + 1), value);
  settle(port, DATA_SETTLE_READS);
}

// Channels run from 1 to 9; 10 folds back to the first.
uint8_t channel_index(int channel) { return static_cast<uint8_t>((channel - 1) % 9); }

uint8_t operator_register(uint8_t group, int channel, int op) {
  return static_cast<uint8_t>(group + fm_operator_offset(channel, op));
}

}  // namespace

// Writes the same value through both register pairs, at base and base + 2.
void fm_write(uint8_t reg, uint8_t value) {
  uint16_t base = static_cast<uint16_t>(sb_base);
  bank_write(base, reg, value);
  bank_write(static_cast<uint16_t>(base + 2), reg, value);
}

// Registers come in groups of three channels, eight apart, with the second operator three above
// the first. Channel 5, operator 2: n is 4, so 8 + 1 + 3 = 12.
int fm_operator_offset(int channel, int op) {
  int n = channel_index(channel);
  return (n / 3) * 8 + (n % 3) + 3 * ((op - 1) & 1);
}

void fm_key_off(int channel) { fm_write(static_cast<uint8_t>(0xB0 + channel_index(channel)), 0); }

// The key is released first because the chip starts a note on the change from off to on. F-number
// 0x2AE in block 4 writes 0xAE, then 0x02 | 0x10 | 0x20 = 0x32. An F-number above 1023 would spill
// into the block bits.
void fm_note_on(int channel, uint16_t fnumber, int block) {
  uint8_t n = channel_index(channel);
  fm_write(static_cast<uint8_t>(0xB0 + n), 0);
  fm_write(static_cast<uint8_t>(0xA0 + n), static_cast<uint8_t>(fnumber & 0xFF));
  fm_write(static_cast<uint8_t>(0xB0 + n), static_cast<uint8_t>((fnumber >> 8) | (block << 2) | 0x20));
}

void fm_set_feedback(int channel, int connection, int feedback) {
  fm_write(static_cast<uint8_t>(0xC0 + channel_index(channel)),
           static_cast<uint8_t>(((feedback & 7) << 1) | (connection & 1)));
}

void fm_set_level(int channel, int op, int level) {
  // The chip stores attenuation, so the level is inverted: 63 writes 0x40, the loudest, and 0
  // writes 0x7F.
  fm_write(operator_register(0x40, channel, op), static_cast<uint8_t>((~level & 0x3F) | 0x40));
}

void fm_set_attack_decay(int channel, int op, int attack, int decay) {
  fm_write(operator_register(0x60, channel, op), static_cast<uint8_t>(((~attack & 0xF) << 4) | (decay & 0xF)));
}

void fm_set_sustain_release(int channel, int op, int sustain, int release) {
  fm_write(operator_register(0x80, channel, op), static_cast<uint8_t>(((sustain & 0xF) << 4) | (~release & 0xF)));
}

// The multiplier field is one more than the argument, so 0 writes 1 and 15 wraps to 0.
void fm_set_character(int channel, int op, int flags, int multiple) {
  fm_write(operator_register(0x20, channel, op), static_cast<uint8_t>(((flags & 7) << 5) | ((multiple + 1) & 0xF)));
}

void fm_set_waveform(int channel, int op, int waveform) {
  fm_write(operator_register(0xE0, channel, op), static_cast<uint8_t>(waveform & 3));
}

void fm_program_voice(int channel, const FmVoice& voice) {
  for (int k = 0; k < 2; ++k) {
    int op = k + 1;
    fm_set_level(channel, op, voice.level[k]);
    fm_set_attack_decay(channel, op, voice.attack[k], voice.decay[k]);
    fm_set_sustain_release(channel, op, voice.sustain[k], voice.release[k]);
    fm_set_character(channel, op, voice.flags[k], voice.multiple[k]);
    fm_set_waveform(channel, op, voice.waveform[k]);
  }
  fm_set_feedback(channel, voice.connection, voice.feedback);
}

void fm_reset() {
  // Enables waveform selection, which must come before the waveform writes in the loop below.
  fm_write(0x01, 0x20);
  fm_write(0x04, 0x00);
  fm_write(0x08, 0x00);
  fm_write(0xBD, 0xC0);
  for (int channel = 1; channel <= 9; ++channel) {
    fm_key_off(channel);
    fm_set_waveform(channel, 1, 0);
    fm_set_waveform(channel, 2, 0);
  }
}

void timer_tick_isr() {
  tick_count = static_cast<uint16_t>(tick_count + 1);
  // Without this the interrupt controller would hold back further timer interrupts.
  outportb(PIC1_COMMAND, END_OF_INTERRUPT);
}

uint32_t timer_now() {
  // The tick count is taken before the latch: a reload that interrupts the two reads below
  // then cannot pair a count from before it with a tick from after it.
  uint32_t ticks = tick_count;
  // Latching freezes a copy of the running counter, so the low and high bytes read next belong to
  // the same moment.
  outportb(TIMER_COMMAND, LATCH_TIMER0);
  uint16_t low = inportb(TIMER0_DATA);
  uint16_t high = inportb(TIMER0_DATA);
  uint16_t count = static_cast<uint16_t>(low | (high << 8));
  // The counter runs down, so its negative is the time since the reload: 0xFFF0 gives 16, and 0,
  // which stands for a full 65536, gives 0.
  return (ticks << 16) + static_cast<uint16_t>(0 - count);
}

void delay_ms(int16_t ms) {
  uint32_t start = timer_now();
  // 10 ms is 11930 counts. Even 32767 ms is about 39 million, well inside 32 bits; zero or a
  // negative time returns at once.
  int32_t counts = static_cast<int32_t>(ms) * COUNTS_PER_MS;
  if (counts <= 0) return;
  // Elapsed time rather than an end time, so the wrap of the 32-bit time cannot end a wait early.
  // A program that is to end stops waiting: a long dialling must not hold up its shutdown.
  while (quit_requested == 0 && timer_now() - start < static_cast<uint32_t>(counts)) {
  }
}
