#include "src/capture/mixer.h"

int16_t mic_level = 0;
int16_t ext_level = 0;
int16_t cd_level = 0;
