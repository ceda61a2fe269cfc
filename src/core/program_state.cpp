#include "src/core/program_state.h"

#include "src/core/ctcss_tones.h"
#include "src/core/state_registry.h"

int16_t freeze = 0;
int16_t help_page = 0;
int16_t peak_mode = 0;
int16_t dtmf_mode = 0;
int16_t ctcss_mode = 0;
volatile int16_t quit_requested = 0;
int16_t cursor_bin = 0;
char dtmf_number[DTMF_NUMBER_SIZE];
int16_t log_enabled = 0;
int16_t gen_tone_index = CTCSS_NO_TONE;
double gen_tone_error = 0.0;

void reset_program_state() {
  freeze = help_page = peak_mode = dtmf_mode = ctcss_mode = 0;
  quit_requested = 0;
  cursor_bin = 0;
  dtmf_number[0] = '\0';
  log_enabled = 0;
  gen_tone_index = CTCSS_NO_TONE;
  gen_tone_error = 0.0;
}

namespace {
const StateReset registered_reset(reset_program_state);
}  // namespace
