#pragma once
// A program state for the command keys: the emulated PC, the screen, the analysis tables for the
// default settings, and a capture driver that only counts what is asked of it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/bgi/graphics.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/pc/machine.h"
#include "tests/support/program_state.h"
#include "src/capture/mixer.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/detection_log.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/freq_axis.h"
#include "src/display/screen.h"
#include "src/dsp/fft.h"
#include "src/ui/dialogs.h"
#include "src/ui/dispatch.h"
#include "src/ui/freeze.h"
#include "src/dsp/analysis_buffers.h"
#include "src/display/trace.h"

namespace ui_test {

struct FakeCapture {
  int starts = 0;
  int stops = 0;
  std::vector<std::pair<int16_t, int16_t>> mixer_calls;
};

inline FakeCapture& fake_capture() {
  static FakeCapture fake;
  return fake;
}

inline void fake_start() { ++fake_capture().starts; }
inline void fake_stop() { ++fake_capture().stops; }
inline void fake_nothing() {}
inline void fake_queue(FarPtr) {}
inline void fake_mixer_set(int16_t which, int16_t level) { fake_capture().mixer_calls.emplace_back(which, level); }

class UiTest : public testing::Test {
 protected:
  void SetUp() override {
    dos_attach(&machine_);
    dos_reset();
    dos_set_console_sink([](std::string_view) {});
    test_support::reset_program_state();
    mic_level = ext_level = cd_level = 50;
    fake_capture() = FakeCapture{};
    capture_driver = CaptureDriver{fake_start, fake_stop, fake_nothing, fake_queue, fake_mixer_set, 16, 1};
    fft_.assign(MAX_FFT_LENGTH, 0);
    window_.assign(MAX_FFT_LENGTH, 0);
    magnitude_.assign(MAX_FFT_LENGTH / 2, 1);
    heights_.assign(PLOT_COLUMNS, 380);
    FftBuffer = fft_.data();
    WindowTable = window_.data();
    Magnitude = magnitude_.data();
    ColumnHeight = heights_.data();
    init_graphics();
    init_fft_tables(settings.fft_length);
    rebuild_freq_axis();
  }

  void TearDown() override {
    if (log_enabled) log_close();
    log_enabled = 0;
    free_fft_tables();
    closegraph();
    FftBuffer = WindowTable = ColumnHeight = nullptr;
    Magnitude = nullptr;
    dos_set_console_sink(nullptr);
    dos_attach(nullptr);
  }

  // A fresh program state inside one test (for tables of states).
  void restart() {
    TearDown();
    machine_.keyboard.clear();
    machine_.keyboard.shift_flags = 0;
    SetUp();
  }

  // Ordinary keys, as typed.
  void type(const std::string& text) {
    for (char ch : text) ASSERT_TRUE(machine_.keyboard.push(0x39, static_cast<uint8_t>(ch)));
  }
  // An extended key: the zero prefix, then the scan code.
  void press_extended(uint8_t scan) { ASSERT_TRUE(machine_.keyboard.push(scan, 0)); }

  int key(int16_t code, int16_t repeat_count = 1) { return handle_key(code, repeat_count); }

  // Rebuilds the view for new settings, as start-up would.
  void use_view(int32_t rate, int16_t length, int16_t log_axis, float base, float factor) {
    test_support::use_view(rate, length, log_axis, base, factor);
  }

  pc::Machine machine_;
  std::vector<int16_t> fft_, window_, heights_;
  std::vector<int32_t> magnitude_;
};

}  // namespace ui_test
