#include "platform/host/receiver/recording_scan.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/host/file_source.h"

namespace receiver {

namespace {

// To the receivers' rate. Their tones lie below 3.3 kHz and their bounds are tens of dB wide, so
// soxr's 16-bit quality with its wide roll-off does, for a third of the high quality's work.
class ToReceiverRate {
 public:
  explicit ToReceiverRate(double from) {
    if (from == kRate) return;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
    quality.passband_end = 0.85;    // 3.4 kHz
    quality.stopband_begin = 1.15;  // what folds back lands above 3.4 kHz
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(from, kRate, 1, &error, &io, &quality, &runtime);
    if (error) soxr_ = nullptr;
  }
  ~ToReceiverRate() { soxr_delete(soxr_); }
  ToReceiverRate(const ToReceiverRate&) = delete;
  ToReceiverRate& operator=(const ToReceiverRate&) = delete;
  bool ready(double from) const { return soxr_ || from == kRate; }

  // Converts `n` samples (none: the end, the converter's tail); the result stays valid until the next call.
  const std::vector<float>& convert(const float* in, std::size_t n, double from) {
    if (!soxr_) {
      out_.assign(in, in + n);
      return out_;
    }
    out_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(n) * kRate / from)) + 64);
    std::size_t done = 0;
    soxr_process(soxr_, n ? in : nullptr, n, nullptr, out_.data(), out_.size(), &done);
    out_.resize(done);
    return out_;
  }

 private:
  soxr_t soxr_ = nullptr;
  std::vector<float> out_;
};

}  // namespace

ScanResult scan_recording(const std::string& path, const std::vector<ToneReceiver*>& receivers,
                          const std::function<void(double)>& progress) {
  ScanResult result;
  result.heard.resize(receivers.size());
  std::unique_ptr<host::FileSource> file = host::FileSource::open(path, false, &result.error);
  if (!file) return result;
  file->set_on_error([&](const std::string& why) { result.error = why; });
  const double rate = file->file_rate();
  ToReceiverRate converter(rate);
  if (!converter.ready(rate)) {
    result.error = "cannot convert '" + path + "' to the receivers' rate";
    return result;
  }
  const auto block = static_cast<std::size_t>(std::ceil(rate / 2));  // half a second
  std::vector<float> samples(block);
  long long read = 0, fed = 0;
  auto feed = [&](const std::vector<float>& converted) {
    for (ToneReceiver* r : receivers) r->feed(converted.data(), converted.size());
    fed += static_cast<long long>(converted.size());
  };
  while (!file->ended()) {
    file->read(rate, samples.data(), block);
    std::size_t n = block;
    if (file->ended()) {
      // The read that ends the file fills the rest with silence: only the file's own samples count.
      auto total = static_cast<long long>(std::llround(file->position_seconds() * rate));
      n = static_cast<std::size_t>(std::clamp(total - read, 0LL, static_cast<long long>(block)));
    }
    read += static_cast<long long>(n);
    if (n > 0) feed(converter.convert(samples.data(), n, rate));
    result.seconds = static_cast<double>(read) / rate;
    if (progress) progress(result.seconds);
  }
  // The converter's tail, to as many samples as the file's length makes at the receivers' rate.
  const std::vector<float>& tail = converter.convert(nullptr, 0, rate);
  auto wanted = static_cast<long long>(std::llround(static_cast<double>(read) * kRate / rate));
  std::vector<float> rest(tail.begin(), tail.begin() + std::clamp(wanted - fed, 0LL, static_cast<long long>(tail.size())));
  feed(rest);
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    receivers[i]->finish();
    result.heard[i] = receivers[i]->take();
  }
  return result;
}

}  // namespace receiver
