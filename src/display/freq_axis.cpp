#include "src/display/freq_axis.h"

float top_frequency = 0.0f;
int16_t ColumnStartBin[PLOT_COLUMNS];
int16_t ColumnEndBin[PLOT_COLUMNS];
