#pragma once
// What TONESCAN_INPUT plugs into the card's jacks: the host's capture device, audio files,
// the built-in generator or silence.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/audio_port.h"
#include "platform/pc/sound_blaster.h"

namespace host {

class FileSource;
class LiveCapture;

// One `JACK=SOURCE` word of the variable, split but not yet opened.
struct InputEntry {
  pc::Jack jack = pc::Jack::Mic;
  std::string source;  // "live", "live:NAME", "file:PATH[,loop]", "gen:SIGNAL" or "none"
};

// Splits the variable into its words. An empty or blank value gives no entries (the default).
// False with a one-line message naming TONESCAN_INPUT.
bool parse_input_spec(const std::string& description, std::vector<InputEntry>* entries, std::string* error);

class AudioInput {
 public:
  // Opens every source the variable names. `fast`: virtual time runs ahead of the real clock,
  // so a live device cannot keep up and is refused. Null with a one-line message naming
  // TONESCAN_INPUT when a source cannot be had.
  static std::unique_ptr<AudioInput> create(const std::string& description, bool fast, std::string* error);
  ~AudioInput();

  void plug_into(pc::SoundBlaster& card);
  // Called once when every file that is not looped has delivered its last sample.
  void set_on_end(std::function<void()> on_end) { on_end_ = std::move(on_end); }
  // Called with a one-line message when a file fails while it is read (it then ends there).
  void set_on_error(std::function<void(const std::string&)> on_error);
  // Called every few milliseconds while a file read waits on a pipe's writer; true ends that
  // file's audio there (the run is ending).
  void set_on_wait(std::function<bool()> on_wait);

  // A file on a pipe whose writer keeps a read of `n` samples waiting, or null.
  FileSource* stalled_pipe(size_t n) const;
  bool has_pipe() const { return !pipes_.empty(); }

  // The source in a jack, or null.
  pc::AudioSource* source(pc::Jack jack) const;
  // What is plugged where, e.g. "mic=gen:demo line=file:a.wav".
  std::string describe() const;

  // Reads of live input that found less than they asked for (silence made up the rest).
  uint64_t underruns() const;

  // True while a file that is not looped has audio left to deliver, so its end will come.
  bool can_end() const { return files_playing_ > 0; }

  // The first file named (one that is not looped, if there is one), for a progress line.
  bool has_file() const { return progress_ != nullptr; }
  bool has_live() const { return !live_.empty(); }
  double position_seconds() const;
  double duration_seconds() const;

 private:
  AudioInput() = default;
  bool open(const InputEntry& entry, bool fast, std::string* error);
  void file_ended();

  struct Plugged {
    pc::Jack jack;
    std::string text;
    std::unique_ptr<pc::AudioSource> source;
  };
  std::vector<Plugged> plugged_;
  FileSource* progress_ = nullptr;
  std::vector<LiveCapture*> live_;
  std::vector<FileSource*> files_;
  std::vector<FileSource*> pipes_;  // the files read from a pipe or FIFO
  int files_playing_ = 0;
  std::function<void()> on_end_;
};

}  // namespace host
