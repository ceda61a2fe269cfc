// Numbers with fixed decimals: the very text printf gives, ties and all.
#include "platform/host/batch/fixed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string printf_text(double value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

TEST(FixedText, IsWhatPrintfWrites) {
  const double values[] = {0.0, -0.0, 0.0005, 0.0015, 0.0625, 1.0005, 2.5, -0.0004, -1.2345, 599.9995, 1e-9,
                           123456789.1234567, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::nan("")};
  for (int decimals : {0, 3, 6}) {
    for (double v : values) {
      std::string text = "x";
      batch::append_fixed(text, v, decimals);
      EXPECT_EQ(text, "x" + printf_text(v, decimals)) << decimals;
    }
  }
  for (int i = 0; i < 200000; ++i) {  // every millisecond and a bit of the first 200 s
    double v = i * 0.001 + i * 1e-7;
    std::string text;
    batch::append_fixed(text, v, 3);
    ASSERT_EQ(text, printf_text(v, 3)) << i;
  }
}

}  // namespace
