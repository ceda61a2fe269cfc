#include "src/capture/dma.h"

int16_t dma_error = 0;
const uint8_t DmaPagePort[4] = {0x87, 0x83, 0x81, 0x82};
