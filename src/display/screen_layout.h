#pragma once
// Where things are on the 640 x 480 screen: the plot frame and its columns, and the panels.

// The plot: 513 columns from x = 64, bars standing on row 380 and reaching up to row 100.
constexpr int PLOT_COLUMNS = 513;
constexpr int PLOT_LEFT = 64;
constexpr int PLOT_RIGHT = PLOT_LEFT + PLOT_COLUMNS - 1;  // 576
constexpr int TOP_ROW = 100;
constexpr int BASE_ROW = 380;
