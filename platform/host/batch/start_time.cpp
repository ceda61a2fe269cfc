/*
 * Builds its seconds with timegm and turns them back into text with gmtime_r, so a clock reading
 * comes out as it went in; only the modification time passes through the local zone, once, on its
 * way in.
 */
#include "platform/host/batch/start_time.h"

#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>

namespace batch {

std::optional<double> start_from_name(const std::string& path, const std::string& pattern) {
  std::string name = std::filesystem::path(path).filename().string();
  for (size_t at = 0; at < name.size(); ++at) {
    std::tm tm{};
    // strptime leaves the fields a pattern lacks as they were, so a pattern without a day means
    // the 1st.
    tm.tm_mday = 1;
    if (strptime(name.c_str() + at, pattern.c_str(), &tm) == nullptr) continue;
    return static_cast<double>(timegm(&tm));
  }
  return std::nullopt;
}

std::optional<double> start_from_mtime(const std::string& path, double duration) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  return static_cast<double>(timegm(&local)) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9 - duration;
}

std::string wall_time(double start, double offset) {
  auto t = static_cast<std::time_t>(std::floor(start + offset));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

}  // namespace batch
