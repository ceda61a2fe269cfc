#pragma once
// Status panel, help pages and the threshold line.

void draw_log_indicator();
void draw_status_panel();
void draw_help_page();
void draw_top_panel();  // the help page when one is shown, else the status panel
void draw_threshold_line(int c);

// The detectors' readouts in the panel's mode row.
void draw_dtmf_digit(int position, char digit);  // position 0 .. 119 in the digit area
void clear_dtmf_digits();
void draw_ctcss_tone(double hz);  // the tone heard, and "on"
void draw_ctcss_off();
