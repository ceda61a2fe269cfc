#pragma once
// Where the FM synthesizer's sound goes (TONESCAN_OUTPUT): the speakers through SDL, a sound
// file through libsndfile in the format its extension names, or nowhere. The FM mix, scaled by the card's output volumes, is
// sampled in virtual time: an event every OUTPUT_CHUNK renders the samples that have come due.
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/audio_port.h"
#include "platform/pc/machine.h"

namespace host {

constexpr int OUTPUT_RATE = 48000;
constexpr pc::Nanos OUTPUT_CHUNK = 10 * pc::NS_PER_MS;

class AudioOutput {
 public:
  // `value` is "speaker", "file:PATH.EXT" (.wav, .flac, .ogg, .aiff ...), "none", or empty for
  // the default (the speakers when the pacing is realtime and a device opens, otherwise none).
  // In fast pacing the speakers are refused. Null with a one-line reason on a bad value, an
  // extension libsndfile cannot write, or a device or file that fails.
  static std::unique_ptr<AudioOutput> create(const std::string& value, bool fast, std::string* error);
  // Sound only to `sink` (tests).
  explicit AudioOutput(std::unique_ptr<pc::AudioSink> sink, int rate = OUTPUT_RATE);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Starts sampling the machine's FM output from its present time on.
  void attach(pc::Machine& machine);
  // Renders what has come due, stops sampling and closes the device or file. Call it before
  // the machine goes away. False with a reason when the file could not be written completely.
  bool finish(std::string* error = nullptr);

  bool active() const { return sink_ != nullptr; }
  int rate() const { return rate_; }

 private:
  void render_until(pc::Nanos now);
  void schedule();

  std::unique_ptr<pc::AudioSink> sink_;
  int rate_;
  pc::Machine* machine_ = nullptr;
  pc::Clock::EventId event_ = 0;
  pc::Nanos origin_ = 0;
  int64_t rendered_ = 0;
  std::vector<float> buffer_;
};

}  // namespace host
