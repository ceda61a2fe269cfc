#pragma once
// The emulated PC with the graphics screen open, default settings, the working arrays and the
// FFT tables, and readers for what ended up in display memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bgi/graphics.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/pc/machine.h"
#include "tests/support/program_state.h"
#include "tests/support/lit_pixels.h"
#include "src/capture/mixer.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/display/trace.h"
#include "src/dsp/analysis_buffers.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/detection_log.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/freq_axis.h"
#include "src/display/screen.h"
#include "src/dsp/fft.h"
#include "src/ui/dialogs.h"
#include "src/ui/dispatch.h"
#include "src/ui/freeze.h"

namespace display_test {

inline const uint8_t Font[256][8] = {
#include "font8x8.inc"
};

inline void no_capture() {}
inline void no_queue(FarPtr) {}
inline void no_mixer(int16_t, int16_t) {}

class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    dos_attach(&machine);
    dos_reset();
    bgi_reset();
    settings = default_settings();
    freeze = help_page = peak_mode = dtmf_mode = ctcss_mode = 0;
    mono_display = 0;
    log_enabled = 0;
    cursor_bin = 0;
    gen_tone_index = CTCSS_NO_TONE;
    gen_tone_error = 0.0;
    dtmf_number[0] = '\0';
    mic_level = ext_level = cd_level = 50;
    capture_driver = CaptureDriver{no_capture, no_capture, no_capture, no_queue, no_mixer, 16, 0};
    fft.assign(MAX_FFT_LENGTH, 0);
    magnitude.assign(MAX_FFT_LENGTH / 2, 1);
    heights.assign(PLOT_COLUMNS, 380);
    FftBuffer = fft.data();
    Magnitude = magnitude.data();
    ColumnHeight = heights.data();
    init_graphics();
    use_view(20000, 1024, 0, 0.0f, 1.0f);
  }

  void TearDown() override {
    free_fft_tables();
    closegraph();
    bgi_reset();
    FftBuffer = ColumnHeight = nullptr;
    Magnitude = nullptr;
    dos_attach(nullptr);
  }

  void use_view(int32_t rate, int16_t length, int16_t log_axis, float base, float factor) {
    test_support::use_view(rate, length, log_axis, base, factor);
  }

  uint8_t at(int x, int y) const { return machine.vga.pixel(x, y); }

  // The pixels of the box that are not background.
  int lit_inside(int x1, int y1, int x2, int y2) const { return test_support::lit_pixels(machine.vga, x1, y1, x2, y2); }

  // True when `text` stands in display memory with its first cell at (x, y): every pixel of
  // every cell is `value` where the font has ink and background elsewhere.
  testing::AssertionResult text_at(int x, int y, const std::string& text, uint8_t value) const {
    for (size_t i = 0; i < text.size(); ++i) {
      auto r = glyph_at(static_cast<unsigned char>(text[i]), x + 8 * static_cast<int>(i), y, false, value);
      if (!r) return r << " in \"" << text << "\"";
    }
    return testing::AssertionSuccess();
  }

  // The same for text turned upward: the last character's cell has its corner at (x, y) and
  // each earlier one lies 8 rows lower.
  testing::AssertionResult vertical_text_at(int x, int y, const std::string& text, uint8_t value) const {
    int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
      auto r = glyph_at(static_cast<unsigned char>(text[i]), x, y + 8 * (n - 1 - i), true, value);
      if (!r) return r << " in \"" << text << "\"";
    }
    return testing::AssertionSuccess();
  }

  // The six-bit RGB of one DAC register, read through the adapter's ports.
  std::vector<int> dac(int index) {
    machine.out(0x3C7, static_cast<uint8_t>(index));
    std::vector<int> rgb;
    for (int i = 0; i < 3; ++i) rgb.push_back(machine.in(0x3C9));
    return rgb;
  }

  pc::Machine machine;
  std::vector<int16_t> fft, heights;
  std::vector<int32_t> magnitude;

 private:
  testing::AssertionResult glyph_at(unsigned char code, int left, int top, bool vertical, uint8_t value) const {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        bool ink = Font[code][row] & (0x80 >> col);
        int x = vertical ? left + row : left + col;
        int y = vertical ? top + 7 - col : top + row;
        uint8_t want = ink ? value : 0;
        if (at(x, y) != want)
          return testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(at(x, y)) << ", not "
                                             << int(want) << " (char '" << code << "')";
      }
    }
    return testing::AssertionSuccess();
  }
};

}  // namespace display_test
