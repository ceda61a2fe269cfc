#include "src/ui/freeze.h"

int16_t cursor_bin = 0;
