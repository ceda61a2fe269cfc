// Writes the recordings the DTMF receivers are measured on, each WAV with a list of the digits
// it holds (NAME.expect: one "digit start_s" a line): 64 digits a condition (levels, short
// tones, tones off nominal, twist, noise, squelch tones, equal digits close together, and what
// must be rejected), white noise, and a simulated narrow-band FM channel carrying speech and
// keypad tones with a squelch tone, at several carrier-to-noise ratios.
//
//   dtmf_recordings OUT_FOLDER SPEECH_WAV
//
// SPEECH_WAV: mono speech at 22050 Hz for the FM channel's talk.
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 22050.0;
constexpr double kPi = std::numbers::pi;
constexpr const char* kKeys = "123A456B789C*0#D";
constexpr double kRows[4] = {697, 770, 852, 941};
constexpr double kColumns[4] = {1209, 1336, 1477, 1633};

struct Expected {
  char digit;
  double start;
};

struct Recording {
  std::vector<float> samples;
  std::vector<Expected> digits;
};

double from_db(double db) { return std::pow(10.0, db / 20.0); }

struct Condition {
  const char* name;
  double peak_db = -6.0;  // the pair's peak
  double on_ms = 100, off_ms = 100;
  double row_off = 0, column_off = 0;  // relative
  double twist_db = 0;                 // row over column
  double snr_db = NAN;                 // white noise over the whole band, against the pair's power
  double squelch_hz = 0, squelch_db = -15;
  bool pairs = false;  // each digit twice, 40 ms apart
  bool expect = true;  // false: every digit must be rejected
};

// 64 digits, every key four times, in an order of their own.
std::string sequence(unsigned seed, bool pairs) {
  std::string keys;
  for (int i = 0; i < (pairs ? 2 : 4); ++i) keys += kKeys;
  std::mt19937 random(seed);
  std::shuffle(keys.begin(), keys.end(), random);
  if (!pairs) return keys;
  std::string doubled;
  for (char k : keys) doubled += std::string(2, k);
  return doubled;
}

void add_digit(std::vector<float>* out, size_t at, char key, double row_amp, double column_amp, double row_off,
               double column_off, double seconds, std::mt19937* random) {
  int i = static_cast<int>(std::string(kKeys).find(key));
  double fr = kRows[i / 4] * (1 + row_off), fc = kColumns[i % 4] * (1 + column_off);
  std::uniform_real_distribution<double> phase(0, 2 * kPi);
  double pr = phase(*random), pc = phase(*random);
  auto n = static_cast<size_t>(std::lround(seconds * kRate));
  if (out->size() < at + n) out->resize(at + n);
  for (size_t k = 0; k < n; ++k) {
    double t = static_cast<double>(k) / kRate;
    (*out)[at + k] += static_cast<float>(row_amp * std::sin(2 * kPi * fr * t + pr) + column_amp * std::sin(2 * kPi * fc * t + pc));
  }
}

Recording make_condition(const Condition& c, unsigned seed) {
  Recording r;
  std::mt19937 random(seed);
  double peak = from_db(c.peak_db);
  double ratio = from_db(c.twist_db);  // row / column amplitude
  double column_amp = peak / (1 + ratio), row_amp = peak - column_amp;
  double t = 0.5;
  for (char key : sequence(seed, c.pairs)) {
    add_digit(&r.samples, static_cast<size_t>(std::lround(t * kRate)), key, row_amp, column_amp, c.row_off,
              c.column_off, c.on_ms / 1000, &random);
    if (c.expect) r.digits.push_back({key, t});
    bool first_of_pair = c.pairs && r.digits.size() % 2 == 1;
    t += (c.on_ms + (first_of_pair ? 40 : c.off_ms)) / 1000;
  }
  r.samples.resize(static_cast<size_t>((t + 0.5) * kRate));
  double pair_power = (row_amp * row_amp + column_amp * column_amp) / 2;
  std::normal_distribution<double> gauss(0, 1);
  double noise = std::isnan(c.snr_db) ? 0 : std::sqrt(pair_power / std::pow(10, c.snr_db / 10));
  double squelch = c.squelch_hz > 0 ? from_db(c.squelch_db) : 0;
  for (size_t k = 0; k < r.samples.size(); ++k) {
    double x = r.samples[k] + noise * gauss(random) + squelch * std::sin(2 * kPi * c.squelch_hz * static_cast<double>(k) / kRate);
    r.samples[k] = static_cast<float>(x);
  }
  return r;
}

Recording white_noise(double seconds, double rms_db, unsigned seed) {
  Recording r;
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, from_db(rms_db));
  r.samples.resize(static_cast<size_t>(seconds * kRate));
  for (float& s : r.samples) s = static_cast<float>(std::clamp(gauss(random), -1.0, 1.0));
  return r;
}

std::vector<float> read_mono(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f || info.channels != 1 || info.samplerate != static_cast<int>(kRate)) {
    std::fprintf(stderr, "dtmf_recordings: %s must be mono at 22050 Hz\n", path.c_str());
    std::exit(2);
  }
  std::vector<float> s(static_cast<size_t>(info.frames));
  sf_readf_float(f, s.data(), info.frames);
  sf_close(f);
  return s;
}

// The talk and keypad tones of the FM channel, as the microphone gives them: pieces of speech
// of 2 to 5 s, and between them groups of 3 to 9 digits, 127 digits in all.
Recording fm_program(const std::vector<float>& speech, unsigned seed) {
  Recording r;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> group(3, 9), key(0, 15);
  std::uniform_real_distribution<double> piece(2.0, 5.0), pause(0.2, 0.6);
  std::uniform_int_distribution<size_t> from(0, speech.size() - static_cast<size_t>(6 * kRate));
  double t = 0.5;
  int left = 127;
  while (left > 0) {
    auto n = static_cast<size_t>(piece(random) * kRate);
    size_t at = static_cast<size_t>(t * kRate), src = from(random);
    r.samples.resize(at + n);
    for (size_t k = 0; k < n; ++k) r.samples[at + k] = 0.5f * speech[src + k];
    t += static_cast<double>(n) / kRate + pause(random);
    for (int g = std::min(left, group(random)); g > 0; --g, --left) {
      char k = kKeys[key(random)];
      add_digit(&r.samples, static_cast<size_t>(std::lround(t * kRate)), k, 0.06, 0.06, 0, 0, 0.1, &random);
      r.digits.push_back({k, t});
      t += 0.2;
    }
    t += pause(random);
  }
  r.samples.resize(static_cast<size_t>((t + 0.5) * kRate));
  return r;
}

// A first-order shelf, by the bilinear transform: zero at `zero_hz`, pole at `pole_hz`, unity
// gain at DC.
struct Shelf {
  double b0, b1, a1, z = 0;
  Shelf(double zero_hz, double pole_hz, double rate) {
    double k = 2 * rate;
    double tz = 1 / (2 * kPi * zero_hz), tp = 1 / (2 * kPi * pole_hz);
    double a0 = k * tp + 1;
    b0 = (k * tz + 1) / a0;
    b1 = (1 - k * tz) / a0;
    a1 = (1 - k * tp) / a0;
  }
  double step(double x) {
    double y = b0 * x + z;
    z = b1 * x - a1 * y;
    return y;
  }
};

std::vector<double> low_pass_taps(double cutoff, double rate, int taps) {
  std::vector<double> h(static_cast<size_t>(taps));
  double sum = 0;
  for (int n = 0; n < taps; ++n) {
    double m = n - (taps - 1) / 2.0;
    double x = 2 * cutoff / rate * m;
    double sinc = m == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
    double w = 0.42 - 0.5 * std::cos(2 * kPi * n / (taps - 1)) + 0.08 * std::cos(4 * kPi * n / (taps - 1));
    h[static_cast<size_t>(n)] = sinc * w;
    sum += sinc * w;
  }
  for (double& v : h) v /= sum;
  return h;
}

template <typename T>
std::vector<T> fir(const std::vector<T>& x, const std::vector<double>& h) {
  std::vector<T> y(x.size());
  size_t half = (h.size() - 1) / 2;  // the delay taken out
  for (size_t n = 0; n < x.size(); ++n) {
    T acc{};
    for (size_t k = 0; k < h.size(); ++k) {
      size_t i = n + half;
      if (i < k || i - k >= x.size()) continue;
      acc += x[i - k] * h[k];
    }
    y[n] = acc;
  }
  return y;
}

std::vector<float> resample(const std::vector<float>& in, double from, double to) {
  std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * to / from)) + 16);
  size_t done = 0;
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, nullptr, &q, nullptr);
  out.resize(done);
  return out;
}

// The program through a narrow-band FM channel: pre-emphasis (6 dB an octave from 300 Hz to
// 3 kHz) and a limiter in the transmitter, the squelch tone at 10 % of the deviation, 2.5 kHz
// deviation, noise at the carrier in a 12.5 kHz channel, a phase discriminator, de-emphasis
// and a 3 kHz low-pass in the receiver.
Recording fm_channel(const Recording& program, double cnr_db, double squelch_hz, unsigned seed) {
  constexpr double kIf = 4 * kRate;
  constexpr double kDeviation = 2500;
  std::vector<float> audio = resample(program.samples, kRate, kIf);
  Shelf emphasis(300, 3000, kIf);
  std::vector<double> phase(audio.size());
  double phi = 0;
  for (size_t n = 0; n < audio.size(); ++n) {
    double a = std::clamp(emphasis.step(audio[n]) * 1.6, -0.9, 0.9);  // the tones' pair near 80 % at 1.6 kHz
    a += 0.1 * std::sin(2 * kPi * squelch_hz * static_cast<double>(n) / kIf);
    phi += 2 * kPi * kDeviation * a / kIf;
    phase[n] = phi;
  }
  std::mt19937 random(seed);
  double sigma = std::sqrt(kIf / (12500 * std::pow(10, cnr_db / 10)) / 2);
  std::normal_distribution<double> gauss(0, sigma);
  std::vector<std::complex<double>> iq(audio.size());
  for (size_t n = 0; n < iq.size(); ++n) iq[n] = std::polar(1.0, phase[n]) + std::complex<double>(gauss(random), gauss(random));
  iq = fir(iq, low_pass_taps(6250, kIf, 127));
  std::vector<double> demod(iq.size());
  Shelf de_emphasis(3000, 300, kIf);
  for (size_t n = 1; n < iq.size(); ++n) {
    double f = std::arg(iq[n] * std::conj(iq[n - 1])) * kIf / (2 * kPi);
    demod[n] = de_emphasis.step(f / kDeviation) / 1.6;
  }
  demod = fir(demod, low_pass_taps(3000, kIf, 255));
  Recording r;
  r.digits = program.digits;
  for (size_t n = 0; n < demod.size(); n += 4) r.samples.push_back(static_cast<float>(demod[n]));
  return r;
}

void write(const std::string& folder, const std::string& name, const Recording& r) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(kRate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::string path = folder + "/" + name + ".wav";
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "dtmf_recordings: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    std::exit(4);
  }
  std::vector<float> clipped(r.samples.size());
  std::transform(r.samples.begin(), r.samples.end(), clipped.begin(), [](float s) { return std::clamp(s, -1.0f, 1.0f); });
  sf_writef_float(f, clipped.data(), static_cast<sf_count_t>(clipped.size()));
  sf_close(f);
  std::ofstream expect(folder + "/" + name + ".expect");
  for (const Expected& e : r.digits) expect << e.digit << ' ' << e.start << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dtmf_recordings OUT_FOLDER SPEECH_WAV\n");
    return 2;
  }
  std::string out = argv[1];
  const Condition conditions[] = {
      {"level_0", 0},
      {"level_-3", -3},
      {"level_-10", -10},
      {"level_-15", -15},
      {"level_-20", -20},
      {"level_-25", -25},
      {"level_-30", -30},
      {"tone_40ms", -6, 40, 100},
      {"tone_50ms", -6, 50, 100},
      {"off_+1.5", -6, 100, 100, 0.015, 0.015},
      {"off_-1.5", -6, 100, 100, -0.015, -0.015},
      {"off_+1.5_-1.5", -6, 100, 100, 0.015, -0.015},
      {"twist_row_8dB", -6, 100, 100, 0, 0, 8},
      {"twist_column_4dB", -6, 100, 100, 0, 0, -4},
      {"noise_6dB", -6, 100, 100, 0, 0, 0, 6},
      {"noise_6dB_-25", -25, 100, 100, 0, 0, 0, 6},
      {"squelch_67Hz", -20, 100, 100, 0, 0, 0, NAN, 67},
      {"squelch_254Hz", -20, 100, 100, 0, 0, 0, NAN, 254},
      {"equal_40ms_apart", -6, 100, 100, 0, 0, 0, NAN, 0, -15, true},
      {"reject_off_+3.5", -6, 100, 100, 0.035, 0.035, 0, NAN, 0, -15, false, false},
      {"reject_off_-3.5", -6, 100, 100, -0.035, -0.035, 0, NAN, 0, -15, false, false},
      {"reject_row_off_3.5", -6, 100, 100, 0.035, 0, 0, NAN, 0, -15, false, false},
      {"reject_column_off_-3.5", -6, 100, 100, 0, -0.035, 0, NAN, 0, -15, false, false},
      {"reject_20ms", -6, 20, 100, 0, 0, 0, NAN, 0, -15, false, false},
      // Beyond the bounds, to show the margins: no target.
      {"margin_level_-40", -40},
      {"margin_tone_23ms", -6, 23, 100},
      {"margin_tone_30ms", -6, 30, 100},
      {"margin_off_+2.5", -6, 100, 100, 0.025, 0.025},
      {"margin_off_-3", -6, 100, 100, -0.03, -0.03},
      {"margin_twist_row_12dB", -6, 100, 100, 0, 0, 12},
      {"margin_twist_column_7dB", -6, 100, 100, 0, 0, -7},
      {"margin_noise_3dB", -6, 100, 100, 0, 0, 0, 3},
      {"margin_noise_6dB_off_1.5", -6, 100, 100, 0.015, -0.015, 0, 6},
      {"margin_noise_6dB_twist_8dB", -6, 100, 100, 0, 0, 8, 6},
      {"margin_squelch_254Hz_-30", -30, 100, 100, 0, 0, 0, NAN, 254},
  };
  unsigned seed = 7001;
  for (const Condition& c : conditions) write(out, c.name, make_condition(c, seed++));
  write(out, "white_noise_-10", white_noise(600, -10, seed++));
  Recording program = fm_program(read_mono(argv[2]), seed++);
  for (double cnr : {30.0, 18.0, 12.0, 9.0, 6.0}) {
    char name[40];
    std::snprintf(name, sizeof name, cnr >= 12 ? "fm_cnr_%g" : "margin_fm_cnr_%g", cnr);
    write(out, name, fm_channel(program, cnr, 100, seed++));
  }
  return 0;
}
