#include "src/dsp/fft.h"

int16_t fft_points = 0;
int16_t* BitReversed = nullptr;
int16_t* SineTable = nullptr;
