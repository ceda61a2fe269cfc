#include "platform/host/signal_generator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>

namespace host {

// A 100.0 Hz squelch tone, the sixteen DTMF digits in turn and a steady 2 kHz tone, clear of
// the DTMF bins, over a faint noise floor. Peaks stay below 0.9 of full scale.
const char* const DEMO_SIGNAL = "sine:100@-16+dtmf:123A456B789C*0#D@-10/200/200+sine:2000@-26+noise:-60";

namespace {

constexpr double DEFAULT_SINE_DBFS = -20.0;
constexpr double DEFAULT_DTMF_DBFS = -10.0;
constexpr double DEFAULT_NOISE_DBFS = -40.0;
constexpr double DEFAULT_DTMF_MS = 100.0;
constexpr const char* USAGE = "use sine:HZ@DBFS, dtmf:DIGITS@DBFS/ON_MS/OFF_MS, noise:DBFS, silence or demo";

constexpr char DTMF_KEYS[] = "123A456B789C*0#D";
constexpr double DTMF_ROWS[] = {697.0, 770.0, 852.0, 941.0};
constexpr double DTMF_COLUMNS[] = {1209.0, 1336.0, 1477.0, 1633.0};

// sin(2 pi f t) with the whole cycles taken off first, so hours of running keep full precision.
double tone(double hz, double t, double nyquist) {
  if (hz >= nyquist) return 0.0;  // an ideal anti-alias filter passes nothing at or above it
  double cycles = hz * t;
  return std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles)));
}

bool parse_number(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && std::isfinite(*value);
}

// Peak amplitude of a level in dB relative to a full-scale sine.
bool parse_level(const std::string& text, double* amplitude, std::string* error) {
  double db = 0.0;
  if (!parse_number(text, &db) || db > 0.0) {
    *error = "bad level '" + text + "' (dBFS, 0 or below)";
    return false;
  }
  *amplitude = std::pow(10.0, db / 20.0);
  return true;
}

// Splits "head@level" at the first '@'; false when there is no level.
bool split_level(const std::string& text, std::string* head, std::string* level) {
  size_t at = text.find('@');
  *head = text.substr(0, at);
  *level = at == std::string::npos ? std::string() : text.substr(at + 1);
  return at != std::string::npos;
}

bool parse_sine(const std::string& args, GeneratorPart* part, std::string* error) {
  std::string hz, level;
  bool has_level = split_level(args, &hz, &level);
  part->kind = GeneratorPart::Kind::Sine;
  if (!parse_number(hz, &part->hz) || part->hz <= 0.0) {
    *error = "bad frequency '" + hz + "' (Hz above 0)";
    return false;
  }
  part->amplitude = std::pow(10.0, DEFAULT_SINE_DBFS / 20.0);
  return !has_level || parse_level(level, &part->amplitude, error);
}

bool parse_ms(const std::string& text, bool allow_zero, double* seconds, std::string* error) {
  double ms = 0.0;
  if (!parse_number(text, &ms) || ms < 0.0 || (ms == 0.0 && !allow_zero)) {
    *error = "bad duration '" + text + "' (milliseconds" + (allow_zero ? ", 0 or more)" : " above 0)");
    return false;
  }
  *seconds = ms / 1000.0;
  return true;
}

bool parse_dtmf(const std::string& args, GeneratorPart* part, std::string* error) {
  part->kind = GeneratorPart::Kind::Dtmf;
  part->amplitude = std::pow(10.0, DEFAULT_DTMF_DBFS / 20.0);
  part->on_s = part->off_s = DEFAULT_DTMF_MS / 1000.0;
  std::string digits_and_level = args.substr(0, args.find('/'));
  std::string timing = args.size() > digits_and_level.size() ? args.substr(digits_and_level.size() + 1) : "";
  std::string digits, level;
  bool has_level = split_level(digits_and_level, &digits, &level);
  if (digits.empty()) {
    *error = "dtmf needs digits (of 0-9, A-D, * and #)";
    return false;
  }
  for (char c : digits) {
    char upper = (c >= 'a' && c <= 'd') ? static_cast<char>(c - 'a' + 'A') : c;
    double low = 0.0, high = 0.0;
    if (!dtmf_tones(upper, &low, &high)) {
      *error = std::string("bad DTMF digit '") + c + "' (use 0-9, A-D, * and #)";
      return false;
    }
    part->digits += upper;
  }
  if (has_level && !parse_level(level, &part->amplitude, error)) return false;
  if (timing.empty()) return true;
  size_t slash = timing.find('/');
  if (!parse_ms(timing.substr(0, slash), false, &part->on_s, error)) return false;
  return slash == std::string::npos || parse_ms(timing.substr(slash + 1), true, &part->off_s, error);
}

bool parse_noise(const std::string& args, GeneratorPart* part, std::string* error) {
  part->kind = GeneratorPart::Kind::Noise;
  double peak = std::pow(10.0, DEFAULT_NOISE_DBFS / 20.0);
  if (!args.empty() && !parse_level(args, &peak, error)) return false;
  part->amplitude = peak / std::numbers::sqrt2;  // RMS of a sine of that level
  return true;
}

bool parse_component(const std::string& text, std::vector<GeneratorPart>* parts, std::string* error) {
  if (text == "silence") return true;
  if (text == "demo") return parse_generator(DEMO_SIGNAL, parts, error);
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  std::string args = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  GeneratorPart part;
  bool ok = false;
  if (name == "sine" && colon != std::string::npos) {
    ok = parse_sine(args, &part, error);
  } else if (name == "dtmf" && colon != std::string::npos) {
    ok = parse_dtmf(args, &part, error);
  } else if (name == "noise") {
    ok = parse_noise(args, &part, error);
  } else {
    *error = "unknown generator part '" + text + "' (" + USAGE + ")";
    return false;
  }
  if (ok) parts->push_back(part);
  return ok;
}

// A '+' before a digit is a number's sign ("@+10"), so the level is quoted as given.
size_t next_join(const std::string& description, size_t from) {
  size_t plus = description.find('+', from);
  while (plus != std::string::npos && plus + 1 < description.size() &&
         (std::isdigit(static_cast<unsigned char>(description[plus + 1])) || description[plus + 1] == '.'))
    plus = description.find('+', plus + 1);
  return plus;
}

}  // namespace

bool dtmf_tones(char digit, double* low_hz, double* high_hz) {
  for (int i = 0; i < 16; ++i) {
    if (DTMF_KEYS[i] != digit) continue;
    *low_hz = DTMF_ROWS[i / 4];
    *high_hz = DTMF_COLUMNS[i % 4];
    return true;
  }
  return false;
}

// SIGNAL is one or more parts joined by '+':
//   sine:HZ[@DBFS]                      a sine, default -20 dBFS
//   dtmf:DIGITS[@DBFS][/ON_MS[/OFF_MS]] the digits in turn, repeated; each of the two tones
//                                       at DBFS (default -10), 100 ms on, 100 ms off
//   noise[:DBFS]                        white Gaussian noise, RMS of a sine at DBFS (default -40)
//   silence                             nothing
//   demo                                DEMO_SIGNAL
// Levels are dB relative to a full-scale sine (0 dBFS = peak 1.0) and may not exceed 0.
bool parse_generator(const std::string& description, std::vector<GeneratorPart>* parts, std::string* error) {
  size_t start = 0;
  while (true) {
    size_t plus = next_join(description, start);
    std::string text = description.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (text.empty()) {
      *error = "empty generator part in '" + description + "' (" + USAGE + ")";
      return false;
    }
    if (!parse_component(text, parts, error)) return false;
    if (plus == std::string::npos) return true;
    start = plus + 1;
  }
}

SignalGenerator::SignalGenerator(std::vector<GeneratorPart> parts) : parts_(std::move(parts)) {}

double SignalGenerator::elapsed_seconds() const {
  return rate_ > 0.0 ? base_s_ + static_cast<double>(samples_) / rate_ : base_s_;
}

void SignalGenerator::follow(double rate) {
  if (rate == rate_) return;
  base_s_ = elapsed_seconds();
  samples_ = 0;
  rate_ = rate;
}

// Tones follow time alone; the noise draws what it would have drawn, so what comes after is the
// same as if the samples had been made.
void SignalGenerator::pass(double rate, float*, size_t n) {
  follow(rate);
  auto noises = static_cast<size_t>(std::count_if(parts_.begin(), parts_.end(), [](const GeneratorPart& p) {
    return p.kind == GeneratorPart::Kind::Noise;
  }));
  for (size_t i = 0; i < n * noises; ++i) gauss_(random_);
  samples_ += static_cast<int64_t>(n);
}

void SignalGenerator::read(double rate, float* out, size_t n) {
  follow(rate);
  double nyquist = rate / 2.0;
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(value_at(base_s_ + static_cast<double>(samples_) / rate, nyquist));
    ++samples_;
  }
}

double SignalGenerator::value_at(double t, double nyquist) {
  double sum = 0.0;
  for (const GeneratorPart& p : parts_) {
    switch (p.kind) {
      case GeneratorPart::Kind::Sine:
        sum += p.amplitude * tone(p.hz, t, nyquist);
        break;
      case GeneratorPart::Kind::Noise:
        sum += p.amplitude * gauss_(random_);
        break;
      case GeneratorPart::Kind::Dtmf: {
        double slot = p.on_s + p.off_s;
        double cycle = slot * static_cast<double>(p.digits.size());
        // A nanosecond ahead, so a sample that falls on a boundary lands after it despite rounding.
        double in_cycle = std::fmod(t + 1e-9, cycle);
        auto index = std::min(static_cast<size_t>(in_cycle / slot), p.digits.size() - 1);
        if (in_cycle - static_cast<double>(index) * slot >= p.on_s) break;
        double low = 0.0, high = 0.0;
        dtmf_tones(p.digits[index], &low, &high);
        sum += p.amplitude * (tone(low, t, nyquist) + tone(high, t, nyquist));
        break;
      }
    }
  }
  return sum;
}

}  // namespace host
