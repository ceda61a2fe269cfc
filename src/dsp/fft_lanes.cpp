/*
 * Lays the SineTable factors out in the order the vector code reads them, so that its later stages
 * and unpacking load whole vectors of factors. The arrays hold one length at a time, and SineTable
 * must already be filled for the same half.
 */
#include "src/dsp/fft_lanes.h"

#include <algorithm>

#include "src/dsp/fft.h"
#include "src/dsp/fft_levels.h"

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {

int32_t GroupW1[MAX_FFT_LENGTH / 4];
int32_t GroupW2[MAX_FFT_LENGTH / 4];
int32_t GroupM[MAX_FFT_LENGTH / 4];
alignas(64) int32_t LastW1[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) int32_t LastW2[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) int32_t LastM[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) int32_t UnpackS[MAX_FFT_LENGTH / 4];
alignas(64) int32_t UnpackC[MAX_FFT_LENGTH / 4];
alignas(32) int32_t HeadS[8];
alignas(32) int32_t HeadC[8];

namespace {

int32_t pack16(int32_t lo, int32_t hi) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}

void build_group_twiddles(int half) {
  for (int g = 0; g < half / 2; ++g) {
    int32_t s = SineTable[2 * g], c = SineTable[2 * g + 1];
    GroupW1[g] = pack16(c, s);
    GroupW2[g] = pack16(s, -c);
    // For c = -32768, -c does not fit 16 bits and is packed as -32768 again. This mask selects im
    // x 65536 to add back: im = 3 gives -98304 + 196608 = 98304, which is 3 x 32768.
    GroupM[g] = c == -32768 ? static_cast<int32_t>(0xFFFF0000u) : 0;
  }
}

// The 16-point transform's eight elements take block 0's lanes; those past its four groups repeat
// them and are not used.
void build_last_stage_lanes(int half) {
  static const int lane_group[LAST_STAGES][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 2, 2, 1, 1, 3, 3}, {0, 1, 4, 5, 2, 3, 6, 7}};
  static const int groups_per_block[LAST_STAGES] = {1, 2, 4, 8};
  for (int stage = 0; stage < LAST_STAGES; ++stage) {
    for (int v = 0; v < std::max(1, half / 16); ++v) {
      for (int lane = 0; lane < 8; ++lane) {
        int g = (groups_per_block[stage] * v + lane_group[stage][lane]) % (half / 2);
        LastW1[stage][8 * v + lane] = GroupW1[g];
        LastW2[stage][8 * v + lane] = GroupW2[g];
        LastM[stage][8 * v + lane] = GroupM[g];
      }
    }
  }
}

void build_unpack_lanes(int half) {
  int i = 0;
  for (int length = MIN_VECTOR_HALF; length < half; length <<= 1) {
    for (int r0 = 0; r0 < length / 2; r0 += 8) {
      for (int lane = 0; lane < 8; ++lane, ++i) {
        // Even lanes take the front element and odd lanes the back one, as unpack_chunk blends
        // them: with length 32 and r0 = 8, lane 0 is element 40 and lane 1 is 54, the partner of
        // 41.
        int e = lane % 2 == 0 ? length + r0 + lane : 2 * length - 1 - r0 - lane;
        UnpackS[i] = SineTable[2 * e];
        UnpackC[i] = SineTable[2 * e + 1];
      }
    }
  }
}

// The 16-point transform has the first three pairs only.
void build_head_lanes(int half) {
  for (int lane = 0; lane < 8; ++lane) {
    // With half = 8 the sine table has 16 words, so an element past 7 would be read beyond its
    // end.
    bool used = HEAD_FRONT[lane] < half;
    HeadS[lane] = used ? SineTable[2 * HEAD_FRONT[lane]] : 0;
    HeadC[lane] = used ? SineTable[2 * HEAD_FRONT[lane] + 1] : 0;
  }
}

}  // namespace

void build_vector_tables(int half) {
  if (half < ONE_VECTOR_HALF) return;
  build_head_lanes(half);
  build_group_twiddles(half);
  // Copies from the group arrays, so it has to follow build_group_twiddles.
  build_last_stage_lanes(half);
  build_unpack_lanes(half);
}

}  // namespace fft_vector
#endif
