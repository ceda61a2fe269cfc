#pragma once
// Sound Blaster 16 auto-initialised 16-bit capture driver.

void sb16_init(char** envp);
void sb16_isr();
