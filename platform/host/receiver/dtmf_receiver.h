#pragma once
// A DTMF receiver of telephone grade for recordings: it takes what an exchange must take (tones
// within 1.5 % of nominal, 40 ms and longer, 30 dB of level, twist, noise, a squelch tone under
// the digits) and rejects tones 3.5 % off, tones shorter than about 23 ms, speech and noise.
//
// Every 5 ms each of the eight tones and its second harmonic is measured through a Hann window
// whose length holds the same number of cycles for every tone, so that each tone is told from
// its neighbours alike (the rows and the columns are spaced alike, about 10 %). A frame holds a
// digit when one row and one column stand out of their groups, their levels within the twist
// allowed, together most of the frame's energy above the squelch band, with no strong second
// harmonic, and their frequencies, measured from their phase from frame to frame, near nominal.
// A digit is taken when enough frames in a row hold it; it keeps going on looser bounds until
// its tones fall away.
#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include "platform/host/receiver/tone_receiver.h"

namespace receiver {

class DtmfReceiver : public ToneReceiver {
 public:
  DtmfReceiver();
  void feed(const float* samples, std::size_t count) override;
  void finish() override;
  std::vector<Heard> take() override;

  static constexpr int kTones = 8;  // rows 0-3, columns 4-7

 private:
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double step(double x);
  };
  struct Filter {  // one tone's window, tuned to the tone and to its second harmonic
    std::size_t length = 0;  // a whole number of lanes
    std::vector<float> cos_f, sin_f, cos_2f, sin_2f;
    double scale = 0.0;  // turns |X|^2 into the tone's mean power
    std::complex<double> unturn;  // takes back the nominal tone's phase advance over a hop
  };
  struct Frame {
    std::array<double, kTones> power{};
    std::array<std::complex<double>, kTones> phase{};  // the phase advance off nominal, summed
    double energy = 0.0;  // mean power of the frame
    const float* window = nullptr;  // its samples, the longest window's
  };
  struct Bounds {
    double min_power;   // each tone's mean power, full scale sine = 0.5
    double share;       // of the frame's energy, the two tones together
    double neighbours;  // each tone over every other of its group
    double row_over;    // twist: the row over the column
    double column_over;
    double harmonic;    // a tone's second harmonic, relative to the tone
    double offset;      // a tone's frequency off nominal, relative
  };

  void analyse();
  int digit_in(const Frame& frame, const Bounds& bounds, int only) const;
  void close_digit();
  double frame_time() const;

  Biquad low_cut_[2];
  std::array<Filter, kTones> filters_;
  std::vector<float> weights_;  // the longest window, squared
  double weights_sum_ = 0.0;
  std::vector<float> history_;  // the latest samples, high-passed: at least the longest window
  std::size_t fresh_ = 0;       // samples since the last frame
  long long samples_ = 0;       // fed so far
  std::array<std::complex<double>, kTones> last_{};
  std::array<std::array<std::complex<double>, kTones>, 3> advances_{};
  std::size_t frames_ = 0;

  int candidate_ = -1;  // the digit frames have held, before it is taken
  int run_ = 0;         // frames in a row that held it
  double candidate_start_ = 0.0;
  int on_ = -1;         // the digit taken and still sounding
  int faded_ = 0;       // frames in a row whose tones fell away
  int lost_ = 0;        // frames in a row that did not hold it for other reasons
  std::array<double, 2> peak_{};  // the taken digit's strongest row and column power
  Heard open_;
  std::vector<Heard> heard_;
};

}  // namespace receiver
