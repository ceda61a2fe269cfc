#include "src/core/sample_ring.h"

SampleRing ring;
CaptureDriver capture_driver;
int16_t* FftBuffer = nullptr;
int16_t* WindowTable = nullptr;
int32_t* Magnitude = nullptr;
int16_t* ColumnHeight = nullptr;
