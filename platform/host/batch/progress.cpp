/*
 * Formats a batch's Tally for the terminal and for the closing summary. Progress measures time
 * from its construction and redraws one line on standard error; erase removes that line so that
 * other output can start on a clean one. summary only builds text and leaves printing to its
 * caller.
 */
#include "platform/host/batch/progress.h"

#include <cstdio>

namespace batch {

namespace {

// The unit is chosen after rounding to whole seconds, so 59.7 gives "1m00s" and not "59.7s"; 3725
// gives "1h02m".
std::string duration_text(double seconds) {
  char text[32];
  auto s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) std::snprintf(text, sizeof text, "%lldh%02lldm", s / 3600, s / 60 % 60);
  else if (s >= 60) std::snprintf(text, sizeof text, "%lldm%02llds", s / 60, s % 60);
  else std::snprintf(text, sizeof text, "%.1fs", seconds);
  return text;
}

}  // namespace

double Progress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Progress::show(const Tally& t) {
  auto now = std::chrono::steady_clock::now();
  // Calls that come too early return without touching last_, so frequent calls cannot postpone the
  // next drawing.
  if (!shown_ || now - last_ < std::chrono::milliseconds(500)) return;
  last_ = now;
  double spent = elapsed();
  double speed = spent > 0 ? t.audio_done / spent : 0;
  std::string rate;
  if (speed > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "  %.0fx real time  ", speed);
    // The rest is estimated at the average speed so far: 7200 s of audio done in 60 s is 120x, so
    // 3600 s more gives "30.0s left".
    rate = text + duration_text((t.audio_total - t.audio_done) / speed) + " left";
  }
  // The carriage return overwrites the previous line, and the escape sequence clears what a longer
  // one left behind.
  std::fprintf(stderr, "\r%zu/%zu files  %.2f of %.2f h audio%s\033[K", t.files_done, t.files, t.audio_done / 3600,
               t.audio_total / 3600, rate.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::erase() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

std::string summary(const Tally& t, double elapsed, const std::string& report, bool interrupted) {
  // Only numbers and short fixed text go through this buffer; file names and reasons are appended
  // to the string, so their length does not matter.
  char line[256];
  std::string out;
  double speed = elapsed > 0 ? t.audio_done / elapsed : 0;
  if (interrupted) {
    std::snprintf(line, sizeof line, "tonescan batch: interrupted after %zu of %zu files (--resume continues)\n",
                  t.files_done, t.files);
  } else {
    std::snprintf(line, sizeof line, "tonescan batch: %zu files, %.2f hours of audio in %s (%.0fx real time)\n",
                  t.files_done, t.audio_done / 3600, duration_text(elapsed).c_str(), speed);
  }
  out += line;
  std::snprintf(line, sizeof line, "  detections: %zu dtmf, %zu ctcss\n", t.dtmf, t.ctcss);
  out += line;
  if (t.skipped > 0) out += "  skipped: " + std::to_string(t.skipped) + " files already in the report\n";
  if (!t.failed.empty()) out += "  failed: " + std::to_string(t.failed.size()) + " files\n";
  for (const auto& [file, why] : t.failed) out += "    " + file + ": " + why + "\n";
  if (!t.folders.empty()) out += "  folders left out: " + std::to_string(t.folders.size()) + "\n";
  for (const auto& [folder, why] : t.folders) out += "    " + folder + ": " + why + "\n";
  return out + "  report: " + report + "\n";
}

}  // namespace batch
