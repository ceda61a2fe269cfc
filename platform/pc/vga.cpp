/*
 * Models the VGA's registers, its four-plane display memory and its DAC, and turns them into
 * pictures. A change to gc_ or seq_ makes choose_memory_paths decide again whether memory accesses
 * take the inline path in the header or the general one here. Changed cells raise generation_ and
 * widen the row spans in changed_, so a window can notice a change, take the spans, bring its copy
 * of the cells up to date and colour it through palette_rgb. Code that reads or changes planes_
 * relies on settle() having run first, so that writes held back elsewhere land in their proper
 * order.
 */
#include "platform/pc/vga.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/pc/cpu_features.h"

namespace pc {

namespace {

// 0x3C2 is the miscellaneous output register when written but input status 0 when read; what was
// written there reads back at 0x3CC.
enum : uint16_t {
  ATTR_PORT = 0x3C0, ATTR_READ = 0x3C1, MISC_WRITE = 0x3C2, SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5,
  DAC_MASK = 0x3C6, DAC_READ_INDEX = 0x3C7, DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9,
  MISC_READ = 0x3CC, GC_INDEX = 0x3CE, GC_DATA = 0x3CF, INPUT_STATUS_1 = 0x3DA,
};

enum : int {
  GC_SET_RESET = 0, GC_ENABLE_SET_RESET = 1, GC_COLOR_COMPARE = 2, GC_ROTATE = 3,
  GC_READ_MAP = 4, GC_MODE = 5, GC_MISC = 6, GC_COLOR_DONT_CARE = 7, GC_BIT_MASK = 8,
};

enum : int { SEQ_MAP_MASK = 2 };
// Indices into attr_, whose first 16 entries are the palette that turns pixel values into colour
// numbers.
enum : int { ATTR_MODE = 0x10, ATTR_PLANE_ENABLE = 0x12, ATTR_COLOR_SELECT = 0x14 };

// The 16 EGA colours as the BIOS sets them: pixel values 0-7 to DAC 0-5, 20, 7; 8-15 to 56-63.
constexpr uint8_t EGA_ATTRIBUTES[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// An EGA colour number rgbRGB: the upper-case bits are 2/3 intensity, the lower-case 1/3.
uint8_t ega_level(int colour, int primary_bit, int secondary_bit) {
  // Colour 20 has bits 2 and 4 set, so reset() gives it red 42, green 21 and blue 0, on the DAC's
  // scale of 0 to 63.
  return static_cast<uint8_t>(((colour >> primary_bit) & 1) * 42 + ((colour >> secondary_bit) & 1) * 21);
}

uint8_t rotate_right(uint8_t value, int count) {
  count &= 7;
  if (count == 0) return value;
  return static_cast<uint8_t>((value >> count) | (value << (8 - count)));
}

uint8_t expand_bit(int value, int plane) { return ((value >> plane) & 1) ? 0xFF : 0x00; }

// Every cell's read-plane byte x becomes (x AND keep) OR set in the planes of `mask`; true when
// any bit changed.
bool fold_into_cells(uint8_t* first, uint32_t count, uint32_t mask, int shift, uint32_t keep, uint32_t set) {
  // `keep` and `set` must fit in a byte, so that the multiplication repeats the new byte in all
  // four planes without a carry. With shift 0, keep 0x3C, set 0x01 and mask 0x0000FFFF, a cell of
  // 0x000000F0 gives the byte 0x31 and becomes 0x00003131.
  uint32_t changed = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t old;
    std::memcpy(&old, first + 4 * i, 4);
    uint32_t value = ((old >> shift) & keep) | set;
    uint32_t now = (old & ~mask) | ((value * 0x01010101u) & mask);
    changed |= now ^ old;
    std::memcpy(first + 4 * i, &now, 4);
  }
  return changed != 0;
}

#if defined(__x86_64__)
#define AVX2 __attribute__((target("avx2")))
// Four cells folded: one shuffle repeats each cell's read-plane byte into its four bytes.
AVX2 __m128i fold_four(__m128i old, __m128i pick, __m128i keeps, __m128i sets, __m128i masks) {
  __m128i value = _mm_or_si128(_mm_and_si128(_mm_shuffle_epi8(old, pick), keeps), sets);
  // Takes the bits of `value` where the mask is one and leaves those of `old` elsewhere, without
  // needing the inverted mask.
  return _mm_xor_si128(old, _mm_and_si128(_mm_xor_si128(value, old), masks));
}

AVX2 __m256i fold_eight(__m256i old, __m256i pick, __m256i keeps, __m256i sets, __m256i masks) {
  __m256i value = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(old, pick), keeps), sets);
  return _mm256_xor_si256(old, _mm256_and_si256(_mm256_xor_si256(value, old), masks));
}

AVX2 __m128i load4(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
AVX2 __m256i load8(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// The constants of one fold, in both vector widths.
struct FoldVectors {
  __m128i pick, keeps, sets, masks;
  __m256i pick8, keeps8, sets8, masks8;
};

AVX2 FoldVectors fold_vectors(uint32_t mask, int plane, uint32_t keep, uint32_t set) {
  FoldVectors v;
  // Byte numbers for the shuffle: plane 2 gives 2,2,2,2, 6,6,6,6 and so on, each cell's read-plane
  // byte four times. The 256-bit shuffle works inside each 128-bit half, so the same numbers serve
  // both halves of pick8.
  v.pick = _mm_add_epi8(_mm_set1_epi8(static_cast<char>(plane)),
                        _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
  v.keeps = _mm_set1_epi8(static_cast<char>(keep));
  v.sets = _mm_set1_epi8(static_cast<char>(set));
  v.masks = _mm_set1_epi32(static_cast<int>(mask));
  v.pick8 = _mm256_broadcastsi128_si256(v.pick);
  v.keeps8 = _mm256_broadcastsi128_si256(v.keeps);
  v.sets8 = _mm256_broadcastsi128_si256(v.sets);
  v.masks8 = _mm256_broadcastsi128_si256(v.masks);
  return v;
}

// fold_into_cells eight cells at a time (four for a short run). Where the run is not a whole
// number of vectors its last vector overlaps the one before: it is loaded and folded before
// anything is stored, and stored last, which leaves what the one before left in the cells they
// share (a fold applied twice gives what it gave once) and keeps a load from waiting on a store
// it only partly overlaps.
AVX2 inline bool fold_column_avx2(uint8_t* first, uint32_t count, const FoldVectors& v, uint32_t mask, int plane,
                                  uint32_t keep, uint32_t set) {
  // Below four cells even the short vector would reach past the run, into cells that must not
  // change.
  if (count < 4) return fold_into_cells(first, count, mask, 8 * plane, keep, set);
  if (count < 8) {
    // For 6 cells the head covers cells 0 to 3 and the tail 2 to 5. Both are loaded before either
    // store, so the comparison with the old bytes below sees the cells as they were.
    uint8_t* tail = first + 4 * (count - 4);
    __m128i old_head = load4(first), old_tail = load4(tail);
    __m128i head = fold_four(old_head, v.pick, v.keeps, v.sets, v.masks);
    __m128i end = fold_four(old_tail, v.pick, v.keeps, v.sets, v.masks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tail), end);
    __m128i changed = _mm_or_si128(_mm_xor_si128(head, old_head), _mm_xor_si128(end, old_tail));
    return !_mm_testz_si128(changed, changed);
  }
  // For 20 cells the tail is cells 12 to 19, and the loop does 0 to 7 and 8 to 15. For 16 cells
  // the tail is the loop's last vector again, and its second store writes the same bytes.
  uint8_t* tail = first + 4 * (count - 8);
  __m256i old_tail = load8(tail);
  __m256i end = fold_eight(old_tail, v.pick8, v.keeps8, v.sets8, v.masks8);
  __m256i changed = _mm256_xor_si256(end, old_tail);
  for (uint32_t i = 0; i + 8 <= count; i += 8) {
    __m256i old = load8(first + 4 * i);
    __m256i now = fold_eight(old, v.pick8, v.keeps8, v.sets8, v.masks8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 4 * i), now);
    changed = _mm256_or_si256(changed, _mm256_xor_si256(now, old));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), end);
  return !_mm256_testz_si256(changed, changed);
}

AVX2 bool fold_block_avx2(uint8_t* first, uint32_t count, uint32_t columns, uint32_t mask, int plane, uint32_t keep,
                          uint32_t set, bool* changed) {
  const FoldVectors v = fold_vectors(mask, plane, keep, set);
  bool any = false;
  // Neighbouring byte columns lie COLUMN_CELLS (820) cells apart, so the step is 3280 bytes,
  // however few rows the run covers.
  for (uint32_t c = 0; c < columns; ++c, first += 4 * COLUMN_CELLS) {
    changed[c] = fold_column_avx2(first, count, v, mask, plane, keep, set);
    any |= changed[c];
  }
  return any;
}
#undef AVX2
#endif

// fold_into_cells over `columns` byte columns of one row of bytes, `count` cells each (the cells
// of one byte column follow those of the one to its left), with the widest vectors the processor
// has; changed[c] says whether column c changed, the result whether any did. `plane` is the read
// plane, `shift` where its byte sits in a cell loaded as one word.
bool fold_block(uint8_t* first, uint32_t count, uint32_t columns, uint32_t mask, [[maybe_unused]] int plane, int shift, uint32_t keep,
                uint32_t set, bool* changed) {
#if defined(__x86_64__)
  if (HAS_AVX2) return fold_block_avx2(first, count, columns, mask, plane, keep, set, changed);
#endif
  bool any = false;
  for (uint32_t c = 0; c < columns; ++c, first += 4 * COLUMN_CELLS) {
    changed[c] = fold_into_cells(first, count, mask, shift, keep, set);
    any |= changed[c];
  }
  return any;
}

// Repeats the top two bits at the bottom, so that the full range is reached: 63 becomes 255, 42
// becomes 170 and 0 stays 0.
uint8_t six_to_eight(uint8_t level) { return static_cast<uint8_t>((level << 2) | (level >> 4)); }

}  // namespace

// 65536 is not a multiple of 80, so the columns are rounded up to 820 cells. The vector is
// therefore a little larger than four planes, and a few cells at the ends of columns belong to no
// offset.
Vga::Vga() : planes_(4 * BYTES_PER_ROW * COLUMN_CELLS) { reset(); }

// Held writes are made first, so that they are wiped with the rest instead of landing in the
// cleared planes later. generation_ goes on growing and is not set back, so a reader comparing it
// with an earlier value still sees a change.
void Vga::reset() {
  settle();
  std::fill(planes_.begin(), planes_.end(), 0);
  reset_registers();
  for (auto& entry : dac_) entry = {0, 0, 0};
  for (int c = 0; c < 64; ++c) dac_[c] = {ega_level(c, 2, 5), ega_level(c, 1, 4), ega_level(c, 0, 3)};
  dac_write_index_ = 0;
  dac_read_index_ = 0;
  dac_component_ = 0;
  dac_reading_ = false;
  dac_pixel_mask_ = 0xFF;
  text_mode_ = true;
  ++generation_;
  touch_all_rows();
}

// Plain read mode 0, and plain write mode 0 (no rotation or logic, no set/reset, every bit): the
// trace's case, handled inline in the header.
void Vga::choose_memory_paths() {
  // Everything set in this method is derived from gc_ and seq_, so it must run after each change
  // to either; otherwise the inline accesses would go on using the old registers.
  plain_read_ = (gc_[GC_MODE] & 0x08) == 0;
  read_plane_ = gc_[GC_READ_MAP] & 3;
  // Set/reset matters only in planes that the map mask enables, so enabling it for a masked-off
  // plane still leaves the write plain.
  plain_write_ = (gc_[GC_MODE] & 3) == 0 && gc_[GC_ROTATE] == 0 &&
                 (gc_[GC_ENABLE_SET_RESET] & seq_[SEQ_MAP_MASK]) == 0 && gc_[GC_BIT_MASK] == 0xFF;
  // The mask is laid out as bytes in plane order and then copied, so it matches a cell loaded as
  // one word whatever the machine's byte order. Map mask 5 gives the bytes FF 00 FF 00.
  uint8_t bytes[4];
  for (int p = 0; p < 4; ++p) bytes[p] = (seq_[SEQ_MAP_MASK] >> p) & 1 ? 0xFF : 0x00;
  std::memcpy(&write_mask_, bytes, 4);
  // Finds the shift the same way: a 1 in the read plane's byte shows where that byte lands in the
  // word. On a little-endian machine plane 2 gives 0x00010000 and so a shift of 16.
  uint8_t probe[4] = {};
  probe[read_plane_] = 1;
  uint32_t word;
  std::memcpy(&word, probe, 4);
  read_shift_ = std::countr_zero(word);
  reads_written_ = (seq_[SEQ_MAP_MASK] >> read_plane_) & 1;
}

void Vga::reset_registers() {
  latch_ = {};
  // Write mode 0, no rotation, no set/reset and a full bit mask: together with the map mask of
  // 0x0F below, memory accesses start out plain in both directions.
  gc_ = {0, 0, 0, 0, 0, 0, 0x05, 0x0F, 0xFF};
  gc_index_ = 0;
  seq_ = {0x03, 0x01, 0x0F, 0x00, 0x06};
  seq_index_ = 0;
  attr_ = {};
  std::copy(std::begin(EGA_ATTRIBUTES), std::end(EGA_ATTRIBUTES), attr_.begin());
  attr_[ATTR_MODE] = 0x01;
  attr_[ATTR_PLANE_ENABLE] = 0x0F;
  attr_index_ = 0;
  attr_flip_flop_ = false;
  misc_output_ = 0xE3;
  choose_memory_paths();
}

void Vga::set_text_mode(bool text) {
  settle();
  // Called while text_mode_ is still false and after settle(), so a listener that renders the
  // frame gets the finished picture and not a black one.
  if (text && !text_mode_ && leave_graphics_) leave_graphics_();
  // Asking for graphics clears the planes even when graphics mode is already on, as setting the
  // mode again does. Going to text leaves planes and registers alone.
  if (!text) {
    std::fill(planes_.begin(), planes_.end(), 0);
    reset_registers();
  }
  text_mode_ = text;
  ++generation_;
  touch_all_rows();
}

bool Vga::text_mode() const { return text_mode_; }

uint64_t Vga::generation() const {
  // Writes still held back would raise the number, so they are made before it is read.
  settle();
  return generation_;
}

uint8_t Vga::read_port(uint16_t port) {
  switch (port) {
    case ATTR_PORT: return attr_index_;
    // The index is kept to five bits and can reach 31, but attr_ has 21 entries; the rest read as
    // 0.
    case ATTR_READ: return attr_index_ < attr_.size() ? attr_[attr_index_] : 0;
    case MISC_WRITE: return 0x10;  // input status 0: switch sense
    case SEQ_INDEX: return seq_index_;
    case SEQ_DATA: return seq_index_ < seq_.size() ? seq_[seq_index_] : 0;
    case DAC_MASK: return dac_pixel_mask_;
    case DAC_READ_INDEX: return dac_reading_ ? 0x03 : 0x00;
    case DAC_WRITE_INDEX: return dac_write_index_;
    case DAC_DATA: return read_dac_component();
    case MISC_READ: return misc_output_;
    case GC_INDEX: return gc_index_;
    case GC_DATA: return gc_index_ < gc_.size() ? gc_[gc_index_] : 0;
    case INPUT_STATUS_1:
      // Programs read this port to be sure that their next write to 0x3C0 is taken as an index.
      // The status changes on each read, so a loop waiting for either level ends within two reads.
      attr_flip_flop_ = false;
      status_toggle_ ^= 0x09;  // display enable and vertical retrace come and go
      return status_toggle_;
    default:
      report_unmodelled(unmodelled_, "VGA: read of port %03X", port);
      return 0xFF;
  }
}

void Vga::write_port(uint16_t port, uint8_t value) {
  // Held writes were made under the registers as they stand, so they must reach the planes before
  // a new map mask or mode takes effect.
  settle();
  switch (port) {
    case ATTR_PORT:
      // One port takes index and data in turn. The flip-flop turns even when the data byte is
      // dropped for an index out of range, so the program's next byte is still read as an index.
      if (!attr_flip_flop_) {
        attr_index_ = value & 0x1F;
      } else if (attr_index_ < attr_.size() && attr_[attr_index_] != value) {
        attr_[attr_index_] = value;
        // A palette change alters colours but no cells, so generation_ rises while changed_ stays
        // as it is. A window has to fetch palette_rgb again as well as take the spans.
        ++generation_;
      }
      attr_flip_flop_ = !attr_flip_flop_;
      return;
    case MISC_WRITE: misc_output_ = value; return;
    case SEQ_INDEX: seq_index_ = value & 0x07; return;
    case SEQ_DATA:
      // The index keeps three bits, so 5 to 7 can be selected although seq_ has only five
      // registers.
      if (seq_index_ >= seq_.size()) return report_unmodelled(unmodelled_, "VGA: sequencer register %02X", seq_index_);
      if (seq_[seq_index_] == value) return;  // the trace sets its registers again on every pass
      seq_[seq_index_] = value;
      choose_memory_paths();
      return;
    case DAC_MASK:
      if (dac_pixel_mask_ != value) ++generation_;
      dac_pixel_mask_ = value;
      return;
    case DAC_READ_INDEX:
      dac_read_index_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      return;
    case DAC_WRITE_INDEX:
      dac_write_index_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      return;
    case DAC_DATA: write_dac_component(value); return;
    case GC_INDEX: gc_index_ = value & 0x0F; return;
    case GC_DATA:
      if (gc_index_ >= gc_.size()) {
        return report_unmodelled(unmodelled_, "VGA: graphics controller register %02X", gc_index_);
      }
      if (gc_[gc_index_] == value) return;
      gc_[gc_index_] = value;
      choose_memory_paths();
      return;
    default: return report_unmodelled(unmodelled_, "VGA: write of %02X to port %03X", value, port);
  }
}

void Vga::write_dac_component(uint8_t value) {
  uint8_t& slot = dac_[dac_write_index_][dac_component_];
  uint8_t level = value & 0x3F;
  if (slot != level) ++generation_;
  slot = level;
  // After the third level the index moves on by itself, so one index write and 768 data writes
  // fill the whole DAC. The index is a byte and wraps from 255 to 0. Reads and writes share
  // dac_component_, which is why setting either index starts again at red.
  if (++dac_component_ == 3) {
    dac_component_ = 0;
    ++dac_write_index_;
  }
}

uint8_t Vga::read_dac_component() {
  uint8_t level = dac_[dac_read_index_][dac_component_];
  if (++dac_component_ == 3) {
    dac_component_ = 0;
    ++dac_read_index_;
  }
  return level;
}

uint8_t Vga::read_mem_general(uint32_t offset) {
  // Past the planes nothing answers: the read gives 0xFF and the latches keep what they had.
  if (offset >= PLANE_SIZE) return 0xFF;
  std::memcpy(latch_.data(), cell(offset), 4);
  if ((gc_[GC_MODE] & 0x08) == 0) return latch_[gc_[GC_READ_MAP] & 3];
  // Read mode 1: a bit is set where every plane that matters equals the compare colour.
  uint8_t match = 0xFF;
  // With compare colour 5 and all planes compared, latches 80 00 80 00 give 0x80: only the
  // leftmost pixel has the value 5. A plane whose bit is 0 in the don't-care register is skipped,
  // so with that register at 0 each byte reads as 0xFF.
  for (int p = 0; p < 4; ++p) {
    if (((gc_[GC_COLOR_DONT_CARE] >> p) & 1) == 0) continue;
    match &= static_cast<uint8_t>(~(latch_[p] ^ expand_bit(gc_[GC_COLOR_COMPARE], p)));
  }
  return match;
}

void Vga::write_mem_general(uint32_t offset, uint8_t value) {
  if (offset >= PLANE_SIZE) return;
  write_planes(offset, value);
}

void Vga::modify_run(uint32_t offset, uint32_t count, uint32_t stride, uint8_t set, uint8_t keep) {
  // Worked out in 64 bits so that a long run cannot wrap round and seem to end inside the planes.
  // For a count of 0 the result is meaningless, and the test below turns that case away.
  uint64_t last = offset + static_cast<uint64_t>(count - 1) * stride;
  if (count != 0 && plain_memory_access() && stride == BYTES_PER_ROW && last < PLANE_SIZE) {
    // modify_rows applies `keep` first and `set` second, the other way round, so `set` loses the
    // bits that `keep` would have cleared. With set 0x18 and keep 0xF0, (x OR 0x18) AND 0xF0
    // equals (x AND 0xF0) OR 0x10.
    return modify_rows(offset, count, 1, keep, static_cast<uint8_t>(set & keep));
  }
  // One access at a time keeps the effects of each read on the latches and of each write on later
  // reads, which the other write modes and strides can depend on.
  for (uint32_t i = 0; i < count; ++i, offset += stride) write_mem(offset, static_cast<uint8_t>((read_mem(offset) | set) & keep));
}

// Needs at least one row and one column, and offset % 80 + columns must not exceed 80: stepping a
// column to the right moves along the cells and does not wrap to the next row as an offset would.
void Vga::modify_rows(uint32_t offset, uint32_t rows, uint32_t columns, uint8_t keep, uint8_t set) {
  settle();
  uint8_t* first = cell(offset);
  // Loaded before the fold, since the last read comes before the last write. For 10 rows and 2
  // columns that is the cell 820 + 9 after the first. It happens even when no byte changes.
  std::memcpy(latch_.data(), first + 4 * ((columns - 1) * COLUMN_CELLS + rows - 1), 4);
  // Left uninitialised: only the first `columns` entries are filled, and only those may be read.
  std::array<bool, BYTES_PER_ROW> changed;  // fold_block says for each column
  if (!fold_block(first, rows, columns, write_mask_, read_plane_, read_shift_, keep, set, changed.data())) return;
  ++generation_;
  const uint32_t column = offset % BYTES_PER_ROW;
  const auto row = static_cast<int>(offset / BYTES_PER_ROW);
  for (uint32_t c = 0; c < columns; ++c) {
    if (changed[c]) touch_rows(column + c, row, static_cast<int>(rows));
  }
}

uint8_t Vga::apply_function(uint8_t value, uint8_t latch) const {
  switch ((gc_[GC_ROTATE] >> 3) & 3) {
    case 1: return value & latch;
    case 2: return value | latch;
    case 3: return value ^ latch;
    default: return value;
  }
}

// Every write mode; the plain case never comes here (write_mem handles it inline).
void Vga::write_planes(uint32_t offset, uint8_t data) {
  // Mode 0 writes the rotated byte or set/reset, mode 1 copies the latches, mode 2 spreads the
  // data's low four bits over the planes, and mode 3 writes set/reset through the bit mask
  // narrowed by the rotated byte.
  int write_mode = gc_[GC_MODE] & 3;
  uint8_t rotated = rotate_right(data, gc_[GC_ROTATE] & 7);
  uint8_t mask = gc_[GC_BIT_MASK];
  if (write_mode == 3) mask &= rotated;
  for (int p = 0; p < 4; ++p) {
    if (((seq_[SEQ_MAP_MASK] >> p) & 1) == 0) continue;
    if (write_mode == 1) {
      // Mode 1 passes by the logic function and the bit mask, so one read and one write copy eight
      // pixels in all enabled planes.
      store(p, offset, latch_[p]);
      continue;
    }
    bool from_set_reset = write_mode == 3 || ((gc_[GC_ENABLE_SET_RESET] >> p) & 1);
    uint8_t value = write_mode == 2 ? expand_bit(data, p) : from_set_reset ? expand_bit(gc_[GC_SET_RESET], p) : rotated;
    value = apply_function(value, latch_[p]);
    // Bits outside the mask come from the latches, not from memory, so a program must read the
    // offset first to keep them. With mask 0x0F, value 0xFF and latch 0xA0 the plane gets 0xAF.
    store(p, offset, static_cast<uint8_t>((value & mask) | (latch_[p] & ~mask)));
  }
}

void Vga::put_pixel(int x, int y, uint8_t value) {
  settle();
  if (x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) return;
  uint32_t offset = static_cast<uint32_t>(y * BYTES_PER_ROW + x / 8);
  // The leftmost pixel is the top bit: x = 10 is byte 1 of the row, bit 0x20.
  uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  for (int p = 0; p < 4; ++p) {
    uint8_t old = cell(offset)[p];
    store(p, offset, ((value >> p) & 1) ? (old | bit) : static_cast<uint8_t>(old & ~bit));
  }
}

void Vga::fill_span(int y, int x1, int x2, uint8_t value) {
  settle();
  if (y < 0 || y >= SCREEN_HEIGHT) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, SCREEN_WIDTH - 1);
  for (int x = x1; x <= x2;) {
    int last = std::min(x2, x | 7);  // the last pixel of this span inside x's byte
    // The first factor cuts off the pixels left of x, the second those right of `last`. For x1 = 3
    // and x2 = 12 the masks are 0x1F in the first byte and 0xF8 in the second.
    auto mask = static_cast<uint8_t>((0xFF >> (x & 7)) & (0xFF << (7 - (last & 7))));
    uint32_t offset = static_cast<uint32_t>(y * BYTES_PER_ROW + x / 8);
    for (int p = 0; p < 4; ++p) {
      uint8_t old = cell(offset)[p];
      store(p, offset, ((value >> p) & 1) ? static_cast<uint8_t>(old | mask) : static_cast<uint8_t>(old & ~mask));
    }
    x = last + 1;
  }
}

uint8_t Vga::pixel(int x, int y) const {
  settle();
  if (x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) return 0;
  uint32_t offset = static_cast<uint32_t>(y * BYTES_PER_ROW + x / 8);
  int shift = 7 - (x & 7);
  uint8_t value = 0;
  const uint8_t* at = cell(offset);
  // Plane p supplies bit p of the pixel value.
  for (int p = 0; p < 4; ++p) value |= static_cast<uint8_t>(((at[p] >> shift) & 1) << p);
  return value;
}

uint8_t Vga::plane_byte(int plane, uint32_t offset) const {
  settle();
  if (plane < 0 || plane > 3 || offset >= PLANE_SIZE) return 0;
  return cell(offset)[plane];
}

void Vga::set_dac(int index, uint8_t r, uint8_t g, uint8_t b) {
  if (index < 0 || index > 255) return;
  std::array<uint8_t, 3> entry = {static_cast<uint8_t>(r & 0x3F), static_cast<uint8_t>(g & 0x3F),
                                  static_cast<uint8_t>(b & 0x3F)};
  // Setting the same levels again leaves generation_ alone, so it causes no needless redraw.
  if (dac_[index] == entry) return;
  dac_[index] = entry;
  ++generation_;
}

int Vga::dac_index_of(uint8_t pixel_value) const {
  // With the default registers pixel value 6 finds 20 in the palette and shows DAC entry 20. When
  // bit 7 of the mode register is set, bits 4 and 5 come from the colour select register instead:
  // 20 with select 5 becomes 0x14, and select's upper two bits then make it 0x54.
  uint8_t colour = attr_[pixel_value & attr_[ATTR_PLANE_ENABLE] & 0x0F];
  uint8_t select = attr_[ATTR_COLOR_SELECT];
  int index = (attr_[ATTR_MODE] & 0x80) ? ((colour & 0x0F) | ((select & 0x03) << 4)) : (colour & 0x3F);
  index |= (select & 0x0C) << 4;
  return index & dac_pixel_mask_;
}

void Vga::palette_rgb(uint8_t rgb[16][3]) const {
  for (int v = 0; v < 16; ++v) {
    const auto& entry = dac_[dac_index_of(static_cast<uint8_t>(v))];
    for (int k = 0; k < 3; ++k) rgb[v][k] = text_mode_ ? 0 : six_to_eight(entry[k]);
  }
}

Vga::ColumnSpans Vga::whole_frame() {
  ColumnSpans spans;
  spans.fill(RowSpan{0, SCREEN_HEIGHT - 1});
  return spans;
}

namespace {

// Each plane byte spreads its bits over the eight pixel bytes, leftmost pixel first.
const std::array<uint64_t, 256>& spread_table() {
  // Built once, on first use. Byte 0x80 becomes a 1 in the lowest byte and 0x01 a 1 in the
  // highest.
  static const auto table = [] {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      for (int bit = 0; bit < 8; ++bit) {
        if (b & (0x80 >> bit)) t[b] |= uint64_t{1} << (8 * bit);
      }
    }
    return t;
  }();
  return table;
}

uint64_t eight_pixels(const std::array<uint64_t, 256>& spread, uint32_t cell) {
  // Each table byte is 0 or 1, so shifting by up to 3 never spills into the next pixel. A cell of
  // 0x80000080 has the leftmost bit set in planes 0 and 3, which gives that pixel 1 + 8 = 9.
  return spread[cell & 0xFF] | (spread[(cell >> 8) & 0xFF] << 1) | (spread[(cell >> 16) & 0xFF] << 2) |
         (spread[cell >> 24] << 3);
}

}  // namespace

uint64_t Vga::cell_pixels(uint32_t cell) { return eight_pixels(spread_table(), cell); }

void Vga::render_indices(uint8_t* pixels) const {
  settle();
  const auto& spread = spread_table();
  for (uint32_t column = 0; column < static_cast<uint32_t>(BYTES_PER_ROW); ++column) {
    const uint8_t* b = &planes_[4 * column * COLUMN_CELLS];
    uint8_t* out = pixels + 8 * column;
    // Walks down one column: the source advances by one cell and the output by a full screen row.
    // Only the first 480 of the column's 820 cells are on the screen.
    for (int y = 0; y < SCREEN_HEIGHT; ++y, b += 4, out += SCREEN_WIDTH) {
      uint32_t cell;
      std::memcpy(&cell, b, 4);
      uint64_t eight = text_mode_ ? 0 : eight_pixels(spread, cell);
      std::memcpy(out, &eight, 8);
    }
  }
}

// Column by column, as display memory lies, so both are read in order.
void Vga::update_cells(uint32_t* cells, const ColumnSpans& spans, std::vector<uint32_t>* changed) const {
  settle();
  for (uint32_t column = 0; column < static_cast<uint32_t>(BYTES_PER_ROW); ++column) {
    // Spans may reach below the screen, since display memory holds more rows than are shown, so
    // they are clipped here.
    int first = std::max(spans[column].first, 0), last = std::min(spans[column].last, SCREEN_HEIGHT - 1);
    if (first > last) continue;
    const uint8_t* b = &planes_[4 * (column * COLUMN_CELLS + static_cast<uint32_t>(first))];
    // The caller's copy has 480 cells to a column and planes_ has 820, so the two need separate
    // indices.
    const uint32_t base = column * SCREEN_HEIGHT;
    for (int y = first; y <= last; ++y, b += 4) {
      uint32_t cell;
      std::memcpy(&cell, b, 4);
      uint32_t at = base + static_cast<uint32_t>(y);
      // A span covers everything between the first and last row touched, so many of its cells may
      // be unchanged; comparing them keeps those out of `changed`. The list is added to and not
      // emptied first.
      if (cells[at] == cell) continue;
      cells[at] = cell;
      changed->push_back(at);
    }
  }
}

Vga::ColumnSpans Vga::take_changed_spans() const {
  // Held writes must be made before the spans are copied, or their rows would be left for the next
  // call. Taking the spans empties them, although the method is const, so two callers would each
  // see only part of the changes.
  settle();
  ColumnSpans spans = changed_;
  changed_ = ColumnSpans{};
  return spans;
}

void Vga::render_rgb(uint8_t* rgb) const {
  uint8_t colours[16][3];
  palette_rgb(colours);
  std::vector<uint8_t> pixels(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
  render_indices(pixels.data());
  // Pixel values are built from four planes and stay within 0 to 15, so they index `colours`
  // directly. `rgb` needs room for 921600 bytes.
  for (uint8_t v : pixels) {
    std::memcpy(rgb, colours[v], 3);
    rgb += 3;
  }
}

}  // namespace pc
