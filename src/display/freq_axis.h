#pragma once
// Which FFT bins each plot column shows.
#include <cstdint>

#include "src/display/screen_layout.h"

extern float top_frequency;
extern int16_t ColumnStartBin[PLOT_COLUMNS];
extern int16_t ColumnEndBin[PLOT_COLUMNS];

void clamp_freq_axis();
void rebuild_freq_axis();
