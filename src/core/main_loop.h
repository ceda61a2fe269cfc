#pragma once
// Program entry, the main loop and shutdown.
#include <cstdint>

extern volatile int16_t quit_requested;

int tonescan_main(int argc, char** argv, char** envp);
int16_t poll_key();
int16_t read_key();
int break_handler();
void process_block();
void run_main_loop();
void shutdown_program();
