#pragma once
// Status panel, help pages and the threshold line.

void draw_log_indicator();
void draw_status_panel();
void draw_help_page();
void draw_top_panel();  // the help page when one is shown, else the status panel
void draw_threshold_line(int c);
