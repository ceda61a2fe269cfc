#pragma once
// Helpers of the VGA model's tests and of the display runs' over it: register writes, plane
// bytes, and the table of runs that must leave what their reads and writes one by one leave.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/pc/vga.h"

namespace vga_test {

using Planes = std::array<uint8_t, 4>;

inline void gc(pc::Vga& vga, uint8_t index, uint8_t value) {
  vga.write_port(0x3CE, index);
  vga.write_port(0x3CF, value);
}

inline void map_mask(pc::Vga& vga, uint8_t mask) {
  vga.write_port(0x3C4, 2);
  vga.write_port(0x3C5, mask);
}

// Puts one byte into each plane at `offset` through write mode 0, then restores the defaults.
inline void fill_planes(pc::Vga& vga, uint32_t offset, Planes bytes) {
  gc(vga, 5, 0);
  gc(vga, 1, 0);
  gc(vga, 3, 0);
  gc(vga, 8, 0xFF);
  for (int p = 0; p < 4; ++p) {
    map_mask(vga, static_cast<uint8_t>(1 << p));
    vga.write_mem(offset, bytes[p]);
  }
  map_mask(vga, 0x0F);
}

inline Planes planes_at(const pc::Vga& vga, uint32_t offset) {
  Planes out{};
  for (int p = 0; p < 4; ++p) out[p] = vga.plane_byte(p, offset);
  return out;
}

inline pc::Vga graphics_vga() {
  pc::Vga vga;
  vga.set_text_mode(false);
  return vga;
}

// A vertical run must leave planes, latches and generation exactly as its reads and writes made
// one by one do, on the inline path (the trace's registers) and on the general one.
struct RunCase {
  const char* name;
  uint8_t bit_mask, map, read_map;
  uint32_t offset, count, stride;
  uint8_t set, keep;
};

inline const RunCase RUN_CASES[] = {
    {"trace_set", 0xFF, 0x0C, 3, 100 * 80 + 8, 40, 80, 0x20, 0xFF},
    {"trace_clear", 0xFF, 0x0C, 3, 100 * 80 + 8, 40, 80, 0x00, 0xDF},
    {"other_read_plane", 0xFF, 0x0F, 1, 7, 300, 80, 0x81, 0xFF},
    {"one_byte", 0xFF, 0x0C, 3, 380 * 80 + 72, 1, 80, 0x01, 0xFF},
    {"three_rows", 0xFF, 0x0C, 3, 250 * 80 + 9, 3, 80, 0x00, 0xF7},
    {"five_rows", 0xFF, 0x0C, 2, 250 * 80 + 9, 5, 80, 0x08, 0xFF},
    {"eight_rows_all_planes", 0xFF, 0x0F, 0, 120 * 80 + 60, 8, 80, 0x44, 0xFF},
    {"general_bit_mask", 0x0F, 0x0C, 3, 50 * 80 + 3, 20, 80, 0x00, 0x7F},
    {"general_stride", 0xFF, 0x0C, 3, 1000, 30, 81, 0x10, 0xFF},
    {"reaches_the_end_of_a_plane", 0xFF, 0x0F, 2, 0xFFFF - 80 * 9, 10, 80, 0x00, 0x0F},
};

inline pc::Vga patterned_vga(const RunCase& c) {
  pc::Vga vga = graphics_vga();
  for (int y = 0; y < pc::SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < pc::SCREEN_WIDTH; ++x) vga.put_pixel(x, y, static_cast<uint8_t>((x * 7 + y * 3) % 16));
  }
  fill_planes(vga, 0xFFFF, {0x12, 0x34, 0x56, 0x78});
  gc(vga, 4, c.read_map);
  gc(vga, 8, c.bit_mask);
  map_mask(vga, c.map);
  return vga;
}

// The run's reads and writes one by one, as a processor's loop makes them.
inline void one_by_one(pc::Vga& vga, uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = offset + i * stride;
    vga.write_mem(at, static_cast<uint8_t>((vga.read_mem(at) | set) & keep));
  }
}

// The latches, as write mode 1 stores them at offset 5.
inline Planes latches(pc::Vga& vga) {
  gc(vga, 5, 1);
  map_mask(vga, 0x0F);
  vga.write_mem(5, 0);
  return planes_at(vga, 5);
}

// `make_run` makes case c's run on `run`, a patterned adapter: planes, latches and generation
// must then be as the reads and writes one by one leave them.
inline void expect_run_as_one_by_one(const RunCase& c, pc::Vga& run, const std::function<void()>& make_run) {
  pc::Vga by_one = patterned_vga(c);
  uint64_t generation = run.generation();
  one_by_one(by_one, c.offset, c.count, c.stride, c.set, c.keep);
  make_run();
  EXPECT_GT(run.generation(), generation);
  for (uint32_t offset = 0; offset < pc::PLANE_SIZE; ++offset) {
    ASSERT_EQ(planes_at(run, offset), planes_at(by_one, offset)) << "offset " << offset;
  }
  EXPECT_EQ(latches(run), latches(by_one));
  // The same run again finds every byte as it would leave it: no change is reported.
  gc(run, 5, 0);
  map_mask(run, c.map);
  generation = run.generation();
  make_run();
  EXPECT_EQ(run.generation(), generation);
}

inline std::string run_case_name(const testing::TestParamInfo<RunCase>& info) { return info.param.name; }

}  // namespace vga_test
