#include "platform/host/sound_file_length.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/tone_probe.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

// A count no file of that size can hold, or the library's "unknown", is no length.
TEST(SoundFileLength, FramesBeyondWhatTheFileCanHoldAreUnknown) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  const struct {
    sf_count_t frames;
    int64_t bytes;
    int64_t trusted;
  } cases[] = {{1000, 2044, 1000}, {SF_COUNT_MAX, 4096, 0}, {int64_t{1} << 40, 4096, 0},
               {int64_t{4096} << 16, 4096, int64_t{4096} << 16}, {0, 4096, 0}, {-1, 4096, 0}};
  for (const auto& c : cases) {
    info.frames = c.frames;
    EXPECT_EQ(trusted_frames(info, c.bytes), c.trusted) << c.frames << " frames in " << c.bytes << " bytes";
  }
}

// The stream's end is told by its last whole page (one whose checksum holds): bytes after it, a
// page cut in two or a chance "OggS" in a packet change nothing.
TEST(SoundFileLength, AnOggStreamIsCutShortWhenItsLastWholePageDoesNotEndIt) {
  test_support::TempDir dir;
  std::vector<float> tone(48000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 20) % 2 ? 0.3f : -0.3f;
  ASSERT_TRUE(test_support::write_audio("whole.ogg", 8000, 1, tone, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  const std::string ogg = test_support::read_file("whole.ogg");
  const struct {
    const char* what;
    std::string bytes;
    bool cut;
  } cases[] = {{"whole", ogg, false},
               {"with bytes after it", ogg + std::string("OggS\0\0\0\0junk", 12), false},
               {"cut in its last page", ogg.substr(0, ogg.size() - 10), true},
               {"cut at half", ogg.substr(0, ogg.size() / 2), true},
               {"no Ogg file", std::string(5000, 'x'), false},
               {"empty", "", false}};
  for (const auto& c : cases) {
    test_support::write_file("file.ogg", c.bytes);
    EXPECT_EQ(ogg_stream_cut_short("file.ogg"), c.cut) << c.what;
  }
  EXPECT_FALSE(ogg_stream_cut_short("missing.ogg"));
}

}  // namespace
}  // namespace host
