/*
 * Samples the machine's FM mix in virtual time and hands it to a sink: a libsndfile file, an SDL
 * device, or none. create() picks the sink, attach() fixes the time origin and starts a clock
 * event that renders what is due and books itself again, and finish() renders the rest and closes.
 * The count of samples rendered since the origin joins the chunks without gap or overlap. finish()
 * has to come while the machine still exists, because it renders from it.
 */
#include "platform/host/audio_output.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/host/sdl_error.h"
#include "platform/host/sound_file_error.h"

namespace host {

namespace {

// Kept ahead of the speakers so that host scheduling jitter does not click; beyond the
// ceiling the host has fallen behind and new sound is dropped rather than delayed further.
constexpr double SPEAKER_LEAD_S = 0.04;
constexpr double SPEAKER_CEILING_S = 0.25;

// A sink with an end to report. finish() looks for this type with dynamic_cast, so a plain
// AudioSink also works and simply has no closing step. The error pointer may be null.
class ClosingSink : public pc::AudioSink {
 public:
  virtual bool close(std::string* error) = 0;
};

struct FileFormat {
  const char* extension;
  int format;
};

// The file's extension names its format; sound is 16-bit where the format stores samples.
const FileFormat FILE_FORMATS[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},     {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},     {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},      {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},    {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},     {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

std::string lower_extension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot ahead of the last slash belongs to a folder, so takes.d/out has no extension, while
  // takes.d/out.WAV gives wav.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The libsndfile format for `path` at `rate`, or 0 when this libsndfile cannot write it.
int format_for(const std::string& path, int rate) {
  std::string ext = lower_extension(path);
  for (const FileFormat& f : FILE_FORMATS) {
    if (ext != f.extension) continue;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = f.format;
    // What can be written depends on the libsndfile in use and on the rate, so the library is
    // asked. Zero also stands for an unknown extension.
    return sf_format_check(&info) ? f.format : 0;
  }
  return 0;
}

std::string writable_extensions(int rate) {
  std::string list;
  for (const FileFormat& f : FILE_FORMATS) {
    // The x. prefix makes a name lower_extension() can take apart, so the list passes the same
    // test as a real path.
    if (!format_for(std::string("x.") + f.extension, rate)) continue;
    list += list.empty() ? "." : ", .";
    list += f.extension;
  }
  return list;
}

class SoundFileSink : public ClosingSink {
 public:
  static std::unique_ptr<SoundFileSink> open(const std::string& path, int rate, std::string* error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format_for(path, rate);
    if (info.format == 0) {
      *error = "TONESCAN_OUTPUT: cannot write the format of " + path + " (name a file ending in " +
               writable_extensions(rate) + ")";
      return nullptr;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
      *error = "TONESCAN_OUTPUT: cannot write " + path + ": " + sound_file_error(nullptr);
      return nullptr;
    }
    return std::unique_ptr<SoundFileSink>(new SoundFileSink(file, path, rate, info.format));
  }
  ~SoundFileSink() override {
    if (file_) sf_close(file_);
  }

  void write(const float* samples, size_t n, int) override {
    // The first failure is kept and later samples are dropped, as write() returns nothing; close()
    // reports it at the end.
    if (!file_ || !failure_.empty()) return;
    auto frames = static_cast<sf_count_t>(n);
    if (sf_writef_float(file_, samples, frames) != frames) {
      failure_ = sound_file_error(file_);
      return;
    }
    // The header's length is written once a second of audio, so a run that is killed or crashes
    // leaves a file that plays up to then, not one whose header says it is empty.
    unannounced_ += frames;
    // At 48000 Hz and 480 frames a chunk, the hundredth write brings the count to 48000 and the
    // header is rewritten.
    if (!header_has_length_ || unannounced_ < rate_) return;
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    unannounced_ = 0;
  }

  bool close(std::string* error) override {
    if (!file_) return failure_.empty();
    // file_ is cleared whatever sf_close() returns, so the destructor cannot close it twice. An
    // earlier write failure is kept in preference to this one.
    if (sf_close(file_) != 0 && failure_.empty()) failure_ = "error on close";
    file_ = nullptr;
    if (failure_.empty()) return true;
    if (error) *error = "TONESCAN_OUTPUT: writing " + path_ + " failed: " + failure_;
    return false;
  }

 private:
  SoundFileSink(SNDFILE* file, std::string path, int rate, int format)
      : file_(file), path_(std::move(path)), rate_(rate), header_has_length_(header_has_length(format)) {}

  // Formats whose header gives the length; the coded ones (FLAC, Ogg, MP3) end their streams
  // themselves.
  static bool header_has_length(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
      case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_W64: case SF_FORMAT_RF64:
      case SF_FORMAT_AIFF: case SF_FORMAT_AU: case SF_FORMAT_CAF: return true;
      default: return false;
    }
  }

  SNDFILE* file_;
  std::string path_;
  std::string failure_;
  sf_count_t rate_;
  bool header_has_length_;
  sf_count_t unannounced_ = 0;  // frames written since the header last gave the length
};

// Plays through SDL's queue, without a callback, and judges by the queue's length whether the host
// keeps pace. Once device_ is 0, write() and close() do nothing.
class SpeakerSink : public ClosingSink {
 public:
  static std::unique_ptr<SpeakerSink> open(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *error = std::string("TONESCAN_OUTPUT=speaker: no audio: ") + sdl_error();
      return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = OUTPUT_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // SDL may settle on another frequency, and have.freq then becomes the rate the FM mix is
    // rendered at: a 44100 Hz device gets 441 samples for 10 ms.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
      *error = std::string("TONESCAN_OUTPUT=speaker: cannot open an audio device: ") + sdl_error();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    return std::unique_ptr<SpeakerSink>(new SpeakerSink(device, have.freq));
  }
  ~SpeakerSink() override { close(nullptr); }

  int rate() const { return rate_; }

  void write(const float* samples, size_t n, int) override {
    if (device_ == 0) return;
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) return lose_device();
    size_t queued = SDL_GetQueuedAudioSize(device_) / sizeof(float);
    if (queued == 0) {
      // An empty queue means the start or a gap, so silence goes in first: 0.04 s at 48000 Hz is
      // 1920 samples, queued ahead of the new sound.
      std::vector<float> lead(static_cast<size_t>(SPEAKER_LEAD_S * rate_), 0.0f);
      SDL_QueueAudio(device_, lead.data(), static_cast<Uint32>(lead.size() * sizeof(float)));
    } else if (static_cast<double>(queued) > SPEAKER_CEILING_S * rate_) {
      // At 48000 Hz the limit is 12000 queued samples. The whole chunk is dropped, until the
      // device has played the queue down.
      return;
    }
    SDL_QueueAudio(device_, samples, static_cast<Uint32>(n * sizeof(float)));
  }

  bool close(std::string*) override {
    if (device_ == 0) return true;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
  }

 private:
  SpeakerSink(SDL_AudioDeviceID device, int rate) : device_(device), rate_(rate) {}

  // The device stopped for good (unplugged, or its sound server went away): said once, and the
  // tones are dropped from then on rather than queued where nothing plays them.
  void lose_device() {
    std::fprintf(stderr, "tonescan: the audio output device has gone; FM tones are not heard from now on\n");
    close(nullptr);
  }

  SDL_AudioDeviceID device_;
  int rate_;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::create(const std::string& value, bool fast, std::string* error) {
  if (value == "none" || (value.empty() && fast)) return std::make_unique<AudioOutput>(nullptr);
  if (value.empty()) {
    // Without an explicit setting, a missing device means no sound and not an error, unlike the
    // value speaker below.
    std::string ignored;
    auto speaker = SpeakerSink::open(&ignored);
    if (!speaker) return std::make_unique<AudioOutput>(nullptr);
    int rate = speaker->rate();
    return std::make_unique<AudioOutput>(std::move(speaker), rate);
  }
  if (value == "speaker") {
    if (fast) {
      *error = "TONESCAN_OUTPUT=speaker needs realtime pacing (TONESCAN_SPEED=realtime); use file:PATH.wav or none";
      return nullptr;
    }
    auto speaker = SpeakerSink::open(error);
    if (!speaker) return nullptr;
    int rate = speaker->rate();
    return std::make_unique<AudioOutput>(std::move(speaker), rate);
  }
  if (value.rfind("file:", 0) == 0 && value.size() > 5) {
    auto file = SoundFileSink::open(value.substr(5), OUTPUT_RATE, error);
    if (!file) return nullptr;
    return std::make_unique<AudioOutput>(std::move(file), OUTPUT_RATE);
  }
  *error = "TONESCAN_OUTPUT: unknown value '" + value + "' (use speaker, file:PATH.wav or none)";
  return nullptr;
}

AudioOutput::AudioOutput(std::unique_ptr<pc::AudioSink> sink, int rate) : sink_(std::move(sink)), rate_(rate) {}

AudioOutput::~AudioOutput() {
  // The pending event holds this object's address, so it must not outlive it. After finish()
  // machine_ is null and the machine is not touched.
  if (machine_) machine_->clock.cancel(event_);
}

void AudioOutput::attach(pc::Machine& machine) {
  if (!sink_) return;
  machine_ = &machine;
  origin_ = machine.clock.now();
  rendered_ = 0;
  schedule();
}

void AudioOutput::schedule() {
  // The callback renders up to its own moment and then books the next event, replacing event_ so
  // that cancel() hits the pending one.
  event_ = machine_->clock.schedule(machine_->clock.now() + OUTPUT_CHUNK, [this] {
    render_until(machine_->clock.now());
    schedule();
  });
}

// Sample k (from 1) sounds at origin + k / rate; every sample due by `now` is rendered.
void AudioOutput::render_until(pc::Nanos now) {
  // The division gives a first guess, 480 for 10 ms at 48000 Hz, which rounding can leave slightly
  // off. The two loops settle it against periodic_time(), which also times the samples below, so
  // none is rendered early or twice.
  auto due = static_cast<int64_t>(std::floor(static_cast<double>(now - origin_) * rate_ / 1e9));
  while (pc::periodic_time(origin_, due + 1, rate_) <= now) ++due;
  while (due > rendered_ && pc::periodic_time(origin_, due, rate_) > now) --due;
  if (due <= rendered_) return;
  double gain = machine_->sound_blaster.fm_output_gain();
  buffer_.resize(static_cast<size_t>(due - rendered_));
  for (size_t i = 0; i < buffer_.size(); ++i) {
    // With 480 samples rendered, i = 0 is sample 481, due 481/48000 s after the origin.
    pc::Nanos t = pc::periodic_time(origin_, rendered_ + static_cast<int64_t>(i) + 1, rate_);
    buffer_[i] = static_cast<float>(std::clamp(gain * machine_->opl.output_at(t), -1.0, 1.0));
  }
  rendered_ = due;
  sink_->write(buffer_.data(), buffer_.size(), rate_);
}

bool AudioOutput::finish(std::string* error) {
  if (!sink_) return true;
  if (machine_) {
    // Samples due since the last event are rendered before it is cancelled, or the end of the
    // sound would be missing.
    render_until(machine_->clock.now());
    machine_->clock.cancel(event_);
    machine_ = nullptr;
  }
  bool ok = true;
  if (auto* closing = dynamic_cast<ClosingSink*>(sink_.get())) ok = closing->close(error);
  sink_.reset();
  return ok;
}

}  // namespace host
