/*
 * Formats what a batch prints: a progress line redrawn in place on stderr, and the closing text
 * that is returned as a string. Both read the same Tally, which the caller keeps up to date;
 * Progress adds its own start time, the time of the last draw and whether a line is on screen now.
 * erase goes before other terminal output, so that the next text starts on a clean line.
 */
#include "platform/host/batch/progress.h"

#include <cstdio>

namespace batch {

namespace {

// The unit is chosen from the rounded seconds, so 59.6 becomes 60 and prints "1m00s" rather than
// "59.6s". Below a minute the unrounded value keeps its tenth: 59.4 prints "59.4s". 3725 prints
// "1h02m", its seconds dropped.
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
  // A call that comes too early returns before last_ changes, so frequent calls cannot keep
  // putting off the next draw.
  if (!shown_ || now - last_ < std::chrono::milliseconds(500)) return;
  last_ = now;
  double spent = elapsed();
  double speed = spent > 0 ? t.audio_done / spent : 0;
  std::string rate;
  if (speed > 0) {
    // With 3600 s decoded in 60 s the speed is 60, and 7200 s still to do gives "60x real time
    // 2m00s left".
    char text[64];
    std::snprintf(text, sizeof text, "  %.0fx real time  ", speed);
    rate = text + duration_text((t.audio_total - t.audio_done) / speed) + " left";
  }
  // \r goes back to the start of the line and \033[K clears what is right of the new text, so a
  // shorter line leaves no tail of a longer one.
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

std::string count_of(size_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

namespace {

std::string failed_lines(const std::vector<std::pair<std::string, std::string>>& failed) {
  if (failed.empty()) return {};
  std::string out = "  failed: " + count_of(failed.size(), "file") + "\n";
  for (const auto& [file, why] : failed) out += "    " + file + ": " + why + "\n";
  return out;
}

// No figure where too little was decoded to measure one.
std::string speed_text(double audio, double elapsed) {
  double speed = elapsed > 0 ? audio / elapsed : 0;
  // Anything below 0.05 would round to "0.0x".
  if (speed < 0.05) return {};
  char text[32];
  std::snprintf(text, sizeof text, speed < 10 ? " (%.1fx real time)" : " (%.0fx real time)", speed);
  return text;
}

}  // namespace

std::string summary(const Tally& t, double elapsed, const std::string& report, bool interrupted) {
  // snprintf cuts at 255 characters here, so file names, reasons and the report's path are
  // appended to the string instead.
  char line[256];
  std::string out;
  if (interrupted) {
    std::snprintf(line, sizeof line, "tonescan batch: interrupted after %zu of %s (--resume continues)\n",
                  t.files_done, count_of(t.files, "file").c_str());
  } else {
    std::snprintf(line, sizeof line, "tonescan batch: %s, %.2f hours of audio in %s%s\n",
                  count_of(t.files_done, "file").c_str(), t.audio_done / 3600, duration_text(elapsed).c_str(),
                  speed_text(t.audio_done, elapsed).c_str());
  }
  out += line;
  std::string by = t.dtmf_by.empty() ? "" : " (by " + t.dtmf_by + ")";
  std::string ctcss_by = t.ctcss_by.empty() ? "" : " (by " + t.ctcss_by + ")";
  std::snprintf(line, sizeof line, "  detections: %zu dtmf%s, %zu ctcss%s\n", t.dtmf, by.c_str(), t.ctcss,
                ctcss_by.c_str());
  out += line;
  if (t.skipped > 0) out += "  skipped: " + count_of(t.skipped, "file") + " already in the report\n";
  if (t.retried > 0) out += "  tried again: " + count_of(t.retried, "file") + " that had failed\n";
  out += failed_lines(t.failed);
  if (!t.folders.empty()) out += "  folders left out: " + std::to_string(t.folders.size()) + "\n";
  for (const auto& [folder, why] : t.folders) out += "    " + folder + ": " + why + "\n";
  return out + "  report: " + report + "\n";
}

std::string merge_summary(size_t files, size_t parts, const std::vector<std::pair<std::string, std::string>>& failed,
                          const std::string& report) {
  return "tonescan batch: " + count_of(files, "file") + " from " + count_of(parts, "part") + " in " + report + "\n" +
         failed_lines(failed);
}

}  // namespace batch
