#pragma once
// The Kaiser window the conversion's filters are designed with, and the depth the card's samples
// need: both filters' sums compile with -ffp-contract=off, so these give the same bits in each.
#include <cmath>

namespace host::kaiser {

// The window's shape: the modified Bessel function of order zero.
inline double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

// Kaiser's estimates of the window's shape and length for a stop band `depth` dB down.
inline double beta(double depth) {
  if (depth > 50.0) return 0.1102 * (depth - 8.7);
  if (depth > 21.0) return 0.5842 * std::pow(depth - 21.0, 0.4) + 0.07886 * (depth - 21.0);
  return 0.0;
}

// Taps for a transition `width` cycles per input sample wide.
inline double taps(double depth, double width) { return std::ceil((depth - 7.95) / (14.36 * width)); }

// One full-scale step of the samples is 1/2^bits of the range; rejecting aliases by that much and
// 6 dB more keeps them below half a step.
inline double stopband_depth(int sample_bits) { return 6.02 * sample_bits + 6.0; }

}  // namespace host::kaiser
