// Reading and writing the settings file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/dos/dos.h"
#include "src/config/settings.h"
#include "src/core/state_registry.h"

namespace {

// Turns "KEY: value" lines into fields of the global settings and back. Reading tries each line
// against all known keys, so the order of lines is free and a line that matches none changes
// nothing. The field dtmf_delay holds one unit but the file holds three, so read_ini_file divides
// once after the last line and write_settings multiplies: 80 is written as 240. parse_decimal,
// built on scan_decimal, supplies the floating-point values.
constexpr int LINE_SIZE = 100;

// Stores the first `converted` of three colour values: a short line sets only what it holds.
void set_color(RgbColor* color, int converted, const long v[3]) {
  if (converted >= 1) color->r = static_cast<int16_t>(v[0]);
  if (converted >= 2) color->g = static_cast<int16_t>(v[1]);
  if (converted >= 3) color->b = static_cast<int16_t>(v[2]);
}

struct ColorKey {
  const char* pattern;
  // A pointer to member, so one loop in apply_line can reach all nine colours through the table.
  RgbColor Settings::*field;
};

const ColorKey COLOR_KEYS[] = {
    {"BACKGROUND COLOR:%ld,%ld,%ld", &Settings::background_color},
    {"CLIPPING WARNING COLOR:%ld,%ld,%ld", &Settings::clipping_warning_color},
    {"GRAPH COLOR:%ld,%ld,%ld", &Settings::graph_color},
    {"TICK MARK COLOR:%ld,%ld,%ld", &Settings::tick_mark_color},
    {"AXIS LABEL COLOR:%ld,%ld,%ld", &Settings::axis_label_color},
    {"BORDER COLOR:%ld,%ld,%ld", &Settings::border_color},
    {"TEXT COLOR:%ld,%ld,%ld", &Settings::text_color},
    {"CURSOR UPPER COLOR:%ld,%ld,%ld", &Settings::cursor_upper_color},
    {"CURSOR LOWER COLOR:%ld,%ld,%ld", &Settings::cursor_lower_color},
};

// sscanf stores a long whatever the field's width, hence the local and the cast; without a number
// the field keeps its value.
template <typename T>
void scan_integer(const char* line, const char* pattern, T* field) {
  long v = 0;
  if (std::sscanf(line, pattern, &v) == 1) *field = static_cast<T>(v);
}

// "KEY:" then a decimal number: the key must match as a pattern does, the number as
// parse_decimal takes it.
void scan_float(const char* line, const char* key, float* field) {
  int matched = 0;
  // The %n is reached only when the whole key has matched, and stores the count of characters
  // consumed, so zero means another key. For "MAX AMP:0.5" it stores 8, and parsing starts at
  // "0.5".
  std::string pattern = std::string(key) + "%n";
  std::sscanf(line, pattern.c_str(), &matched);
  if (matched == 0) return;
  float v = 0;
  if (parse_decimal(line + matched, &v)) *field = v;
}

// The delay's products (2 and 3 units) must fit 16 bits: the file's value, three units, is
// kept within 30 and 30000 ms, so one unit lies within 10 and 10000 ms.
constexpr long DELAY_IN_FILE_MIN = 30;
constexpr long DELAY_IN_FILE_MAX = 30000;
bool delay_read = false;
const StateReset registered_reset([] { delay_read = false; });

void scan_delay(const char* line) {
  long v = 0;
  if (std::sscanf(line, "DTMF DELAY (100 - 1000 MS):%ld", &v) != 1) return;
  // A file value of 5 becomes 30 and later 10 per unit; 240 stays and gives 80.
  settings.dtmf_delay = static_cast<int16_t>(std::clamp(v, DELAY_IN_FILE_MIN, DELAY_IN_FILE_MAX));
  delay_read = true;
}

void upper_case_key(char* line) {
  // Stops at the colon, so keys match in either case while the value keeps its own.
  for (char* c = line; *c && *c != ':'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

void apply_line(char* line) {
  upper_case_key(line);
  if (std::strncmp(line, "SOUNDCARD:", 10) == 0) settings.soundcard = static_cast<int16_t>(parse_card_name(line + 10));
  scan_integer(line, "SAMPLE RATE:%ld", &settings.sample_rate);
  scan_integer(line, "FFT LENGTH:%ld", &settings.fft_length);
  scan_integer(line, "LOG FREQ SCALE:%ld", &settings.log_freq_scale);
  scan_float(line, "MAX AMP:", &settings.max_amp);
  scan_float(line, "BASE FREQUENCY:", &settings.base_frequency);
  scan_float(line, "FREQUENCY FACTOR:", &settings.frequency_factor);
  scan_float(line, "DTMF & CTCSS THRESHOLD LEVEL:", &settings.threshold_level);
  scan_delay(line);
  unsigned long masks[2] = {0, 0};
  // sscanf gives the count converted, or a negative EOF, so a line with one mask sets only the
  // first word and a line with another key sets neither.
  int n = std::sscanf(line, "CTCSS ACTIVE:%lx,%lx", &masks[0], &masks[1]);
  for (int i = 0; i < n; ++i) settings.ctcss_active[i] = static_cast<uint32_t>(masks[i]);
  for (const ColorKey& key : COLOR_KEYS) {
    long v[3] = {0, 0, 0};
    int converted = std::sscanf(line, key.pattern, &v[0], &v[1], &v[2]);
    set_color(&(settings.*key.field), converted, v);
  }
}

bool write_settings(DosFile* f) {
  const Settings& s = settings;
  int16_t delay_in_file = static_cast<int16_t>(s.dtmf_delay * 3);
  // The && chain stops at the first failed print, and ok then also skips the colours and the
  // flush.
  bool ok = dos_fprintf(f, "Soundcard: %d\n", s.soundcard) >= 0 &&
            dos_fprintf(f, "Sample rate: %ld\n", static_cast<long>(s.sample_rate)) >= 0 &&
            dos_fprintf(f, "FFT length: %d\n", s.fft_length) >= 0 &&
            dos_fprintf(f, "Log freq scale: %d\n", s.log_freq_scale) >= 0 &&
            dos_fprintf(f, "Max amp: %g\n", static_cast<double>(s.max_amp)) >= 0 &&
            dos_fprintf(f, "Base frequency: %g\n", static_cast<double>(s.base_frequency)) >= 0 &&
            dos_fprintf(f, "Frequency factor: %g\n", static_cast<double>(s.frequency_factor)) >= 0 &&
            dos_fprintf(f, "DTMF & CTCSS threshold level: %g\n", static_cast<double>(s.threshold_level)) >= 0 &&
            dos_fprintf(f, "DTMF delay (100 - 1000 ms): %d\n", delay_in_file) >= 0 &&
            dos_fprintf(f, "CTCSS active: 0x%08lX, 0x%08lX\n", static_cast<unsigned long>(s.ctcss_active[0]),
                        static_cast<unsigned long>(s.ctcss_active[1])) >= 0;
  const struct {
    const char* format;
    const RgbColor& color;
  } colors[] = {
      {"Background color: %d,%d,%d\n", s.background_color},
      {"Clipping warning color: %d,%d,%d\n", s.clipping_warning_color},
      {"Graph color: %d,%d,%d\n", s.graph_color},
      {"Tick mark color: %d,%d,%d\n", s.tick_mark_color},
      {"Axis label color: %d,%d,%d\n", s.axis_label_color},
      {"Border color: %d,%d,%d\n", s.border_color},
      {"Text color: %d,%d,%d\n", s.text_color},
      {"Cursor upper color: %d,%d,%d\n", s.cursor_upper_color},
      {"Cursor lower color: %d,%d,%d\n", s.cursor_lower_color},
  };
  for (const auto& c : colors) ok = ok && dos_fprintf(f, c.format, c.color.r, c.color.g, c.color.b) >= 0;
  return ok && dos_fflush(f) == 0;
}

}  // namespace

void read_ini_file() {
  DosFile* f = dos_fopen(ini_file_name, "rt");
  if (!f) return;
  char line[LINE_SIZE];
  // Cleared for each read, or a file without a delay line could have the current value divided by
  // three again.
  delay_read = false;
  while (dos_fgets(line, LINE_SIZE, f)) apply_line(line);
  dos_fclose(f);
  // Only a value read from the file holds three units; the default is one unit already.
  if (delay_read) settings.dtmf_delay = static_cast<int16_t>(settings.dtmf_delay / 3);
}

// Blanks, an optional sign, digits with an optional point, an optional exponent: what DOS's C
// runtime converts. Neither "nan" nor "inf" nor hexadecimal.
bool scan_decimal(const char* text, double* value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
  if (*p == '.') {
    for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
  }
  if (digits == 0) return false;
  // The exponent counts only with a digit in it: "5e" and "5e+" both give 5, with p left at the e.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
      for (p = q; std::isdigit(static_cast<unsigned char>(*p)); ++p) {}
    }
  }
  // Only the checked characters reach strtod, which would otherwise accept more: "0x1F" ends at
  // the x and gives 0.
  std::string number(start, p);
  *value = std::strtod(number.c_str(), nullptr);
  return true;
}

bool parse_decimal(const char* text, float* value) {
  double v = 0.0;
  // strtod gives infinity for a number such as 1e999, and the comparison refuses it as well as
  // finite doubles too large for a float, such as 1e39.
  if (!scan_decimal(text, &v) || !(std::fabs(v) <= std::numeric_limits<float>::max())) return false;
  *value = static_cast<float>(v);
  return true;
}

int parse_card_name(const char* text) {
  while (*text == ' ') ++text;
  // The file holds the card as a number, so a digit gives its value, '1' giving 1. Only the first
  // character after the blanks counts here, and those below '0', the end of the text included,
  // give a negative result.
  if (static_cast<signed char>(*text) <= '9') return static_cast<signed char>(*text) - '0';
  char name[10] = {};
  // At most nine characters go into ten zeroed ones, so the name stays terminated; "sb16" becomes
  // "SB16" and gives 1.
  for (int i = 0; i < 9 && text[i]; ++i) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  if (std::strncmp(name, "SB8", 3) == 0) return 0;
  if (std::strncmp(name, "SB16", 4) == 0) return 1;
  return -1;
}

// The runtime keeps the old file until the new one is closed complete, so a failed save never
// destroys the settings already on disk.
int write_ini_file(const char* name) {
  DosFile* f = dos_fopen(name, "wt");
  if (!f) return 0;
  bool written = write_settings(f);
  // dos_fclose stands first so that the file is closed even when a print failed; success needs
  // both.
  return dos_fclose(f) == 0 && written ? 1 : 0;
}
