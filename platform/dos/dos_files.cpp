// Text files in DOS text mode on the host's file system.
//
// A file opened with "w" is written beside its target and takes the target's place only when it
// is closed complete and flushed to disk, so a failed write never destroys what the file held.
// Where no file can be made beside it (a read-only folder) the target is written in place, and
// its old content is put back when the write fails. A symlink is written through to its target;
// an existing file keeps its mode and owner.
//
// A file opened with "a" receives whole lines: a line reaches the file in one write when it is
// flushed with its newline (or at the close), so the lines of programs appending to one file at
// once (two analysers logging in one folder) never run into each other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

struct DosFile {
  std::FILE* file = nullptr;
  bool text = true;
  std::string name;       // as the program gave it
  std::string target;     // "w": the file that takes the new content
  std::string temporary;  // "w" beside the target; empty when written in place
  bool in_place = false;
  bool created = false;  // in place: the file did not exist before
  bool failed = false;
  bool reported = false;
  bool appending = false;  // "a": what is written waits in `held` for its line's end
  std::string held;
  std::string old_content;  // in place: put back on failure
};

namespace {

std::function<void(const std::string&)> g_failure_sink;
std::function<void(const char*, std::string_view)> g_write_observer;

void report(const std::string& message) {
  if (g_failure_sink) {
    g_failure_sink(message);
    return;
  }
  std::fprintf(stderr, "tonescan: %s\n", message.c_str());
}

// The first failure of a file is reported, naming the file and the reason.
void fail(DosFile* f, int error) {
  f->failed = true;
  if (f->reported) return;
  f->reported = true;
  report("cannot write '" + f->name + "': " + std::strerror(error));
}

DosFile* new_file(std::FILE* file, bool text, const std::string& name) {
  auto* f = new DosFile();
  f->file = file;
  f->text = text;
  f->name = name;
  return f;
}

std::string host_name(const char* name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Follows symlinks to the file they name (a dangling link names the file to create).
std::string resolve_links(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    fs::path link = fs::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p.string();
}

bool write_text(DosFile* f, const char* data, size_t n) {
  std::string bytes;
  bytes.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (f->text && data[i] == '\n') bytes += '\r';
    bytes += data[i];
  }
  if (f->appending) {
    f->held += bytes;
    return true;
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), f->file) == bytes.size();
}

// Opened without waiting, so that a FIFO in a file's place with no program at its other end reads
// as empty, or is refused for writing, instead of holding the program for ever; blocking again
// from then on.
std::FILE* open_without_waiting(const std::string& path, const std::string& host_mode) {
  int access = host_mode.find('+') != std::string::npos ? O_RDWR : host_mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  int flags = access | (host_mode[0] == 'a' ? O_CREAT | O_APPEND : 0);
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = nullptr;
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) file = ::fdopen(fd, host_mode.c_str());
  if (!file) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

// Why an open failed, a FIFO with no reader (ENXIO from an open that does not wait) named as such.
const char* open_error_text(int error) {
  return error == ENXIO ? "it is a FIFO that no program reads" : std::strerror(error);
}

// A temporary file beside the target, with the target's mode and owner; -1 when none can be
// made, or when the owner cannot be kept.
int open_beside(const std::string& target, const std::string& temporary) {
  struct stat old {};
  bool exists = ::stat(target.c_str(), &old) == 0;
  // A stale one from a killed save goes first; a fresh one is made, never one reached by a link.
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
  if (fd < 0 || !exists) return fd;
  bool kept = ::fchmod(fd, old.st_mode & 07777) == 0 &&
              ((old.st_uid == ::geteuid() && old.st_gid == ::getegid()) || ::fchown(fd, old.st_uid, old.st_gid) == 0);
  if (kept) return fd;
  ::close(fd);
  ::unlink(temporary.c_str());
  return -1;
}

std::string read_all(std::FILE* file) {
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::rewind(file);
  return content;
}

DosFile* open_for_replace(const std::string& name, bool text) {
  std::string target = resolve_links(name);
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
    // A device or a pipe is written as it is: nothing to replace (and a FIFO with no reader is
    // refused, as for the log).
    std::FILE* file = open_without_waiting(target, "wb");
    return file ? new_file(file, text, name) : nullptr;
  }
  // A file that may not be written is not replaced either.
  if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return nullptr;
  std::string temporary = target + ".new";
  int fd = open_beside(target, temporary);
  if (fd >= 0) {
    std::FILE* file = ::fdopen(fd, "wb");
    if (file) {
      DosFile* f = new_file(file, text, name);
      f->target = target;
      f->temporary = temporary;
      return f;
    }
    ::close(fd);
    ::unlink(temporary.c_str());
  }
  std::FILE* file = std::fopen(target.c_str(), "r+b");
  bool created = !file && errno == ENOENT;
  if (created) file = std::fopen(target.c_str(), "wb");
  if (!file) return nullptr;
  DosFile* f = new_file(file, text, name);
  f->target = target;
  f->in_place = true;
  f->created = created;
  f->old_content = read_all(file);
  return f;
}

// The whole lines held (everything, at the close), in one write to the end of the file.
bool write_held(DosFile* f, bool closing) {
  size_t end = closing ? f->held.size() : f->held.rfind('\n') + 1;
  size_t done = 0;
  while (done < end) {
    ssize_t n = ::write(::fileno(f->file), f->held.data() + done, end - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  f->held.erase(0, end);
  return true;
}

bool sync(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

// In place: cut the file to what was written, or put the old content back.
bool finish_in_place(DosFile* f) {
  if (!f->failed) {
    long end = std::ftell(f->file);
    if (end >= 0 && sync(f->file) && ::ftruncate(::fileno(f->file), end) == 0 && ::fsync(::fileno(f->file)) == 0)
      return true;
    fail(f, errno);
  }
  if (f->created) {
    ::unlink(f->target.c_str());
    return false;
  }
  std::clearerr(f->file);
  std::rewind(f->file);
  std::fwrite(f->old_content.data(), 1, f->old_content.size(), f->file);
  std::fflush(f->file);
  if (::ftruncate(::fileno(f->file), static_cast<off_t>(f->old_content.size())) == 0) ::fsync(::fileno(f->file));
  return false;
}

bool finish_replace(DosFile* f) {
  bool written = !f->failed && sync(f->file);
  if (!written) fail(f, errno);
  if (std::fclose(f->file) != 0 && written) {
    fail(f, errno);
    written = false;
  }
  f->file = nullptr;
  if (written && std::rename(f->temporary.c_str(), f->target.c_str()) == 0) return true;
  if (written) fail(f, errno);
  ::unlink(f->temporary.c_str());
  return false;
}

bool finish_plain(DosFile* f) {
  if (!f->failed && f->appending && !write_held(f, true)) fail(f, errno);
  if (!f->failed && std::fflush(f->file) != 0) fail(f, errno);
  bool ok = f->in_place ? finish_in_place(f) : !f->failed;
  if (std::fclose(f->file) != 0 && ok) {
    fail(f, errno);
    ok = false;
  }
  return ok;
}

}  // namespace

void dos_set_file_failure_sink(std::function<void(const std::string&)> sink) { g_failure_sink = std::move(sink); }

void dos_set_write_observer(std::function<void(const char* name, std::string_view text)> observer) {
  g_write_observer = std::move(observer);
}

DosFile* dos_fopen(const char* name, const char* mode) {
  if (!name || !*name || !mode) return nullptr;
  bool text = std::strchr(mode, 'b') == nullptr;
  bool writing = std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr;
  std::string path = host_name(name);
  if (mode[0] == 'w') {
    DosFile* f = open_for_replace(path, text);
    if (!f) report(std::string("cannot open '") + name + "' for writing: " + open_error_text(errno));
    return f;
  }
  std::string host_mode;
  for (const char* m = mode; *m; ++m) {
    if (*m != 't' && *m != 'b') host_mode += *m;
  }
  host_mode += 'b';
  std::FILE* file = open_without_waiting(path, host_mode);
  if (!file) {
    if (writing) report(std::string("cannot open '") + name + "' for writing: " + open_error_text(errno));
    return nullptr;
  }
  DosFile* f = new_file(file, text, name);
  f->appending = mode[0] == 'a';
  return f;
}

int dos_fclose(DosFile* f) {
  if (!f) return EOF;
  bool ok = !f->temporary.empty() ? finish_replace(f) : finish_plain(f);
  delete f;
  return ok ? 0 : EOF;
}

int dos_vfprintf(DosFile* f, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return -1;
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
  if (f->failed) return -1;
  if (!write_text(f, text.data(), text.size())) {
    fail(f, errno);
    return -1;
  }
  if (g_write_observer) g_write_observer(f->name.c_str(), text);
  return n;
}

int dos_fprintf(DosFile* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = dos_vfprintf(f, fmt, ap);
  va_end(ap);
  return n;
}

char* dos_fgets(char* buf, int size, DosFile* f) {
  if (!f || size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = std::fgetc(f->file);
    if (c == EOF || (f->text && c == 0x1A)) break;
    if (f->text && c == '\r') {
      int next = std::fgetc(f->file);
      if (next == '\n') c = '\n';
      else if (next != EOF) std::ungetc(next, f->file);
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buf[n] = '\0';
  return buf;
}

int dos_fflush(DosFile* f) {
  if (!f) return EOF;
  if (!f->failed && f->appending && !write_held(f, false)) fail(f, errno);
  if (!f->failed && (std::fflush(f->file) != 0 || std::ferror(f->file))) fail(f, errno);
  return f->failed ? EOF : 0;
}

int dos_ferror(DosFile* f) { return (f && (f->failed || std::ferror(f->file))) ? 1 : 0; }

int dos_fseek(DosFile* f, long offset, int whence) { return f ? std::fseek(f->file, offset, whence) : -1; }

int dos_fgetc(DosFile* f) { return f ? std::fgetc(f->file) : EOF; }

long dos_filelength(DosFile* f) {
  struct stat st {};
  if (!f || ::fstat(::fileno(f->file), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<long>(st.st_size);
}
