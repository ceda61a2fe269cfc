#include "platform/host/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/host/replayed_pipe.h"
#include "platform/host/sound_file_error.h"
#include "platform/host/sound_file_length.h"
#include "platform/host/terminal.h"

namespace host {

namespace {
constexpr size_t CHUNK_FRAMES = 4096;
// Above this a header's rate is no recording's (the widest radio baseband recordings are a few
// MHz): converting it down to the card's rate would keep gigabytes in the converter's delay.
constexpr int HIGHEST_RATE = 10'000'000;
// A chunk converts to no more samples than this: a file of a very low rate (a header may say
// 1 Hz) is read a few frames at a time, so that a chunk does not make gigabytes at the card's.
constexpr double CHUNK_OUTPUT = 1 << 16;

bool is_standard_input(const struct stat& st) {
  struct stat in {};
  return fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}

// "-" is standard input, as for other commands (left to the library, it reads nothing).
std::string opened_path(const std::string& path) { return path == "-" ? "/dev/stdin" : path; }

// Why what a path names can be no audio input, known before any read; empty when none is.
std::string refusal(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder, not an audio file";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "the file is empty";
  if (is_standard_input(st) && isatty(STDIN_FILENO)) {
    return "standard input is a terminal: pipe a recording in, or name a file";
  }
  return {};
}

// MPEG audio begins with a frame's sync bits (once an ID3 tag has gone).
bool is_mpeg(const std::string& first) {
  return first.size() >= 2 && static_cast<uint8_t>(first[0]) == 0xFF && (static_cast<uint8_t>(first[1]) & 0xE0) == 0xE0;
}

// An IFF file of Amiga sound (8SVX or 16SV): "FORM", its size, then the form's type.
bool is_amiga_sound(int fd, const std::string& first) {
  if (first != "FORM") return false;
  std::string type = peek_pipe(fd, 12);
  return type.size() == 12 && (type.ends_with("8SVX") || type.ends_with("16SV"));
}

// The stream on a pipe's descriptor, which it takes (closed when the stream fails to open).
SNDFILE* open_pipe(int fd, SF_INFO* info, std::unique_ptr<ReplayedPipe>* replayed, std::string* why) {
  std::string first = peek_pipe(fd, 4);
  // A tag that cannot be taken off stands before MPEG audio all the same, and the library's own
  // skip of it on a pipe reads outside its buffer.
  bool tagged = first.starts_with("ID3");
  if (tagged && skip_id3_tag(fd)) {
    first = peek_pipe(fd, 4);
    tagged = false;
  }
  if (first.empty()) {
    // The command before it in a pipeline failed, most likely: it is that one's error to read.
    *why = "the pipe ended before any audio came through it";
    close(fd);
    return nullptr;
  }
  // The library's CAF reader looks past the sound data and back, which a pipe cannot do; its
  // MIDI sample dump reader, on a pipe that ends before the dump does, and its 8SVX reader, on a
  // pipe whose chunks do not add up, read on at the end for ever.
  const char* unpipeable = nullptr;
  if (first == "caff") unpipeable = "a CAF";
  if (first.starts_with("\xF0\x7E")) unpipeable = "a MIDI sample dump (SDS)";
  if (is_amiga_sound(fd, first)) unpipeable = "an Amiga IFF sound (8SVX)";
  if (unpipeable) {
    *why = std::string(unpipeable) + " stream cannot be read from a pipe (name the file instead)";
    close(fd);
    return nullptr;
  }
  // FLAC's decoder starts again from the stream's first byte, and the library's MPEG reader reads
  // a pipe past the end of its buffer: both are read through a replayed pipe.
  bool mpeg = tagged || is_mpeg(first);
  if (first != "fLaC" && !mpeg) return sf_open_fd(fd, SFM_READ, info, SF_TRUE);
  *replayed = std::make_unique<ReplayedPipe>(fd, mpeg ? ReplayedPipe::Size::None : ReplayedPipe::Size::Unknown);
  SNDFILE* file = (*replayed)->open(info);
  if (!file) replayed->reset();
  return file;
}

// `st` is what the path names, null when it names nothing. A pipe or FIFO is opened by descriptor,
// so that a quit signal can end a read that stalls; its descriptor in *pipe_fd, else -1; a FLAC
// stream on a pipe is read through *replayed. Audio on standard input is no terminal's to read
// keys from. Null with *why set where the library's message would mislead.
SNDFILE* open_sound_file(const std::string& path, const struct stat* st, SF_INFO* info, int* pipe_fd,
                         std::unique_ptr<ReplayedPipe>* replayed, std::string* why) {
  *pipe_fd = -1;
  if (st && is_standard_input(*st)) Terminal::leave_standard_input();
  if (!st || !S_ISFIFO(st->st_mode)) return sf_open(path.c_str(), SFM_READ, info);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Terminal::release_on_signal(fd);
  SNDFILE* file = open_pipe(fd, info, replayed, why);
  if (file) {
    *pipe_fd = fd;
  } else {
    Terminal::forget_on_signal(fd);
  }
  return file;
}

// Bytes a frame takes in the stream where the file's samples lie there as they are, so a read of
// n frames takes n times as many bytes and no more; 0 for coded formats.
size_t plain_frame_bytes(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: case SF_FORMAT_W64:
    case SF_FORMAT_AIFF: case SF_FORMAT_AU: case SF_FORMAT_CAF: case SF_FORMAT_RAW: break;
    default: return 0;
  }
  size_t sample = 0;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: sample = 1; break;
    case SF_FORMAT_PCM_16: sample = 2; break;
    case SF_FORMAT_PCM_24: sample = 3; break;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: sample = 4; break;
    case SF_FORMAT_DOUBLE: sample = 8; break;
    default: return 0;
  }
  return sample * static_cast<size_t>(info.channels);
}

// 16-bit samples as the library scales them when it reads them as floats (times 2^-15, exact),
// a whole chunk at once where the library converts one sample at a time.
void shorts_to_floats(const short* in, size_t n, float* out) {
  constexpr float SCALE = 1.0f / 0x8000;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * SCALE;
}

// The bytes of sound data a header claims, as the library logged it (0 when none is logged):
// WAV's and W64's data chunk, AIFF's sound chunk, AU's data size, RF64's 64-bit size.
long long sound_bytes_claimed(SNDFILE* file, const SF_INFO& info) {
  // How the library logs the claim, and what the claimed size counts besides the samples: AIFF's
  // sound chunk begins with an offset and a block size, W64's sizes count the chunk's header.
  const char* pattern = nullptr;
  long long extra = 0;
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: pattern = " data : %lld"; break;
    case SF_FORMAT_W64: pattern = " data : %lld"; extra = 24; break;
    case SF_FORMAT_AIFF: pattern = " SSND : %lld"; extra = 8; break;
    case SF_FORMAT_AU: pattern = " Data Size : %lld"; break;
    case SF_FORMAT_RF64: pattern = " Data size : %lld"; break;
    default: return 0;
  }
  std::string log(16384, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  std::istringstream lines(log.c_str());
  for (std::string line; std::getline(lines, line);) {
    long long n = 0;
    if (std::sscanf(line.c_str(), pattern, &n) == 1) return n - extra;
  }
  return 0;
}

// A claim of 1 GB or more is taken for a streaming writer's "length unknown" (sox writes
// 0x7FFFF000, others 0xFFFFFFFF), not a promise.
constexpr long long STREAMING_CLAIM = 1LL << 30;

// Frames the header of a file of plain samples promises where the file holds fewer (the library
// trims its count to the file's length); 0 otherwise.
int64_t promised_frames(SNDFILE* file, const SF_INFO& info) {
  size_t frame_bytes = plain_frame_bytes(info);
  if (frame_bytes == 0) return 0;
  long long claimed = sound_bytes_claimed(file, info);
  if (claimed <= 0 || claimed >= STREAMING_CLAIM) return 0;
  auto frames = static_cast<int64_t>(claimed / static_cast<long long>(frame_bytes));
  return frames > info.frames ? frames : 0;
}

// The frames a pipe's header gives; 0 where its writer could not know them: a streaming claim,
// or a count no stream can reach, which the library makes of the pipe's unknown size.
int64_t stream_frames(SNDFILE* file, const SF_INFO& info) {
  constexpr int64_t NO_STREAM_IS_THIS_LONG = int64_t{1} << 40;
  if (info.frames <= 0 || info.frames >= NO_STREAM_IS_THIS_LONG) return 0;
  if (sound_bytes_claimed(file, info) >= STREAMING_CLAIM) return 0;
  return info.frames;
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, bool loop, std::string* error) {
  const std::string opened = opened_path(path);
  struct stat st {};
  bool found = stat(opened.c_str(), &st) == 0;
  if (std::string why = found ? refusal(st) : ""; !why.empty()) {
    *error = "cannot read '" + path + "': " + why;
    return nullptr;
  }
  if (loop && found && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    *error = "cannot loop '" + path + "': a pipe cannot go back to its start (name a file)";
    return nullptr;
  }
  SF_INFO info{};
  int pipe_fd = -1;
  std::unique_ptr<ReplayedPipe> replayed;
  std::string why;
  SNDFILE* file = open_sound_file(opened, found ? &st : nullptr, &info, &pipe_fd, &replayed, &why);
  if (!file) {
    *error = "cannot read '" + path + "': " + (why.empty() ? sound_file_error(nullptr) : why);
    return nullptr;
  }
  if (info.samplerate <= 0 || info.channels <= 0) {
    sf_close(file);
    *error = "cannot read '" + path + "': no sampling rate or channels";
    return nullptr;
  }
  if (info.samplerate > HIGHEST_RATE) {
    sf_close(file);
    *error = "cannot read '" + path + "': its header gives a sampling rate of " + std::to_string(info.samplerate) +
             " Hz (at most 10 MHz is read)";
    return nullptr;
  }
  auto source = std::unique_ptr<FileSource>(new FileSource(file, info, loop, path));
  source->replayed_ = std::move(replayed);
  if (pipe_fd >= 0) {
    source->pipe_ = std::make_unique<PipeReader>(pipe_fd);
    source->converter_.make_promptly();  // a pipe may be a live stream
    source->frame_bytes_ = plain_frame_bytes(info);
    source->length_ = stream_frames(file, info);
  } else {
    source->length_ = trusted_frames(info, found ? static_cast<int64_t>(st.st_size) : 0);
    // A looped file plays what it holds, as before; only a single pass can end early.
    if (!loop) source->promised_frames_ = promised_frames(file, info);
    if (!loop && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) source->stream_cut_ = ogg_stream_cut_short(opened);
  }
  return source;
}

FileSource::FileSource(SNDFILE* file, const SF_INFO& info, bool loop, std::string path)
    : file_(file), info_(info), length_(info.frames == SF_COUNT_MAX ? 0 : info.frames), loop_(loop),
      converter_(info.samplerate, RateConverter::Blocks::Large), path_(std::move(path)) {
  if (info.channels > 1) frames_.resize(CHUNK_FRAMES * static_cast<size_t>(info.channels));
  mono_.resize(CHUNK_FRAMES);
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && plain_frame_bytes(info) > 0)
    shorts_.resize(CHUNK_FRAMES * static_cast<size_t>(info.channels));
}

FileSource::~FileSource() {
  // A quit signal must not put /dev/null in the place of whatever reuses the pipe's number.
  if (pipe_) Terminal::forget_on_signal(pipe_->fd());
  pipe_.reset();
  sf_close(file_);
}

double FileSource::position_seconds() const {
  return static_cast<double>(position_) / info_.samplerate;
}

double FileSource::duration_seconds() const {
  return static_cast<double>(length_) / info_.samplerate;
}

// Up to a chunk of frames. Of a pipe, what it holds already is read at once; a read that would
// wait for the writer is made on the pipe reader's thread, which lets the caller look after the
// rest meanwhile (a hand-over per read would cost more than the read itself).
sf_count_t FileSource::read_chunk(float* into, size_t frames) {
  auto read = [&](size_t frames) -> long {
    if (shorts_.empty()) return static_cast<long>(sf_readf_float(file_, into, static_cast<sf_count_t>(frames)));
    sf_count_t got = sf_readf_short(file_, shorts_.data(), static_cast<sf_count_t>(frames));
    if (got > 0) shorts_to_floats(shorts_.data(), static_cast<size_t>(got) * static_cast<size_t>(info_.channels), into);
    return static_cast<long>(got);
  };
  if (!pipe_) return read(frames);
  size_t ready = frame_bytes_ > 0 ? pipe_->ready_bytes() / frame_bytes_ : 0;
  if (ready > 0) return read(std::min(ready, frames));
  return pipe_->run([&] { return read(frames); }, on_wait_);
}

// One chunk of the file, mixed to mono into mono_; 0 at its end.
size_t FileSource::read_frames() {
  auto channels = static_cast<size_t>(info_.channels);
  float* into = channels == 1 ? mono_.data() : frames_.data();
  double per_output = info_.samplerate / converter_.output_rate();
  auto frames_wanted = static_cast<size_t>(std::clamp(CHUNK_OUTPUT * per_output, 1.0, double{CHUNK_FRAMES}));
  // Nor past the end the file gives: the library fills what a read asks beyond the end with zeros,
  // which for a looped file of a few frames would be most of the work.
  if (length_ > position_) frames_wanted = static_cast<size_t>(std::min<int64_t>(frames_wanted, length_ - position_));
  sf_count_t got = read_chunk(into, frames_wanted);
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

// A quit signal or the run's end let go of a stalled read: its input ends there, as asked.
bool FileSource::given_up() const { return Terminal::quit_signalled() || (pipe_ && pipe_->released()); }

// The end of the input came before the frames the header promised: the file was truncated before
// it was opened or while it was read, a pipe's writer stopped early, or the device failed. Told
// once.
bool FileSource::cut_short() {
  int64_t promised = promised_frames_ > 0 ? promised_frames_ : length_;
  bool short_of_promise = promised > 0 && position_ < promised;
  if (!short_of_promise && !stream_cut_) return false;
  if (given_up()) return false;
  if (on_error_) {
    char message[160];
    if (short_of_promise) {
      std::snprintf(message, sizeof message, "%.1f s of %.1f s", position_seconds(),
                    static_cast<double>(promised) / info_.samplerate);
    } else {
      std::snprintf(message, sizeof message, "%.1f s", position_seconds());
    }
    std::string why = sf_error(file_) != SF_ERR_NO_ERROR ? ": " + sound_file_error(file_) : "";
    const char* when = promised_frames_ > 0 ? "the file is shorter than its header says"
                       : stream_cut_        ? "the file stops before its stream's end"
                                            : "cut short while it was read";
    on_error_("TONESCAN_INPUT: '" + path_ + "' ended early, after " + message + why + " (" + when + ")");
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
    bool at_end = frames == 0 || (length_ > 0 && position_ >= length_);
    if (!at_end) continue;
    if (cut_short()) {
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
  size_t got = 0;
  if (rate > 0.0) converter_.set_output_rate(rate);
  // Without a converter to that rate the file keeps its place, and silence comes.
  if (rate > 0.0 && converter_.output_rate() > 0.0) {
    fill(n);
    got = converter_.pop(out, n);
    if (input_done_ && converter_.available() == 0 && !end_told_) {
      end_told_ = true;
      if (on_end_) on_end_();
    }
  }
  std::fill(out + got, out + n, 0.0f);
}

}  // namespace host
