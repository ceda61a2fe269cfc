#pragma once
// The host's capture device as a card input. SDL's audio thread writes into a lock-free
// single-producer ring; the card's reads drain it through the rate converter. The card never
// waits: what has not arrived is silence, counted as an underrun.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/rate_converter.h"
#include "platform/pc/audio_port.h"

namespace host {

// Single producer, single consumer; capacity is rounded up to a power of two.
class CaptureRing {
 public:
  explicit CaptureRing(size_t capacity);
  size_t write(const float* in, size_t n);  // producer; returns how many fitted
  size_t read(float* out, size_t n);        // consumer; returns how many there were
  size_t size() const;

 private:
  std::vector<float> data_;
  size_t mask_;
  std::atomic<size_t> head_{0};  // next write, producer only
  std::atomic<size_t> tail_{0};  // next read, consumer only
};

// The consumer side: ring, conversion to the card's rate and the latency policy.
class CaptureStream : public pc::AudioSource {
 public:
  // At most `max_latency_s` of audio waits beyond what a read takes; older audio is dropped.
  CaptureStream(double device_rate, double max_latency_s);
  // Producer side, from the capture thread. What does not fit is dropped and counted.
  void deliver(const float* samples, size_t n);
  void read(double rate, float* out, size_t n) override;
  void set_sample_bits(int bits) override { converter_.set_sample_bits(bits); }
  // From now on only silence (the device has gone).
  void go_silent() { silent_ = true; }

  double device_rate() const { return converter_.input_rate(); }
  uint64_t underruns() const { return underruns_; }
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }

 private:
  void drain();

  CaptureRing ring_;
  RateConverter converter_;
  double max_latency_s_;
  std::vector<float> drained_;
  bool silent_ = false;
  uint64_t underruns_ = 0;
  uint64_t overruns_seen_ = 0;
  std::atomic<uint64_t> overruns_{0};
};

// The device feeding a stream: all the stream's reader asks of it is whether it has stopped
// for good (unplugged, or its server went away).
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual bool stopped() const = 0;
};

class LiveCapture : public pc::AudioSource {
 public:
  // Opens the named capture device, or the default one for an empty name. Null with a
  // one-line reason when there is none.
  static std::unique_ptr<LiveCapture> open(const std::string& name, std::string* error);
  // A device that is already delivering into `stream`.
  LiveCapture(std::string name, std::unique_ptr<CaptureStream> stream, std::unique_ptr<CaptureDevice> device);
  ~LiveCapture() override;
  LiveCapture(const LiveCapture&) = delete;
  LiveCapture& operator=(const LiveCapture&) = delete;

  void read(double rate, float* out, size_t n) override;
  void set_sample_bits(int bits) override { stream_->set_sample_bits(bits); }
  const std::string& name() const { return name_; }
  const CaptureStream& stream() const { return *stream_; }

 private:
  std::string name_;
  std::unique_ptr<CaptureStream> stream_;
  std::unique_ptr<CaptureDevice> device_;
  bool lost_ = false;
};

}  // namespace host
