/*
 * Renders the emulated screen to RGB and has libpng encode it into a stdio stream; the overload
 * taking a path opens the file, passes it on and deletes what a failure leaves.
 */
#include "platform/host/screenshot.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/host/output_file.h"

namespace host {

namespace {

bool encode(const pc::Vga& vga, std::FILE* file) {
  // Three bytes a pixel: 640 x 480 x 3 = 921600.
  std::vector<uint8_t> rgb(static_cast<size_t>(pc::SCREEN_WIDTH) * pc::SCREEN_HEIGHT * 3);
  vga.render_rgb(rgb.data());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = pc::SCREEN_WIDTH;
  image.height = pc::SCREEN_HEIGHT;
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng the rows are packed without padding.
  bool ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Only a regular file we were writing is removed, never a device such as a full disk's stand-in.
void remove_partial(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(path);
}

}  // namespace

bool write_png(const pc::Vga& vga, std::FILE* file) {
  // Cleared so that a failure which sets no errno becomes EIO below, not some stale error.
  errno = 0;
  bool ok = encode(vga, file) && std::fflush(file) == 0 && !std::ferror(file);
  int error = errno;
  // Closed even after a failure, but the earlier error is kept.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return true;
  errno = error ? error : EIO;
  return false;
}

bool write_png(const pc::Vga& vga, const char* path) {
  std::FILE* file = open_for_writing(path, "wb");
  if (!file) return false;
  if (write_png(vga, file)) return true;
  // The cleanup's own calls may overwrite errno.
  int error = errno;
  remove_partial(path);
  errno = error;
  return false;
}

std::string next_screenshot_path(const std::string& dir) {
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tonescan-%03d.png", n);
    std::string path = dir + "/" + name;
    // Gaps are filled: with 001 and 003 present, 002 is returned.
    if (!exists(path)) return path;
  }
  return {};
}

}  // namespace host
