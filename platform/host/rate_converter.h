#pragma once
// Streaming sample-rate conversion from a source's own rate to the rate the card samples at,
// band-limited so that nothing above half the card's rate folds back into the spectrum.
// Converted samples wait in a queue until the card takes them. The source audio that the card
// has not yet reached is kept too, so a new card rate converts it again rather than losing it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace host {

class HalvingFilter;
class PolyphaseFilter;

class RateConverter {
 public:
  // Down by an octave or more, the rate is first halved, as often as it stays at or above the
  // output rate. Then rates of a small ratio, down by less than an octave, go through our
  // polyphase filter; the others through soxr's multi-stage converter. Live input converts in soxr's small transform
  // blocks, so output comes in steps of tens of milliseconds; a file, which nothing waits for,
  // in its larger and faster ones, and through the polyphase filter in whole runs of periods
  // (unless made promptly).
  enum class Blocks { Small, Large };
  RateConverter(double input_rate, Blocks blocks);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  double input_rate() const { return input_rate_; }
  double output_rate() const { return output_rate_; }
  // A new output rate converts again from the place the output had reached: what was queued or
  // still inside the converter is made anew at that rate.
  void set_output_rate(double rate);
  // The card's resolution: aliases need be rejected only below its smallest step. A change
  // converts again from the place reached, as a rate change does.
  void set_sample_bits(int bits);
  // Large blocks for a stream someone may be watching as it comes (a pipe): the polyphase filter
  // makes each output as soon as its input is there instead of in whole runs. Before the first
  // output rate is set.
  void make_promptly() { whole_runs_ = false; }

  void push(const float* in, size_t n);
  // No more input: the converter's tail joins the queue.
  void finish();

  size_t available() const { return queue_.size() - head_; }
  size_t pop(float* out, size_t n);
  // Drops the oldest n queued samples.
  void drop(size_t n);

 private:
  void append(const float* in, size_t n);
  void convert(const float* in, size_t n);
  void halve_and_convert(const float* in, size_t n, size_t first_stage);
  void convert_last(const float* in, size_t n);
  void flush_converter();
  void flush_last();
  void restart(double rate);
  void start_converter();
  void delivered(size_t n);
  double reached_input() const;
  void close_converter();

  Blocks blocks_;
  bool whole_runs_;
  double input_rate_;
  double output_rate_ = 0.0;
  int sample_bits_ = 16;
  // Halvings first, then at most one of the other two; none while the rates are equal.
  std::vector<std::unique_ptr<HalvingFilter>> halvings_;
  std::vector<std::vector<float>> halved_;  // each halving's output
  double last_input_rate_ = 0.0;          // the input rate of the filter or soxr after them
  std::unique_ptr<PolyphaseFilter> filter_;
  soxr* soxr_ = nullptr;
  std::vector<float> queue_;
  size_t head_ = 0;
  std::vector<float> scratch_;

  // Source audio from input sample `kept_from_` on; the output has reached input sample
  // `start_` + `taken_` x input rate / output rate.
  std::vector<float> kept_;
  int64_t kept_from_ = 0;
  int64_t start_ = 0;
  int64_t taken_ = 0;
  int64_t skip_ = 0;  // output samples still to skip after a restart
  bool finished_ = false;
};

}  // namespace host
