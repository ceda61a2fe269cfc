#pragma once
// The graphics screen, a fixed DOS clock and a temporary working directory for the detectors
// and the detection log, with helpers that set the bins of one block.
#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <string>

#include "src/detect/ctcss_detector.h"
#include "src/detect/detection_log.h"
#include "src/detect/dtmf_detector.h"
#include "src/detect/last_detected.h"
#include "src/dsp/block_analysis.h"
#include "tests/display/display_fixture.h"
#include "tests/support/temp_dir.h"
#include "src/dsp/analysis_buffers.h"

namespace detect_test {

constexpr uint8_t LABEL = COLOR_AXIS_LABEL & 15;
constexpr uint8_t GRAPH = COLOR_GRAPH & 15;

inline std::tm local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return t;
}

class DetectTest : public display_test::DisplayTest {
 protected:
  // Above and below the threshold of 0.0625 full scale, which is exactly 32768.
  static constexpr int32_t LOUD = 40000;
  static constexpr int32_t QUIET = 100;
  static constexpr int32_t AT_THRESHOLD = 32768;

  void SetUp() override {
    DisplayTest::SetUp();
    dos_set_clock(local_time(1997, 12, 21, 14, 30, 0));
    settings.threshold_level = 0.0625f;
    dtmf_in_tone = 0;
    ctcss_in_tone = 0;
    ctcss_best = 0;
    ctcss_best_magnitude = 0;
    last_detected = -1;
    dtmf_number_pos = 0;
    dtmf_number[0] = '\0';
    log_file = nullptr;
  }

  void TearDown() override {
    log_close();
    DisplayTest::TearDown();
  }

  // One block: every bin quiet except the given ones.
  void block(std::initializer_list<int> loud_bins, int32_t level = LOUD) {
    for (int k = 0; k < MAX_FFT_LENGTH / 2; ++k) Magnitude[k] = QUIET;
    for (int k : loud_bins) Magnitude[k] = level;
  }

  std::string log_bytes() const { return test_support::read_file(dir_.path() + "/tonescan.log"); }

  test_support::TempDir dir_;
};

}  // namespace detect_test
