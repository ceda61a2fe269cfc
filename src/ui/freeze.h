#pragma once
// Freeze mode, the cursor keys and the spectrum export.
#include <cstdint>

#include "src/core/program_state.h"


void toggle_freeze();
void cursor_left(int16_t repeat_count);
void cursor_right(int16_t repeat_count);
void cursor_home();
void cursor_end();
void export_spectrum();
// Writes the frozen spectrum to the named file and puts the message for the user in `message`;
// 1 when the whole file was written.
int save_spectrum_file(const char* name, char* message, int size);
void clamp_cursor_bin();  // keeps cursor_bin inside the current transform
