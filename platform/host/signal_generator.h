#pragma once
// The built-in signal generator: sines, DTMF sequences and white noise, computed directly at
// the instants the card samples, so no resampling stands between it and the card.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/audio_port.h"

namespace host {

struct GeneratorPart {
  enum class Kind { Sine, Dtmf, Noise };
  Kind kind = Kind::Sine;
  double hz = 0.0;        // sine
  double amplitude = 0.0; // sine peak, each DTMF tone's peak, noise RMS
  std::string digits;     // dtmf, upper case
  double on_s = 0.0;      // dtmf tone length
  double off_s = 0.0;     // dtmf pause after each tone
};

// Parses the text after "gen:". False with a one-line reason (without the variable's name).
bool parse_generator(const std::string& description, std::vector<GeneratorPart>* parts, std::string* error);

// The mix that "demo" stands for.
extern const char* const DEMO_SIGNAL;

// The two tones of one DTMF digit (row, column), or false for a character that is no digit.
bool dtmf_tones(char digit, double* low_hz, double* high_hz);

class SignalGenerator : public pc::AudioSource {
 public:
  explicit SignalGenerator(std::vector<GeneratorPart> parts);
  void read(double rate, float* out, size_t n) override;
  void pass(double rate, float* scratch, size_t n) override;
  double elapsed_seconds() const;

 private:
  void follow(double rate);
  double value_at(double t, double nyquist);

  std::vector<GeneratorPart> parts_;
  std::mt19937 random_{20240601u};
  std::normal_distribution<double> gauss_{0.0, 1.0};
  // Time of the next sample: whole samples since the last change of rate, plus the time then.
  double rate_ = 0.0;
  int64_t samples_ = 0;
  double base_s_ = 0.0;
};

}  // namespace host
