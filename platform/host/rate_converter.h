#pragma once
// Streaming sample-rate conversion from a source's own rate to the rate the card samples at,
// band-limited so that nothing above half the card's rate folds back into the spectrum.
// Converted samples wait in a queue until the card takes them.
#include <cstddef>
#include <vector>

struct soxr;

namespace host {

class RateConverter {
 public:
  explicit RateConverter(double input_rate);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  double input_rate() const { return input_rate_; }
  double output_rate() const { return output_rate_; }
  // A new output rate starts a fresh conversion; what was queued or in flight is dropped.
  void set_output_rate(double rate);

  void push(const float* in, size_t n);
  // No more input: the converter's tail joins the queue.
  void finish();

  size_t available() const { return queue_.size() - head_; }
  size_t pop(float* out, size_t n);
  // Drops the oldest n queued samples.
  void drop(size_t n);

 private:
  void append(const float* in, size_t n);
  void reset();

  double input_rate_;
  double output_rate_ = 0.0;
  soxr* soxr_ = nullptr;  // none while the rates are equal
  std::vector<float> queue_;
  size_t head_ = 0;
  std::vector<float> scratch_;
};

}  // namespace host
