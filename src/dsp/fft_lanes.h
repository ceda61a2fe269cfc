#pragma once
// The twiddles laid out as the vector levels' lanes take them, built with the transform's tables.
//
// Each vector level's file keeps a copy of its own (the unnamed namespace): the vector stores,
// which may alias anything, then provably never touch the tables, and the compiler keeps
// twiddles in registers across the stages (with the tables shared between the files it loaded
// them again for every stage).
#include <algorithm>
#include <cstdint>

#include "src/core/sample_ring.h"
#include "src/dsp/fft.h"
#include "src/dsp/vector_unit.h"

#if DSP_HAS_VECTOR_UNIT
namespace fft_vector {
namespace {

constexpr int MIN_VECTOR_HALF = 16;  // complex elements: two vectors of eight
constexpr int ONE_VECTOR_HALF = 8;   // the 16-point transform, in one vector

// Twiddles as 32-bit lanes for the 16-bit multiply-add: W1 = (C, S) gives B.re*C + B.im*S;
// W2 = (S, -C) gives B.re*S - B.im*C, except that -C wraps to -32768 when C is -32768; in those
// lanes M selects B.im * 65536, the missing term.
int32_t GroupW1[MAX_FFT_LENGTH / 4];
int32_t GroupW2[MAX_FFT_LENGTH / 4];
int32_t GroupM[MAX_FFT_LENGTH / 4];

// The last four stages (h = 8, 4, 2, 1), eight lanes per 16-element block, in the lane order
// the shuffles produce; two blocks in a row fill a 512-bit vector.
constexpr int LAST_STAGES = 4;
alignas(64) int32_t LastW1[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) int32_t LastW2[LAST_STAGES][MAX_FFT_LENGTH / 4];
alignas(64) int32_t LastM[LAST_STAGES][MAX_FFT_LENGTH / 4];

// Unpacking blocks of 16 elements and more, eight lanes per chunk of eight pairs, in processing
// order; two chunks in a row are one chunk of sixteen pairs.
alignas(64) int32_t UnpackS[MAX_FFT_LENGTH / 4];
alignas(64) int32_t UnpackC[MAX_FFT_LENGTH / 4];

// The seven pairs of elements 1 to 15 in one vector: element 1 pairs with itself, then
// (2, 3), (4, 7), (6, 5), (8, 15), (10, 13), (12, 11), (14, 9).
constexpr int HEAD_FRONT[8] = {1, 2, 4, 6, 8, 10, 12, 14};
alignas(32) int32_t HeadS[8];
alignas(32) int32_t HeadC[8];

int32_t pack16(int32_t lo, int32_t hi) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}

void build_group_twiddles(int half) {
  for (int g = 0; g < half / 2; ++g) {
    int32_t s = SineTable[2 * g], c = SineTable[2 * g + 1];
    GroupW1[g] = pack16(c, s);
    GroupW2[g] = pack16(s, -c);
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
    bool used = HEAD_FRONT[lane] < half;
    HeadS[lane] = used ? SineTable[2 * HEAD_FRONT[lane]] : 0;
    HeadC[lane] = used ? SineTable[2 * HEAD_FRONT[lane] + 1] : 0;
  }
}

void build_lane_tables(int half) {
  if (half < ONE_VECTOR_HALF) return;
  build_head_lanes(half);
  build_group_twiddles(half);
  build_last_stage_lanes(half);
  build_unpack_lanes(half);
}

}  // namespace
}  // namespace fft_vector
#endif
