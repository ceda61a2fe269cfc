#pragma once
// A pipe read through libsndfile's virtual I/O, for a format its own pipe support cannot open:
// the FLAC decoder starts again from the stream's first byte, which a pipe no longer holds once
// the format has been recognised; the MPEG reader reads a pipe past the end of its buffer. The first bytes read are kept, so a return to them is served
// from memory; further on the stream only goes forward, as a pipe does.
#include <sndfile.h>

#include <cstdint>
#include <string>

namespace host {

// The first bytes of a pipe, left in it for the reader: `count`, waited for while the writer is
// there; fewer when it ended before giving them, none when the descriptor is not a pipe.
std::string peek_pipe(int fd, size_t count);

// Takes an ID3v2 tag off the front of a pipe, as the library skips it at the start of a file
// (taggers put one before FLAC and MP3 streams); true when one was there and has gone.
bool skip_id3_tag(int fd);

class ReplayedPipe {
 public:
  // What the stream's size is given as: the FLAC decoder takes -1 for "unknown"; the library's
  // MPEG reader refuses -1 and takes 0 for a stream it cannot measure.
  enum class Size { Unknown, None };
  // Takes the descriptor and closes it.
  explicit ReplayedPipe(int fd, Size size = Size::Unknown) : fd_(fd), size_(size) {}
  ~ReplayedPipe();
  ReplayedPipe(const ReplayedPipe&) = delete;
  ReplayedPipe& operator=(const ReplayedPipe&) = delete;

  // The stream opened for reading; null as sf_open is. The object must outlive the handle.
  SNDFILE* open(SF_INFO* info);

  static constexpr size_t KEPT_BYTES = 1 << 16;

 private:
  static sf_count_t length(void* self);
  static sf_count_t seek(sf_count_t offset, int whence, void* self);
  static sf_count_t read(void* into, sf_count_t count, void* self);
  static sf_count_t tell(void* self);
  sf_count_t read_on(char* into, sf_count_t count);

  int fd_;
  Size size_;
  std::string kept_;  // the stream's first bytes, as far as they have been read
  sf_count_t position_ = 0;
  sf_count_t read_ = 0;  // bytes taken from the pipe
};

}  // namespace host
