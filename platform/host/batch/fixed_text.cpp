#include "platform/host/batch/fixed_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace batch {

void append_fixed(std::string& out, double value, int decimals) {
  char text[64];
  if (std::isfinite(value)) {
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (error == std::errc()) {
      out.append(text, end);
      return;
    }
  }
  // Too long for the buffer, or not a number: rare enough for printf.
  int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, "%.*f", decimals, value);
  out.resize(at + static_cast<size_t>(n));
}

}  // namespace batch
