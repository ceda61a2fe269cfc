#pragma once
// The audio files a batch decodes: the files named, and the audio files found in the folders
// named (recursively), in a stable order.
#include <optional>
#include <string>
#include <vector>

namespace batch {

// Files in the order the paths are given; a folder's audio files sorted by path. False with a
// reason when a path does not exist or a folder cannot be read.
bool collect_files(const std::vector<std::string>& paths, std::vector<std::string>* files, std::string* error);

// A file's duration in seconds, or why it cannot be decoded.
struct Probe {
  double duration = 0.0;
  std::string error;
};
Probe probe_file(const std::string& path);

}  // namespace batch
