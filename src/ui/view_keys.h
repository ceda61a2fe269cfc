#pragma once
// Keys that move and rescale the view.
#include <cstdint>

void go_home();
void go_end();
void step_max_amp(bool up, int16_t repeat_count);
void zoom_freq_axis(bool in, int16_t repeat_count);
void shift_freq_axis(bool towards_higher, int16_t repeat_count);
void toggle_log_axis();
void keep_cursor_in_view();
