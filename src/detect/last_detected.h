#pragma once
// What a detector last reported, which both detectors compare with: a DTMF key index or a CTCSS
// tone index (the two modes are never on together), -1 for nothing yet.
#include <cstdint>

extern int16_t last_detected;

void reset_last_detected();
