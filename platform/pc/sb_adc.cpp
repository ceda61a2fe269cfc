#include "platform/pc/sb_adc.h"

#include <algorithm>
#include <cmath>

namespace pc {

void SbAdc::plug(Jack jack, AudioSource* source, Nanos now) {
  jacks_[static_cast<int>(jack)] = source;
  heard_until_ = static_cast<double>(now);
}

void SbAdc::start(double rate, Nanos now) {
  rate_ = rate;
  origin_ = now;
  taken_ = 0;
  pass_over(now);
}

// Whole samples only; the fraction left carries over, so a source keeps to virtual time however
// often the card stops and starts.
void SbAdc::pass_over(Nanos now) {
  double period = 1e9 / rate_;
  auto missed = static_cast<int64_t>((static_cast<double>(now) - heard_until_) / period);
  if (missed <= 0) return;
  heard_until_ += static_cast<double>(missed) * period;
  constexpr int64_t CHUNK = 4096;
  for (int64_t left = missed; left > 0; left -= CHUNK) read_sources(static_cast<size_t>(std::min(left, CHUNK)));
}

void SbAdc::read_sources(size_t n) {
  scratch_.resize(n);
  for (AudioSource* source : jacks_) {
    if (source) source->read(rate_, scratch_.data(), n);
  }
}

int64_t SbAdc::converted_by(Nanos t) const {
  if (t <= origin_) return 0;
  auto n = static_cast<int64_t>(static_cast<double>(t - origin_) * rate_ / 1e9);
  // The estimate may be off by one either way; time_of decides.
  while (time_of(n + 1) <= t) ++n;
  while (n > 0 && time_of(n) > t) --n;
  return n;
}

void SbAdc::convert(const SbMixer& mixer, size_t n, std::vector<double>& out) {
  out.assign(n, 0.0);
  scratch_.resize(n);
  constexpr Jack JACKS[] = {Jack::Mic, Jack::Line, Jack::Cd};
  for (Jack jack : JACKS) {
    AudioSource* source = jacks_[static_cast<int>(jack)];
    if (source == nullptr || n == 0) continue;
    source->read(rate_, scratch_.data(), n);
    double gain = mixer.record_gain(jack);
    if (gain == 0.0) continue;
    for (size_t i = 0; i < n; ++i) out[i] += gain * scratch_[i];
  }
  double fm_gain = mixer.fm_record_gain();
  if (fm_ && fm_gain != 0.0) {
    for (size_t i = 0; i < n; ++i) out[i] += fm_gain * fm_(time_of(taken_ + static_cast<int64_t>(i) + 1));
  }
  taken_ += static_cast<int64_t>(n);
  heard_until_ += static_cast<double>(n) * 1e9 / rate_;
}

}  // namespace pc
