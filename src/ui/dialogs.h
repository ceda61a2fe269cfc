#pragma once
// The dialogs that ask for values, and the commands that rebuild the analysis.
#include <cstdint>


void text_field(char* buffer, int size, int x, int y);
void flash_message(const char* text);
void change_sample_rate();
void change_fft_length(bool doubling, int16_t repeat_count);
void enter_dtmf_number();
void dial_stored_number();
void save_settings();
void choose_ctcss_tone();

void clean_dtmf_number(char* text);
void move_tone_selection(int16_t key);  // one key of the tone chooser
