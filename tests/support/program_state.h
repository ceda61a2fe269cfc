#pragma once
// The program's module state as a fresh process starts with it, and a view rebuilt for chosen
// settings: what in-process tests set up before they drive the program.
#include "src/config/settings.h"
#include "src/core/state_registry.h"
#include "src/display/freq_axis.h"
#include "src/dsp/fft.h"

namespace test_support {

// Every module's state as a fresh process starts with it: the resets the modules register.
inline void reset_program_state() { reset_all_state(); }

// New FFT tables and column maps for these settings, as start-up would build them.
inline void use_view(int32_t rate, int16_t length, int16_t log_axis, float base, float factor) {
  if (fft_points != 0) free_fft_tables();
  settings.sample_rate = rate;
  settings.fft_length = length;
  settings.log_freq_scale = log_axis;
  settings.base_frequency = base;
  settings.frequency_factor = factor;
  init_fft_tables(length);
  rebuild_freq_axis();
}

}  // namespace test_support
