#include "platform/host/batch/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace batch {

namespace {

namespace fs = std::filesystem;

// A folder of ours whose lock no batch holds. A folder without a lock is left alone: it may be
// one a batch has just made and not yet marked.
bool abandoned(const fs::path& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  int fd = open((folder / ScratchFolder::LOCK).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// The temporary directory may hold thousands of entries: each name is looked at before anything
// else is made of it.
void clear_abandoned(const fs::path& temp) {
  DIR* folder = opendir(temp.c_str());
  if (!folder) return;
  const size_t prefix = std::strlen(ScratchFolder::PREFIX);
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, ScratchFolder::PREFIX, prefix) != 0) continue;
    fs::path path = temp / entry->d_name;
    if (!abandoned(path)) continue;
    std::error_code ignored;
    fs::remove_all(path, ignored);  // links inside are removed, not followed
  }
  closedir(folder);
}

// Whether a page can be written to the file and synced; the file is left empty, errno tells why not.
bool room_in(int fd) {
  static const char block[4096] = {};
  bool written = pwrite(fd, block, sizeof block, 0) == static_cast<ssize_t>(sizeof block) && fsync(fd) == 0;
  int saved = errno;
  if (ftruncate(fd, 0) != 0) return false;
  errno = saved;
  return written;
}

}  // namespace

// Where the runs work, as the user set it: TMPDIR's name is in every complaint about it.
std::string where(const fs::path& temp) {
  const char* set = std::getenv("TMPDIR");
  return set && *set ? "TMPDIR " + std::string(set) : temp.string();
}

bool ScratchFolder::make(std::string* error) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) {
    *error = "cannot make a scratch folder in " + where(temp) + ": " + ec.message();
    return false;
  }
  clear_abandoned(temp);
  std::string pattern = (temp / (std::string(PREFIX) + "XXXXXX")).string();
  auto failed = [&] {
    *error = "cannot make a scratch folder in " + where(temp) + ": " + std::strerror(errno);
    return false;
  };
  if (!mkdtemp(pattern.data())) return failed();
  path_ = pattern;
  // Locked under another name and then renamed, so the lock is never seen unheld.
  std::string unmarked = path_ + "/.lock-new";
  lock_ = open(unmarked.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock_ < 0 || flock(lock_, LOCK_EX) != 0 || rename(unmarked.c_str(), (path_ + "/" + LOCK).c_str()) != 0) {
    return failed();
  }
  // Every run writes its console text and log here: a full folder would fail them all. The
  // lock is the page written, so no file is made for it.
  if (!room_in(lock_)) return failed();
  return true;
}

bool has_room(const std::string& folder) {
  std::string probe = folder + "/.room";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool room = room_in(fd);
  int saved = errno;
  close(fd);
  unlink(probe.c_str());
  errno = saved;
  return room;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  if (lock_ >= 0) close(lock_);
}

}  // namespace batch
