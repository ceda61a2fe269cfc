#pragma once
// Frequency and amplitude scales.

void draw_freq_labels();
void draw_amp_labels();
