/*
 * Checks the text area above the plot and the threshold line inside it. Tests set the mode flags,
 * levels and stored values, call draw_status_panel() or draw_top_panel(), and look for exact text
 * at exact positions and colours. draw_top_panel() chooses between the help pages and the status
 * lines by help_page. The threshold line appears with the panel only in a decoding mode, and
 * drawing it also clamps the stored threshold.
 */
#include "src/display/status_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/display/display_fixture.h"

namespace {

using display_test::DisplayTest;

constexpr uint8_t TEXT = COLOR_TEXT & 15;
constexpr uint8_t LABEL = COLOR_AXIS_LABEL & 15;
constexpr uint8_t GRAPH = COLOR_GRAPH & 15;
constexpr uint8_t BORDER = COLOR_BORDER & 15;

class StatusPanel : public DisplayTest {
 protected:
  testing::AssertionResult centred_at(int y, const std::string& text, uint8_t value) const {
    // Half a cell is four pixels, so text of n characters starts 4n left of the screen's middle.
    return text_at(320 - 4 * static_cast<int>(text.size()), y, text, value);
  }
  testing::AssertionResult right_at(int x, int y, const std::string& text, uint8_t value) const {
    return text_at(x - 8 * static_cast<int>(text.size()), y, text, value);
  }
  // Looks down one column inside the plot and returns the first row in the text colour, or -1 if
  // there is none.
  int threshold_row() const {
    for (int y = 100; y <= 380; ++y)
      if (at(300, y) == TEXT) return y;
    return -1;
  }
};

TEST_F(StatusPanel, SamplingLines) {
  draw_status_panel();
  EXPECT_TRUE(centred_at(2, "Sampling rate: 20000 Hz", TEXT));
  EXPECT_TRUE(centred_at(14, "FFT Length: 1024 points", TEXT));
  EXPECT_TRUE(centred_at(26, "Frequency resolution: 19.53 Hz", TEXT));
  EXPECT_EQ(lit_inside(0, 36, 639, 96), 0);
  // Without DTMF or CTCSS mode the panel draws no threshold line.
  EXPECT_EQ(threshold_row(), -1);
}

TEST_F(StatusPanel, ErasesThePanelAndTheGapStrip) {
  fill_bar(0, 0, 639, 96, COLOR_GRAPH);
  draw_status_panel();
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(639, 90), 0);
  EXPECT_EQ(at(59, 96), 0);
  EXPECT_EQ(at(581, 91), 0);
  // Below row 90 only x = 59 to 581 is erased. The top amplitude labels start at row 96, ending at
  // x = 55 and beginning at 585, so a wider strip would cut into them.
  EXPECT_EQ(at(58, 91), GRAPH);
  EXPECT_EQ(at(582, 96), GRAPH);
}

TEST_F(StatusPanel, DtmfModeWithMixer) {
  dtmf_mode = 1;
  capture_driver.has_mixer = 1;
  mic_level = 7;
  ext_level = 100;
  cd_level = 42;
  draw_status_panel();
  EXPECT_TRUE(text_at(24, 0, "DTMF mode", BORDER));
  EXPECT_TRUE(text_at(24, 60, "DTMF numbers:", LABEL));
  EXPECT_TRUE(text_at(24, 24, "Logging OFF", LABEL));
  // Levels are padded to three characters, which keeps the line's length fixed as they change.
  EXPECT_TRUE(text_at(224, 74, "Mic:  7  Ext:100  CD: 42", LABEL));
  EXPECT_EQ(threshold_row(), 240);
  EXPECT_EQ(current_color, COLOR_AXIS_LABEL);
}

TEST_F(StatusPanel, CtcssModeWithLogging) {
  ctcss_mode = 1;
  log_enabled = 1;
  draw_status_panel();
  EXPECT_TRUE(text_at(24, 0, "CTCSS mode", BORDER));
  EXPECT_TRUE(text_at(24, 60, "CTCSS Freq:", GRAPH));
  EXPECT_TRUE(text_at(24, 24, "Logging ON", LABEL));
  EXPECT_EQ(lit_inside(224, 74, 420, 81), 0);  // no mixer
  log_enabled = 0;
}

TEST_F(StatusPanel, MixerLineInStatusColourWithoutAMode) {
  capture_driver.has_mixer = 1;
  draw_status_panel();
  // The same line takes the label colour in a decoding mode and the text colour outside one.
  EXPECT_TRUE(text_at(224, 74, "Mic: 50  Ext: 50  CD: 50", TEXT));
}

TEST_F(StatusPanel, StoredNumberIsCutTo64Characters) {
  std::string digits;
  for (int i = 0; i < 100; ++i) digits += "0123456789"[i % 10];
  std::strcpy(dtmf_number, digits.c_str());
  draw_status_panel();
  // The cut is made in the stored number itself, not just in what is drawn.
  EXPECT_EQ(std::string(dtmf_number), digits.substr(0, 64));
  EXPECT_TRUE(text_at(64, 50, "Number stored in memory: ", GRAPH));
  EXPECT_TRUE(text_at(64, 62, digits.substr(0, 64), GRAPH));
  // 64 characters of eight pixels from x = 64 end at 575, so anything lit from 576 on would be a
  // 65th digit.
  EXPECT_EQ(lit_inside(64 + 64 * 8, 62, 639, 69), 0);
  EXPECT_TRUE(centred_at(2, "Sampling rate: 20000 Hz", TEXT));
}

TEST_F(StatusPanel, GeneratedToneLines) {
  gen_tone_index = 12;  // 100.0 Hz
  gen_tone_error = -0.126;
  draw_status_panel();
  EXPECT_TRUE(right_at(576, 2, "CTCSS 100.0 Hz", GRAPH));
  EXPECT_TRUE(right_at(576, 14, "Error -0.13 Hz", GRAPH));
  EXPECT_EQ(current_color, COLOR_TEXT);
}

TEST_F(StatusPanel, HelpPages) {
  // Help text uses whatever colour is current, so the test picks one that the status lines would
  // not give.
  set_text_color(COLOR_GRAPH);
  help_page = 1;
  draw_top_panel();
  EXPECT_TRUE(text_at(20, 2, "    'D' Toggle DTMF mode", GRAPH));
  EXPECT_TRUE(text_at(20, 74, "<SPACE> Freeze display", GRAPH));
  EXPECT_TRUE(text_at(340, 74, "'Q','E' Exit from the program", GRAPH));
  help_page = 2;
  draw_top_panel();
  EXPECT_TRUE(text_at(100, 50, "<Home>/<End> Move to the minimum/maximum freqency", GRAPH));
  EXPECT_TRUE(text_at(340, 62, "'V' Refresh display", GRAPH));
  EXPECT_EQ(lit_inside(0, 74, 639, 81), 0);  // seven lines without a mixer
  capture_driver.has_mixer = 1;
  draw_help_page();
  EXPECT_TRUE(text_at(60, 74, "(),[],{} Adjust mic,ext,CD input level", GRAPH));
  help_page = 0;
  draw_top_panel();
  EXPECT_TRUE(centred_at(2, "Sampling rate: 20000 Hz", TEXT));
}

TEST_F(StatusPanel, ThresholdLineRowAndClamp) {
  struct Case {
    float threshold, max_amp;
    int row;
    float kept;
  };
  // The row is 380 - 280 * threshold / max_amp: 0.01 of 0.03 is 93.3 rows up, giving row 287.
  // Thresholds outside 0 to max_amp are pulled to the nearer limit and stored back.
  const Case cases[] = {
      {0.05f, 0.1f, 240, 0.05f}, {0.1f, 0.1f, 100, 0.1f},     {0.0f, 0.1f, 380, 0.0f},
      {0.3f, 0.2f, 100, 0.2f},   {-0.1f, 0.1f, 380, 0.0f},    {0.7f, 0.7f, 100, 0.7f},
      {0.01f, 0.03f, 287, 0.01f},
  };
  for (const Case& k : cases) {
    fill_bar(0, 0, 639, 479, COLOR_BACKGROUND);
    settings.threshold_level = k.threshold;
    settings.max_amp = k.max_amp;
    draw_threshold_line(COLOR_TEXT);
    EXPECT_EQ(threshold_row(), k.row) << k.threshold << " of " << k.max_amp;
    EXPECT_EQ(settings.threshold_level, k.kept);
    EXPECT_EQ(at(63, k.row), TEXT);
    EXPECT_EQ(at(577, k.row), TEXT);
    // The line stops one pixel short of the frame at x = 62 and 578, so erasing it cannot damage
    // the frame.
    EXPECT_EQ(at(62, k.row), 0);
    EXPECT_EQ(at(578, k.row), 0);
  }
  draw_threshold_line(COLOR_BACKGROUND);
  EXPECT_EQ(threshold_row(), -1);
}

}  // namespace
