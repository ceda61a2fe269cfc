#pragma once
// Screen layout, colour slots and the drawing primitives.
#include <cstdint>

constexpr int COLOR_BACKGROUND = 0;
constexpr int COLOR_CURSOR_UPPER = 56;
constexpr int COLOR_AXIS_LABEL = 59;
constexpr int COLOR_GRAPH = 60;
constexpr int COLOR_BORDER = 61;
constexpr int COLOR_TEXT = 62;
constexpr int COLOR_CURSOR_LOWER = 63;

extern int16_t current_color;
extern int16_t char_width;
extern int16_t char_height;
extern int16_t mono_display;
void reset_screen_state();  // colour display, the default text colour and font size

void init_graphics();
void put_text(int x, int y, const char* text);
void put_text_centered(int x, int y, const char* text);
void put_text_right(int x, int y, const char* text);
void put_text_vertical(int x, int y, const char* text);
void set_text_color(int c);
void draw_rect(int x1, int y1, int x2, int y2, int c);
void draw_line(int x1, int y1, int x2, int y2, int c);
void fill_bar(int x1, int y1, int x2, int y2, int c);
void set_color_palette();
void set_mono_palette();
void draw_plot_frame();
// Clipping indication: DAC 0 shows the warning colour while processed blocks clip.
void show_clipping(bool clipping);
