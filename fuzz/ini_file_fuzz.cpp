// The settings-file reader on arbitrary files, and the writer's output read back: what the
// program saves must load again as the same record.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"
#include "platform/pc/machine.h"

namespace {

// Each input is written out as the settings file and read into the global settings, which are then
// saved, reset to defaults and loaded again for comparison. Any field that differs beyond what the
// file format loses aborts the process, which the fuzzer records as a failure. One emulated
// machine is created at start-up and stays attached for all inputs, while the configuration is
// reset before each.
pc::Machine* machine = nullptr;

void write_file(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

bool same_float(float a, float b) {
  // NaN never equals itself, so it is matched by kind. Infinities are compared directly because
  // their difference would be NaN.
  if (std::isnan(a)) return std::isnan(b);
  if (std::isinf(a)) return a == b;
  // The relative part allows for decimal text: 1000 may come back up to about 0.01 off. The tiny
  // constant covers values at or near zero.
  return std::fabs(a - b) <= 1e-5f * std::fmax(std::fabs(a), std::fabs(b)) + 1e-37f;
}

bool same_color(const RgbColor& a, const RgbColor& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The delay is stored divided by 3 and saved times 3 in 16 bits, so a large one wraps.
int16_t delay_after_round_trip(int16_t delay) {
  // 10000 survives, as 30000 fits. 12000 becomes 36000, wraps to -29536 and comes back as -9845.
  return static_cast<int16_t>(static_cast<int16_t>(delay * 3) / 3);
}

void check_round_trip() {
  Settings saved = settings;
  if (write_ini_file("saved.ini") != 1) std::abort();
  // With defaults restored first, a field the reader misses shows up as a difference instead of
  // keeping its old value.
  settings = default_settings();
  std::strcpy(ini_file_name, "saved.ini");
  read_ini_file();
  const Settings& s = settings;
  bool same = s.sample_rate == saved.sample_rate && s.fft_length == saved.fft_length &&
              s.log_freq_scale == saved.log_freq_scale && same_float(s.max_amp, saved.max_amp) &&
              same_float(s.base_frequency, saved.base_frequency) &&
              same_float(s.frequency_factor, saved.frequency_factor) &&
              same_float(s.threshold_level, saved.threshold_level) &&
              s.dtmf_delay == delay_after_round_trip(saved.dtmf_delay) &&
              s.ctcss_active[0] == saved.ctcss_active[0] && s.ctcss_active[1] == saved.ctcss_active[1] &&
              same_color(s.background_color, saved.background_color) &&
              same_color(s.clipping_warning_color, saved.clipping_warning_color) &&
              same_color(s.graph_color, saved.graph_color) && same_color(s.tick_mark_color, saved.tick_mark_color) &&
              same_color(s.axis_label_color, saved.axis_label_color) &&
              same_color(s.border_color, saved.border_color) && same_color(s.text_color, saved.text_color) &&
              same_color(s.cursor_upper_color, saved.cursor_upper_color) &&
              same_color(s.cursor_lower_color, saved.cursor_lower_color);
  // Only a one-digit card number survives: the reader takes a single character.
  bool card_kept = saved.soundcard < 0 || saved.soundcard > 9 || s.soundcard == saved.soundcard;
  if (!same || !card_kept) {
    std::fprintf(stderr, "the saved settings did not read back\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::enter_scratch_directory();
  machine = new pc::Machine();
  dos_attach(machine);
  fuzz_support::silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::reset_configuration();
  // The name has to match the one reset_configuration puts in ini_file_name, since read_ini_file
  // takes no argument.
  write_file("tonescan.ini", data, size);
  read_ini_file();
  check_round_trip();
  return 0;
}
