#include "src/detect/last_detected.h"

int16_t last_detected = -1;

void reset_last_detected() { last_detected = -1; }
