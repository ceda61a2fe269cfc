#pragma once
// An audio file as a card input: read with libsndfile (WAV, FLAC, OGG, AIFF ...), mixed to
// mono, converted to the card's rate, once or looped.
#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/pipe_reader.h"
#include "platform/host/replayed_pipe.h"
#include "platform/host/rate_converter.h"
#include "platform/pc/audio_port.h"

namespace host {

class FileSource : public pc::AudioSource {
 public:
  // Null with a one-line reason when the file cannot be opened or read as audio.
  static std::unique_ptr<FileSource> open(const std::string& path, bool loop, std::string* error);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  void read(double rate, float* out, size_t n) override;
  void set_sample_bits(int bits) override { converter_.set_sample_bits(bits); }

  // Called once, inside the read that delivers the last sample of a file that is not looped.
  void set_on_end(std::function<void()> on_end) { on_end_ = std::move(on_end); }
  // Called once with a one-line message when the file turns out shorter than its header said
  // (cut short while it was read) or cannot be read on; its audio then ends there.
  void set_on_error(std::function<void(const std::string&)> on_error) { on_error_ = std::move(on_error); }
  // Called every few milliseconds while a read of a pipe or FIFO waits for its writer; true lets
  // the read go, and the input ends there without an error.
  void set_on_wait(std::function<bool()> on_wait) { on_wait_ = std::move(on_wait); }
  // A read of `n` samples would wait for a pipe's writer: fewer are converted, and the pipe gives
  // nothing now.
  bool would_wait(size_t n) const {
    return pipe_ && !input_done_ && converter_.available() < n && !pipe_->released() && !pipe_->gives_within(0);
  }
  // Waits up to `ms` for the writer to give something.
  void wait_for_writer(int ms) const {
    if (pipe_) pipe_->gives_within(ms);
  }
  bool piped() const { return pipe_ != nullptr; }
  bool looped() const { return loop_; }
  bool ended() const { return end_told_; }
  int file_rate() const { return info_.samplerate; }
  int channels() const { return info_.channels; }
  double position_seconds() const;
  double duration_seconds() const;  // 0 when the length is not known

 private:
  FileSource(SNDFILE* file, const SF_INFO& info, bool loop, std::string path);
  bool cut_short();
  bool given_up() const;
  void fill(size_t wanted);
  size_t read_frames();
  sf_count_t read_chunk(float* into, size_t frames);

  SNDFILE* file_;
  SF_INFO info_;
  int64_t length_;  // frames the header gives; 0 when it cannot know them (a stream's writer)
  bool loop_;
  RateConverter converter_;
  std::vector<float> frames_;
  std::vector<float> mono_;
  std::vector<short> shorts_;  // of a file of plain 16-bit samples, a chunk as it lies in the file

  int64_t position_ = 0;  // frames read from the file since its start (or the last loop)
  bool input_done_ = false;
  bool end_told_ = false;
  std::function<void()> on_end_;
  std::function<void(const std::string&)> on_error_;
  std::function<bool()> on_wait_;
  std::string path_;
  std::unique_ptr<ReplayedPipe> replayed_;  // the stream a FLAC pipe is read through; outlives file_
  std::unique_ptr<PipeReader> pipe_;  // for a pipe or FIFO: its reads that wait, off the caller's thread
  int64_t promised_frames_ = 0;  // of a file shorter than its header says, the header's length
  bool stream_cut_ = false;  // an Ogg file whose stream's last page is missing
  size_t frame_bytes_ = 0;  // of a pipe whose samples lie in it as they are, the bytes of a frame
};

}  // namespace host
