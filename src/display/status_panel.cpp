/*
 * Fills the panel above the plot with either the help page or the status texts, and draws the
 * detectors' readouts and the threshold line. draw_top_panel chooses by help_page; both branches
 * erase the panel and then print it line by line. The readout functions erase and rewrite just
 * their own boxes, so they can run between full redraws. The text colour is shared state that
 * carries over from one function to the next, so the order of the calls decides some colours.
 */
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

// Where the help lines start: the two halves of the screen on the first page; on the second,
// the navigation keys further in and the other keys on the lines below them.
constexpr int HELP_LEFT_COLUMN = 20;
// A line in the left column has room for 40 characters before it meets this one, and a line here
// for 37 before the screen's edge.
constexpr int HELP_RIGHT_COLUMN = SCREEN_CENTRE + HELP_LEFT_COLUMN;
constexpr int HELP_NAVIGATION_COLUMN = 100;
constexpr int HELP_LOWER_LEFT_COLUMN = 60;

struct HelpLine {
  int x, panel_line;
  const char* text;
};

// Leading blanks pad the keys to seven cells, so that the descriptions line up in the fixed-width
// font.
const HelpLine HelpPage1[] = {
    {HELP_LEFT_COLUMN, 0, "    'D' Toggle DTMF mode"},
    {HELP_LEFT_COLUMN, 1, "    'T' Toggle CTCSS mode"},
    {HELP_LEFT_COLUMN, 2, "    'I' Input a DTMF number"},
    {HELP_LEFT_COLUMN, 3, "  <TAB> Compose the stored DTMF #"},
    {HELP_LEFT_COLUMN, 4, "    'A' Generate a subAudible tone"},
    {HELP_LEFT_COLUMN, 5, "    'G' Toggle loGfile (dtmf & ctcss)"},
    {HELP_LEFT_COLUMN, 6, "<SPACE> Freeze display"},
    {HELP_RIGHT_COLUMN, 0, "    'L' Toggle Log/Linear frequency"},
    {HELP_RIGHT_COLUMN, 1, "    'R' Change the sampling Rate"},
    {HELP_RIGHT_COLUMN, 2, "    'F' Change the FFT length"},
    {HELP_RIGHT_COLUMN, 3, "    'P' Toggle Peak display mode"},
    {HELP_RIGHT_COLUMN, 4, "    'S' Save State to INI file"},
    {HELP_RIGHT_COLUMN, 5, "'H','?' Toggle this Help screen"},
    {HELP_RIGHT_COLUMN, 6, "'Q','E' Exit from the program"},
};

const HelpLine HelpPage2[] = {
    {HELP_NAVIGATION_COLUMN, 0, "<Left/Right> Shift the frequency axis"},
    {HELP_NAVIGATION_COLUMN, 1, "     '<','>' Expand/contract the frequency axis"},
    {HELP_NAVIGATION_COLUMN, 2, "   <Up/Down> Change the amplitude scale"},
    {HELP_NAVIGATION_COLUMN, 3, " <PgUp/PgDn> Threshold level in DTMF & CTCSS mode"},
    {HELP_NAVIGATION_COLUMN, 4, "<Home>/<End> Move to the minimum/maximum freqency"},
    {HELP_LOWER_LEFT_COLUMN, 5, "'C' Toggle B&W/color display"},
    {HELP_RIGHT_COLUMN, 5, "'V' Refresh display"},
};

// Kept out of HelpPage2 because it is shown only when the capture driver has a mixer.
const HelpLine MixerHelpLine = {HELP_LOWER_LEFT_COLUMN, 6, "(),[],{} Adjust mic,ext,CD input level"};

void erase_top_panel() {
  fill_bar(0, 0, SCREEN_RIGHT, PANEL_BOTTOM, COLOR_BACKGROUND);
  // Narrower than the panel because the top amplitude labels begin on row 96, the strip's last
  // row. They lie left of x = 55 and from x = 585 on, outside the strip, and a full-width erase
  // would cut into them.
  fill_bar(PROMPT_AREA_LEFT, PANEL_BOTTOM, PROMPT_AREA_RIGHT, GAP_STRIP_BOTTOM, COLOR_BACKGROUND);
}

void put_help_line(const HelpLine& line) { put_text(line.x, panel_row(line.panel_line), line.text); }

template <size_t N>
void put_help_lines(const HelpLine (&lines)[N]) {
  for (const HelpLine& line : lines) put_help_line(line);
}

// The resolution is the width of one FFT bin, to four significant digits: 11025 Hz over 1024
// points prints as 10.77.
void draw_sampling_lines() {
  char text[64];
  std::snprintf(text, sizeof text, "Sampling rate: %ld Hz", static_cast<long>(settings.sample_rate));
  put_text_centered(SCREEN_CENTRE, panel_row(0), text);
  std::snprintf(text, sizeof text, "FFT Length: %d points", settings.fft_length);
  put_text_centered(SCREEN_CENTRE, panel_row(1), text);
  std::snprintf(text, sizeof text, "Frequency resolution: %.4g Hz",
                static_cast<double>(settings.sample_rate) / settings.fft_length);
  put_text_centered(SCREEN_CENTRE, panel_row(2), text);
}

// Not while a detector's caption and readout hold the number's row: the two texts would print
// over each other. The number stays stored and shows again once the mode ends.
void draw_stored_number() {
  if (dtmf_number[0] == '\0') return;
  // Done before the mode test, so the number is shortened in memory even while it is hidden. The
  // buffer needs at least 65 characters. At 8 pixels each, 64 characters exactly fill the 512
  // columns from PLOT_LEFT.
  dtmf_number[SHOWN_NUMBER_LENGTH] = '\0';
  if (dtmf_mode || ctcss_mode) return;
  set_text_color(COLOR_GRAPH);
  put_text(PLOT_LEFT, panel_row(4), "Number stored in memory: ");
  put_text(PLOT_LEFT, panel_row(5), dtmf_number);
  set_text_color(COLOR_TEXT);
}

void draw_generated_tone() {
  // An index outside the table means no tone to show, and also keeps the lookup below in range.
  if (gen_tone_index < 0 || gen_tone_index >= CTCSS_TONES) return;
  char text[64];
  set_text_color(COLOR_GRAPH);
  std::snprintf(text, sizeof text, "CTCSS %.1f Hz", CtcssTones[gen_tone_index]);
  put_text_right(PLOT_RIGHT, panel_row(0), text);
  std::snprintf(text, sizeof text, "Error %.2f Hz", gen_tone_error);
  put_text_right(PLOT_RIGHT, panel_row(1), text);
  set_text_color(COLOR_TEXT);
}

void draw_mode(const char* name, int caption_color, const char* caption) {
  set_text_color(COLOR_BORDER);
  put_text(PANEL_MODE_LEFT, PANEL_MODE_NAME_ROW, name);
  set_text_color(caption_color);
  put_text(PANEL_MODE_LEFT, PANEL_MODE_ROW, caption);
  draw_threshold_line(COLOR_TEXT);
  // Comes last and leaves COLOR_AXIS_LABEL set, which is the colour the mixer levels then get in a
  // detector mode.
  draw_log_indicator();
}

void draw_mixer_levels() {
  char text[64];
  // MIC_LEVEL_LEFT, EXT_LEVEL_LEFT and CD_LEVEL_LEFT count characters in this format (4, 13 and
  // 21), so they must change with it.
  std::snprintf(text, sizeof text, "Mic:%3d  Ext:%3d  CD:%3d", mic_level, ext_level, cd_level);
  put_text(MIXER_LEVELS_LEFT, PANEL_LAST_ROW, text);
}

}  // namespace

void draw_log_indicator() {
  // "Logging ON" is one character shorter than "Logging OFF", whose last letter would otherwise
  // stay behind.
  fill_bar(PANEL_MODE_LEFT, LOG_INDICATOR_ROW, LOG_INDICATOR_RIGHT, LOG_INDICATOR_BOTTOM, COLOR_BACKGROUND);
  set_text_color(COLOR_AXIS_LABEL);
  put_text(PANEL_MODE_LEFT, LOG_INDICATOR_ROW, log_enabled ? "Logging ON" : "Logging OFF");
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
  // No text colour is set here, so the help prints in the one in force at the call.
  erase_top_panel();
  if (help_page == 1) {
    put_help_lines(HelpPage1);
    return;
  }
  put_help_lines(HelpPage2);
  if (capture_driver.has_mixer) put_help_line(MixerHelpLine);
}

void draw_top_panel() {
  if (help_page != 0) {
    draw_help_page();
  } else {
    draw_status_panel();
  }
}

// Position 45 is column 5 of the second line, at x = 196 and y = 70. The position is not wrapped
// and the cell is not erased, so the caller has to clear the area before starting again at 0.
void draw_dtmf_digit(int position, char digit) {
  char text[2] = {digit, '\0'};
  set_text_color(COLOR_AXIS_LABEL);
  put_text(DTMF_DIGITS_LEFT + char_width * (position % DTMF_DIGITS_PER_LINE),
           PANEL_MODE_ROW + DTMF_DIGIT_LINE_HEIGHT * (position / DTMF_DIGITS_PER_LINE), text);
}

void clear_dtmf_digits() {
  fill_bar(DTMF_DIGITS_LEFT, PANEL_MODE_ROW, DTMF_DIGITS_RIGHT, DTMF_DIGITS_BOTTOM, COLOR_BACKGROUND);
}

void draw_ctcss_tone(double hz) {
  char text[32];
  fill_bar(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, CTCSS_READOUT_RIGHT, CTCSS_READOUT_BOTTOM, COLOR_BACKGROUND);
  set_text_color(COLOR_GRAPH);
  std::snprintf(text, sizeof text, "%5.1lf Hz", hz);
  put_text(CTCSS_FREQ_LEFT, PANEL_MODE_ROW, text);
  set_text_color(COLOR_AXIS_LABEL);
  put_text(CTCSS_STATE_LEFT, PANEL_MODE_ROW, "on");
}

void draw_ctcss_off() {
  // Erases from the state column on, so the frequency last heard stays readable beside "off".
  fill_bar(CTCSS_STATE_LEFT, PANEL_MODE_ROW, CTCSS_READOUT_RIGHT, CTCSS_READOUT_BOTTOM, COLOR_BACKGROUND);
  set_text_color(COLOR_AXIS_LABEL);
  put_text(CTCSS_STATE_LEFT, PANEL_MODE_ROW, "off");
}

// Clamps the stored threshold to 0 .. max_amp before drawing, so the setting itself may change.
// The row depends on both values and max_amp must be above zero: a threshold of 0.125 with max_amp
// 0.5 gives 70 rows, hence row 310. To remove an old line, draw over it before either value
// changes.
void draw_threshold_line(int c) {
  if (settings.threshold_level < 0.0f) settings.threshold_level = 0.0f;
  if (settings.threshold_level > settings.max_amp) settings.threshold_level = settings.max_amp;
  // Evaluated in double so that a threshold equal to max_amp lands exactly on row 100.
  double rows = static_cast<double>(static_cast<float>(PLOT_HEIGHT)) * settings.threshold_level / settings.max_amp;
  int y = BASE_ROW - static_cast<int>(rows);
  // One pixel wider than the plot on both sides, which still stays inside the frame.
  draw_line(PLOT_LEFT - 1, y, PLOT_RIGHT + 1, y, c);
}
