#pragma once
// Program entry, the main loop and shutdown.
#include <cstdint>

#include "src/core/keys.h"
#include "src/core/program_state.h"

int tonescan_main(int argc, char** argv, char** envp);
// The start-up steps, in order, up to the first pass of the main loop.
void start_up(int argc, char** argv, char** envp);
// The start-up steps after the settings and the driver are chosen: buffers, tables, screen,
// capture, axes and panel.
void start_analyser();
// One pass: a waiting key (or the next ready block), key runs, a block, detectors, trace.
void main_loop_pass();
int break_handler();
void process_block();
void run_main_loop();
void shutdown_program();
