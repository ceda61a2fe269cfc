#include "src/display/status_panel.h"

#include <cstdio>

#include "src/capture/mixer.h"
#include "src/config/settings.h"
#include "src/core/capture_driver.h"
#include "src/core/ctcss_tones.h"
#include "src/core/program_state.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"

namespace {

// The stored number is cut to this many characters whenever the panel shows it.
constexpr int SHOWN_NUMBER_LENGTH = 64;

struct HelpLine {
  int x, y;
  const char* text;
};

const HelpLine HelpPage1[] = {
    {20, 2, "    'D' Toggle DTMF mode"},
    {20, 14, "    'T' Toggle CTCSS mode"},
    {20, 26, "    'I' Input a DTMF number"},
    {20, 38, "  <TAB> Compose the stored DTMF #"},
    {20, 50, "    'A' Generate a subAudible tone"},
    {20, 62, "    'G' Toggle loGfile (dtmf & ctcss)"},
    {20, 74, "<SPACE> Freeze display"},
    {340, 2, "    'L' Toggle Log/Linear frequency"},
    {340, 14, "    'R' Change the sampling Rate"},
    {340, 26, "    'F' Change the FFT length"},
    {340, 38, "    'P' Toggle Peak display mode"},
    {340, 50, "    'S' Save State to INI file"},
    {340, 62, "'H','?' Toggle this Help screen"},
    {340, 74, "'Q','E' Exit from the program"},
};

const HelpLine HelpPage2[] = {
    {100, 2, "<Left/Right> Shift the frequency axis"},
    {100, 14, "     '<','>' Expand/contract the frequency axis"},
    {100, 26, "   <Up/Down> Change the amplitude scale"},
    {100, 38, " <PgUp/PgDn> Threshold level in DTMF & CTCSS mode"},
    {100, 50, "<Home>/<End> Move to the minimum/maximum freqency"},
    {60, 62, "'C' Toggle B&W/color display"},
    {340, 62, "'V' Refresh display"},
};

const HelpLine MixerHelpLine = {60, 74, "(),[],{} Adjust mic,ext,CD input level"};

void erase_top_panel() {
  fill_bar(0, 0, SCREEN_RIGHT, PANEL_BOTTOM, COLOR_BACKGROUND);
  fill_bar(PROMPT_AREA_LEFT, PANEL_BOTTOM, PROMPT_AREA_RIGHT, FRAME_TOP - 2, COLOR_BACKGROUND);
}

template <size_t N>
void put_help_lines(const HelpLine (&lines)[N]) {
  for (const HelpLine& line : lines) put_text(line.x, line.y, line.text);
}

void draw_sampling_lines() {
  char text[64];
  std::snprintf(text, sizeof text, "Sampling rate: %ld Hz", static_cast<long>(settings.sample_rate));
  put_text_centered(SCREEN_CENTRE, 2, text);
  std::snprintf(text, sizeof text, "FFT Length: %d points", settings.fft_length);
  put_text_centered(SCREEN_CENTRE, 14, text);
  std::snprintf(text, sizeof text, "Frequency resolution: %.4g Hz",
                static_cast<double>(settings.sample_rate) / settings.fft_length);
  put_text_centered(SCREEN_CENTRE, 26, text);
}

// Not while a detector's caption and readout hold the number's row: the two texts would print
// over each other. The number stays stored and shows again once the mode ends.
void draw_stored_number() {
  if (dtmf_number[0] == '\0') return;
  dtmf_number[SHOWN_NUMBER_LENGTH] = '\0';
  if (dtmf_mode || ctcss_mode) return;
  set_text_color(COLOR_GRAPH);
  put_text(PLOT_LEFT, 50, "Number stored in memory: ");
  put_text(PLOT_LEFT, 62, dtmf_number);
  set_text_color(COLOR_TEXT);
}

void draw_generated_tone() {
  if (gen_tone_index < 0 || gen_tone_index >= CTCSS_TONES) return;
  char text[64];
  set_text_color(COLOR_GRAPH);
  std::snprintf(text, sizeof text, "CTCSS %.1f Hz", CtcssTones[gen_tone_index]);
  put_text_right(PLOT_RIGHT, 2, text);
  std::snprintf(text, sizeof text, "Error %.2f Hz", gen_tone_error);
  put_text_right(PLOT_RIGHT, 14, text);
  set_text_color(COLOR_TEXT);
}

void draw_mode(const char* name, int caption_color, const char* caption) {
  set_text_color(COLOR_BORDER);
  put_text(PANEL_MODE_LEFT, 0, name);
  set_text_color(caption_color);
  put_text(PANEL_MODE_LEFT, PANEL_MODE_ROW, caption);
  draw_threshold_line(COLOR_TEXT);
  draw_log_indicator();
}

void draw_mixer_levels() {
  char text[64];
  std::snprintf(text, sizeof text, "Mic:%3d  Ext:%3d  CD:%3d", mic_level, ext_level, cd_level);
  put_text(MIXER_LEVELS_LEFT, PANEL_LAST_ROW, text);
}

}  // namespace

void draw_log_indicator() {
  fill_bar(PANEL_MODE_LEFT, 24, 112, 36, COLOR_BACKGROUND);
  set_text_color(COLOR_AXIS_LABEL);
  put_text(PANEL_MODE_LEFT, 24, log_enabled ? "Logging ON" : "Logging OFF");
}

void draw_status_panel() {
  erase_top_panel();
  set_text_color(COLOR_TEXT);
  draw_sampling_lines();
  draw_stored_number();
  draw_generated_tone();
  if (dtmf_mode) draw_mode("DTMF mode", COLOR_AXIS_LABEL, "DTMF numbers:");
  if (ctcss_mode) draw_mode("CTCSS mode", COLOR_GRAPH, "CTCSS Freq:");
  // In the colour the mode section left behind, or the status colour.
  if (capture_driver.has_mixer) draw_mixer_levels();
}

void draw_help_page() {
  erase_top_panel();
  if (help_page == 1) {
    put_help_lines(HelpPage1);
    return;
  }
  put_help_lines(HelpPage2);
  if (capture_driver.has_mixer) put_text(MixerHelpLine.x, MixerHelpLine.y, MixerHelpLine.text);
}

void draw_top_panel() {
  if (help_page != 0) {
    draw_help_page();
  } else {
    draw_status_panel();
  }
}

void draw_dtmf_digit(int position, char digit) {
  char text[2] = {digit, '\0'};
  set_text_color(COLOR_AXIS_LABEL);
  put_text(DTMF_DIGITS_LEFT + char_width * (position % DTMF_DIGITS_PER_LINE),
           PANEL_MODE_ROW + DTMF_DIGIT_LINE_HEIGHT * (position / DTMF_DIGITS_PER_LINE), text);
}

void clear_dtmf_digits() {
  fill_bar(DTMF_DIGITS_LEFT, PANEL_MODE_ROW, DTMF_DIGITS_LEFT + DTMF_DIGITS_PER_LINE * 8,
           PANEL_MODE_ROW + DTMF_DIGIT_LINES * DTMF_DIGIT_LINE_HEIGHT, COLOR_BACKGROUND);
}

void draw_ctcss_tone(double hz) {
  char text[32];
  fill_bar(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, CTCSS_READOUT_RIGHT, PANEL_MODE_ROW + 10, COLOR_BACKGROUND);
  set_text_color(COLOR_GRAPH);
  std::snprintf(text, sizeof text, "%5.1lf Hz", hz);
  put_text(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, text);
  set_text_color(COLOR_AXIS_LABEL);
  put_text(CTCSS_STATE_LEFT, PANEL_MODE_ROW, "on");
}

void draw_ctcss_off() {
  fill_bar(CTCSS_STATE_LEFT, PANEL_MODE_ROW, CTCSS_READOUT_RIGHT, PANEL_MODE_ROW + 10, COLOR_BACKGROUND);
  set_text_color(COLOR_AXIS_LABEL);
  put_text(CTCSS_STATE_LEFT, PANEL_MODE_ROW, "off");
}

void draw_threshold_line(int c) {
  if (settings.threshold_level < 0.0f) settings.threshold_level = 0.0f;
  if (settings.threshold_level > settings.max_amp) settings.threshold_level = settings.max_amp;
  // Evaluated in double so that a threshold equal to max_amp lands exactly on row 100.
  double rows = static_cast<double>(static_cast<float>(PLOT_HEIGHT)) * settings.threshold_level / settings.max_amp;
  int y = BASE_ROW - static_cast<int>(rows);
  draw_line(PLOT_LEFT - 1, y, PLOT_RIGHT + 1, y, c);
}
