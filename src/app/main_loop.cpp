/*
 * Runs the program from start-up to shutdown. Each pass waits for a key or a filled block in the
 * capture ring, hands keys to the dispatcher, turns a block into magnitudes, runs the detectors
 * that are switched on and redraws the trace. The capture interrupt sets a ready flag and
 * process_block clears it, which is how a block changes hands. The loop ends once quit_requested
 * is set, by a key or by break_handler.
 */
#include "src/app/main_loop.h"

#include <cstring>

#include "platform/bgi/graphics.h"
#include "platform/dos/dos.h"
#include "src/app/command_line.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/detect/ctcss_detector.h"
#include "src/detect/detection_log.h"
#include "src/detect/dtmf_detector.h"
#include "src/display/freq_axis.h"
#include "src/display/scale_labels.h"
#include "src/display/screen.h"
#include "src/display/status_panel.h"
#include "src/display/trace.h"
#include "src/dsp/fft.h"
#include "src/dsp/block_analysis.h"
#include "src/dsp/analysis_buffers.h"
#include "src/ui/dispatch.h"


namespace {

// The settings file is named by a first argument that is not a switch; the switches follow it.
int choose_ini_file(int argc, char** argv) {
  // The count is tested first so that argv[1] is read only if it exists. The result is the index
  // of the first switch: 2 after a file name, 1 without one.
  if (argc < 2 || argv[1][0] == '-' || argv[1][0] == '/') {
    std::strcpy(ini_file_name, "tonescan.ini");
    return 1;
  }
  std::strncpy(ini_file_name, argv[1], INI_NAME_SIZE - 1);
  // strncpy leaves no terminator when the name fills the space.
  ini_file_name[INI_NAME_SIZE - 1] = '\0';
  return 2;
}

bool block_ready() { return ring.ready[ring.process_index] != 0; }

// Waits for a key, or for the next block while the display is live.
int16_t wait_for_work() {
  for (;;) {
    // Keys are polled before the ring, so a key wins over a waiting block. While frozen, only a
    // key ends the wait.
    int16_t key = poll_key();
    if (key != 0) return key;
    if (!freeze && block_ready()) return 0;
  }
}

// Hands identical waiting keys to the dispatcher once, with their count.
void handle_key_runs(int16_t key) {
  while (key != 0) {
    int16_t count = 1;
    int16_t next = poll_key();
    while (next == key) {
      ++count;
      next = poll_key();
    }
    // Only ever set, never read back and stored: a break taken while handle_key runs must stay.
    if (handle_key(key, count) != 0) quit_requested = 1;
    // The key that ended a run starts the next one: A A A B is dispatched as A with 3, then B with
    // 1.
    key = next;
  }
}

}  // namespace

void start_up(int argc, char** argv, char** envp) {
  dos_ctrlbrk(break_handler);
  int first_switch = choose_ini_file(argc, argv);
  // Read before the switches, so that a switch can override the file.
  read_ini_file();
  parse_command_line(argc - first_switch, argv + first_switch, envp);
  start_analyser();
}

void start_analyser() {
  alloc_buffers(MAX_FFT_LENGTH);
  alloc_analysis_buffers(MAX_FFT_LENGTH);
  alloc_column_heights();
  make_window();
  init_fft_tables(settings.fft_length);
  init_graphics();
  set_color_palette();
  set_text_color(COLOR_TEXT);
  draw_plot_frame();
  // Starting capture rounds settings.sample_rate to what the card can do, so the frequency axis is
  // built after it.
  capture_driver.capture_start();
  rebuild_freq_axis();
  draw_amp_labels();
  draw_status_panel();
}

int break_handler() {
  quit_requested = 1;
  // By the ctrlbrk convention a non-zero result lets the program run on, so shutdown_program still
  // gets its turn.
  return 1;
}

void process_block() {
  clipped = 0;
  convert_samples(far_bytes(ring.buffer[ring.process_index], 2 * MAX_FFT_LENGTH));
  show_clipping(clipped != 0);
  // The buffer is given up only after its samples have been converted.
  ring.ready[ring.process_index] = 0;
  advance_ring_index(ring.process_index);
  capture_driver.capture_queue(ring.buffer[ring.queue_index]);
  advance_ring_index(ring.queue_index);
  real_fft(FftBuffer);
  compute_magnitudes();
}

void main_loop_pass() {
  int16_t key = wait_for_work();
  handle_key_runs(key);
  // A pass woken by a key leaves any ready block in the ring for a later pass.
  if (key == 0 && !freeze) process_block();
  if (dtmf_mode) dtmf_detect();
  if (ctcss_mode) ctcss_detect();
  plot_spectrum();
}

void run_main_loop() {
  while (quit_requested == 0) main_loop_pass();
}

void shutdown_program() {
  // Capture goes first, to detach its interrupt handler before the program ends.
  capture_driver.capture_shutdown();
  closegraph();
  if (log_enabled) log_close();
  dos_printf("You have been using TONESCAN v 1.10 (dtmf & ctcss) ");
  dos_printf(settings.soundcard == 0 ? " in Soundblaster 8-bit mode." : " in Soundblaster 16-bit mode.");
  dos_printf("\nSpectrum analyser, DTMF and CTCSS decoder on an emulated PC.");
}

int tonescan_main(int argc, char** argv, char** envp) {
  start_up(argc, argv, envp);
  run_main_loop();
  shutdown_program();
  return 0;
}
