#include "src/display/screen.h"

int16_t current_color = 62;
int16_t char_width = 8;
int16_t char_height = 8;
int16_t mono_display = 0;
