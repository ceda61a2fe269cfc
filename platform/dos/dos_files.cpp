// Text files in DOS text mode on the host's file system.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

struct DosFile {
  std::FILE* file;
  bool text;
  bool failed;
  std::string name;
};

namespace {

std::function<void(const char*, std::string_view)> write_observer;

std::string host_name(const char* name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool write_text(DosFile* f, const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (f->text && data[i] == '\n' && std::fputc('\r', f->file) == EOF) return false;
    if (std::fputc(static_cast<unsigned char>(data[i]), f->file) == EOF) return false;
  }
  return true;
}

}  // namespace

DosFile* dos_fopen(const char* name, const char* mode) {
  if (!name || !*name || !mode) return nullptr;
  bool text = std::strchr(mode, 'b') == nullptr;
  std::string host_mode;
  for (const char* m = mode; *m; ++m) {
    if (*m != 't' && *m != 'b') host_mode += *m;
  }
  host_mode += 'b';
  std::FILE* file = std::fopen(host_name(name).c_str(), host_mode.c_str());
  if (!file) return nullptr;
  return new DosFile{file, text, false, name};
}

void dos_set_write_observer(std::function<void(const char* name, std::string_view text)> observer) {
  write_observer = std::move(observer);
}

int dos_fclose(DosFile* f) {
  if (!f) return EOF;
  bool failed = f->failed || std::ferror(f->file);
  if (std::fclose(f->file) != 0) failed = true;
  delete f;
  return failed ? EOF : 0;
}

int dos_vfprintf(DosFile* f, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return -1;
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
  if (!write_text(f, text.data(), text.size())) {
    f->failed = true;
    return -1;
  }
  if (write_observer) write_observer(f->name.c_str(), text);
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
  if (std::fflush(f->file) != 0 || std::ferror(f->file)) f->failed = true;
  return f->failed ? EOF : 0;
}

int dos_ferror(DosFile* f) { return (f && (f->failed || std::ferror(f->file))) ? 1 : 0; }

int dos_rename(const char* from, const char* to) {
  return std::rename(host_name(from).c_str(), host_name(to).c_str());
}

int dos_remove(const char* name) { return std::remove(host_name(name).c_str()); }
