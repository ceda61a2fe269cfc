#pragma once
// Runs of read-modify-writes in display memory, held back and merged where no one can tell: the
// memory bus hands the VGA window's runs here. The trace redraws each of its columns as a run
// down one byte column; the eight columns that share a byte make runs over the same bytes one
// after the other, and the byte columns of one bar end alike. Such runs are folded into one and
// laid side by side into blocks, and the adapter makes them in one pass when anything next reads
// or changes it. Where nothing will ever look at display memory, the runs are left undone.
#include <cstdint>

#include "platform/pc/vga.h"

namespace pc {

class DisplayRuns final : public Vga::HeldWrites {
 public:
  void set_vga(Vga* vga);
  // Nothing will ever look at display memory (no window, no screenshot): from now on the runs
  // are left undone. Their reads feed only their own writes, and the program reads display memory
  // nowhere else, so no one can tell. Set before the program starts, never undone.
  void leave_unseen() { unseen_ = true; }
  bool unseen() const { return unseen_; }

  // `count` reads, each written back as (byte OR set) AND keep, at window offsets `stride` apart
  // from `offset`, one after the other; the offset wraps at 64 KB, the window's end. The unseen
  // display is asked first, and of a flag that never changes, so a caller's loop can leave it
  // outside; then the fold, which a run over the waiting run's bytes takes before any check, as
  // the waiting run passed them all.
  void modify(uint16_t offset, uint16_t count, uint16_t stride, uint8_t set, uint8_t keep) {
    if (unseen_) return;
    if (fold(offset, count, stride, set, keep)) return;
    begin(offset, count, stride, set, keep);
  }

  // Makes the held runs (the adapter asks before anything sees it).
  void write_out() override;

 private:
  // (x AND keep) OR set, in one word: a fold after a fold then reads what it wrote whole.
  struct Fold {
    static constexpr uint32_t NONE = ~uint32_t{0};  // in `before`: the run has only one part
    uint32_t bits = 0x00FF;  // keep in the low byte, set in the next
    uint8_t keep() const { return static_cast<uint8_t>(bits); }
    uint8_t set() const { return static_cast<uint8_t>(bits >> 8); }
    uint8_t of(uint8_t x) const { return static_cast<uint8_t>((x & keep()) | set()); }
    static Fold of(unsigned keep, unsigned set) { return Fold{(keep & 0xFF) | (set & 0xFF) << 8}; }
  };
  // Read-modify-writes over the same bytes, folded into one: every byte x of the read plane
  // becomes `fold` of x in the written planes; `before` is the fold without the last run, which
  // gives the latches (what the last run's last read loaded).
  struct Run {
    static constexpr uint64_t NONE = ~uint64_t{0};  // no offset inside the window makes it
    static uint64_t key_of(uint32_t offset, uint32_t count) { return offset | uint64_t{count} << 32; }
    uint64_t key = NONE;
    Fold fold, before;
    uint32_t offset() const { return static_cast<uint32_t>(key); }
    uint32_t count() const { return static_cast<uint32_t>(key >> 32); }
    bool folded() const { return before.bits != Fold::NONE; }
  };
  // Finished runs that lie side by side in one row of bytes, over the same rows with the same
  // fold, wait together and are made as one block. A block waits only while a run does.
  struct Block {
    uint32_t offset = 0, count = 0, columns = 0;
    Fold fold;
  };

  // Folds the run into the one waiting if it covers the same bytes, else does nothing and says so.
  bool fold(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep) {
    Run& run = run_;
    // A run waiting was checked when it began, and the adapter writes it out before any change
    // of its registers.
    if (run.key != Run::key_of(offset, count) || stride != BYTES_PER_ROW) return false;
    // (x OR set) AND keep = (x AND keep) OR (set AND keep), and each run reads what the last wrote.
    run.before = run.fold;
    run.fold.bits = (run.fold.bits & (keep * 0x0101u)) | (set & keep) << 8;
    return true;
  }
  // A run that did not fold: the waiting run is put aside (or written out) and this one waits in
  // its place, or is made at once where it cannot wait.
  void begin(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep);
  // The waiting run is finished (another follows and will wait): it joins the block, or the block
  // is written out and the run starts a new one.
  void put_run_aside() {
    if (run_.key == Run::NONE) return;
    const Block& b = block_;
    uint32_t offset = run_.offset();
    bool joins = b.columns != 0 && offset == b.offset + b.columns && offset % BYTES_PER_ROW != 0 &&
                 run_.count() == b.count && run_.fold.bits == b.fold.bits;
    if (joins) {
      ++block_.columns;
    } else {
      if (b.columns != 0) write_out_block();
      block_ = Block{offset, run_.count(), 1, run_.fold};
    }
    run_.key = Run::NONE;
  }
  void make_at_once(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep);
  void write_out_block();
  void write_out_run();

  Vga* vga_ = nullptr;
  bool unseen_ = false;
  Run run_;
  Block block_;
};

}  // namespace pc
