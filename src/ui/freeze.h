#pragma once
// Freeze mode, the cursor keys and the spectrum export.
#include <cstdint>

extern int16_t cursor_bin;

void toggle_freeze();
void cursor_left(int16_t repeat_count);
void cursor_right(int16_t repeat_count);
void cursor_home();
void cursor_end();
void export_spectrum();
void clamp_cursor_bin();  // keeps cursor_bin inside the current transform
