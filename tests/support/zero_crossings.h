#pragma once
// Frequency of a signal from its rising zero crossings, for sound computed at any instant.
#include "platform/pc/opl.h"

namespace test_support {

inline double crossing_frequency(pc::Opl& opl, pc::Nanos from, pc::Nanos span) {
  constexpr pc::Nanos STEP = 10 * pc::NS_PER_US;
  double first = -1.0, last = -1.0;
  int crossings = 0;
  double previous = opl.output_at(from);
  for (pc::Nanos t = from + STEP; t < from + span; t += STEP) {
    double v = opl.output_at(t);
    if (previous < 0.0 && v >= 0.0) {
      double at = static_cast<double>(t - STEP) + STEP * (-previous / (v - previous));
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
    previous = v;
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * 1e9 / (last - first);
}

}  // namespace test_support
