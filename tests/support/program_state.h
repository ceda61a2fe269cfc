#pragma once
// The program's module state as a fresh process starts with it, and a view rebuilt for chosen
// settings: what in-process tests set up before they drive the program.
#include <cstdio>

#include "src/capture/blaster.h"
#include "src/config/settings.h"
#include "src/app/main_loop.h"
#include "src/core/sample_ring.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/detection_log.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/freq_axis.h"
#include "src/display/screen.h"
#include "src/dsp/fft.h"
#include "src/ui/dialogs.h"
#include "src/ui/dispatch.h"
#include "src/ui/freeze.h"

namespace test_support {

inline void reset_program_state() {
  settings = default_settings();
  std::snprintf(ini_file_name, INI_NAME_SIZE, "tonescan.ini");
  capture_driver = CaptureDriver{};
  sb_base = 0x220;
  sb_irq = 5;
  sb_dma = 1;
  quit_requested = 0;
  freeze = help_page = peak_mode = dtmf_mode = ctcss_mode = mono_display = 0;
  log_enabled = 0;
  log_file = nullptr;
  cursor_bin = 0;
  gen_tone_index = CTCSS_NO_TONE;
  gen_tone_error = 0.0;
  dtmf_number[0] = '\0';
  dtmf_number_pos = 0;
  dtmf_in_tone = 0;
  last_detected = -1;
}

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
