#pragma once
// Programming the first (8-bit) 8237 DMA controller.
#include <cstdint>

extern int16_t dma_error;
extern const uint8_t DmaPagePort[4];
extern const char* const DmaErrorText[13];

int dma_setup(uint16_t channel, uint16_t offset, uint16_t segment, uint16_t count, uint16_t direction);
int dma_mask(uint16_t channel);
