#pragma once
// What several subsystems share about the program's state, kept below all of them: the view
// and mode flags, the quit request, the cursor, the stored DTMF number, the log switch and the
// generated tone.
#include <cstdint>

extern int16_t freeze;
extern int16_t help_page;
extern int16_t peak_mode;
extern int16_t dtmf_mode;
extern int16_t ctcss_mode;

// Set by Ctrl-Break or a quit key; the main loop, the dialer and the delays stop on it.
extern volatile int16_t quit_requested;

extern int16_t cursor_bin;  // the bin under the cursor in freeze mode

// The one stored DTMF string: the detector, the 'I' dialog, the status panel and the dialer.
constexpr int DTMF_NUMBER_SIZE = 121;
extern char dtmf_number[DTMF_NUMBER_SIZE];

extern int16_t log_enabled;  // the detection log is open

// The CTCSS tone last generated (CTCSS_NO_TONE: none) and the error of its synthesis in Hz.
extern int16_t gen_tone_index;
extern double gen_tone_error;

void reset_program_state();  // as a fresh process starts
