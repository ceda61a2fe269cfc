/*
 * Holds the storage for tick_count, a volatile 16-bit counter.
 */
#include "src/tonegen/fm.h"

volatile uint16_t tick_count = 0;
