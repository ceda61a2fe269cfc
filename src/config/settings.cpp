#include "src/config/settings.h"
#include "src/core/state_registry.h"

#include <cstdio>

Settings default_settings() {
  Settings s{};
  s.soundcard = 0;
  s.sample_rate = 20000;
  s.fft_length = 1024;
  s.log_freq_scale = 0;
  s.max_amp = 0.1f;
  s.base_frequency = 0.0f;
  s.frequency_factor = 1.0f;
  s.threshold_level = 0.05f;
  s.dtmf_delay = 80;
  // One bit per tone, lowest first: the final D of the first word is 1101 in binary, so tone 1
  // starts off.
  s.ctcss_active[0] = 0xABFFFFFDu;
  s.ctcss_active[1] = 0x0001DD2Au;
  s.background_color = {0, 0, 20};
  s.clipping_warning_color = {20, 0, 0};
  s.graph_color = {30, 35, 60};
  s.tick_mark_color = {40, 40, 40};
  s.axis_label_color = {0, 63, 0};
  s.border_color = {63, 0, 0};
  s.text_color = {63, 63, 0};
  s.cursor_upper_color = {20, 20, 20};
  s.cursor_lower_color = {63, 63, 63};
  return s;
}

Settings settings = default_settings();
char ini_file_name[INI_NAME_SIZE] = "tonescan.ini";

void reset_settings() {
  settings = default_settings();
  std::snprintf(ini_file_name, INI_NAME_SIZE, "tonescan.ini");
}

namespace {
const StateReset registered_reset(reset_settings);
}  // namespace
