#include "src/detect/detection_log.h"

int16_t log_enabled = 0;
DosFile* log_file = nullptr;
