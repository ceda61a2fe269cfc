/*
 * Offers FM voices and delays; program a voice on a channel before sounding it with fm_note_on,
 * since that sets pitch and key only.
 */
#pragma once
// FM synthesizer register access, the tone patch, and millisecond delays on the timer.
#include <cstdint>

// Index 0 belongs to operator 1 and index 1 to operator 2. A higher level is louder, but a higher
// attack or release value is slower.
struct FmVoice {
  uint8_t level[2];
  uint8_t multiple[2];
  uint8_t attack[2];
  uint8_t decay[2];
  uint8_t sustain[2];
  uint8_t release[2];
  uint8_t waveform[2];
  uint8_t flags[2];
  uint8_t connection;
  uint8_t feedback;
};
extern const FmVoice TonePatch;

void fm_write(uint8_t reg, uint8_t value);
int fm_operator_offset(int channel, int op);
void fm_key_off(int channel);
void fm_note_on(int channel, uint16_t fnumber, int block);
void fm_set_feedback(int channel, int connection, int feedback);
void fm_set_level(int channel, int op, int level);
void fm_set_attack_decay(int channel, int op, int attack, int decay);
void fm_set_sustain_release(int channel, int op, int sustain, int release);
void fm_set_character(int channel, int op, int flags, int multiple);
void fm_set_waveform(int channel, int op, int waveform);
void fm_program_voice(int channel, const FmVoice& voice);
void fm_reset();

extern volatile uint16_t tick_count;
void timer_tick_isr();
// In timer counts, about 1193 to the millisecond; it wraps at 32 bits, so compare differences.
uint32_t timer_now();
void delay_ms(int16_t ms);
