#pragma once
// Sound Blaster 8-bit single-cycle capture driver.
#include <cstdint>

void sb8_init(char** envp);
void sb8_isr();
int dsp_reset();

// DSP commands (dsp_write in sb_dsp.h).
void dsp_set_time_constant(uint8_t value);
void dsp_start_input(uint16_t length);
