#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"

namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TextFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "dosfiles" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
  }
  std::string dir_;
};

TEST_F(TextFiles, NewlinesAreWrittenAsCrLfAndReadBackAsNewlines) {
  std::string path = dir_ + "/a.txt";
  DosFile* f = dos_fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dos_fprintf(f, "one\ntwo %d\n", 2);
  EXPECT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(read_bytes(path), "one\r\ntwo 2\r\n");
  f = dos_fopen(path.c_str(), "rt");
  char line[100];
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "one\n");
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "two 2\n");
  EXPECT_EQ(dos_fgets(line, sizeof line, f), nullptr);
  dos_fclose(f);
}

TEST_F(TextFiles, LongLinesComeInPiecesAndAppendKeepsContent) {
  std::string path = dir_ + "/b.txt";
  std::ofstream(path, std::ios::binary) << std::string(150, 'x') << "\r\nend";
  DosFile* f = dos_fopen(path.c_str(), "r");
  char line[100];
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::string(line), std::string(99, 'x'));
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::string(line), std::string(51, 'x') + "\n");
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "end");
  dos_fclose(f);
  f = dos_fopen(path.c_str(), "a");
  dos_fprintf(f, "\nmore\n");
  dos_fclose(f);
  EXPECT_EQ(read_bytes(path), std::string(150, 'x') + "\r\nend\r\nmore\r\n");
}

TEST_F(TextFiles, BackslashIsASeparatorAndMissingFilesFailToOpen) {
  mkdir((dir_ + "/sub").c_str(), 0700);
  std::string dos_name = dir_ + "\\sub\\c.txt";
  DosFile* f = dos_fopen(dos_name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dos_fprintf(f, "x\n");
  dos_fclose(f);
  EXPECT_EQ(read_bytes(dir_ + "/sub/c.txt"), "x\r\n");
  EXPECT_EQ(dos_fopen((dir_ + "/none/d.txt").c_str(), "w"), nullptr);
  EXPECT_EQ(dos_fopen((dir_ + "/missing.txt").c_str(), "r"), nullptr);
}

TEST_F(TextFiles, AFullDiskIsReported) {
  DosFile* f = dos_fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  dos_fprintf(f, "%s\n", std::string(10000, 'x').c_str());
  EXPECT_NE(dos_fflush(f), 0);
  EXPECT_NE(dos_fclose(f), 0);
}

}  // namespace
