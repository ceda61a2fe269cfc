#pragma once
// Counting what is drawn: the pixels of a box in display memory that are not background (0).
#include "platform/pc/vga.h"

namespace test_support {

// Pixels not 0 inside the inclusive box (x1, y1)-(x2, y2).
inline int lit_pixels(const pc::Vga& vga, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) n += vga.pixel(x, y) != 0;
  return n;
}

}  // namespace test_support
