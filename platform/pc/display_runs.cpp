#include "platform/pc/display_runs.h"

namespace pc {

void DisplayRuns::set_vga(Vga* vga) {
  if (vga_) write_out();
  vga_ = vga;
}

void DisplayRuns::write_out() {
  vga_->hold(nullptr);
  if (block_.columns != 0) write_out_block();
  if (run_.key != Run::NONE) write_out_run();
}

// A run that did not fold: the waiting run is put aside (or written out) and this one waits in
// its place, or is made at once where it cannot wait.
void DisplayRuns::begin(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep) {
  uint64_t last = offset + static_cast<uint64_t>(count - 1) * stride;
  bool can_wait = count != 0 && vga_ && vga_->plain_memory_access() && stride == BYTES_PER_ROW && last < PLANE_SIZE;
  // Only runs that read what they write fold; the trace's do.
  if (!can_wait || !vga_->writes_read_plane()) return make_at_once(offset, count, stride, set, keep);
  put_run_aside();
  run_ = Run{Run::key_of(offset, count), Fold::of(keep, set & keep), Fold{Fold::NONE}};
  vga_->hold(this);
}

// A run that cannot wait goes to the adapter now, after those held; where its offsets wrap at the
// window's end, byte by byte.
void DisplayRuns::make_at_once(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep) {
  if (!vga_) return;
  if (count == 0 || offset + static_cast<uint64_t>(count - 1) * stride <= 0xFFFF) {
    return vga_->modify_run(offset, count, stride, set, keep);
  }
  auto at = static_cast<uint16_t>(offset);
  for (uint32_t i = 0; i < count; ++i, at = static_cast<uint16_t>(at + stride)) {
    vga_->write_mem(at, static_cast<uint8_t>((vga_->read_mem(at) | set) & keep));
  }
}

void DisplayRuns::write_out_block() {
  const Block b = block_;
  block_.columns = 0;
  vga_->hold(nullptr);
  vga_->modify_rows(b.offset, b.count, b.columns, b.fold.keep(), b.fold.set());
}

// A folded run's last part read the bytes as the parts before it left them: its last read loaded
// the latches with the last byte so. The adapter's own write and read of that byte load them so
// again, and a write leaves the byte as the whole run does.
void DisplayRuns::write_out_run() {
  const Run run = run_;
  run_.key = Run::NONE;
  const uint32_t last = run.offset() + (run.count() - 1) * BYTES_PER_ROW;
  const uint8_t x = run.folded() ? vga_->read_mem(last) : 0;
  vga_->modify_rows(run.offset(), run.count(), 1, run.fold.keep(), run.fold.set());
  if (!run.folded()) return;
  vga_->write_mem(last, run.before.of(x));
  vga_->read_mem(last);
  vga_->write_mem(last, run.fold.of(x));
}

}  // namespace pc
