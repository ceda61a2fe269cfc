#pragma once
// The audio files a batch decodes: the files named, and the audio files found in the folders
// named (recursively), in a stable order.
#include <optional>
#include <string>
#include <vector>

namespace batch {

// A subfolder left out: one that cannot be read (its recordings are `lost` to the batch), or a
// link back to a folder above it (whose files are found by their own path).
struct SkippedFolder {
  std::string folder;
  std::string why;
  bool lost = false;
};

// Files in the order the paths are given; a folder's audio files sorted by path. False with a
// reason when a path does not exist or a folder named cannot be read.
bool collect_files(const std::vector<std::string>& paths, std::vector<std::string>* files,
                   std::vector<SkippedFolder>* skipped, std::string* error);

// A file's duration in seconds, or why it cannot be decoded. A length its header gives that the
// file's size cannot hold is not known (the runs tell how far the file goes).
struct Probe {
  double duration = 0.0;
  std::string error;
  bool length_known = true;
};
Probe probe_file(const std::string& path);

}  // namespace batch
