#include "platform/host/receiver/ctcss_receiver.h"

#include <soxr.h>

#include "platform/pc/cpu_features.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>

namespace receiver {

const std::array<double, kCtcssTones> kCtcssTable = {
    67.0,  69.4,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,  94.8,  97.4,  100.0,
    103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7,
    159.8, 162.2, 165.5, 167.9, 171.3, 173.8, 177.3, 179.9, 183.5, 186.2, 189.9, 192.8, 196.6,
    199.5, 203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1};

namespace {

constexpr double kLowRate = 800.0;  // Hz: ten times under kRate, above twice the top tone
constexpr std::size_t kDecimation = 10;
// The first step down, by 5 to 1600 Hz, with a short filter of our own: nothing that would fold
// below 300 Hz (1300 Hz and up) passes it, and soxr's steep filter then works at a fifth of the
// rate. Its delay, 23.5 samples at kRate (3 ms), is left in.
constexpr std::size_t kFirstStep = 5;
constexpr double kFirstRate = kRate / static_cast<double>(kFirstStep);
constexpr std::size_t kFirstTaps = 48;
constexpr std::size_t kFirstLanes = 8;
constexpr std::size_t kRawWindow = CtcssReceiver::kBlock * CtcssReceiver::kWindowBlocks * kDecimation;  // 0.6 s at kRate
constexpr std::size_t kLanes = 56;  // the tones, padded to whole vectors
constexpr std::size_t kBlock = CtcssReceiver::kBlock;
constexpr std::size_t kWindowBlocks = CtcssReceiver::kWindowBlocks;
// The Hann window's weights summed, in samples.
constexpr double kWindowWeight = static_cast<double>(kBlock) * static_cast<double>(kWindowBlocks) / 2.0;
constexpr double kBlockSeconds = static_cast<double>(kBlock) / kLowRate;
constexpr double kPassbandEnd = 262.0;  // Hz
constexpr double kStopbandBegin = 300.0;
constexpr double kHighPass = 45.0;        // Hz: below the lowest tone, above DC and rumble
constexpr double kSearch = 3.0;           // Hz each side of the strongest tone, the most looked at
constexpr double kSearchStep = 0.5;       // a sixth of the window's main lobe
// The decision, chosen by measurement on generated recordings (eval/ctcss_eval.sh).
constexpr double kFloor = 0.00316;         // the tone's peak, the least heard: -50 dBFS
constexpr double kMinShare = 0.75;         // of the band's power (45 to 262 Hz)
constexpr double kMinSteady = 0.85;        // the weaker half window's level over the stronger one's
constexpr double kMaxOffset = 0.0065;      // of the nominal frequency, and
constexpr double kMaxGapShare = 0.42;      // of the way to the neighbour on that side
constexpr long long kDecisionBlocks = 2;   // a decision every 0.1 s
constexpr int kAcceptDecisions = 2;        // in a row before the tone is heard (0.1 s apart)
constexpr int kReleaseDecisions = 2;       // without the tone at half its level before it is gone
constexpr double kMaxHarmonic = 0.2;       // of the line's level, at twice or three times its frequency
constexpr double kMinHarmonicSteady = 0.5;  // a harmonic's weaker half window over its stronger one
constexpr double kOnsetDrop = 2.5;       // blocks' worth of missing tone (x 2) that end a search
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The phase of a tone's oscillator at the start of block k, in turns, is f x 40 k / 800 Hz; as
// every tone has one decimal, that is (10 f) k / 200 turns: each block moves it on by 10 f steps
// of a 200th of a turn, kept exact in whole numbers.
constexpr std::size_t kPhaseSteps = 200;
std::size_t phase_step(std::size_t tone) {
  return static_cast<std::size_t>(std::lround(kCtcssTable[tone] * 10.0)) % kPhaseSteps;
}

// A block's correlation with every tone: lane by lane, so that the sums go through vector
// registers and are the same on every vector level.
inline __attribute__((always_inline)) void correlate_lanes(const float* x, const float* kr, const float* ki,
                                                           float* __restrict re, float* __restrict im) {
  float r[kLanes] = {}, j[kLanes] = {};
  for (std::size_t m = 0; m < kBlock; ++m) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      r[i] += x[m] * kr[m * kLanes + i];
      j[i] += x[m] * ki[m * kLanes + i];
    }
  }
  for (std::size_t i = 0; i < kLanes; ++i) {
    re[i] = r[i];
    im[i] = j[i];
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void correlate_avx2(const float* x, const float* kr, const float* ki, float* re,
                                                    float* im) {
  correlate_lanes(x, kr, ki, re, im);
}
#endif

void correlate(const float* x, const float* kr, const float* ki, float* re, float* im) {
#if defined(__x86_64__)
  if (pc::HAS_AVX2) return correlate_avx2(x, kr, ki, re, im);
#endif
  correlate_lanes(x, kr, ki, re, im);
}

// The first step's outputs, each a sum of products in lanes, so that it goes through vector
// registers and gives the same bits on every vector level.
inline __attribute__((always_inline)) void step_down_lanes(const float* x, const float* taps, std::size_t outputs,
                                                           float* __restrict out) {
  for (std::size_t k = 0; k < outputs; ++k, x += kFirstStep) {
    float lanes[kFirstLanes] = {};
    for (std::size_t n = 0; n < kFirstTaps; n += kFirstLanes) {
      for (std::size_t j = 0; j < kFirstLanes; ++j) lanes[j] += taps[n + j] * x[n + j];
    }
    float sum = 0.0f;
    for (float lane : lanes) sum += lane;
    out[k] = sum;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void step_down_avx2(const float* x, const float* taps, std::size_t outputs, float* out) {
  step_down_lanes(x, taps, outputs, out);
}
#endif

void step_down(const float* x, const float* taps, std::size_t outputs, float* out) {
#if defined(__x86_64__)
  if (pc::HAS_AVX2) return step_down_avx2(x, taps, outputs, out);
#endif
  step_down_lanes(x, taps, outputs, out);
}

int nearest_tone(double hz) {
  auto it = std::lower_bound(kCtcssTable.begin(), kCtcssTable.end(), hz);
  if (it == kCtcssTable.end()) return kCtcssTones - 1;
  if (it == kCtcssTable.begin()) return 0;
  return (hz - *(it - 1) <= *it - hz) ? static_cast<int>(it - kCtcssTable.begin()) - 1
                                      : static_cast<int>(it - kCtcssTable.begin());
}

std::string tone_text(int tone) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", kCtcssTable[static_cast<std::size_t>(tone)]);
  return text;
}

// A Kaiser-windowed sinc (beta 7: some 70 dB down), cut at 780 Hz, its gain 1 at DC.
std::vector<float> first_step_taps() {
  auto bessel = [](double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 30; ++k) {
      term *= (x / (2.0 * k)) * (x / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  constexpr double kBeta = 7.0, kCut = 780.0;
  std::vector<double> h(kFirstTaps);
  double sum = 0.0;
  for (std::size_t n = 0; n < kFirstTaps; ++n) {
    double t = static_cast<double>(n) - (static_cast<double>(kFirstTaps) - 1.0) / 2.0;
    double r = 2.0 * t / (static_cast<double>(kFirstTaps) - 1.0);
    double x = 2.0 * std::numbers::pi * kCut / kRate * t;
    h[n] = (t == 0.0 ? 1.0 : std::sin(x) / x) * bessel(kBeta * std::sqrt(1.0 - r * r)) / bessel(kBeta);
    sum += h[n];
  }
  std::vector<float> taps(kFirstTaps);
  for (std::size_t n = 0; n < kFirstTaps; ++n) taps[n] = static_cast<float>(h[n] / sum);
  return taps;
}

}  // namespace

CtcssReceiver::CtcssReceiver() : first_taps_(first_step_taps()), first_(kFirstTaps - 1, 0.0f) {
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  quality.passband_end = kPassbandEnd / (kLowRate / 2.0);
  quality.stopband_begin = kStopbandBegin / (kLowRate / 2.0);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_error_t error = nullptr;
  decimator_ = soxr_create(kFirstRate, kLowRate, 1, &error, &io, &quality, nullptr);
  // The rates and bands are fixed and valid: only a lack of memory fails here.
  if (error) throw std::bad_alloc();

  kernel_re_.assign(kBlock * kLanes, 0.0f);
  kernel_im_.assign(kBlock * kLanes, 0.0f);
  for (std::size_t m = 0; m < kBlock; ++m) {
    for (std::size_t i = 0; i < kCtcssTones; ++i) {
      double turn = -kTwoPi * kCtcssTable[i] * static_cast<double>(m) / kLowRate;
      kernel_re_[m * kLanes + i] = static_cast<float>(std::cos(turn));
      kernel_im_[m * kLanes + i] = static_cast<float>(std::sin(turn));
    }
  }
  for (std::size_t p = 0; p < turns_.size(); ++p) {
    turns_[p] = std::polar(1.0f, static_cast<float>(-kTwoPi * static_cast<double>(p) / kPhaseSteps));
  }
  for (std::size_t k = 0; k < kWindowBlocks; ++k) {
    double s = std::sin(std::numbers::pi * (static_cast<double>(k) + 0.5) / static_cast<double>(kWindowBlocks));
    window_[k] = static_cast<float>(s * s);
  }
  raw_.assign(kRawKept, 0.0f);
  raw_window_.resize(kRawWindow);
  for (std::size_t n = 0; n < kRawWindow; ++n) {
    double s = std::sin(std::numbers::pi * (static_cast<double>(n) + 0.5) / static_cast<double>(kRawWindow));
    raw_window_[n] = static_cast<float>(s * s);
  }
}

CtcssReceiver::~CtcssReceiver() { soxr_delete(decimator_); }

// In pieces, so that the input kept for the harmonics' check still covers every decision's
// window, however much is fed at once.
void CtcssReceiver::feed(const float* samples, std::size_t count) {
  constexpr std::size_t kPiece = 4096;
  for (std::size_t done = 0; done < count; done += kPiece) feed_piece(samples + done, std::min(kPiece, count - done));
}

void CtcssReceiver::feed_piece(const float* samples, std::size_t count) {
  // A float file may hold a NaN or an infinity: one would stay in the filters for good.
  const float* in = samples;
  if (!std::all_of(samples, samples + count, [](float x) { return std::isfinite(x); })) {
    input_.assign(samples, samples + count);
    for (float& x : input_) {
      if (!std::isfinite(x)) x = 0.0f;
    }
    in = input_.data();
  }
  keep(in, count);
  first_step(in, count);
  in = stepped_.data();
  count = stepped_.size();
  if (count == 0) return;
  scratch_.resize(count / 2 + 64);
  while (true) {
    std::size_t used = 0, made = 0;
    if (soxr_process(decimator_, in, count, &used, scratch_.data(), scratch_.size(), &made) != nullptr) return;
    decimated(scratch_.data(), made);
    in += used;
    count -= used;
    if (count == 0 && made < scratch_.size()) return;
  }
}

// Into `stepped_`: the outputs at 1600 Hz whose filter span the samples complete. `first_` holds
// the samples from the next output's span on.
void CtcssReceiver::first_step(const float* samples, std::size_t count) {
  first_.insert(first_.end(), samples, samples + count);
  std::size_t outputs = first_.size() < kFirstTaps ? 0 : (first_.size() - kFirstTaps) / kFirstStep + 1;
  stepped_.resize(outputs);
  step_down(first_.data(), first_taps_.data(), outputs, stepped_.data());
  first_.erase(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(outputs * kFirstStep));
}

void CtcssReceiver::keep(const float* samples, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    auto at = static_cast<std::size_t>(raw_fed_) % kRawKept;
    std::size_t n = std::min(count - done, kRawKept - at);
    std::copy(samples + done, samples + done + n, raw_.begin() + static_cast<std::ptrdiff_t>(at));
    done += n;
    raw_fed_ += static_cast<long long>(n);
  }
}

void CtcssReceiver::finish() {
  scratch_.resize(1024);
  while (true) {
    std::size_t made = 0;
    if (soxr_process(decimator_, nullptr, 0, nullptr, scratch_.data(), scratch_.size(), &made) != nullptr) return;
    if (made == 0) return;
    decimated(scratch_.data(), made);
  }
}

std::vector<Heard> CtcssReceiver::take() {
  std::vector<Heard> heard;
  heard.swap(out_);
  return heard;
}

void CtcssReceiver::decimated(const float* samples, std::size_t count) {
  // Second-order Butterworth high-pass, by the bilinear transform.
  static const auto coefficients = [] {
    double k = std::tan(std::numbers::pi * kHighPass / kLowRate);
    double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
    return std::array<double, 5>{norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm,
                                 (1.0 - std::numbers::sqrt2 * k + k * k) * norm};
  }();
  const auto& [b0, b1, b2, a1, a2] = coefficients;
  for (std::size_t n = 0; n < count; ++n) {
    double x = samples[n];
    double y = b0 * x + b1 * hp_x1_ + b2 * hp_x2_ - a1 * hp_y1_ - a2 * hp_y2_;
    hp_x2_ = hp_x1_;
    hp_x1_ = x;
    hp_y2_ = hp_y1_;
    hp_y1_ = y;
    pending_[filled_++] = static_cast<float>(y);
    if (filled_ == kBlock) end_block();
  }
}

void CtcssReceiver::end_block() {
  filled_ = 0;
  alignas(32) std::array<float, kLanes> re{}, im{};
  correlate(pending_.data(), kernel_re_.data(), kernel_im_.data(), re.data(), im.data());
  Block block;
  for (float x : pending_) block.energy += x * x;
  for (std::size_t i = 0; i < kCtcssTones; ++i) {
    const std::complex<float>& t = turns_[phases_[i]];  // written out: std::complex's product checks for NaN
    block.tone[i] = {re[i] * t.real() - im[i] * t.imag(), re[i] * t.imag() + im[i] * t.real()};
    phases_[i] = (phases_[i] + phase_step(i)) % kPhaseSteps;
  }
  ++blocks_done_;
  history_.push(block);
  if (history_.size() >= kWindowBlocks && blocks_done_ % kDecisionBlocks == 0) step(decide());
}

// The window's blocks of tone `tone`, turned on by `offset` Hz (block times from the window's
// centre), so that a tone `offset` from it comes out as one steady value.
CtcssReceiver::Window CtcssReceiver::window_values(int tone, double offset) const {
  std::size_t first = history_.size() - kWindowBlocks;
  double centre = (static_cast<double>(kWindowBlocks) - 1.0) / 2.0;
  std::complex<double> turn = std::polar(1.0, kTwoPi * offset * centre * kBlockSeconds);
  std::complex<double> step = std::polar(1.0, -kTwoPi * offset * kBlockSeconds);
  Window v;
  for (std::size_t k = 0; k < kWindowBlocks; ++k, turn *= step) {
    v[k] = std::complex<double>(history_[first + k].tone[static_cast<std::size_t>(tone)]) * turn;
  }
  return v;
}

// The window's weighted sum of those values; twice its size over the weights' sum (in samples)
// is the tone's peak amplitude.
std::complex<double> CtcssReceiver::weighted(const Window& v) const {
  std::complex<double> sum;
  for (std::size_t k = 0; k < kWindowBlocks; ++k) sum += static_cast<double>(window_[k]) * v[k];
  return sum;
}

double CtcssReceiver::level_at(int tone, double offset) const {
  return 2.0 * std::abs(weighted(window_values(tone, offset))) / kWindowWeight;
}

// How far the strongest line near `tone` lies from it, in Hz: first from the turn of its blocks'
// phase from one block to the next, then at the peak of the window's level around that, between
// three points half a hertz apart.
double CtcssReceiver::peak_offset(int tone) const {
  Window v = window_values(tone, 0.0);
  std::complex<double> turn;
  for (std::size_t k = 1; k < kWindowBlocks; ++k) turn += static_cast<double>(window_[k]) * v[k] * std::conj(v[k - 1]);
  double offset = std::clamp(std::arg(turn) / (kTwoPi * kBlockSeconds), -kSearch, kSearch);
  double c = level_at(tone, offset);
  double l = level_at(tone, offset - kSearchStep), r = level_at(tone, offset + kSearchStep);
  for (int moves = 0; moves < 4 && (l > c || r > c); ++moves) {
    double way = l > r ? -1.0 : 1.0;
    offset += way * kSearchStep;
    if (way < 0.0) {
      r = c;
      c = l;
      l = level_at(tone, offset - kSearchStep);
    } else {
      l = c;
      c = r;
      r = level_at(tone, offset + kSearchStep);
    }
  }
  double curve = l - 2.0 * c + r;
  return curve < 0.0 ? offset + kSearchStep * 0.5 * (l - r) / curve : offset;
}

CtcssReceiver::Decision CtcssReceiver::decide() const {
  std::size_t first = history_.size() - kWindowBlocks;
  double power = 0.0;  // the band's, mean square
  for (std::size_t k = 0; k < kWindowBlocks; ++k) power += static_cast<double>(window_[k]) * history_[first + k].energy;
  power /= kWindowWeight;

  std::array<std::complex<float>, kCtcssTones> sums{};
  for (std::size_t k = 0; k < kWindowBlocks; ++k) {
    const Block& block = history_[first + k];
    for (std::size_t i = 0; i < kCtcssTones; ++i) sums[i] += window_[k] * block.tone[i];
  }
  int best = 0;
  double best_power = -1.0;
  for (std::size_t i = 0; i < kCtcssTones; ++i) {
    double p = std::norm(sums[i]);
    if (p > best_power) {
      best_power = p;
      best = static_cast<int>(i);
    }
  }
  // A tone off its nominal frequency by the most accepted still shows there at half its level
  // (the window's main lobe): so its level is at most 2.5 times the strongest one there.
  double most = 2.5 * 2.0 * std::sqrt(best_power) / kWindowWeight;
  if (most < kFloor || most * most / 2.0 < kMinShare * power) return {};

  double offset = peak_offset(best);
  double hz = kCtcssTable[static_cast<std::size_t>(best)] + offset;
  int tone = nearest_tone(hz);
  double nominal = kCtcssTable[static_cast<std::size_t>(tone)];
  double off = hz - nominal;
  int side = off >= 0.0 ? tone + 1 : tone - 1;
  double limit = kMaxOffset * nominal;
  if (side >= 0 && side < kCtcssTones) {
    limit = std::min(limit, kMaxGapShare * std::abs(kCtcssTable[static_cast<std::size_t>(side)] - nominal));
  }

  Window v = window_values(tone, off);
  std::complex<double> sum = weighted(v);
  std::complex<double> halves[2];
  for (std::size_t k = 0; k < kWindowBlocks; ++k) halves[2 * k / kWindowBlocks] += v[k];
  Decision d;
  d.offset = off;
  d.amplitude = 2.0 * std::abs(sum) / kWindowWeight;
  d.phase = sum / std::abs(sum);
  double share = power > 0.0 ? d.amplitude * d.amplitude / 2.0 / power : 0.0;
  double a = std::abs(halves[0]), b = std::abs(halves[1]);
  double steady = std::max(a, b) > 0.0 ? std::min(a, b) / std::max(a, b) : 0.0;
  bool accepted = std::abs(off) <= limit && d.amplitude >= kFloor &&
                  share >= kMinShare && steady >= kMinSteady;
  if (accepted) d.tone = tone;
  return d;
}

void CtcssReceiver::step(const Decision& d) {
  if (d.tone >= 0 && d.tone == candidate_) {
    ++candidate_run_;
  } else {
    candidate_ = d.tone;
    candidate_run_ = d.tone >= 0 ? 1 : 0;
  }
  if (heard_ >= 0) {
    bool present = level_at(heard_, heard_offset_) >= heard_level_ / 2.0;
    missing_run_ = present ? 0 : missing_run_ + 1;
    if (missing_run_ >= kReleaseDecisions) heard_ = -1;
  }
  if (candidate_ < 0 || candidate_run_ < kAcceptDecisions) return;
  if (candidate_ == heard_) {
    heard_level_ = d.amplitude;
    heard_offset_ = d.offset;
    return;
  }
  if (harmonic(d)) return;
  heard_from_ = onset(d);
  heard_ = candidate_;
  heard_level_ = d.amplitude;
  heard_offset_ = d.offset;
  missing_run_ = 0;
  out_.push_back({tone_text(heard_), heard_from_, heard_from_});
}

// A squelch tone is a sine; a note of music that holds a line where a tone would be holds its
// harmonics too, above it (and above the decimated band): a steady line at twice or three times
// the frequency, in the window's span of the input, of at least a fifth of the line's level.
// Steady: as strong in either half of the window, so the harmonics of a voice that glide across
// are not taken for one.
bool CtcssReceiver::harmonic(const Decision& d) const {
  auto end = static_cast<long long>(blocks_done_) * static_cast<long long>(kBlock * kDecimation);
  long long start = end - static_cast<long long>(kRawWindow);
  if (start < 0 || start < raw_fed_ - static_cast<long long>(kRawKept) || end > raw_fed_) return false;
  double hz = kCtcssTable[static_cast<std::size_t>(d.tone)] + d.offset;
  std::complex<double> halves[3][2];
  for (int h = 0; h < 3; ++h) {
    std::complex<double> turn(1.0, 0.0), step = std::polar(1.0, -kTwoPi * (h + 1) * hz / kRate);
    for (std::size_t n = 0; n < kRawWindow; ++n, turn *= step) {
      auto at = static_cast<std::size_t>(start + static_cast<long long>(n)) % kRawKept;
      halves[h][2 * n / kRawWindow] += static_cast<double>(raw_window_[n] * raw_[at]) * turn;
    }
  }
  double line = std::abs(halves[0][0] + halves[0][1]);
  for (int h = 1; h < 3; ++h) {
    double a = std::abs(halves[h][0]), b = std::abs(halves[h][1]);
    bool steady = std::min(a, b) >= kMinHarmonicSteady * std::max(a, b);
    if (steady && std::abs(halves[h][0] + halves[h][1]) > kMaxHarmonic * line) return true;
  }
  return false;
}

// Where the tone set in: going back from the newest block, each block that carries the tone
// adds its share over a half, each one that does not takes about a half away; the start is
// where that sum is greatest. The search ends where the sum has fallen well below its best
// (the tone was missing for a while before it), and at the start of the tone heard before.
double CtcssReceiver::onset(const Decision& d) const {
  double centre = static_cast<double>(history_.size() - kWindowBlocks) + (static_cast<double>(kWindowBlocks) - 1.0) / 2.0;
  double expected = d.amplitude / 2.0 * static_cast<double>(kBlock);
  long long first_index = blocks_done_ - static_cast<long long>(history_.size());
  std::size_t newest = history_.size() - 1;
  std::complex<double> turn = std::polar(1.0, -kTwoPi * d.offset * (static_cast<double>(newest) - centre) * kBlockSeconds);
  std::complex<double> step = std::polar(1.0, kTwoPi * d.offset * kBlockSeconds);
  double sum = 0.0, best = 0.0;
  std::size_t start = newest;
  for (std::size_t k = history_.size(); k-- > 0; turn *= step) {
    double at = static_cast<double>(first_index + static_cast<long long>(k)) * kBlockSeconds;
    if (at < heard_from_) break;
    auto b = std::complex<double>(history_[k].tone[static_cast<std::size_t>(d.tone)]) * turn;
    sum += (b * std::conj(d.phase)).real() / expected - 0.5;
    if (sum >= best) {
      best = sum;
      start = k;
    }
    if (sum < best - kOnsetDrop) break;
  }
  return static_cast<double>(first_index + static_cast<long long>(start)) * kBlockSeconds;
}

}  // namespace receiver
