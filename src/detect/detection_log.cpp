#include "src/detect/detection_log.h"

#include <cstdarg>
#include <cstdio>

#include "src/display/status_panel.h"
#include "src/ui/dispatch.h"

int16_t log_enabled = 0;
DosFile* log_file = nullptr;

namespace {

constexpr const char* LOG_FILE_NAME = "tonescan.log";
char timestamp[32];

// A log that cannot be written is closed, and the status panel says so, rather than losing
// detections while showing "Logging ON".
void log_failed() {
  log_close();
  if (help_page == 0) draw_log_indicator();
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
  log_file = dos_fopen(LOG_FILE_NAME, "a");
  log_enabled = log_file ? 1 : 0;
}

void log_close() {
  if (log_file) dos_fclose(log_file);
  log_file = nullptr;
  log_enabled = 0;
}

// Flushed at once, so that every detection already shown survives a crash or a power loss.
void log_write(const char* fmt, ...) {
  if (!log_enabled || !log_file) return;
  va_list ap;
  va_start(ap, fmt);
  int written = dos_vfprintf(log_file, fmt, ap);
  va_end(ap);
  if (written >= 0 && dos_fflush(log_file) == 0) return;
  log_failed();
}
