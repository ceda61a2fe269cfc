#pragma once
// When a recording began, as wall-clock seconds counted as if the local time were UTC (so that
// adding an offset never meets a time-zone rule), and the wall-clock text of a moment in it.
#include <optional>
#include <string>

namespace batch {

// The first place in the file's name (without its folder) where the strftime-form pattern
// matches, e.g. "%Y%m%d_%H%M%S" in "scan-20260305_180007.wav".
std::optional<double> start_from_name(const std::string& path, const std::string& pattern);
// The file's modification time (the end of the recording) minus its duration.
std::optional<double> start_from_mtime(const std::string& path, double duration);
// "2026-03-05T18:00:07": the start plus the offset, to the second below.
std::string wall_time(double start, double offset);

}  // namespace batch
