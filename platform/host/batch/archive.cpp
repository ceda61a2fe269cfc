#include "platform/host/batch/archive.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

namespace batch {

namespace {

namespace fs = std::filesystem;

// Extensions of the formats libsndfile reads.
bool is_audio_name(const fs::path& path) {
  static const std::set<std::string> known = {".wav", ".wave", ".bwf", ".flac", ".ogg", ".oga", ".opus",
                                              ".aif", ".aiff", ".aifc", ".au",  ".snd", ".caf", ".w64",
                                              ".rf64", ".mp3", ".voc", ".sf",  ".paf", ".svx", ".nist"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return known.count(ext) != 0;
}

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identity_of(const fs::path& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

struct Walk {
  std::vector<std::string> found;
  std::vector<SkippedFolder>* skipped;
  std::set<Identity> above;   // the folders being walked and those holding the walk's root
  std::set<Identity> walked;  // every folder walked so far, by any path
};

void walk(const fs::path& folder, Walk* w);

// A folder is known by its device and inode: a link to one above (a loop, or the archive's
// parent tree) or to one walked already (its files are found by that path) is not followed.
void walk_entry(const fs::directory_entry& entry, Walk* w) {
  std::error_code ec;
  if (entry.is_regular_file(ec)) {
    if (is_audio_name(entry.path())) w->found.push_back(entry.path().string());
    return;
  }
  if (!entry.is_directory(ec)) return;
  std::optional<Identity> id = identity_of(entry.path());
  if (id && w->above.count(*id)) {
    w->skipped->push_back({entry.path().string(), "a link back to a folder above it, not followed", false});
    return;
  }
  if (id && w->walked.count(*id)) {
    w->skipped->push_back({entry.path().string(), "the same folder as one walked already, not walked again", false});
    return;
  }
  walk(entry.path(), w);
}

// A subfolder that cannot be read is reported and the walk goes on with the rest.
void walk(const fs::path& folder, Walk* w) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::optional<Identity> id = identity_of(folder);
  if (!ec) {
    if (id) w->above.insert(*id);
    if (id) w->walked.insert(*id);
    // In order, so which of two paths to one folder is walked does not depend on the file system.
    std::vector<fs::directory_entry> entries;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) walk_entry(entry, w);
    if (id) w->above.erase(*id);
  }
  if (ec) w->skipped->push_back({folder.string(), "cannot read the folder: " + ec.message(), true});
}

// The folders that hold `root`, up to /.
std::set<Identity> holders_of(const fs::path& root) {
  std::set<Identity> out;
  std::error_code ec;
  fs::path at = fs::canonical(root, ec);
  if (ec) return out;
  while (at.has_relative_path()) {
    at = at.parent_path();
    if (std::optional<Identity> id = identity_of(at)) out.insert(*id);
  }
  return out;
}

bool add_folder(const std::string& folder, std::vector<std::string>* files, std::vector<SkippedFolder>* skipped,
                std::string* error) {
  std::error_code ec;
  fs::directory_iterator probe(folder, ec);
  if (ec) {
    *error = "cannot read the folder " + folder + ": " + ec.message();
    return false;
  }
  size_t before = skipped->size();
  Walk w{{}, skipped, holders_of(folder), {}};
  walk(folder, &w);
  std::sort(skipped->begin() + static_cast<std::ptrdiff_t>(before), skipped->end(),
            [](const SkippedFolder& a, const SkippedFolder& b) { return a.folder < b.folder; });
  std::sort(w.found.begin(), w.found.end());
  files->insert(files->end(), w.found.begin(), w.found.end());
  return true;
}

}  // namespace

bool collect_files(const std::vector<std::string>& paths, std::vector<std::string>* files,
                   std::vector<SkippedFolder>* skipped, std::string* error) {
  std::vector<std::string> all;
  for (const std::string& path : paths) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      *error = "cannot find " + path;
      return false;
    }
    if (fs::is_directory(status)) {
      if (!add_folder(path, &all, skipped, error)) return false;
    } else {
      // A named file needs no known extension here; probe_file() can judge it later.
      all.push_back(path);
    }
  }
  std::set<std::string> seen;
  for (std::string& f : all) {
    // The text of the path decides: a.wav named twice is kept once, at its first place, but
    // ./a.wav counts as another file.
    if (seen.insert(f).second) files->push_back(f);
  }
  return true;
}

namespace {

// What libsndfile says of a file's header, passed whole through a pipe.
struct Header {
  int64_t frames = 0;
  int rate = 0;
  int channels = 0;
  char error[200] = {};
};

// libsndfile is asked in a child of its own: its decoders may leak when a file is malformed
// (libvorbis, about 5.8 KB per broken Ogg), which a batch of thousands of files would pile up.
[[noreturn]] void read_header(const std::string& path, int out) {
  Header h;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file) {
    h = {info.frames, info.samplerate, info.channels, {}};
    sf_close(file);
  } else {
    std::snprintf(h.error, sizeof h.error, "%s", sf_strerror(nullptr));
  }
  ssize_t written = write(out, &h, sizeof h);
  _exit(written == static_cast<ssize_t>(sizeof h) ? 0 : 1);
}

// One that has not answered in this long has hung on the file.
constexpr int HEADER_WAIT_MS = 60000;

bool header_of(const std::string& path, Header* h, std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot probe: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    read_header(path, fds[1]);
  }
  close(fds[1]);
  ssize_t got = -1;
  pollfd answer{fds[0], POLLIN, 0};
  int ready = -1;
  while (pid > 0 && (ready = poll(&answer, 1, HEADER_WAIT_MS)) < 0 && errno == EINTR) {
  }
  if (ready == 1) got = read(fds[0], h, sizeof *h);
  close(fds[0]);
  int status = 0;
  if (pid > 0 && got != static_cast<ssize_t>(sizeof *h)) kill(pid, SIGKILL);
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof *h)) return true;
  *error = pid < 0                ? std::string("cannot probe: ") + std::strerror(errno)
           : WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL
               ? "cannot read: the decoder ended by signal " + std::to_string(WTERMSIG(status))
               : "cannot read: the decoder got no further in " + std::to_string(HEADER_WAIT_MS / 1000) + " s";
  return false;
}

// No format libsndfile reads holds more than a block of 65535 frames in one byte; a length
// beyond that is a header's guess (a cut Ogg gives some 10^14 s).
constexpr double MAX_FRAMES_PER_BYTE = 65536.0;

}  // namespace

Probe probe_file(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {0.0, "not a regular file"};  // a FIFO would block the batch
  uintmax_t size = fs::file_size(path, ec);
  if (size == 0 && !ec) return {0.0, "cannot read: the file is empty"};
  Header h;
  std::string error;
  if (!header_of(path, &h, &error)) return {0.0, error};
  if (h.error[0] != '\0') return {0.0, std::string("cannot read: ") + h.error};
  if (h.rate <= 0 || h.channels <= 0) return {0.0, "cannot read: no sampling rate or channels"};
  if (h.frames <= 0) return {0.0, "no audio in the file"};
  if (static_cast<double>(h.frames) > static_cast<double>(size) * MAX_FRAMES_PER_BYTE) return {0.0, {}, false};
  return {static_cast<double>(h.frames) / h.rate, {}};
}

}  // namespace batch
