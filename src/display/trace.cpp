#include "src/display/trace.h"

#include <cmath>
#include <cstdio>

#include "platform/dos/dos.h"
#include "src/config/settings.h"
#include "src/core/program_state.h"
#include "src/core/sample_ring.h"
#include "src/display/freq_axis.h"
#include "src/display/screen.h"
#include "src/display/screen_layout.h"
#include "src/dsp/analysis_buffers.h"
#include "src/core/state_registry.h"

int16_t* ColumnHeight = nullptr;
uint16_t ColumnScale[PLOT_COLUMNS];
int16_t amp_shift = 0;
int32_t peak_value = 0;
int16_t peak_bin = 0;

namespace {
// ColumnHeight is a working array, replaced at each start-up.
const StateReset registered_reset([] {
  for (uint16_t& scale : ColumnScale) scale = 0;
  amp_shift = 0;
  peak_value = 0;
  peak_bin = 0;
});
}  // namespace

namespace {

constexpr uint16_t GC_INDEX = 0x3CE;
constexpr uint16_t GC_DATA = 0x3CF;
constexpr uint16_t SEQ_INDEX = 0x3C4;
constexpr uint8_t GC_ENABLE_SET_RESET = 1;
constexpr uint8_t GC_ROTATE = 3;
constexpr uint8_t GC_READ_MAP = 4;
constexpr uint8_t GC_MODE = 5;
constexpr uint8_t GC_BIT_MASK = 8;
constexpr uint8_t SEQ_MAP_MASK = 2;

constexpr uint16_t VGA_SEGMENT = 0xA000;
constexpr int BYTES_PER_ROW = 80;

void write_register(uint16_t index_port, uint8_t index, uint8_t value) {
  outportb(index_port, index);
  outportb(static_cast<uint16_t>(index_port + 1), value);
}

// The row of the top of the bar for a column maximum v. The product is 64-bit: v reaches
// 741440 and the multiplier 8192, which would wrap 32 bits.
int32_t bar_top(int32_t v, uint16_t scale) {
  int64_t rows = (static_cast<int64_t>(v) * scale) >> amp_shift;
  if (rows > BASE_ROW - TOP_ROW) return TOP_ROW;
  if (rows < 0) return BASE_ROW;
  return BASE_ROW - static_cast<int32_t>(rows);
}

// Largest magnitude of the column's bins; ties keep the lower bin.
int32_t column_maximum(int c, int16_t* best) {
  int16_t s = ColumnStartBin[c];
  int32_t v = Magnitude[s];
  *best = s;
  int16_t end = ColumnEndBin[c];
  for (int k = s; k < end; ++k) {
    if (Magnitude[k] > v) {
      v = Magnitude[k];
      *best = static_cast<int16_t>(k);
    }
  }
  return v;
}

// Brings one column of display memory from its old top row to the new one: the rows that
// change, read and written back with the column's bit set (the bar grew or stayed) or cleared
// (it shrank). Chosen without a branch, as the direction changes at random from column to column.
void redraw_column(int x, int32_t prev, int32_t height) {
  auto mask = static_cast<uint8_t>(0x80 >> (x % 8));
  bool grew = prev >= height;
  int32_t first = grew ? height : prev;
  int32_t count = grew ? prev - height + 1 : height - prev;
  auto set = static_cast<uint8_t>(grew ? mask : 0x00);
  auto keep = static_cast<uint8_t>(grew ? 0xFF : ~mask);
  far_modify_run(VGA_SEGMENT, static_cast<uint16_t>(first * BYTES_PER_ROW + x / 8), static_cast<uint16_t>(count),
                 BYTES_PER_ROW, set, keep);
}

void draw_peak_readout() {
  double f = static_cast<double>(settings.sample_rate) * peak_bin / settings.fft_length;
  char text[32];
  std::snprintf(text, sizeof text, "%7.1f", f);
  fill_bar(PEAK_VALUE_LEFT, BOTTOM_TEXT_ROW - 1, PEAK_VALUE_RIGHT, BOTTOM_TEXT_ROW + char_height, COLOR_BACKGROUND);
  put_text(PEAK_VALUE_LEFT, BOTTOM_TEXT_ROW, text);
}

}  // namespace

void compute_amp_scale() {
  double r = PLOT_HEIGHT / (settings.max_amp * 32768.0);
  amp_shift = 4;
  while (r < 4096.0) {
    r = 2.0 * r;
    ++amp_shift;
  }
  uint16_t m = static_cast<uint16_t>(std::floor(r + 0.5));
  for (int c = 0; c < PLOT_COLUMNS; ++c) ColumnScale[c] = ColumnStartBin[c] == -1 ? 0 : m;
}

void vga_trace_mode() {
  write_register(GC_INDEX, GC_ENABLE_SET_RESET, 0x00);
  write_register(GC_INDEX, GC_ROTATE, 0x00);
  write_register(GC_INDEX, GC_READ_MAP, 3);
  outportb(GC_INDEX, GC_MODE);
  outportb(GC_DATA, static_cast<uint8_t>(inportb(GC_DATA) & 0x70));
  write_register(GC_INDEX, GC_BIT_MASK, 0xFF);
  write_register(SEQ_INDEX, SEQ_MAP_MASK, 0x0C);
}

void vga_restore_map_mask() { write_register(SEQ_INDEX, SEQ_MAP_MASK, 0x0F); }

void plot_spectrum() {
  vga_trace_mode();
  peak_value = 0;
  peak_bin = 0;
  int32_t height = BASE_ROW;
  for (int c = 0; c < PLOT_COLUMNS; ++c) {
    // A column without a bin of its own repeats the height of the one to its left.
    if (ColumnStartBin[c] != -1) {
      int16_t best = 0;
      int32_t v = column_maximum(c, &best);
      height = bar_top(v, ColumnScale[c]);
      if (v > peak_value) {
        peak_value = v;
        peak_bin = best;
      }
    }
    redraw_column(PLOT_LEFT + c, ColumnHeight[c], height);
    ColumnHeight[c] = static_cast<int16_t>(height);
  }
  vga_restore_map_mask();
  if (peak_mode) draw_peak_readout();
}

void alloc_column_heights() {
  alloc_working_array(ColumnHeight, PLOT_COLUMNS);
  reset_column_heights();
}

void reset_column_heights() {
  for (int c = 0; c < PLOT_COLUMNS; ++c) ColumnHeight[c] = BASE_ROW;
}
