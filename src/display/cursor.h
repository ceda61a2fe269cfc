#pragma once
// The freeze-mode cursor marker, its readout and the freeze prompt.

void draw_cursor_readout();
void draw_cursor_marker(int flag);
void draw_freeze_prompt();
