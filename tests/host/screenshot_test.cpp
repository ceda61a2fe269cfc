/*
 * Saves a graphics-mode screen as PNG and reads it back through libpng, comparing the result with
 * the screen's own RGB rendering. The failure cases need both a false return and errno set, and
 * the path chooser must pass over a name already taken. Scratch files go under a directory named
 * by process id, which the tests share.
 */
#include "platform/host/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string scratch_dir() {
  std::string dir = testing::TempDir() + "screenshot_test_" + std::to_string(getpid());
  // From the second call in a process on, this fails with EEXIST, which does no harm.
  mkdir(dir.c_str(), 0700);
  return dir;
}

pc::Vga sample_screen() {
  pc::Vga vga;
  vga.set_text_mode(false);
  for (int x = 0; x < pc::SCREEN_WIDTH; ++x) vga.put_pixel(x, x % pc::SCREEN_HEIGHT, static_cast<uint8_t>(x & 15));
  // The loop's last pixel lands in row 639 % 480 = 159, so the corner is set separately.
  vga.put_pixel(639, 479, 14);
  vga.set_dac(62, 10, 20, 30);
  return vga;
}

TEST(Screenshot, PngDecodesToTheScreenPixels) {
  pc::Vga vga = sample_screen();
  std::string path = scratch_dir() + "/shot.png";
  ASSERT_TRUE(host::write_png(vga, path.c_str())) << std::strerror(errno);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));

  std::vector<uint8_t> expected(640 * 480 * 3);
  vga.render_rgb(expected.data());
  EXPECT_TRUE(decoded == expected);
  const uint8_t* corner = &decoded[(479 * 640 + 639) * 3];
  // Six-bit DAC levels widen to eight bits: 10 * 255 / 63 gives 40, and 30 * 255 / 63 gives 121.
  EXPECT_EQ(corner[0], 40);
  EXPECT_EQ(corner[2], 121);
  std::remove(path.c_str());
}

TEST(Screenshot, UnwritablePathFailsWithErrno) {
  pc::Vga vga = sample_screen();
  std::string path = scratch_dir() + "/no-such-dir/shot.png";
  errno = 0;
  EXPECT_FALSE(host::write_png(vga, path.c_str()));
  EXPECT_EQ(errno, ENOENT);
}

TEST(Screenshot, FullDiskIsAFailure) {
  struct stat st;
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full here";
  pc::Vga vga = sample_screen();
  errno = 0;
  EXPECT_FALSE(host::write_png(vga, "/dev/full"));
  EXPECT_NE(errno, 0);
  // A failed write must not unlink the device node.
  EXPECT_EQ(stat("/dev/full", &st), 0);
}

TEST(Screenshot, NumbersSkipExistingFiles) {
  std::string dir = scratch_dir() + "/numbered";
  mkdir(dir.c_str(), 0700);
  EXPECT_EQ(host::next_screenshot_path(dir), dir + "/tonescan-001.png");
  std::FILE* f = std::fopen((dir + "/tonescan-001.png").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(host::next_screenshot_path(dir), dir + "/tonescan-002.png");
  std::remove((dir + "/tonescan-001.png").c_str());
}

}  // namespace
