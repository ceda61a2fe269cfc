#include "src/ui/dispatch.h"

int16_t freeze = 0;
int16_t help_page = 0;
int16_t peak_mode = 0;
int16_t dtmf_mode = 0;
int16_t ctcss_mode = 0;
