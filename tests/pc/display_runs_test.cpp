#include "platform/pc/display_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/pc/vga_fixture.h"

namespace {

using namespace vga_test;

// A run held back and written out at the next look leaves what its reads and writes one by one
// leave, on the path that holds it (the trace's registers) and on those that make it at once.
class DisplayRunsTable : public testing::TestWithParam<RunCase> {};

TEST_P(DisplayRunsTable, MatchTheReadsAndWritesOneByOne) {
  const RunCase& c = GetParam();
  pc::Vga run = patterned_vga(c);
  pc::DisplayRuns runs;
  runs.set_vga(&run);
  expect_run_as_one_by_one(c, run, [&] {
    runs.modify(static_cast<uint16_t>(c.offset), static_cast<uint16_t>(c.count), static_cast<uint16_t>(c.stride), c.set, c.keep);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayRunsTable, testing::ValuesIn(RUN_CASES), run_case_name);

struct RunStep {
  uint32_t offset, count;
  uint8_t set, keep;
};

// A bar of the trace: each of its byte columns' eight columns, from `offset` on, grow or shrink by
// the same rows.
std::vector<RunStep> bar(uint32_t offset, uint32_t bytes, uint32_t count, bool grow) {
  std::vector<RunStep> steps;
  for (uint32_t b = 0; b < bytes; ++b) {
    for (int x = 0; x < 8; ++x) {
      auto bit = static_cast<uint8_t>(0x80 >> x);
      steps.push_back(grow ? RunStep{offset + b, count, bit, 0xFF} : RunStep{offset + b, count, 0x00, static_cast<uint8_t>(~bit)});
    }
  }
  return steps;
}

// Runs held back (neighbouring trace columns in one byte make runs over the same bytes, and a
// bar's byte columns side by side end alike) must leave, for any later look at the adapter, what
// the runs one by one leave: planes, latches and the rows reported changed.
TEST(DisplayRuns, WaitingRunsLeaveWhatTheRunsOneByOneLeave) {
  std::vector<RunStep> one_byte = {{8080, 30, 0x80, 0xFF}, {8080, 30, 0x40, 0xFF}, {8080, 30, 0x00, 0xBF},
                                   {8080, 30, 0x10, 0xEF}, {8080, 12, 0x00, 0xF7}, {8160, 40, 0x02, 0xFF},
                                   {8160, 40, 0x01, 0xFE}};
  std::vector<RunStep> bars = bar(100 * 80 + 8, 16, 20, true);
  for (const auto& more : {bar(100 * 80 + 24, 4, 20, false), bar(100 * 80 + 28, 2, 7, false), bar(110 * 80 + 10, 3, 20, true),
                           bar(100 * 80 + 76, 6, 9, false), bar(100 * 80 + 8, 3, 5, false)}) {
    bars.insert(bars.end(), more.begin(), more.end());  // shrinking, shorter, lower, across a row's end, over the first
  }
  bars.push_back({100 * 80 + 9, 3, 0x00, 0x7F});  // its last read inside the bar before it
  for (const auto& steps : {one_byte, bars}) {
    for (uint8_t read_map : {3, 1}) {
      SCOPED_TRACE(testing::Message() << steps.size() << " runs, read map " << int{read_map});
      RunCase c{"", 0xFF, 0x0C, read_map, 0, 0, 80, 0, 0};
      pc::Vga by_one = patterned_vga(c);
      pc::Vga waiting = patterned_vga(c);
      pc::DisplayRuns runs;
      runs.set_vga(&waiting);
      by_one.take_changed_spans();
      waiting.take_changed_spans();
      for (const RunStep& step : steps) {
        one_by_one(by_one, step.offset, step.count, 80, step.set, step.keep);
        runs.modify(static_cast<uint16_t>(step.offset), static_cast<uint16_t>(step.count), 80, step.set, step.keep);
      }
      pc::Vga::ColumnSpans spans = waiting.take_changed_spans(), want = by_one.take_changed_spans();
      for (int column = 0; column < pc::BYTES_PER_ROW; ++column) {
        EXPECT_EQ(spans[column].first, want[column].first) << "column " << column;
        EXPECT_EQ(spans[column].last, want[column].last) << "column " << column;
      }
      EXPECT_EQ(latches(waiting), latches(by_one));
      for (uint32_t offset = 0; offset < pc::PLANE_SIZE; ++offset) {
        ASSERT_EQ(planes_at(waiting, offset), planes_at(by_one, offset)) << "offset " << offset;
      }
    }
  }
}

// A folded run is written out before a look at the frame, a register change or a plain write.
TEST(DisplayRuns, AWaitingRunIsWrittenOutBeforeAnythingSeesMemory) {
  RunCase c{"", 0xFF, 0x0C, 3, 0, 0, 80, 0, 0};
  pc::Vga vga = patterned_vga(c);
  pc::DisplayRuns runs;
  runs.set_vga(&vga);
  const int x = 100, y = 200;
  uint32_t offset = y * 80 + x / 8;
  auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
  uint64_t generation = vga.generation();
  runs.modify(static_cast<uint16_t>(offset), 1, 80, bit, 0xFF);
  runs.modify(static_cast<uint16_t>(offset), 1, 80, 0x00, static_cast<uint8_t>(~bit));
  runs.modify(static_cast<uint16_t>(offset), 1, 80, bit, 0xFF);
  EXPECT_GT(vga.generation(), generation);
  std::vector<uint8_t> frame(pc::SCREEN_WIDTH * pc::SCREEN_HEIGHT);
  runs.modify(static_cast<uint16_t>(offset), 1, 80, 0x00, static_cast<uint8_t>(~bit));
  vga.render_indices(frame.data());
  EXPECT_EQ(frame[y * pc::SCREEN_WIDTH + x], vga.pixel(x, y));
  EXPECT_EQ(frame[y * pc::SCREEN_WIDTH + x] & 0x0C, 0);
  runs.modify(static_cast<uint16_t>(offset), 1, 80, bit, 0xFF);
  map_mask(vga, 0x0F);  // the run was made under the old map mask
  EXPECT_EQ(vga.pixel(x, y) & 0x0C, 0x0C);
  map_mask(vga, 0x0C);
  runs.modify(static_cast<uint16_t>(offset), 1, 80, 0x00, static_cast<uint8_t>(~bit));
  vga.write_mem(offset + 1, 0xFF);
  EXPECT_EQ(vga.pixel(x, y) & 0x0C, 0);
}

// The window is one 64 KB segment: a run's offsets wrap at its end, as a processor's do.
TEST(DisplayRuns, OffsetsWrapAtTheWindowsEnd) {
  RunCase c{"", 0xFF, 0x0C, 3, 0, 0, 80, 0, 0};
  pc::Vga by_one = patterned_vga(c);
  pc::Vga vga = patterned_vga(c);
  pc::DisplayRuns runs;
  runs.set_vga(&vga);
  const uint16_t start = 0xFFFF - 100;
  for (uint16_t i = 0, at = start; i < 4; ++i, at = static_cast<uint16_t>(at + 80)) {
    by_one.write_mem(at, static_cast<uint8_t>((by_one.read_mem(at) | 0x81) & 0xFF));
  }
  runs.modify(start, 4, 80, 0x81, 0xFF);
  for (uint32_t offset : {uint32_t{start}, uint32_t{start} + 80, uint32_t{(start + 160) & 0xFFFF}, uint32_t{(start + 240) & 0xFFFF}}) {
    EXPECT_EQ(planes_at(vga, offset), planes_at(by_one, offset)) << "offset " << offset;
  }
  EXPECT_EQ(latches(vga), latches(by_one));
}

// With no one looking, runs are left undone; the adapter's other writes are not.
TEST(DisplayRuns, UnseenDisplayRunsAreLeftUndone) {
  pc::Vga vga = graphics_vga();
  pc::DisplayRuns runs;
  runs.set_vga(&vga);
  runs.leave_unseen();
  uint64_t generation = vga.generation();
  runs.modify(8000, 10, 80, 0xFF, 0xFF);
  EXPECT_EQ(vga.generation(), generation);
  EXPECT_EQ(vga.plane_byte(3, 8000), 0);
  vga.write_mem(8000, 0x5A);
  EXPECT_EQ(vga.plane_byte(3, 8000), 0x5A);
}

}  // namespace
