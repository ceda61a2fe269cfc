/*
 * Carries sound from SDL's audio callback to the card's reads without a lock. The callback
 * delivers samples into a ring; each read empties the ring into a rate converter and takes its
 * samples from there, padding with silence or dropping old audio to keep the delay bounded. Only
 * the ring's two counters and the overrun count are atomic, because they are what both threads
 * touch; the other stream state belongs to the reading side. The stream must be in place before
 * the device is unpaused and must outlive its callbacks.
 */
#include "platform/host/live_capture.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdio>

#include "platform/host/sdl_error.h"

namespace host {

// ---- CaptureRing

CaptureRing::CaptureRing(size_t capacity)
    : data_(std::bit_ceil(std::max<size_t>(capacity, 2))), mask_(data_.size() - 1) {}

// The counters are not wrapped at the capacity; their difference is the fill level, and the mask
// picks the slot. With 8 slots, head 10 and tail 7, three samples lie in slots 7, 0 and 1.
size_t CaptureRing::size() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

size_t CaptureRing::write(const float* in, size_t n) {
  size_t head = head_.load(std::memory_order_relaxed);
  // Acquiring the tail ensures the consumer has finished with the slots it freed before they are
  // overwritten.
  size_t tail = tail_.load(std::memory_order_acquire);
  size_t k = std::min(n, data_.size() - (head - tail));
  for (size_t i = 0; i < k; ++i) data_[(head + i) & mask_] = in[i];
  // The release publishes the samples along with the counter: moved earlier, it would let the
  // consumer read slots not yet written.
  head_.store(head + k, std::memory_order_release);
  return k;
}

size_t CaptureRing::read(float* out, size_t n) {
  size_t tail = tail_.load(std::memory_order_relaxed);
  size_t head = head_.load(std::memory_order_acquire);
  size_t k = std::min(n, head - tail);
  for (size_t i = 0; i < k; ++i) out[i] = data_[(tail + i) & mask_];
  tail_.store(tail + k, std::memory_order_release);
  return k;
}

// ---- CaptureStream

namespace {
// At 48000 Hz this asks for 192000 samples, which the ring rounds up to 262144, about 5.5 seconds.
constexpr double RING_SECONDS = 4.0;
constexpr size_t DRAIN_CHUNK = 4096;
}  // namespace

CaptureStream::CaptureStream(double device_rate, double max_latency_s)
    : ring_(static_cast<size_t>(device_rate * RING_SECONDS)),
      converter_(device_rate, RateConverter::Blocks::Small),
      max_latency_s_(max_latency_s),
      drained_(DRAIN_CHUNK) {}

void CaptureStream::deliver(const float* samples, size_t n) {
  size_t taken = ring_.write(samples, n);
  if (taken < n) overruns_.fetch_add(1, std::memory_order_relaxed);
}

// Moves everything the capture thread has delivered into the converter. After an overrun the
// ring holds audio from before it filled up: that is too old to be worth anything.
void CaptureStream::drain() {
  uint64_t overruns = overruns_.load(std::memory_order_relaxed);
  bool stale = overruns != overruns_seen_ || silent_;
  overruns_seen_ = overruns;
  // The ring is emptied even when its contents are thrown away, so that the capture thread finds
  // room again.
  while (size_t got = ring_.read(drained_.data(), drained_.size())) {
    if (!stale) converter_.push(drained_.data(), got);
  }
}

void CaptureStream::read(double rate, float* out, size_t n) {
  std::fill_n(out, n, 0.0f);
  if (rate > 0.0 && !silent_) converter_.set_output_rate(rate);
  // Done before the early return, so the ring does not fill up while the rate is zero or the input
  // silent.
  drain();
  if (rate <= 0.0 || silent_) return;
  size_t waiting = converter_.available();
  if (waiting < n) {
    // Silence first, so the audio that did arrive keeps its place and the next read finds a
    // cushion as large as the shortfall.
    ++underruns_;
    // With 300 samples waiting for a read of 512, the first 212 stay zero and the 300 follow.
    converter_.pop(out + (n - waiting), waiting);
    return;
  }
  // With a limit of 0.12 s, a read of 512 at 22050 Hz keeps 512 + 2646 = 3158 samples; if 4000
  // wait, 842 are dropped.
  auto keep = n + static_cast<size_t>(max_latency_s_ * rate);
  if (waiting > keep) converter_.drop(waiting - keep);
  converter_.pop(out, n);
}

// ---- LiveCapture

namespace {

// Made only after the audio subsystem was started, so its destructor balances that start on every
// path, including a failed open, where the id is still 0.
struct SdlCaptureDevice : CaptureDevice {
  SDL_AudioDeviceID id = 0;
  CaptureStream* stream = nullptr;
  ~SdlCaptureDevice() override {
    if (id != 0) SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool stopped() const override { return SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED; }
};

constexpr int WANTED_RATE = 48000;
constexpr Uint16 WANTED_FRAMES = 512;
constexpr double BASE_LATENCY_S = 0.1;

void on_capture(void* user, Uint8* bytes, int len) {
  auto samples = reinterpret_cast<const float*>(bytes);
  // SDL gives the length in bytes; with one float channel, 2048 bytes are 512 samples.
  static_cast<SdlCaptureDevice*>(user)->stream->deliver(samples, static_cast<size_t>(len) / sizeof(float));
}

std::string capture_device_names() {
  std::string names;
  int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 1);
    if (!name) continue;
    names += (names.empty() ? "" : ", ") + std::string("'") + name + "'";
  }
  return names.empty() ? "none" : names;
}

}  // namespace

LiveCapture::LiveCapture(std::string name, std::unique_ptr<CaptureStream> stream,
                         std::unique_ptr<CaptureDevice> device)
    : name_(std::move(name)), stream_(std::move(stream)), device_(std::move(device)) {}

// The device stops calling back before the stream it writes into goes.
LiveCapture::~LiveCapture() { device_.reset(); }

std::unique_ptr<LiveCapture> LiveCapture::open(const std::string& name, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = std::string("no audio capture available: ") + sdl_error();
    return nullptr;
  }
  auto device = std::make_unique<SdlCaptureDevice>();
  SDL_AudioSpec want{}, have{};
  want.freq = WANTED_RATE;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = WANTED_FRAMES;
  want.callback = on_capture;
  want.userdata = device.get();
  const char* device_name = name.empty() ? nullptr : name.c_str();
  // Only the frequency may differ from the request; SDL converts format and channels itself. From
  // here on the rate to use is have.freq.
  device->id = SDL_OpenAudioDevice(device_name, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device->id == 0) {
    // Fetched before the devices are listed, since those SDL calls could replace the message.
    std::string why = sdl_error();
    *error = (name.empty() ? std::string("cannot open the default capture device: ")
                           : "cannot open capture device '" + name + "': ") +
             why + " (capture devices: " + capture_device_names() + ")";
    return nullptr;
  }
  // The device opens paused, so the stream is in place before the first callback.
  double latency = BASE_LATENCY_S + 2.0 * have.samples / have.freq;
  auto stream = std::make_unique<CaptureStream>(have.freq, latency);
  device->stream = stream.get();
  // The id is copied because the device is moved away on the next line. The move leaves the
  // object's address unchanged, so the callback's pointer stays valid.
  SDL_AudioDeviceID id = device->id;
  auto capture = std::make_unique<LiveCapture>(name.empty() ? "default" : name, std::move(stream), std::move(device));
  SDL_PauseAudioDevice(id, 0);
  return capture;
}

void LiveCapture::read(double rate, float* out, size_t n) {
  // Once lost, the device is not asked again: the message appears once and the silence is
  // permanent.
  if (!lost_ && device_->stopped()) {
    lost_ = true;
    stream_->go_silent();
    std::fprintf(stderr, "tonescan: capture device '%s' has gone; the input is silent from now on\n", name_.c_str());
  }
  stream_->read(rate, out, n);
}

}  // namespace host
