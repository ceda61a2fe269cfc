/*
 * Runs the prompts on the top panel and applies what the user enters. Most dialogs go through
 * text_field, which edits a string in place and returns it empty on Esc, so callers treat an empty
 * string as a cancel. Changes to the sampling rate, the transform length or the FM tones are made
 * between capture_stop and capture_start. The tone chooser has its own loop, working directly on
 * gen_tone_index. Each dialog ends by redrawing the panel it covered.
 */
#include "src/ui/dialogs.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "src/config/settings.h"
#include "src/core/keys.h"
#include "src/core/program_state.h"
#include "src/core/sample_ring.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/cursor.h"
#include "src/display/freq_axis.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"
#include "src/display/status_panel.h"
#include "src/dsp/fft.h"
#include "src/dsp/block_analysis.h"
#include "src/tonegen/tone_generator.h"
#include "src/ui/dispatch.h"
#include "src/dsp/analysis_buffers.h"


namespace {

constexpr int16_t KEY_BACKSPACE = 8;
constexpr int16_t KEY_DELETE = 127;
constexpr int CELL = 8;
constexpr double FLASH_TICKS = 54.6;  // 3 s of the 18.2 Hz clock
// Five digits and the terminator.
constexpr int RATE_FIELD_SIZE = 6;
constexpr int NUMBER_FIELD_SIZE = 64;
// The whole name the command line may give: a shorter field would save to a cut name. Past
// 29 characters the field runs off the right edge of the screen.
constexpr int INI_FIELD_SIZE = INI_NAME_SIZE;
// The prompts on the prompt row, each followed by its field.
constexpr int RATE_PROMPT_LEFT = 240;
constexpr int RATE_FIELD_LEFT = RATE_PROMPT_LEFT + 15 * CELL;  // just after "Sampling rate: "
constexpr int SAVE_PROMPT_LEFT = 190;
constexpr int INI_FIELD_LEFT = SAVE_PROMPT_LEFT + 27 * CELL;   // just after "Save the current state to: "
// What the number dialog and the dialling erase: the dialog's text line and the prompt below it.
constexpr int DIALOG_TEXT_TOP = PANEL_LAST_ROW - 4;
constexpr int32_t LOWEST_RATE = 5000;
constexpr int32_t HIGHEST_RATE = 88200;

// The bounds on key matter to strchr: 0 would match the string's own terminator, and an extended
// code such as 302 would wrap to '.'. Space is refused.
bool accepted_character(int16_t key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z')) return true;
  return key > 0 && key < 128 && std::strchr(".\\/:*#-", key) != nullptr;
}

// Digits up to the first non-digit; no digit gives 0.
int32_t parse_rate(const char* text) {
  int32_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    // The rate field holds five characters at most, so the value peaks at 99999 and cannot
    // overflow.
    value = value * 10 + (*p - '0');
  }
  return value;
}

bool valid_dial_character(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'D') || ch == '*' || ch == '#';
}

}  // namespace

// Cleans a typed number in place: a-d upper-cased, leading junk dropped, later junk a pause '-',
// no trailing pauses.
void clean_dtmf_number(char* text) {
  // out never gets ahead of p, so writing in place does not overwrite unread text. "(555) 12a-"
  // becomes "555--12A": the first bracket is dropped, the second and the blank turn into pauses,
  // and the last pause is trimmed.
  size_t out = 0;
  for (const char* p = text; *p; ++p) {
    char ch = *p;
    if (ch >= 'a' && ch <= 'd') ch = static_cast<char>(ch - 'a' + 'A');
    if (valid_dial_character(ch)) {
      text[out++] = ch;
    } else if (out > 0) {
      text[out++] = '-';
    }
  }
  while (out > 0 && text[out - 1] == '-') --out;
  text[out] = '\0';
}

// The buffer must already hold a terminated string shorter than size; it is shown as the starting
// text. Enter keeps the edited text and Esc empties it. Throughout the loop i is the length and x
// is the pixel column of the "_" mark.
void text_field(char* buffer, int size, int x, int y) {
  int i = static_cast<int>(std::strlen(buffer));
  put_text(x, y, buffer);
  x += i * CELL;
  put_text(x, y, "_");
  for (;;) {
    int16_t key = read_key();
    if (key == KEY_ESC) {
      // Ending at length 0 makes the line after the loop store an empty string, discarding the
      // starting text too.
      i = 0;
      break;
    }
    if (key == KEY_ENTER || key == KEY_LINE_FEED) break;
    if (key == KEY_BACKSPACE || key == KEY_DELETE) {
      if (i == 0) continue;
      --i;
      x -= CELL;
      // Two cells are cleared: the deleted character's and the one where the mark stood.
      fill_bar(x, y - 1, x + 2 * CELL, y + CELL, COLOR_BACKGROUND);
      put_text(x, y, "_");
      continue;
    }
    // The last byte is kept for the terminator, so once size - 1 characters are in, further ones
    // are ignored.
    if (i >= size - 1 || !accepted_character(key)) continue;
    fill_bar(x, y - 1, x + CELL, y + CELL, COLOR_BACKGROUND);
    buffer[i] = static_cast<char>(key);
    char shown[3] = {static_cast<char>(key), '_', '\0'};
    put_text(x, y, shown);
    ++i;
    x += CELL;
  }
  buffer[i] = '\0';
}

// Returns on a key press or after the timeout, whichever is first. The key is consumed here and
// does not reach handle_key.
void flash_message(const char* text) {
  fill_bar(PROMPT_AREA_LEFT, PANEL_PROMPT_ROW - 1, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  put_text_centered(SCREEN_CENTRE, PANEL_PROMPT_ROW, text);
  int32_t start = dos_clock();
  while (poll_key() == 0) {
    if (dos_clock() - start >= FLASH_TICKS) return;
  }
}

void change_sample_rate() {
  fill_bar(PROMPT_AREA_LEFT, PANEL_PROMPT_ROW - 1, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  put_text(RATE_PROMPT_LEFT, PANEL_PROMPT_ROW, "Sampling rate: ");
  char text[RATE_FIELD_SIZE] = "";
  text_field(text, RATE_FIELD_SIZE, RATE_FIELD_LEFT, PANEL_PROMPT_ROW);
  if (text[0] != '\0') {
    capture_driver.capture_stop();
    int32_t rate = parse_rate(text);
    // Out-of-range entries are pulled to the nearest limit: 300 becomes 5000 and 99999 becomes
    // 88200. Text without leading digits parses as 0 and so also gives 5000.
    if (rate < LOWEST_RATE) rate = LOWEST_RATE;
    if (rate > HIGHEST_RATE) rate = HIGHEST_RATE;
    settings.sample_rate = rate;
    capture_driver.capture_start();
    // The axis depends on the sampling rate, so it is rebuilt after the change.
    rebuild_freq_axis();
  }
  draw_top_panel();
}

// Steps the length by powers of two, wrapping at both ends. Halving 16 twice gives 8, then 4,
// which is below the minimum and becomes MAX_FFT_LENGTH. Capture stays stopped until the tables,
// window, buffers and axis all match the new length.
void change_fft_length(bool doubling, int16_t repeat_count) {
  capture_driver.capture_stop();
  free_fft_tables();
  // Held in 32 bits so that doubling cannot overflow before the limit is tested.
  int32_t length = settings.fft_length;
  for (int16_t k = 0; k < repeat_count; ++k) {
    if (doubling) {
      length *= 2;
      if (length > MAX_FFT_LENGTH) length = 8;
    } else {
      length /= 2;
      if (length < 8) length = MAX_FFT_LENGTH;
    }
  }
  settings.fft_length = static_cast<int16_t>(length);
  init_fft_tables(settings.fft_length);
  make_window();
  // Old values belong to bins of the previous length, so both buffers start again from zero.
  for (int i = 0; i < settings.fft_length / 2; ++i) Magnitude[i] = 0;
  for (int i = 0; i < settings.fft_length; ++i) FftBuffer[i] = 0;
  rebuild_freq_axis();
  draw_top_panel();
  capture_driver.capture_start();
}

void enter_dtmf_number() {
  fill_bar(PROMPT_AREA_LEFT, PROMPT_AREA_TOP, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  set_text_color(COLOR_BORDER);
  put_text(PLOT_LEFT, PANEL_LAST_ROW, "DTMF number to compose: ");
  // The old number is dropped before editing, so Esc leaves no number stored.
  dtmf_number[0] = '\0';
  text_field(dtmf_number, NUMBER_FIELD_SIZE, PLOT_LEFT, PANEL_PROMPT_ROW);
  fill_bar(PROMPT_AREA_LEFT, DIALOG_TEXT_TOP, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  // The field accepts more than a dialler can send, such as letters past D; this turns them into
  // pauses or drops them.
  clean_dtmf_number(dtmf_number);
  draw_status_panel();
}

// Both detector modes are switched off even when there is no number to dial. Capture is stopped
// for the whole of dtmf_dial, which returns only when the number is finished or quit_requested is
// set.
void dial_stored_number() {
  dtmf_mode = 0;
  ctcss_mode = 0;
  draw_threshold_line(COLOR_BACKGROUND);
  draw_status_panel();
  if (dtmf_number[0] == '\0') return;
  set_text_color(COLOR_TEXT);
  fill_bar(PROMPT_AREA_LEFT, DIALOG_TEXT_TOP, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  put_text(PLOT_LEFT, PANEL_LAST_ROW, "Composing: ");
  capture_driver.capture_stop();
  dtmf_dial(dtmf_number);
  capture_driver.capture_start();
  draw_status_panel();
}

void save_settings() {
  fill_bar(PLOT_LEFT, PANEL_PROMPT_ROW - 1, PROMPT_AREA_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  put_text(SAVE_PROMPT_LEFT, PANEL_PROMPT_ROW, "Save the current state to: ");
  char name[INI_FIELD_SIZE];
  // Editing is done on a copy, because Esc empties the field and the current file name must
  // survive that.
  size_t kept = strnlen(ini_file_name, INI_FIELD_SIZE - 1);
  std::memcpy(name, ini_file_name, kept);
  name[kept] = '\0';
  text_field(name, INI_FIELD_SIZE, INI_FIELD_LEFT, PANEL_PROMPT_ROW);
  // A long name runs past the prompt's box to the screen's edge: clear what it left there.
  fill_bar(PROMPT_AREA_RIGHT + 1, PANEL_PROMPT_ROW - 1, SCREEN_RIGHT, PANEL_PROMPT_ROW + char_height, COLOR_BACKGROUND);
  if (name[0] != '\0') {
    // The new name is stored before the write, so it remains the current one even if the file
    // cannot be opened.
    std::snprintf(ini_file_name, INI_NAME_SIZE, "%s", name);
    if (!write_ini_file(ini_file_name)) {
      char message[INI_NAME_SIZE + 20];
      std::snprintf(message, sizeof message, "Unable to open %s", ini_file_name);
      flash_message(message);
    }
  }
  draw_top_panel();
  // draw_top_panel has repainted the area, so a frozen display needs its prompt and readout put
  // back.
  if (freeze) {
    draw_freeze_prompt();
    draw_cursor_readout();
  }
}

namespace {

constexpr int TONE_CELLS = CTCSS_TONES + 1;  // the tones, then "none"

// The chooser: its instructions, a legend line, then the tones ten to a row.
constexpr int CHOOSER_LEGEND_ROW = 15;
constexpr int TONES_PER_ROW = 10;
constexpr int TONE_GRID_LEFT = PLOT_LEFT;
constexpr int TONE_GRID_TOP = 29;
constexpr int TONE_CELL_WIDTH = 52;
constexpr int TONE_ROW_HEIGHT = 11;
constexpr int CHOOSER_BOTTOM = PANEL_BOTTOM + 2;  // just below "none" on the sixth row

struct LegendText {
  int x, color;
  const char* text;
};

const LegendText ChooserLegend[] = {
    {PLOT_LEFT, COLOR_AXIS_LABEL, "Choose a tone frequency:"},
    {312, COLOR_TEXT, "SPACE toggles"},
    {430, COLOR_GRAPH, "active"},
    {490, COLOR_TEXT, "/"},
    {504, COLOR_BORDER, "inactive"},
};

void draw_chooser_frame() {
  fill_bar(0, 0, SCREEN_RIGHT, CHOOSER_BOTTOM, COLOR_BACKGROUND);
  set_text_color(COLOR_TEXT);
  put_text_centered(SCREEN_CENTRE, panel_row(0),
                    "Arrows to move (\x1b \x1a \x18 \x19) / Esc to exit / Enter when done");
  for (const LegendText& legend : ChooserLegend) {
    set_text_color(legend.color);
    put_text(legend.x, CHOOSER_LEGEND_ROW, legend.text);
  }
}

// Four colours encode two facts, whether the cell is selected and whether its tone is active. The
// "none" cell is past the tones, so it counts as inactive.
int cell_color(int i) {
  bool active = i < CTCSS_TONES && ctcss_tone_active(i);
  if (i == gen_tone_index) return active ? COLOR_TEXT : COLOR_AXIS_LABEL;
  return active ? COLOR_GRAPH : COLOR_BORDER;
}

// Cells run left to right, then down: index 23 is column 3 of row 2, at 156 pixels right of the
// grid's left edge and y = 51.
void put_tone_cell(int i, const char* text) {
  int x = TONE_GRID_LEFT + (i % TONES_PER_ROW) * TONE_CELL_WIDTH;
  int y = TONE_GRID_TOP + (i / TONES_PER_ROW) * TONE_ROW_HEIGHT;
  put_text(x, y, text);
}

void draw_tone_grid() {
  for (int i = 0; i < TONE_CELLS; ++i) {
    char text[8];
    if (i < CTCSS_TONES) {
      std::snprintf(text, sizeof text, "%5.1f", CtcssTones[i]);
    } else {
      std::snprintf(text, sizeof text, "none");
    }
    set_text_color(cell_color(i));
    put_tone_cell(i, text);
  }
}

}  // namespace

void move_tone_selection(int16_t key) {
  // A reference, so each move changes the global selection immediately; choose_ctcss_tone keeps
  // the old index for Esc.
  int16_t& i = gen_tone_index;
  switch (key) {
    case KEY_SPACE: if (i < CTCSS_TONES) ctcss_toggle_active(i); break;
    case KEY_UP: if (i >= TONES_PER_ROW) i = static_cast<int16_t>(i - TONES_PER_ROW); break;
    case KEY_LEFT: if (i >= 1) i = static_cast<int16_t>(i - 1); break;
    case KEY_RIGHT: if (i < CTCSS_NO_TONE) i = static_cast<int16_t>(i + 1); break;
    case KEY_DOWN:
      // Moves down only when a cell exists ten places on, so the selection neither wraps nor
      // passes the "none" cell.
      if (i <= CTCSS_NO_TONE - TONES_PER_ROW) i = static_cast<int16_t>(i + TONES_PER_ROW);
      break;
    default: break;
  }
}

void choose_ctcss_tone() {
  draw_chooser_frame();
  int16_t previous = gen_tone_index;
  // Zero matches no case in move_tone_selection, so the first pass just draws the grid before a
  // key is polled.
  int16_t key = 0;
  do {
    move_tone_selection(key);
    draw_tone_grid();
    key = poll_key();
  } while (key != KEY_ENTER && key != KEY_ESC);
  if (key == KEY_ESC) {
    // Esc restores the selection alone; tones toggled with Space keep their new state, and the
    // generator is not touched.
    gen_tone_index = previous;
  } else {
    capture_driver.capture_stop();
    gen_tone_error = ctcss_generate(gen_tone_index);
    capture_driver.capture_start();
  }
  fill_bar(0, 0, SCREEN_RIGHT, CHOOSER_BOTTOM, COLOR_BACKGROUND);
  draw_status_panel();
}
