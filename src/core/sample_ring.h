#pragma once
// The ring of capture blocks, the capture-driver operations and the working arrays.
#include <cstdint>

#include "platform/dos/dos.h"

constexpr int RING_BUFFERS = 20;
constexpr int MAX_FFT_LENGTH = 2048;
constexpr int PLOT_COLUMNS = 513;

struct SampleRing {
  FarPtr buffer[RING_BUFFERS];
  volatile int16_t ready[RING_BUFFERS];
  volatile int16_t fill_index;
  volatile int16_t process_index;
  volatile int16_t queue_index;
};
extern SampleRing ring;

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

extern int16_t* FftBuffer;    // MAX_FFT_LENGTH entries
extern int16_t* WindowTable;  // MAX_FFT_LENGTH entries
extern int32_t* Magnitude;    // MAX_FFT_LENGTH / 2 entries
extern int16_t* ColumnHeight; // PLOT_COLUMNS entries

void alloc_buffers(int samples_per_block);
FarPtr page_safe_alloc(uint32_t bytes);
void page_safe_free(FarPtr block);

// Advances a ring index by one, wrapping from 19 to 0 (an increment, then the reset).
inline void advance_ring_index(volatile int16_t& index) {
  index = static_cast<int16_t>(index + 1);
  if (index >= RING_BUFFERS) index = 0;
}
