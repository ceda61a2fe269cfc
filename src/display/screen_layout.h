#pragma once
// Where things are on the 640 x 480 screen: the plot frame and its columns, and the panels.

constexpr int SCREEN_RIGHT = 639;
constexpr int SCREEN_BOTTOM = 479;
constexpr int SCREEN_CENTRE = 320;

// The plot: 513 columns from x = 64, bars standing on row 380 and reaching up to row 100.
constexpr int PLOT_COLUMNS = 513;
constexpr int PLOT_LEFT = 64;
constexpr int PLOT_SPAN = PLOT_COLUMNS - 1;        // 512 columns from the first column to the last
constexpr int PLOT_RIGHT = PLOT_LEFT + PLOT_SPAN;  // 576
constexpr int TOP_ROW = 100;
constexpr int BASE_ROW = 380;
constexpr int PLOT_HEIGHT = BASE_ROW - TOP_ROW;  // 280 rows for max_amp
// The frame drawn around the plot, two pixels out.
constexpr int FRAME_LEFT = PLOT_LEFT - 2;
constexpr int FRAME_TOP = TOP_ROW - 2;
constexpr int FRAME_RIGHT = PLOT_RIGHT + 2;
constexpr int FRAME_BOTTOM = BASE_ROW + 2;

// Beside the frame: the amplitude ticks, four pixels long, and their labels just beyond them.
constexpr int AMP_BAND_BOTTOM = FRAME_BOTTOM + 5;  // 387
constexpr int LEFT_TICK_INNER = FRAME_LEFT - 1;    // 61
constexpr int LEFT_TICK_OUTER = FRAME_LEFT - 4;    // 58
constexpr int LEFT_LABEL_RIGHT = FRAME_LEFT - 7;   // 55
constexpr int RIGHT_TICK_INNER = FRAME_RIGHT + 1;  // 579
constexpr int RIGHT_TICK_OUTER = FRAME_RIGHT + 4;  // 582
constexpr int RIGHT_LABEL_LEFT = FRAME_RIGHT + 7;  // 585

// Below the plot: the frequency ticks and labels; the bottom text line with the peak readout.
constexpr int FREQ_TICK_TOP = FRAME_BOTTOM + 1;      // 383
constexpr int FREQ_TICK_BOTTOM = FREQ_TICK_TOP + 3;  // 386
constexpr int FREQ_LABEL_TOP = 389;
// The band below the frame that the frequency ticks and labels take, erased as one.
constexpr int FREQ_BAND_LEFT = PLOT_LEFT - 10;    // 54
constexpr int FREQ_BAND_RIGHT = PLOT_RIGHT + 10;  // 586
constexpr int BOTTOM_TEXT_ROW = 470;
constexpr int PEAK_CAPTION_LEFT = 486;
constexpr int PEAK_LINE_RIGHT = 629;   // the last cell of "Peak at         Hz"
constexpr int PEAK_VALUE_LEFT = 550;
constexpr int PEAK_VALUE_RIGHT = 613;  // eight cells, up to the caption's "Hz"

// The top panel above the plot: text lines 12 rows apart from row 2.
constexpr int PANEL_FIRST_ROW = 2;
constexpr int PANEL_LINE_HEIGHT = 12;
constexpr int panel_row(int line) { return PANEL_FIRST_ROW + line * PANEL_LINE_HEIGHT; }
constexpr int PANEL_MODE_NAME_ROW = 0;          // "DTMF mode" or "CTCSS mode", above the first line
constexpr int PANEL_MODE_ROW = 60;              // a detector's caption and its readout
constexpr int PANEL_LAST_ROW = panel_row(6);    // 74: the mixer levels, the freeze help, a dialog's text
constexpr int PANEL_PROMPT_ROW = panel_row(7);  // 86: a dialog's prompt
constexpr int PANEL_BOTTOM = 90;
constexpr int GAP_STRIP_BOTTOM = FRAME_TOP - 2;  // 96: the strip under the panel, erased with it
// What the freeze help and the dialogs erase: the lower panel above the plot, a little wider.
constexpr int PROMPT_AREA_LEFT = PLOT_LEFT - 5;    // 59
constexpr int PROMPT_AREA_TOP = 46;
constexpr int PROMPT_AREA_RIGHT = PLOT_RIGHT + 5;  // 581
// The cursor's readout, three lines at the panel's left edge, and the box erased behind it.
constexpr int CURSOR_READOUT_ROW = 22;
constexpr int CURSOR_READOUT_RIGHT = 160;
constexpr int CURSOR_READOUT_BOTTOM = 71;
// "Mic:%3d  Ext:%3d  CD:%3d" and where each number starts in it.
constexpr int MIXER_LEVELS_LEFT = 224;
constexpr int MIC_LEVEL_LEFT = MIXER_LEVELS_LEFT + 4 * 8;
constexpr int EXT_LEVEL_LEFT = MIXER_LEVELS_LEFT + 13 * 8;
constexpr int CD_LEVEL_LEFT = MIXER_LEVELS_LEFT + 21 * 8;
constexpr int MIXER_LEVEL_WIDTH = 3 * 8;  // the box behind one "%3d"
constexpr int PANEL_MODE_LEFT = 24;   // the mode's name, logging state and caption
// "Logging ON" or "Logging OFF" below the mode's name, and the box erased behind it.
constexpr int LOG_INDICATOR_ROW = 24;
constexpr int LOG_INDICATOR_RIGHT = 112;  // just past "Logging OFF"
constexpr int LOG_INDICATOR_BOTTOM = LOG_INDICATOR_ROW + PANEL_LINE_HEIGHT;

// The DTMF digits read: 40 to a line, lines 10 rows apart, three lines.
constexpr int DTMF_DIGITS_LEFT = 156;
constexpr int DTMF_DIGITS_PER_LINE = 40;
constexpr int DTMF_DIGIT_LINE_HEIGHT = 10;
constexpr int DTMF_DIGIT_LINES = 3;
constexpr int DTMF_DIGITS_RIGHT = DTMF_DIGITS_LEFT + DTMF_DIGITS_PER_LINE * 8;                 // 476
constexpr int DTMF_DIGITS_BOTTOM = PANEL_MODE_ROW + DTMF_DIGIT_LINES * DTMF_DIGIT_LINE_HEIGHT;  // 90

// The CTCSS readout: the tone's frequency, then "on" or "off".
constexpr int CTCSS_FREQ_LEFT = 124;
constexpr int CTCSS_STATE_LEFT = 200;
constexpr int CTCSS_READOUT_RIGHT = 240;
constexpr int CTCSS_READOUT_BOTTOM = PANEL_MODE_ROW + 10;
