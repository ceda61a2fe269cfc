#include "platform/host/replayed_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr int PEEK_RETRY_MS = 5;

// What the pipe holds now, up to `count`, without taking it; blocks while it holds nothing.
ssize_t tee_into(int fd, int copy, size_t count) {
  ssize_t got;
  do {
    got = tee(fd, copy, count, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The writer has gone: what the pipe holds is all it will ever hold.
bool writer_gone(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// A writer may give its first bytes in pieces ("fL", then the rest).
std::string peek_pipe(int fd, size_t count) {
  int copy[2];
  if (pipe2(copy, O_CLOEXEC) != 0) return {};
  ssize_t got = tee_into(fd, copy[1], count);
  while (got > 0 && static_cast<size_t>(got) < count && !writer_gone(fd)) {
    // tee copies without taking, so the next look starts from the same first byte again.
    std::string drained(static_cast<size_t>(got), '\0');
    if (::read(copy[0], drained.data(), drained.size()) != got) break;
    poll(nullptr, 0, PEEK_RETRY_MS);
    got = tee_into(fd, copy[1], count);
  }
  std::string bytes(got > 0 ? static_cast<size_t>(got) : 0, '\0');
  if (got > 0 && ::read(copy[0], bytes.data(), bytes.size()) != got) bytes.clear();
  close(copy[0]);
  close(copy[1]);
  return bytes;
}

// Its ten bytes: "ID3", version 2 to 4, revision, flags, then the size after them in four
// bytes of seven bits; a footer of ten more follows when flag 0x10 says so.
bool skip_id3_tag(int fd) {
  std::string header = peek_pipe(fd, 10);
  if (header.size() < 10 || !header.starts_with("ID3") || header[3] < 2 || header[3] > 4) return false;
  size_t size = 0;
  for (int i = 6; i < 10; ++i) {
    auto byte = static_cast<unsigned char>(header[static_cast<size_t>(i)]);
    if (byte & 0x80) return false;
    size = size << 7 | byte;
  }
  size += 10 + (header[5] & 0x10 ? 10 : 0);
  char away[4096];
  while (size > 0) {
    ssize_t got = ::read(fd, away, std::min(size, sizeof away));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    size -= static_cast<size_t>(got);
  }
  return true;
}

ReplayedPipe::~ReplayedPipe() { close(fd_); }

SNDFILE* ReplayedPipe::open(SF_INFO* info) {
  SF_VIRTUAL_IO io{length, seek, read, nullptr, tell};
  return sf_open_virtual(&io, SFM_READ, info, this);
}

sf_count_t ReplayedPipe::length(void* self) { return static_cast<ReplayedPipe*>(self)->size_ == Size::None ? 0 : -1; }

// Back anywhere while all that has been read is kept, else nowhere but where the pipe is; never
// ahead of what has been read.
sf_count_t ReplayedPipe::seek(sf_count_t offset, int whence, void* self) {
  auto* pipe = static_cast<ReplayedPipe*>(self);
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? pipe->position_ + offset : -1;
  bool all_kept = pipe->read_ == static_cast<sf_count_t>(pipe->kept_.size());
  bool reachable = to == pipe->read_ || (all_kept && to >= 0 && to < pipe->read_);
  if (!reachable) return -1;
  pipe->position_ = to;
  return to;
}

sf_count_t ReplayedPipe::read(void* into, sf_count_t count, void* self) {
  auto* pipe = static_cast<ReplayedPipe*>(self);
  auto* out = static_cast<char*>(into);
  sf_count_t done = 0;
  auto kept = static_cast<sf_count_t>(pipe->kept_.size());
  if (pipe->position_ < kept) {
    done = std::min(count, kept - pipe->position_);
    std::memcpy(out, pipe->kept_.data() + pipe->position_, static_cast<size_t>(done));
    pipe->position_ += done;
  }
  if (done < count && pipe->position_ == pipe->read_) done += pipe->read_on(out + done, count - done);
  return done;
}

// From the pipe itself, keeping what falls within the first KEPT_BYTES. There a read is made
// whole (the library takes a short one for the end of the file); further on it gives what the
// pipe holds, so a live stream is decoded as it comes.
sf_count_t ReplayedPipe::read_on(char* into, sf_count_t count) {
  sf_count_t done = 0;
  while (done < count) {
    ssize_t got = ::read(fd_, into + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    auto keep = std::clamp<sf_count_t>(static_cast<sf_count_t>(KEPT_BYTES) - read_, 0, got);
    kept_.append(into + done, static_cast<size_t>(keep));
    read_ += got;
    done += got;
    if (read_ >= static_cast<sf_count_t>(KEPT_BYTES)) break;
  }
  position_ = read_;
  return done;
}

sf_count_t ReplayedPipe::tell(void* self) { return static_cast<ReplayedPipe*>(self)->position_; }

}  // namespace host
