#pragma once
// VGA in mode 12h: four 64 KB planes behind the A0000 window, graphics controller
// (0x3CE/0x3CF), sequencer map mask (0x3C4/0x3C5), latches, attribute palette, DAC (0x3C7-0x3C9).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/pc/unmodelled.h"

namespace pc {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int BYTES_PER_ROW = SCREEN_WIDTH / 8;
constexpr uint32_t PLANE_SIZE = 0x10000;
// Display memory is kept byte column by byte column: the offsets 80 apart (one byte column of the
// screen) lie side by side, so a vertical run of the trace is one contiguous stretch of words.
constexpr uint32_t COLUMN_CELLS = (PLANE_SIZE + BYTES_PER_ROW - 1) / BYTES_PER_ROW;

class Vga {
 public:
  Vga();
  // Power-on state: text mode, planes cleared, BIOS register defaults, EGA palette in the DAC.
  void reset();

  uint8_t read_port(uint16_t port);
  void write_port(uint16_t port, uint8_t value);
  void set_unmodelled(Unmodelled to) { unmodelled_ = std::move(to); }
  // Writes that someone holds back for the adapter (the memory bus's display runs): made before
  // anything reads or changes the adapter. The holder sets itself while it holds any and clears
  // itself before it makes them.
  class HeldWrites {
   public:
    virtual void write_out() = 0;

   protected:
    ~HeldWrites() = default;
  };
  void hold(HeldWrites* holder) { held_ = holder; }

  // Offset into the A0000 window.
  uint8_t read_mem(uint32_t offset) {
    settle();
    if (!plain_read_ || offset >= PLANE_SIZE) return read_mem_general(offset);
    const uint8_t* at = cell(offset);
    std::memcpy(latch_.data(), at, 4);
    return at[read_plane_];
  }
  // The four planes' bytes of an offset change as one word: the value in the enabled planes.
  void write_mem(uint32_t offset, uint8_t value) {
    settle();
    if (!plain_write_ || offset >= PLANE_SIZE) return write_mem_general(offset, value);
    uint8_t* at = cell(offset);
    uint32_t old;
    std::memcpy(&old, at, 4);
    uint32_t now = (old & ~write_mask_) | ((value * 0x01010101u) & write_mask_);
    if (now == old) return;
    std::memcpy(at, &now, 4);
    ++generation_;
    touch_rows(offset, 1);
  }

  // `count` reads, each written back as (byte OR set) AND keep, at offsets `stride` apart, one
  // after the other as a processor's loop makes them.
  void modify_run(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep);
  // Reads are plain (read mode 0) and writes plain (write mode 0: no rotation or logic, no
  // set/reset, every bit): what modify_rows asks.
  bool plain_memory_access() const { return plain_read_ && plain_write_; }
  // The planes written include the plane read: a run over the bytes of the one before reads what
  // that one wrote.
  bool writes_read_plane() const { return reads_written_; }
  // Under plain memory access, `rows` read-modify-writes down each of `columns` byte columns side
  // by side from `offset` (rows 80 bytes apart, all inside the planes), the columns one after the
  // other: every read-plane byte x is written back as (x AND keep) OR set. In one pass over the
  // cells; the latches are left as the last read loaded them.
  void modify_rows(uint32_t offset, uint32_t rows, uint32_t columns, uint8_t keep, uint8_t set);

  // Direct plane access for the graphics library (bypasses the registers).
  void put_pixel(int x, int y, uint8_t value);
  // Pixels x1..x2 of row y (clipped to the screen), a byte at a time.
  void fill_span(int y, int x1, int x2, uint8_t value);
  uint8_t pixel(int x, int y) const;
  uint8_t plane_byte(int plane, uint32_t offset) const;

  void set_dac(int index, uint8_t r, uint8_t g, uint8_t b);  // 6-bit levels
  // 640 x 480 x 3 bytes of 8-bit RGB.
  void render_rgb(uint8_t* rgb) const;
  // The frame as pixel values 0..15 (640 x 480 bytes).
  void render_indices(uint8_t* pixels) const;
  // Rows first..last of each byte column (eight pixels wide); none where first > last.
  struct RowSpan {
    int first = SCREEN_HEIGHT, last = -1;
  };
  using ColumnSpans = std::array<RowSpan, BYTES_PER_ROW>;
  static ColumnSpans whole_frame();
  // Display memory's cells: the four planes' bytes of eight pixels, plane 0 lowest, byte column
  // by byte column: cells[column * SCREEN_HEIGHT + y]. Brings the given rows of each column up to
  // date in a copy and appends the index of every cell that changed to `changed`.
  void update_cells(uint32_t* cells, const ColumnSpans& spans, std::vector<uint32_t>* changed) const;
  // A cell's eight pixel values, a byte each, the leftmost lowest (in graphics mode; the text
  // mode's frame is black whatever they are).
  static uint64_t cell_pixels(uint32_t cell);
  // Where display memory changed since the last call: a window converts only these.
  ColumnSpans take_changed_spans() const;
  // The 8-bit RGB each pixel value shows.
  void palette_rgb(uint8_t rgb[16][3]) const;
  // Grows whenever display memory or the DAC changes.
  uint64_t generation() const;
  // Leaving text mode is a mode 12h set: planes cleared, registers and attribute palette at
  // their defaults (the DAC is left alone). In text mode the frame is black.
  void set_text_mode(bool text);
  bool text_mode() const;
  // Called just before the adapter leaves graphics mode, while the picture is still there
  // (the host takes its exit screenshot here).
  void set_leave_graphics_listener(std::function<void()> listener) { leave_graphics_ = std::move(listener); }

 private:
  void settle() const {
    if (held_) held_->write_out();
  }
  void touch_rows(uint32_t offset, uint32_t rows) {
    touch_rows(offset % BYTES_PER_ROW, static_cast<int>(offset / BYTES_PER_ROW), static_cast<int>(rows));
  }
  void touch_rows(uint32_t column, int first, int rows) {
    RowSpan& span = changed_[column];
    span.first = std::min(span.first, first);
    span.last = std::max(span.last, first + rows - 1);
  }
  void touch_all_rows() { changed_ = whole_frame(); }
  uint8_t read_mem_general(uint32_t offset);
  void write_mem_general(uint32_t offset, uint8_t value);
  void choose_memory_paths();
  // The four planes' bytes of an offset, side by side.
  static uint32_t cell_index(uint32_t offset) { return 4 * ((offset % BYTES_PER_ROW) * COLUMN_CELLS + offset / BYTES_PER_ROW); }
  uint8_t* cell(uint32_t offset) { return &planes_[cell_index(offset)]; }
  const uint8_t* cell(uint32_t offset) const { return &planes_[cell_index(offset)]; }
  void store(int plane, uint32_t offset, uint8_t value) {
    uint8_t& slot = cell(offset)[plane];
    if (slot == value) return;
    slot = value;
    ++generation_;
    touch_rows(offset, 1);
  }
  bool plain_read_ = true;
  bool reads_written_ = false;  // the map mask enables the read plane
  bool plain_write_ = false;
  Unmodelled unmodelled_;
  uint8_t read_plane_ = 0;
  int read_shift_ = 0;  // where the read plane's byte sits in a cell loaded as one word
  uint32_t write_mask_ = 0xFFFFFFFF;  // all ones in the bytes of the planes the map mask enables
  std::function<void()> leave_graphics_;
  void reset_registers();
  void write_planes(uint32_t offset, uint8_t data);
  uint8_t apply_function(uint8_t value, uint8_t latch) const;
  void write_dac_component(uint8_t value);
  uint8_t read_dac_component();
  int dac_index_of(uint8_t pixel_value) const;

  HeldWrites* held_ = nullptr;
  std::vector<uint8_t> planes_;  // cells of four bytes, one per plane, in column order
  std::array<uint8_t, 4> latch_{};
  std::array<uint8_t, 9> gc_{};
  uint8_t gc_index_ = 0;
  std::array<uint8_t, 5> seq_{};
  uint8_t seq_index_ = 0;
  std::array<uint8_t, 21> attr_{};
  uint8_t attr_index_ = 0;
  bool attr_flip_flop_ = false;  // false: the next 0x3C0 write is an index
  uint8_t misc_output_ = 0;
  uint8_t status_toggle_ = 0;

  std::array<std::array<uint8_t, 3>, 256> dac_{};
  uint8_t dac_write_index_ = 0;
  uint8_t dac_read_index_ = 0;
  int dac_component_ = 0;
  bool dac_reading_ = false;
  uint8_t dac_pixel_mask_ = 0xFF;

  bool text_mode_ = true;
  uint64_t generation_ = 0;
  mutable ColumnSpans changed_;  // taken by a look
};

}  // namespace pc
