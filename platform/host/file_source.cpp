#include "platform/host/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/host/terminal.h"

namespace host {

namespace {
constexpr size_t CHUNK_FRAMES = 4096;

bool is_standard_input(const struct stat& st) {
  struct stat in {};
  return fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}

// A pipe or FIFO is opened by descriptor, so that a quit signal can end a read that stalls. Audio
// on standard input is no terminal's to read keys from.
SNDFILE* open_sound_file(const std::string& path, SF_INFO* info) {
  struct stat st {};
  bool found = stat(path.c_str(), &st) == 0;
  if (found && is_standard_input(st)) Terminal::leave_standard_input();
  if (!found || !S_ISFIFO(st.st_mode)) return sf_open(path.c_str(), SFM_READ, info);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Terminal::release_on_signal(fd);
  return sf_open_fd(fd, SFM_READ, info, SF_TRUE);
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, bool loop, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = open_sound_file(path, &info);
  if (!file) {
    *error = "cannot read '" + path + "': " + sf_strerror(nullptr);
    return nullptr;
  }
  if (info.samplerate <= 0 || info.channels <= 0) {
    sf_close(file);
    *error = "cannot read '" + path + "': no sampling rate or channels";
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(file, info, loop, path));
}

FileSource::FileSource(SNDFILE* file, const SF_INFO& info, bool loop, std::string path)
    : file_(file), info_(info), loop_(loop), converter_(info.samplerate, RateConverter::Blocks::Large), path_(std::move(path)) {
  if (info.channels > 1) frames_.resize(CHUNK_FRAMES * static_cast<size_t>(info.channels));
  mono_.resize(CHUNK_FRAMES);
}

FileSource::~FileSource() { sf_close(file_); }

double FileSource::position_seconds() const {
  return static_cast<double>(position_) / info_.samplerate;
}

double FileSource::duration_seconds() const {
  return static_cast<double>(info_.frames) / info_.samplerate;
}

// One chunk of the file, mixed to mono into mono_; 0 at its end.
size_t FileSource::read_frames() {
  auto channels = static_cast<size_t>(info_.channels);
  float* into = channels == 1 ? mono_.data() : frames_.data();
  sf_count_t got = sf_readf_float(file_, into, static_cast<sf_count_t>(CHUNK_FRAMES));
  if (got <= 0) return 0;
  auto frames = static_cast<size_t>(got);
  position_ += got;
  if (channels == 1) return frames;
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (size_t c = 0; c < channels; ++c) sum += frames_[f * channels + c];
    mono_[f] = sum / static_cast<float>(channels);
  }
  return frames;
}

// A read that finds nothing before the frames the header promised: the file was truncated while
// it was read, a pipe's writer stopped early, or the device failed. Told once.
bool FileSource::cut_short() {
  if (info_.frames <= 0 || info_.frames == SF_COUNT_MAX || position_ >= info_.frames) return false;
  if (Terminal::quit_signalled()) return false;  // the quit signal itself ended a stalled read
  if (on_error_) {
    char message[160];
    std::snprintf(message, sizeof message, "%.1f s of %.1f s", position_seconds(), duration_seconds());
    std::string why = sf_error(file_) != SF_ERR_NO_ERROR ? std::string(": ") + sf_strerror(file_) : "";
    on_error_("TONESCAN_INPUT: '" + path_ + "' ended early, after " + message + why +
              " (cut short while it was read)");
    on_error_ = nullptr;
  }
  return true;
}

// Converts file audio until `wanted` samples wait, or the file has ended. The end is seen with
// the last chunk, so the read that delivers the last sample also tells of the end.
void FileSource::fill(size_t wanted) {
  bool empty_pass = false;  // a rewind that found nothing: the file has no audio at all
  while (converter_.available() < wanted && !input_done_) {
    size_t frames = read_frames();
    if (frames > 0) converter_.push(mono_.data(), frames);
    bool at_end = frames == 0 || (info_.frames > 0 && position_ >= info_.frames);
    if (!at_end) continue;
    if (frames == 0 && cut_short()) {
      converter_.finish();
      input_done_ = true;
      return;
    }
    if (loop_ && !(frames == 0 && empty_pass) && sf_seek(file_, 0, SEEK_SET) == 0) {
      empty_pass = frames == 0;
      position_ = 0;
      continue;
    }
    converter_.finish();
    input_done_ = true;
  }
}

void FileSource::read(double rate, float* out, size_t n) {
  std::fill_n(out, n, 0.0f);
  if (rate <= 0.0) return;
  converter_.set_output_rate(rate);
  if (converter_.output_rate() <= 0.0) return;  // no converter to that rate: keep the file's place
  fill(n);
  converter_.pop(out, n);
  if (input_done_ && converter_.available() == 0 && !end_told_) {
    end_told_ = true;
    if (on_end_) on_end_();
  }
}

}  // namespace host
