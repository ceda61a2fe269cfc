#pragma once
// The ring of capture blocks, and the allocation of the working arrays at start-up.
#include <cstdint>
#include <new>

#include "platform/dos/dos.h"
#include "src/core/capture_driver.h"

constexpr int RING_BUFFERS = 20;
constexpr int MAX_FFT_LENGTH = 2048;  // every block and working array is sized for it

struct SampleRing {
  FarPtr buffer[RING_BUFFERS];
  volatile int16_t ready[RING_BUFFERS];
  volatile int16_t fill_index;
  volatile int16_t process_index;
  volatile int16_t queue_index;
};
extern SampleRing ring;
// Every block free and every index at the first block: what a driver's capture start begins with.
void empty_ring();

// The ring's blocks; each subsystem allocates its own working arrays (alloc_working_array).
void alloc_buffers(int samples_per_block);
[[noreturn]] void out_of_memory();
// A second start-up in the same process (tests) replaces the arrays of the first.
template <typename T>
void alloc_working_array(T*& array, int entries) {
  delete[] array;
  array = new (std::nothrow) T[static_cast<size_t>(entries)]();
  if (!array) out_of_memory();
}
FarPtr page_safe_alloc(uint32_t bytes);
void page_safe_free(FarPtr block);

// Advances a ring index by one, wrapping from 19 to 0 (an increment, then the reset).
inline void advance_ring_index(volatile int16_t& index) {
  index = static_cast<int16_t>(index + 1);
  if (index >= RING_BUFFERS) index = 0;
}
