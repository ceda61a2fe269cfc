#include "src/capture/blaster.h"

int16_t sb_base = 0x220;
int16_t sb_irq = 5;
int16_t sb_dma = 1;
