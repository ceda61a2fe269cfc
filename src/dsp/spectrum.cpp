/*
 * Holds the storage for clipped, which starts at zero.
 */
#include "src/dsp/spectrum.h"

int16_t clipped = 0;
