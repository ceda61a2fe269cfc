#pragma once
// The spectrum trace, written straight into VGA display memory.
#include <cstdint>

#include "src/display/screen_layout.h"

extern int16_t* ColumnHeight;  // PLOT_COLUMNS entries: the top row of each column's bar
extern uint16_t ColumnScale[PLOT_COLUMNS];
extern int16_t amp_shift;
extern int32_t peak_value;
extern int16_t peak_bin;

void compute_amp_scale();
void vga_trace_mode();
void vga_restore_map_mask();
void plot_spectrum();
void alloc_column_heights();  // at start-up, every column empty
void reset_column_heights();  // every column back to the empty row, BASE_ROW
