/*
 * Plays DTMF digits on two FM channels, one for the row tone and one for the column tone, and a
 * continuous CTCSS tone on a third. Dialling blocks its caller, with the timer vector replaced for
 * the duration, while ctcss_generate returns at once and leaves its note sounding.
 */
#include "src/tonegen/tone_generator.h"

#include "platform/dos/dos.h"
#include "src/config/settings.h"
#include "src/core/program_state.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"
#include "src/capture/fm.h"

// The pitch is number * 2^block * FM_STEP_HZ before any operator multiple: 457 at block 5 gives
// about 697 Hz.
const uint16_t DtmfRowFnum[4] = {457, 505, 558, 617};
const uint16_t DtmfColFnum[4] = {396, 438, 484, 535};

namespace {

constexpr int TIMER_VECTOR = 8;
constexpr int ROW_CHANNEL = 1;
constexpr int COLUMN_CHANNEL = 2;
constexpr int ROW_BLOCK = 5;
constexpr int COLUMN_BLOCK = 6;
constexpr int CTCSS_CHANNEL = 3;
constexpr int DIAL_X = PLOT_LEFT;
constexpr int DIAL_Y = PANEL_PROMPT_ROW;
constexpr int FULL_LEVEL = 63;
constexpr int SILENT_LEVEL = 0;
constexpr uint8_t CTCSS_LEVEL = 0xC0;  // no attenuation, key-scale field 11

void set_dial_levels(int level) {
  fm_set_level(ROW_CHANNEL, 1, level);
  fm_set_level(COLUMN_CHANNEL, 1, level);
  fm_set_level(ROW_CHANNEL, 2, level);
  fm_set_level(COLUMN_CHANNEL, 2, level);
}

// Keys the row and column tones of every key matching c; the number of matches.
int start_key(char c) {
  int found = 0;
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) {
      if (DtmfKeys[r * 4 + k] != c) continue;
      ++found;
      fm_note_on(ROW_CHANNEL, DtmfRowFnum[r], ROW_BLOCK);
      fm_note_on(COLUMN_CHANNEL, DtmfColFnum[k], COLUMN_BLOCK);
    }
  }
  return found;
}

// A matched key sounds for two units and rests for one; a character with no key is silent for the
// same three units.
void dial_character(char c, int x) {
  int found = start_key(c);
  char shown[2] = {c, '\0'};
  put_text(x, DIAL_Y, shown);
  int16_t unit = settings.dtmf_delay;
  int16_t twice = static_cast<int16_t>(2 * unit);
  if (found != 0) delay_ms(twice);
  fm_key_off(ROW_CHANNEL);
  fm_key_off(COLUMN_CHANNEL);
  if (found == 0) delay_ms(twice);
  delay_ms(unit);
}

uint8_t operator_register(uint8_t group, int channel, int op) {
  return static_cast<uint8_t>(group + fm_operator_offset(channel, op));
}

}  // namespace

void dtmf_dial(const char* text) {
  disable();
  FarPtr saved = getvect(TIMER_VECTOR);
  setvect(TIMER_VECTOR, timer_tick_isr);
  enable();

  fm_program_voice(ROW_CHANNEL, TonePatch);
  fm_program_voice(COLUMN_CHANNEL, TonePatch);
  set_dial_levels(FULL_LEVEL);
  int x = DIAL_X;
  // quit_requested is tested between characters, so a digit already started is finished first.
  for (const char* p = text; *p != '\0' && quit_requested == 0; ++p) {
    dial_character(*p, x);
    x += 8;
  }
  set_dial_levels(SILENT_LEVEL);

  // Interrupts are off so that no tick can arrive while the vector is half changed.
  disable();
  setvect(TIMER_VECTOR, saved);
  enable();
}

double ctcss_generate(int index) {
  if (index == CTCSS_NO_TONE) {
    fm_key_off(CTCSS_CHANNEL);
    return 0.0;
  }
  fm_program_voice(CTCSS_CHANNEL, TonePatch);
  double t = CtcssTones[index];
  double step = FM_STEP_HZ;
  // The smallest multiple that keeps the frequency number below 1024 before rounding, for the
  // finest pitch. For 100.0 Hz, t / step is 2097.15, so m is 3 and f is 699.
  auto m = static_cast<int>(t / step / 1024) + 1;
  fm_write(operator_register(0x20, CTCSS_CHANNEL, 1), static_cast<uint8_t>(m));
  fm_write(operator_register(0x20, CTCSS_CHANNEL, 2), static_cast<uint8_t>(m));
  auto f = static_cast<uint16_t>(static_cast<int>(t / step / m + 0.5));
  // Sounded minus wanted frequency in Hz: 699 * 3 steps is 99.993, an error of about -0.007.
  double error = f * step * m - t;
  fm_note_on(CTCSS_CHANNEL, f, 0);
  fm_write(operator_register(0x40, CTCSS_CHANNEL, 1), CTCSS_LEVEL);
  fm_write(operator_register(0x40, CTCSS_CHANNEL, 2), CTCSS_LEVEL);
  return error;
}
