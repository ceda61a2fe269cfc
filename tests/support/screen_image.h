#pragma once
// A screenshot of the program read back with libpng: pixel colours, and the text in a row of
// 8 x 8 character cells, recognised against the screen font.
#include <png.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace test_support {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A 6-bit VGA DAC colour as the screenshot shows it.
inline Rgb dac_colour(int r, int g, int b) {
  auto eight = [](int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
  return {eight(r), eight(g), eight(b)};
}

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

class ScreenImage {
 public:
  static constexpr int WIDTH = 640;
  static constexpr int HEIGHT = 480;

  // False when the file is missing or not a 640 x 480 PNG.
  bool load(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    pixels_.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr) != 0;
    ok = ok && image.width == WIDTH && image.height == HEIGHT;
    if (!ok) pixels_.clear();
    return ok;
  }

  Rgb at(int x, int y) const {
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * WIDTH + x) * 3];
    return {p[0], p[1], p[2]};
  }

  // How many pixels of the rectangle (both corners included) show this colour.
  int count(int x1, int y1, int x2, int y2, Rgb colour) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) n += at(x, y) == colour;
    }
    return n;
  }

  // The `cells` characters from (x, y): every pixel that is not `background` is ink. A cell
  // that matches no glyph of the font reads as '?', an empty one as a blank.
  std::string text(int x, int y, int cells, Rgb background) const {
    std::string out;
    for (int i = 0; i < cells; ++i) out += glyph_at(x + 8 * i, y, background);
    return out;
  }

 private:
  char glyph_at(int x, int y, Rgb background) const {
    static const uint8_t FONT[256][8] = {
#include "font8x8.inc"
    };
    uint8_t rows[8] = {};
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (!(at(x + c, y + r) == background)) rows[r] = static_cast<uint8_t>(rows[r] | (0x80 >> c));
      }
    }
    for (int code = 32; code < 127; ++code) {
      bool same = true;
      for (int r = 0; r < 8 && same; ++r) same = FONT[code][r] == rows[r];
      if (same) return static_cast<char>(code);
    }
    return '?';
  }

  std::vector<uint8_t> pixels_;
};

}  // namespace test_support
