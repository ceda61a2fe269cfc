#include "src/display/trace.h"

uint16_t ColumnScale[PLOT_COLUMNS];
int16_t amp_shift = 0;
int32_t peak_value = 0;
int16_t peak_bin = 0;
