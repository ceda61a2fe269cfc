#include "platform/host/sound_file_length.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

// No format codes more audio in a byte: FLAC's constant blocks, the most compact, hold at most
// 65535 frames in a dozen bytes.
constexpr int64_t MOST_FRAMES_PER_BYTE = 1 << 16;

// An Ogg page: a 27-byte header, a table of segment sizes, the segments.
constexpr size_t PAGE_HEADER = 27;
constexpr size_t LARGEST_PAGE = PAGE_HEADER + 255 + 255 * 255;
constexpr uint8_t END_OF_STREAM = 0x04;

uint32_t ogg_crc(const uint8_t* data, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    // The checksum field itself (bytes 22 to 25) counts as zeros.
    uint8_t byte = i >= 22 && i < 26 ? 0 : data[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

// The size of the whole page that starts at `at`, or 0 when none does (a chance "OggS" in a
// packet, or a page the end of `tail` cuts).
size_t page_size(const std::vector<uint8_t>& tail, size_t at) {
  if (tail.size() - at < PAGE_HEADER || std::memcmp(&tail[at], "OggS", 4) != 0) return 0;
  size_t segments = tail[at + 26];
  if (tail.size() - at < PAGE_HEADER + segments) return 0;
  size_t size = PAGE_HEADER + segments;
  for (size_t s = 0; s < segments; ++s) size += tail[at + PAGE_HEADER + s];
  if (tail.size() - at < size) return 0;
  uint32_t stored = 0;
  for (int b = 0; b < 4; ++b) stored |= static_cast<uint32_t>(tail[at + 22 + b]) << (8 * b);
  return ogg_crc(&tail[at], size) == stored ? size : 0;
}

}  // namespace

int64_t trusted_frames(const SF_INFO& info, int64_t file_bytes) {
  if (info.frames <= 0 || info.frames == SF_COUNT_MAX) return 0;
  if (file_bytes > 0 && info.frames / MOST_FRAMES_PER_BYTE > file_bytes) return 0;
  return info.frames;
}

bool ogg_stream_cut_short(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // The last whole page lies within the last two pages' worth of bytes.
  std::vector<uint8_t> tail(2 * LARGEST_PAGE);
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  long from = size > static_cast<long>(tail.size()) ? size - static_cast<long>(tail.size()) : 0;
  size_t got = size >= 0 && std::fseek(f, from, SEEK_SET) == 0 ? std::fread(tail.data(), 1, tail.size(), f) : 0;
  std::fclose(f);
  tail.resize(got);
  for (size_t at = tail.size() < PAGE_HEADER ? 0 : tail.size() - PAGE_HEADER + 1; at-- > 0;) {
    if (page_size(tail, at) > 0) return (tail[at + 5] & END_OF_STREAM) == 0;
  }
  return false;
}

}  // namespace host
