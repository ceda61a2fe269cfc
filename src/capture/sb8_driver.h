#pragma once
// Sound Blaster 8-bit single-cycle capture driver.

void sb8_init(char** envp);
void sb8_isr();
int dsp_reset();
