#pragma once
// The batch's scratch folder in the temporary directory, where its runs keep their links and
// console text. A lock held for the batch's life marks it in use, so that a later batch clears
// the folders that batches killed outright (SIGKILL, a crash) left behind.
#include <string>

namespace batch {

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();  // removes the folder
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Clears the folders no batch holds any more, then makes this one; false with the reason.
  bool make(std::string* error);
  const std::string& path() const { return path_; }

  static constexpr const char* PREFIX = "tonescan-batch-";
  static constexpr const char* LOCK = ".lock";

 private:
  std::string path_;
  int lock_ = -1;
};

// Whether a page can be written and synced in the folder; false with errno set.
bool has_room(const std::string& folder);

}  // namespace batch
