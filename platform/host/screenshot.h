#pragma once
// PNG pictures of the emulated screen.
#include <cstdio>
#include <string>

#include "platform/pc/vga.h"

namespace host {

// Writes the 640 x 480 frame as an RGB PNG. False with errno set when the file cannot be
// written (a partial file is removed).
bool write_png(const pc::Vga& vga, const char* path);
// The same into a file already open for writing, which it closes.
bool write_png(const pc::Vga& vga, std::FILE* file);

// The first of dir/tonescan-001.png, dir/tonescan-002.png, ... that does not exist yet; empty
// when all 999 are taken.
std::string next_screenshot_path(const std::string& dir);

}  // namespace host
