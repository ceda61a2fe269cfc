#pragma once
// The persisted settings record, its INI file and the card-name parser.
#include <cstdint>

struct RgbColor {
  int16_t r, g, b;
};

struct Settings {
  int16_t soundcard;
  int32_t sample_rate;
  int16_t fft_length;
  int16_t log_freq_scale;
  float max_amp;
  float base_frequency;
  float frequency_factor;
  float threshold_level;
  int16_t dtmf_delay;
  uint32_t ctcss_active[2];
  RgbColor background_color;
  RgbColor clipping_warning_color;
  RgbColor graph_color;
  RgbColor tick_mark_color;
  RgbColor axis_label_color;
  RgbColor border_color;
  RgbColor text_color;
  RgbColor cursor_upper_color;
  RgbColor cursor_lower_color;
};

extern Settings settings;
Settings default_settings();
void reset_settings();  // the defaults, and the default file name

constexpr int INI_NAME_SIZE = 100;
extern char ini_file_name[INI_NAME_SIZE];

void read_ini_file();
int parse_card_name(const char* text);
// A decimal number as DOS's C runtime reads one, in double precision; false (value unchanged)
// when there is none.
bool scan_decimal(const char* text, double* value);
// The same as a float; false (value unchanged) also when it lies beyond a float's range.
bool parse_decimal(const char* text, float* value);
int write_ini_file(const char* name);  // 1 when written completely, 0 otherwise
