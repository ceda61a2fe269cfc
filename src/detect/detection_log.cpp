#include "src/detect/detection_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "src/core/program_state.h"
#include "src/display/status_panel.h"
#include "src/core/state_registry.h"

DosFile* log_file = nullptr;
int16_t log_record_open = 0;

namespace {

constexpr const char* LOG_FILE_NAME = "tonescan.log";
char timestamp[32];

// A log that cannot be written is closed, and the status panel says so, rather than losing
// detections while showing "Logging ON".
void log_failed() {
  log_record_open = 0;
  log_close();
  if (help_page == 0) draw_log_indicator();
}

// What the last line needs to be whole: "" when the file ends with a newline, "'\n" when it is a
// DTMF record cut off after its opening quote, else "\n".
const char* unfinished_line_end() {
  DosFile* f = dos_fopen(LOG_FILE_NAME, "rb");
  if (!f) return "";
  constexpr long TAIL = 128;
  long length = dos_filelength(f);
  dos_fseek(f, length > TAIL ? length - TAIL : 0, SEEK_SET);
  std::string line;
  int c = 0;
  for (long i = 0; i < length && i < TAIL && (c = dos_fgetc(f)) != EOF; ++i) {
    line += static_cast<char>(c);
    if (c == '\n') line.clear();
  }
  dos_fclose(f);
  if (line.empty()) return "";
  size_t quote = line.find(" - '");
  return quote != std::string::npos && line.find('\'', quote + 4) == std::string::npos ? "'\n" : "\n";
}

}  // namespace

const char* format_timestamp() {
  DosTime t;
  DosDate d;
  dos_gettime(&t);
  dos_getdate(&d);
  std::snprintf(timestamp, sizeof timestamp, "%2d-%02d-%02d  %02d:%02d:%02d", d.day, d.month, d.year % 100, t.hour,
                t.minute, t.second);
  return timestamp;
}

void log_open() {
  const char* line_end = unfinished_line_end();
  log_file = dos_fopen(LOG_FILE_NAME, "a");
  log_enabled = log_file ? 1 : 0;
  log_record_open = 0;
  if (*line_end) log_write("%s", line_end);
}

void log_dtmf_digit(const char* tone_start, char digit) {
  if (!log_enabled) return;
  if (!log_record_open) log_write("%s - '", tone_start);
  log_record_open = log_enabled;
  log_write("%c", digit);
}

void log_dtmf_end() {
  if (!log_record_open) return;
  log_record_open = 0;
  log_write("'\n");
}

void log_close() {
  if (log_enabled) log_dtmf_end();
  log_record_open = 0;
  if (log_file) dos_fclose(log_file);
  log_file = nullptr;
  log_enabled = 0;
}

// Flushed at once: each record is in the file as soon as it is whole, and survives a crash.
void log_write(const char* fmt, ...) {
  if (!log_enabled || !log_file) return;
  va_list ap;
  va_start(ap, fmt);
  int written = dos_vfprintf(log_file, fmt, ap);
  va_end(ap);
  if (written >= 0 && dos_fflush(log_file) == 0) return;
  log_failed();
}

void reset_detection_log() {
  log_file = nullptr;
  log_record_open = 0;
}

namespace {
const StateReset registered_reset(reset_detection_log);
}  // namespace
