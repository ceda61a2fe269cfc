#pragma once
// A squelch-tone receiver for the report: it listens for the 50 tones of the program's table
// (all of them, whatever the program's settings choose) on the recording itself, far below the
// program's threshold and telling neighbours 1.5 % apart from each other. Each tone is heard
// once per burst, at the burst's start, and again where it changes to another tone.
//
// The audio is decimated to 800 Hz (flat to 262 Hz, nothing above 300 Hz: speech is gone), by
// 5 with a short filter of our own and then by 2 with soxr.
// Every 50 ms block is correlated with each tone; a decision every 0.1 s weighs the last 0.6 s
// of blocks with a Hann window, takes the strongest tone, measures its frequency (from the
// blocks' turn of phase, then a peak between three points), and accepts the nearest tone of the
// table when the frequency lies close enough to it, the tone holds most of the band's power, its
// level is steady across the window and above a floor. Two decisions in a row, and no steady
// harmonic above it in the input (a note of music has them), and the tone is heard; its start is
// found back in the blocks, where the tone's own correlation sets in.
#include <array>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/host/receiver/tone_receiver.h"

struct soxr;

namespace receiver {

constexpr int kCtcssTones = 50;
// The program's table, in its order.
extern const std::array<double, kCtcssTones> kCtcssTable;

class CtcssReceiver : public ToneReceiver {
 public:
  static constexpr std::size_t kBlock = 40;  // samples at 800 Hz: 50 ms
  // Decisions weigh 0.6 s of blocks: that parts neighbours 1.5 % apart when 0.5 % off, and
  // fits inside a 1 s burst.
  static constexpr std::size_t kWindowBlocks = 12;

  CtcssReceiver();
  ~CtcssReceiver() override;
  CtcssReceiver(const CtcssReceiver&) = delete;
  CtcssReceiver& operator=(const CtcssReceiver&) = delete;

  void feed(const float* samples, std::size_t count) override;
  void finish() override;
  std::vector<Heard> take() override;

 private:
  struct Block {
    std::array<std::complex<float>, kCtcssTones> tone;  // correlation, phase from the recording's start
    float energy = 0.0f;
  };
  // The newest blocks: the window and, behind it, enough to find where a tone set in.
  class History {
   public:
    static constexpr std::size_t kBlocks = kWindowBlocks + 80;
    void push(const Block& block) {
      blocks_[(head_ + count_) % kBlocks] = block;
      if (count_ < kBlocks) ++count_;
      else head_ = (head_ + 1) % kBlocks;
    }
    std::size_t size() const { return count_; }
    const Block& operator[](std::size_t k) const { return blocks_[(head_ + k) % kBlocks]; }

   private:
    std::array<Block, kBlocks> blocks_{};
    std::size_t head_ = 0, count_ = 0;
  };
  struct Decision {
    int tone = -1;  // accepted tone, or -1
    double offset = 0.0;   // Hz, measured frequency minus the tone's
    double amplitude = 0.0;  // peak, full scale 1
    std::complex<double> phase;  // of the window's correlation at the measured frequency
  };

  using Window = std::array<std::complex<double>, kWindowBlocks>;

  void feed_piece(const float* samples, std::size_t count);
  void first_step(const float* samples, std::size_t count);
  void keep(const float* samples, std::size_t count);
  void decimated(const float* samples, std::size_t count);
  void end_block();
  Decision decide() const;
  Window window_values(int tone, double offset) const;
  std::complex<double> weighted(const Window& values) const;
  double level_at(int tone, double offset) const;
  double peak_offset(int tone) const;
  void step(const Decision& d);
  bool harmonic(const Decision& d) const;
  double onset(const Decision& d) const;

  std::vector<float> first_taps_;  // the first step down's filter
  std::vector<float> first_;        // its input still to come into an output
  std::vector<float> stepped_;      // its output, at 1600 Hz
  soxr* decimator_ = nullptr;       // the rest of the way, to 800 Hz
  std::vector<float> input_;  // the samples made finite, when they are not
  std::vector<float> scratch_;
  // The input as fed, the last seconds of it (more than the decimator holds back and a window),
  // for the harmonics' check; and the Hann window over a decision's span of it.
  static constexpr std::size_t kRawKept = 32768;
  std::vector<float> raw_;
  long long raw_fed_ = 0;
  std::vector<float> raw_window_;
  // Correlation of one block's samples with each tone, from the block's start ([sample][tone],
  // rows padded to whole vectors), and the turns of the tones' phase at a block's start.
  std::vector<float> kernel_re_, kernel_im_;
  std::array<std::complex<float>, 200> turns_{};
  std::array<std::size_t, kCtcssTones> phases_{};  // each tone's, at the next block's start, in 200ths
  std::array<float, kWindowBlocks> window_{};  // Hann
  // High-pass (DC and rumble) state.
  double hp_x1_ = 0.0, hp_x2_ = 0.0, hp_y1_ = 0.0, hp_y2_ = 0.0;
  std::array<float, kBlock> pending_{};
  std::size_t filled_ = 0;
  long long blocks_done_ = 0;
  History history_;

  int candidate_ = -1;
  int candidate_run_ = 0;
  int heard_ = -1;           // the tone last heard and still sounding, or -1
  double heard_level_ = 0.0;
  double heard_offset_ = 0.0;  // Hz from its nominal frequency
  int missing_run_ = 0;
  double heard_from_ = 0.0;  // s: the start of the tone last heard
  std::vector<Heard> out_;
};

}  // namespace receiver
