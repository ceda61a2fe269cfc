#include "platform/host/receiver/dtmf_receiver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/pc/cpu_features.h"

namespace receiver {

namespace {

constexpr std::array<double, DtmfReceiver::kTones> kTone = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
constexpr char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};

constexpr std::size_t kHop = 40;     // samples between frames: 5 ms
constexpr std::size_t kLanes = 8;       // a window's sums are made this many products at a time
constexpr std::size_t kHistory = 4096;  // samples kept before the oldest are let go
constexpr double kCycles = 17.5;     // of its tone in each window: 25 ms at 697 Hz, 11 ms at 1633 Hz
constexpr double kLowCut = 500.0;    // Hz: under the rows, over the squelch tones (up to 254 Hz)
constexpr int kFramesToTake = 5;     // frames in a row that hold a digit before it counts
constexpr int kFadedToEnd = 2;       // frames in a row whose tones fell away
constexpr int kLostToEnd = 8;        // frames in a row that no longer hold it otherwise
constexpr double kFade = 1.0 / 16;   // a tone 12 dB under the digit's peak has fallen away
constexpr double kMinPower = 1e-5;   // -50 dB (full scale sine 0.5): a tone of -47 dBFS peak
// Where the tone started, from the first frame that held it (its end is the last such frame).
constexpr double kStartLead = 0.005;

std::size_t window_length(double hz) { return static_cast<std::size_t>(std::lround(kCycles * kRate / hz)); }

double db(double d) { return std::pow(10.0, d / 10.0); }

template <std::size_t N>
double lane_sum(const float (&lanes)[N]) {
  double sum = 0.0;
  for (float v : lanes) sum += v;
  return sum;
}

// A window's sum of products with a tone's cosine and sine, the conjugate being the tone's
// phasor. Lane by lane, so that the sums go through vector registers and are the same on every
// vector level.
inline __attribute__((always_inline)) std::complex<double> correlate_lanes(const float* x, const float* cos,
                                                                           const float* sin, std::size_t length) {
  float re[kLanes] = {}, im[kLanes] = {};
  for (std::size_t n = 0; n < length; n += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      re[j] += cos[n + j] * x[n + j];
      im[j] += sin[n + j] * x[n + j];
    }
  }
  return {lane_sum(re), -lane_sum(im)};
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::complex<double> correlate_avx2(const float* x, const float* cos, const float* sin,
                                                                    std::size_t length) {
  return correlate_lanes(x, cos, sin, length);
}
#endif

std::complex<double> correlate(const float* x, const float* cos, const float* sin, std::size_t length) {
#if defined(__x86_64__)
  if (pc::HAS_AVX2) return correlate_avx2(x, cos, sin, length);
#endif
  return correlate_lanes(x, cos, sin, length);
}

// A high-pass section of a Butterworth cascade (quality factor q), by the bilinear transform.
void high_pass(double hz, double q, double* b0, double* b1, double* b2, double* a1, double* a2) {
  double w = 2.0 * std::numbers::pi * hz / kRate;
  double alpha = std::sin(w) / (2.0 * q);
  double a0 = 1.0 + alpha;
  *b0 = (1.0 + std::cos(w)) / 2.0 / a0;
  *b1 = -(1.0 + std::cos(w)) / a0;
  *b2 = *b0;
  *a1 = -2.0 * std::cos(w) / a0;
  *a2 = (1.0 - alpha) / a0;
}

}  // namespace


double DtmfReceiver::Biquad::step(double x) {
  double y = b0 * x + z1;
  z1 = b1 * x - a1 * y + z2;
  z2 = b2 * x - a2 * y;
  return y;
}

DtmfReceiver::DtmfReceiver() {
  const double q[2] = {0.5412, 1.3066};  // the fourth order's two sections
  for (int s = 0; s < 2; ++s) {
    Biquad& b = low_cut_[s];
    high_pass(kLowCut, q[s], &b.b0, &b.b1, &b.b2, &b.a1, &b.a2);
  }
  for (int k = 0; k < kTones; ++k) {
    Filter& f = filters_[k];
    std::size_t length = window_length(kTone[k]);
    f.length = (length + kLanes - 1) / kLanes * kLanes;  // the tail past the window weighs nothing
    for (auto* table : {&f.cos_f, &f.sin_f, &f.cos_2f, &f.sin_2f}) table->assign(f.length, 0.0f);
    double sum = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
      double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(n) + 0.5) / static_cast<double>(length));
      double phase = 2.0 * std::numbers::pi * kTone[k] * static_cast<double>(n) / kRate;
      f.cos_f[n] = static_cast<float>(w * std::cos(phase));
      f.sin_f[n] = static_cast<float>(w * std::sin(phase));
      f.cos_2f[n] = static_cast<float>(w * std::cos(2.0 * phase));
      f.sin_2f[n] = static_cast<float>(w * std::sin(2.0 * phase));
      sum += w;
    }
    f.scale = 2.0 / (sum * sum);
    f.unturn = std::polar(1.0, -2.0 * std::numbers::pi * kTone[k] * static_cast<double>(kHop) / kRate);
  }
  // The frame's energy through the longest window.
  const Filter& longest = filters_[0];
  std::size_t length = window_length(kTone[0]);
  weights_.assign(longest.length, 0.0f);
  double sum = 0.0;
  for (std::size_t n = 0; n < length; ++n) {
    double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(n) + 0.5) / static_cast<double>(length));
    weights_[n] = static_cast<float>(w * w);
    sum += w * w;
  }
  weights_sum_ = sum;
  history_.reserve(kHistory);
}

void DtmfReceiver::feed(const float* samples, std::size_t count) {
  const std::size_t longest = filters_[0].length;
  while (count > 0) {
    std::size_t n = std::min(count, kHop - fresh_);
    std::size_t at = history_.size();
    history_.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) history_[at + i] = static_cast<float>(low_cut_[1].step(low_cut_[0].step(samples[i])));
    samples += n;
    count -= n;
    samples_ += static_cast<long long>(n);
    fresh_ += n;
    if (fresh_ < kHop) return;
    fresh_ = 0;
    if (history_.size() >= longest) analyse();
    if (history_.size() >= kHistory) history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(longest));
  }
}

// The middle of the longest window, in s.
double DtmfReceiver::frame_time() const {
  return (static_cast<double>(samples_) - static_cast<double>(filters_[0].length) / 2.0) / kRate;
}

void DtmfReceiver::analyse() {
  // To take a digit, and to keep one taken.
  static const Bounds take{kMinPower, 0.55, db(8), db(10), db(6), 1.0, 0.025};
  static const Bounds keep{kMinPower, 0.30, db(4), db(13), db(9), 2.0, 0.03};
  const std::size_t longest = filters_[0].length;
  const float* window = history_.data() + history_.size() - longest;
  Frame frame;
  float energy[kLanes] = {};
  for (std::size_t n = 0; n < longest; n += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) energy[j] += weights_[n + j] * window[n + j] * window[n + j];
  }
  frame.energy = lane_sum(energy) / weights_sum_;
  auto& advance = advances_[frames_ % advances_.size()];
  // A frame too quiet to hold a tone is not measured (archives are mostly quiet): its tones
  // count as absent, and their phase starts anew.
  bool quiet = frame.energy < kMinPower / 4;
  for (int k = 0; k < kTones && quiet; ++k) advance[k] = last_[k] = 0.0;
  for (int k = 0; k < kTones && !quiet; ++k) {
    const Filter& f = filters_[k];
    std::complex<double> now = correlate(window + (longest - f.length) / 2, f.cos_f.data(), f.sin_f.data(), f.length);
    frame.power[k] = std::norm(now) * f.scale;
    advance[k] = now * std::conj(last_[k]) * f.unturn;
    last_[k] = now;
  }
  frame.window = window;
  ++frames_;
  for (const auto& a : advances_) {
    for (int k = 0; k < kTones; ++k) frame.phase[k] += a[k];
  }
  if (frames_ < advances_.size() + 1) return;  // the phase needs its frames first

  if (on_ >= 0) {
    int row = on_ / 4, column = 4 + on_ % 4;
    bool faded = frame.power[row] < std::max(kMinPower, peak_[0] * kFade) ||
                 frame.power[column] < std::max(kMinPower, peak_[1] * kFade);
    if (faded) {
      lost_ = 0;
      if (++faded_ >= kFadedToEnd) close_digit();
    } else if (digit_in(frame, keep, on_) == on_) {
      faded_ = lost_ = 0;
      peak_[0] = std::max(peak_[0], frame.power[row]);
      peak_[1] = std::max(peak_[1], frame.power[column]);
      open_.end = frame_time();
      return;
    } else {
      faded_ = 0;
      if (++lost_ >= kLostToEnd) close_digit();
    }
    if (on_ >= 0) return;
  }
  int digit = digit_in(frame, take, -1);
  if (digit < 0 || digit != candidate_) {
    candidate_ = digit;
    run_ = digit < 0 ? 0 : 1;
    candidate_start_ = frame_time();
    return;
  }
  if (++run_ < kFramesToTake) return;
  on_ = digit;
  faded_ = lost_ = 0;
  peak_ = {frame.power[digit / 4], frame.power[4 + digit % 4]};
  open_ = Heard{std::string(1, kKeys[digit / 4][digit % 4]), std::max(0.0, candidate_start_ - kStartLead),
                frame_time()};
  candidate_ = -1;
  run_ = 0;
}

// The digit (row x 4 + column) the frame holds within `bounds`, or -1; with `only` set, only
// that digit is looked at.
int DtmfReceiver::digit_in(const Frame& frame, const Bounds& bounds, int only) const {
  auto strongest = [&](int first) {
    return static_cast<int>(std::max_element(frame.power.begin() + first, frame.power.begin() + first + 4) -
                            frame.power.begin());
  };
  int row = only >= 0 ? only / 4 : strongest(0);
  int column = only >= 0 ? 4 + only % 4 : strongest(4);
  double pr = frame.power[row], pc = frame.power[column];
  if (pr < bounds.min_power || pc < bounds.min_power) return -1;
  if (pr + pc < bounds.share * frame.energy) return -1;
  if (pr > bounds.row_over * pc || pc > bounds.column_over * pr) return -1;
  for (int k = 0; k < kTones; ++k) {
    int tone = k < 4 ? row : column;
    if (k != row && k != column && frame.power[k] * bounds.neighbours > frame.power[tone]) return -1;
  }
  for (int k : {row, column}) {
    // Measured last, as few frames get this far.
    const Filter& f = filters_[k];
    double harmonic = std::norm(correlate(frame.window + (filters_[0].length - f.length) / 2, f.cos_2f.data(),
                                          f.sin_2f.data(), f.length)) * f.scale;
    if (harmonic > bounds.harmonic * frame.power[k]) return -1;
    double off = std::arg(frame.phase[k]) * kRate / (2.0 * std::numbers::pi * kHop * kTone[k]);
    if (std::abs(off) > bounds.offset) return -1;
  }
  return row * 4 + (column - 4);
}

void DtmfReceiver::close_digit() {
  heard_.push_back(open_);
  on_ = -1;
  faded_ = lost_ = 0;
}

void DtmfReceiver::finish() {
  if (on_ >= 0) close_digit();
}

std::vector<Heard> DtmfReceiver::take() {
  std::vector<Heard> out;
  out.swap(heard_);
  return out;
}

}  // namespace receiver
