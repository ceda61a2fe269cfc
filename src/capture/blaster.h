#pragma once
// Card resources from the BLASTER environment variable.
#include <cstdint>

extern int16_t sb_base;
extern int16_t sb_irq;
extern int16_t sb_dma;
void reset_blaster();  // the defaults: A220 I5 D1

void parse_blaster(char** envp, char dma_letter);
int16_t parse_hex(const char* text);
