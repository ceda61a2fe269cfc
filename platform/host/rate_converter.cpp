#include "platform/host/rate_converter.h"

#include <soxr.h>

#include "platform/host/halving_filter.h"
#include "platform/host/polyphase_filter.h"

#include <algorithm>
#include <cmath>

namespace host {

RateConverter::RateConverter(double input_rate, Blocks blocks)
    : blocks_(blocks), whole_runs_(blocks == Blocks::Large), input_rate_(input_rate) {}

RateConverter::~RateConverter() { close_converter(); }

void RateConverter::close_converter() {
  if (soxr_) soxr_delete(soxr_);
  soxr_ = nullptr;
  filter_.reset();
  halvings_.clear();
  halved_.clear();
}

// With start_ 100 and 200 samples taken at half the input rate, the place is 100 + 200 x 2 = 500.
// Without an output rate it stays at start_.
double RateConverter::reached_input() const {
  if (output_rate_ <= 0.0) return static_cast<double>(start_);
  return static_cast<double>(start_) + static_cast<double>(taken_) * input_rate_ / output_rate_;
}

void RateConverter::start_converter() {
  if (output_rate_ == input_rate_) return;
  // Each halving keeps the band and rejects what would fold below half the output rate.
  double rate = input_rate_;
  while (rate / 2.0 >= output_rate_) {
    halvings_.push_back(
        std::make_unique<HalvingFilter>(rate, 0.45 * output_rate_, rate / 2.0 - 0.5 * output_rate_, sample_bits_));
    rate /= 2.0;
  }
  halved_.resize(halvings_.size());
  last_input_rate_ = rate;
  if (rate == output_rate_) return;
  filter_ = PolyphaseFilter::make(rate, output_rate_, sample_bits_);
  if (filter_ && whole_runs_) filter_->make_whole_runs();
  if (filter_) return;
  // High quality: flat to 91 % of the lower Nyquist frequency, stop band from Nyquist on.
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  if (blocks_ == Blocks::Small) {
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 10;
  }
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(rate, output_rate_, 1, &error, &io, &quality, &runtime);
  if (!error) return;
  soxr_ = nullptr;
  output_rate_ = 0.0;  // nothing comes out; the next request tries again
}

void RateConverter::set_output_rate(double rate) {
  if (rate != output_rate_) restart(rate);
}

void RateConverter::set_sample_bits(int bits) {
  if (bits == sample_bits_) return;
  sample_bits_ = bits;
  if (output_rate_ > 0.0) restart(output_rate_);
}

void RateConverter::restart(double rate) {
  // The conversion restarts at the whole input sample before the place reached; the output
  // for the fraction of a sample between them is skipped.
  double reached = reached_input();
  // The clamp keeps the index into kept_ valid even when the output has run past the last kept
  // sample; skip_ then covers the excess.
  auto from = std::clamp(static_cast<int64_t>(std::floor(reached)), kept_from_,
                         kept_from_ + static_cast<int64_t>(kept_.size()));
  close_converter();
  queue_.clear();
  head_ = 0;
  output_rate_ = rate;
  start_ = from;
  taken_ = 0;
  // Reached 10.5 at twice the input rate: conversion restarts at input 10 and 0.5 x 2 = 1 output
  // is skipped.
  skip_ = rate > 0.0 ? std::llround(std::max(0.0, reached - static_cast<double>(from)) * rate / input_rate_) : 0;
  start_converter();
  if (output_rate_ <= 0.0) return;
  auto skip = static_cast<size_t>(from - kept_from_);
  convert(kept_.data() + skip, kept_.size() - skip);
  // After finish no more input will come, so the new converter must give up its tail here.
  if (finished_) flush_converter();
}

void RateConverter::append(const float* in, size_t n) {
  // Skipped samples count as taken, which keeps reached_input in step with what the queue's head
  // stands for.
  auto skipped = static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(n)));
  skip_ -= static_cast<int64_t>(skipped);
  taken_ += static_cast<int64_t>(skipped);
  in += skipped;
  n -= skipped;
  // Erasing only once half the queue is used up keeps the cost of moving samples small.
  if (head_ > 0 && head_ >= queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  queue_.insert(queue_.end(), in, in + n);
}

void RateConverter::convert(const float* in, size_t n) { halve_and_convert(in, n, 0); }

// Through the halvings from `first_stage` on, then the last converter.
void RateConverter::halve_and_convert(const float* in, size_t n, size_t first_stage) {
  for (size_t i = first_stage; i < halvings_.size() && n > 0; ++i) {
    halved_[i].clear();
    halvings_[i]->push(in, n, halved_[i]);
    in = halved_[i].data();
    n = halved_[i].size();
  }
  convert_last(in, n);
}

// Never with n = 0: to soxr a null input means the end of the stream.
void RateConverter::convert_last(const float* in, size_t n) {
  if (n == 0) return;
  if (filter_) {
    scratch_.clear();
    filter_->push(in, n, scratch_);
    append(scratch_.data(), scratch_.size());
    return;
  }
  if (!soxr_) {
    append(in, n);
    return;
  }
  double ratio = output_rate_ / last_input_rate_;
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

void RateConverter::push(const float* in, size_t n) {
  if (output_rate_ <= 0.0) return;
  kept_.insert(kept_.end(), in, in + n);
  convert(in, n);
}

void RateConverter::flush_converter() {
  if (halvings_.empty()) {
    flush_last();
    return;
  }
  for (size_t i = 0; i < halvings_.size(); ++i) {
    std::vector<float> tail;
    halvings_[i]->finish(tail);
    halve_and_convert(tail.data(), tail.size(), i + 1);
  }
  flush_last();
  // A halving's last output may stand at its input's very end, and so one of the card's: the
  // outputs are those before the end, as the other converters make them.
  auto inputs = static_cast<double>(kept_from_ + static_cast<int64_t>(kept_.size()) - start_);
  auto due = static_cast<int64_t>(std::ceil(inputs * output_rate_ / input_rate_));
  int64_t made = taken_ + static_cast<int64_t>(available());
  if (made > due) queue_.resize(queue_.size() - std::min(static_cast<size_t>(made - due), available()));
}

void RateConverter::flush_last() {
  if (filter_) {
    scratch_.clear();
    filter_->finish(scratch_);
    append(scratch_.data(), scratch_.size());
    return;
  }
  if (!soxr_) return;
  scratch_.resize(4096);
  while (true) {
    size_t made = 0;
    if (soxr_process(soxr_, nullptr, 0, nullptr, scratch_.data(), scratch_.size(), &made) != nullptr) return;
    if (made == 0) return;
    append(scratch_.data(), made);
  }
}

void RateConverter::finish() {
  finished_ = true;
  flush_converter();
}

// Source audio the output has passed is no longer needed.
void RateConverter::delivered(size_t n) {
  head_ += n;
  taken_ += static_cast<int64_t>(n);
  int64_t passed = std::min(static_cast<int64_t>(reached_input()) - kept_from_, static_cast<int64_t>(kept_.size()));
  // Trimming waits until at least half of kept_ is passed; start_ need not change, as kept_from_
  // moves along with the erased samples.
  if (passed <= 0 || static_cast<size_t>(passed) < kept_.size() / 2) return;
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(passed));
  kept_from_ += passed;
}

size_t RateConverter::pop(float* out, size_t n) {
  size_t k = std::min(n, available());
  std::copy_n(queue_.begin() + static_cast<std::ptrdiff_t>(head_), k, out);
  delivered(k);
  return k;
}

void RateConverter::drop(size_t n) { delivered(std::min(n, available())); }

}  // namespace host
