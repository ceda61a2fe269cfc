#pragma once
// Working arrays, settings and the choice of vector or plain code for the spectrum tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/dsp/fft.h"
#include "src/dsp/block_analysis.h"
#include "src/dsp/vector_unit.h"
#include "src/dsp/analysis_buffers.h"

namespace dsp_test {

inline std::vector<int> all_lengths() {
  std::vector<int> n;
  for (int len = 8; len <= MAX_FFT_LENGTH; len *= 2) n.push_back(len);
  return n;
}

// Runs with the vector unit (when the CPU has one) or the plain integer code.
class DspTest : public testing::TestWithParam<int16_t> {
 protected:
  void SetUp() override {
    saved_ = {FftBuffer, WindowTable, Magnitude, settings.fft_length, capture_driver.sample_bits, dsp_vector_unit};
    FftBuffer = fft_buffer_;
    WindowTable = window_;
    Magnitude = magnitude_;
    dsp_vector_unit = GetParam();
  }
  void TearDown() override {
    free_fft_tables();
    FftBuffer = saved_.fft;
    WindowTable = saved_.window;
    Magnitude = saved_.magnitude;
    settings.fft_length = saved_.length;
    capture_driver.sample_bits = saved_.bits;
    dsp_vector_unit = saved_.vector;
  }

  // Tables, window and length for n points.
  void use_length(int n) {
    settings.fft_length = static_cast<int16_t>(n);
    free_fft_tables();
    init_fft_tables(n);
    make_window();
  }

  struct Bin {
    int re, im;
  };
  static Bin bin(int k) { return {FftBuffer[BitReversed[k]], FftBuffer[BitReversed[k] + 1]}; }
  static void set_bin(int k, int re, int im) {
    FftBuffer[BitReversed[k]] = static_cast<int16_t>(re);
    FftBuffer[BitReversed[k] + 1] = static_cast<int16_t>(im);
  }

 private:
  struct Saved {
    int16_t* fft;
    int16_t* window;
    int32_t* magnitude;
    int16_t length;
    int16_t bits;
    int16_t vector;
  } saved_{};
  int16_t fft_buffer_[MAX_FFT_LENGTH]{};
  int16_t window_[MAX_FFT_LENGTH]{};
  int32_t magnitude_[MAX_FFT_LENGTH / 2]{};
};

// The vector code at every level the CPU has, for the tests that compare it with the plain code.
inline std::vector<int16_t> vector_codes() {
  std::vector<int16_t> c;
  for (int16_t level = 1; level <= cpu_has_vector_unit(); ++level) c.push_back(level);
  return c;
}

inline std::vector<int16_t> codes() {
  std::vector<int16_t> c{0};
  for (int16_t level : vector_codes()) c.push_back(level);
  return c;
}

inline std::string code_name(const testing::TestParamInfo<int16_t>& info) {
  static const char* const names[] = {"Plain", "Vector", "WideVector"};
  return names[info.param];
}

#define DSP_INSTANTIATE_VECTOR(fixture)                                                              \
  GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(fixture);                                             \
  INSTANTIATE_TEST_SUITE_P(Code, fixture, testing::ValuesIn(dsp_test::vector_codes()), dsp_test::code_name)

#define DSP_INSTANTIATE(fixture) \
  INSTANTIATE_TEST_SUITE_P(Code, fixture, testing::ValuesIn(dsp_test::codes()), dsp_test::code_name)

}  // namespace dsp_test
