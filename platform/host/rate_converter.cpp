#include "platform/host/rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace host {

RateConverter::RateConverter(double input_rate) : input_rate_(input_rate) {}

RateConverter::~RateConverter() { reset(); }

void RateConverter::reset() {
  if (soxr_) soxr_delete(soxr_);
  soxr_ = nullptr;
  queue_.clear();
  head_ = 0;
}

void RateConverter::set_output_rate(double rate) {
  if (rate == output_rate_) return;
  reset();
  output_rate_ = rate;
  if (rate == input_rate_) return;
  // High quality: flat to 91 % of the lower Nyquist frequency, stop band from Nyquist on.
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // Small transform blocks: output comes in steps of tens of milliseconds, not hundreds, which
  // keeps the delay of live input short.
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = 8;
  runtime.log2_large_dft_size = 10;
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(input_rate_, rate, 1, &error, &io, &quality, &runtime);
  if (!error) return;
  soxr_ = nullptr;
  output_rate_ = 0.0;  // nothing comes out; the next request tries again
}

void RateConverter::append(const float* in, size_t n) {
  if (head_ > 0 && head_ >= queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  queue_.insert(queue_.end(), in, in + n);
}

void RateConverter::push(const float* in, size_t n) {
  if (output_rate_ <= 0.0) return;
  if (!soxr_) {
    append(in, n);
    return;
  }
  double ratio = output_rate_ / input_rate_;
  scratch_.resize(static_cast<size_t>(std::ceil(static_cast<double>(n) * ratio)) + 256);
  while (true) {
    size_t used = 0, made = 0;
    if (soxr_process(soxr_, in, n, &used, scratch_.data(), scratch_.size(), &made) != nullptr) return;
    append(scratch_.data(), made);
    in += used;
    n -= used;
    if (n == 0 && made < scratch_.size()) return;
  }
}

void RateConverter::finish() {
  if (!soxr_) return;
  scratch_.resize(4096);
  while (true) {
    size_t made = 0;
    if (soxr_process(soxr_, nullptr, 0, nullptr, scratch_.data(), scratch_.size(), &made) != nullptr) return;
    if (made == 0) return;
    append(scratch_.data(), made);
  }
}

size_t RateConverter::pop(float* out, size_t n) {
  size_t k = std::min(n, available());
  std::copy_n(queue_.begin() + static_cast<std::ptrdiff_t>(head_), k, out);
  head_ += k;
  return k;
}

void RateConverter::drop(size_t n) { head_ += std::min(n, available()); }

}  // namespace host
