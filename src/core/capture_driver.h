#pragma once
// The operations a sound-card driver installs at start-up; everything else calls through them.
#include <cstdint>

#include "platform/dos/dos.h"

struct CaptureDriver {
  void (*capture_start)();
  void (*capture_stop)();
  void (*capture_shutdown)();
  void (*capture_queue)(FarPtr block);
  void (*mixer_set)(int16_t which, int16_t level);
  int16_t sample_bits;
  int16_t has_mixer;
};
extern CaptureDriver capture_driver;
void reset_capture_driver();  // none installed
