#pragma once
// The files the host writes itself (the port trace, the exit screenshot), opened so that a FIFO
// in their place that no program reads is refused at once, instead of holding the program until
// a reader comes.
#include <cstdio>
#include <string>

namespace host {

// Created or emptied for writing, and blocking as usual once open; null with errno set when it
// cannot be (ENXIO: a FIFO that no program reads).
std::FILE* open_for_writing(const std::string& path, const char* mode);

// Why an open or a write failed, in words, a FIFO without a reader named as such.
std::string write_error_text(int error);

}  // namespace host
