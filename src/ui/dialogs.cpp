#include "src/ui/dialogs.h"

#include "src/detect/ctcss_detector.h"

int16_t gen_tone_index = CTCSS_NO_TONE;
double gen_tone_error = 0.0;
