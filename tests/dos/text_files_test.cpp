/*
 * Checks the DOS-style text file calls against real files on the host. Tests write through
 * dos_fopen(), dos_fprintf(), dos_fflush() and dos_fclose(), then read the raw bytes back to see
 * line endings and the moment when data reaches the file. Writing with "w" goes through a
 * temporary file named after the target plus ".new", which replaces it at close. Appending holds
 * back an unfinished line until its newline or the close. Failures must show in the return values.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace {

// Reads in binary, so carriage returns stay visible to the comparisons.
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
    // The result is ignored because an earlier test in the same process may have made the
    // directory. The tests share it, so they use different file names.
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
  // A buffer of 100 takes 99 characters and the terminator; the next call continues the same line
  // with the remaining 51.
  EXPECT_EQ(std::string(line), std::string(99, 'x'));
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::string(line), std::string(51, 'x') + "\n");
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  // The last line has no newline in the file, and none is added.
  EXPECT_STREQ(line, "end");
  dos_fclose(f);
  f = dos_fopen(path.c_str(), "a");
  dos_fprintf(f, "\nmore\n");
  dos_fclose(f);
  EXPECT_EQ(read_bytes(path), std::string(150, 'x') + "\r\nend\r\nmore\r\n");
}

// Two programs appending to one log, each writing a line in parts and flushing after each part.
TEST_F(TextFiles, AppendersToOneFileNeverMixTheirLines) {
  std::string path = dir_ + "/shared.log";
  // Append mode would keep lines from an earlier run.
  std::remove(path.c_str());
  DosFile* a = dos_fopen(path.c_str(), "a");
  DosFile* b = dos_fopen(path.c_str(), "a");
  ASSERT_TRUE(a && b);
  auto write = [](DosFile* f, const char* part) {
    dos_fprintf(f, "%s", part);
    EXPECT_EQ(dos_fflush(f), 0);
  };
  write(a, "a - '");
  write(b, "b - '");
  write(a, "1");
  EXPECT_EQ(read_bytes(path), "") << "a line's start waits for its end";
  write(b, "X'\n");
  // Completes a's line and starts another: the flush writes up to the newline and keeps "next"
  // back. b finished its line first, so it comes first in the file.
  write(a, "2'\nnext");
  EXPECT_EQ(read_bytes(path), "b - 'X'\r\na - '12'\r\n");
  EXPECT_EQ(dos_fclose(b), 0);
  EXPECT_EQ(dos_fclose(a), 0);
  EXPECT_EQ(read_bytes(path), "b - 'X'\r\na - '12'\r\nnext") << "the close writes what is left";
  // /dev/full opens normally but fails each write for lack of space, so the error can only show at
  // the flush or later.
  DosFile* full = dos_fopen("/dev/full", "a");
  ASSERT_NE(full, nullptr);
  dos_fprintf(full, "x\n");
  EXPECT_NE(dos_fflush(full), 0);
  EXPECT_NE(dos_fclose(full), 0);
}

TEST_F(TextFiles, BackslashIsASeparatorAndMissingFilesFailToOpen) {
  mkdir((dir_ + "/sub").c_str(), 0700);
  std::string dos_name = dir_ + "\\sub\\c.txt";
  DosFile* f = dos_fopen(dos_name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dos_fprintf(f, "x\n");
  dos_fclose(f);
  EXPECT_EQ(read_bytes(dir_ + "/sub/c.txt"), "x\r\n");
  // The directory does not exist, and opening for writing does not create it.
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

// "w" keeps the old content until the new is closed complete; a stale temporary file, even a
// link to some other file, is replaced and never followed.
TEST_F(TextFiles, AWrittenFileTakesItsTargetsPlaceOnlyWhenClosed) {
  std::string path = dir_ + "/s.ini", other = dir_ + "/other.txt";
  std::ofstream(path, std::ios::binary) << "old\r\n";
  std::ofstream(other, std::ios::binary) << "not mine\r\n";
  ASSERT_EQ(symlink(other.c_str(), (path + ".new").c_str()), 0);
  DosFile* f = dos_fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dos_fprintf(f, "new\n");
  EXPECT_EQ(dos_fflush(f), 0);
  // Even a successful flush leaves the target alone; only the close replaces it.
  EXPECT_EQ(read_bytes(path), "old\r\n");
  EXPECT_EQ(dos_fclose(f), 0);
  EXPECT_EQ(read_bytes(path), "new\r\n");
  // Writing through the link would have changed this file.
  EXPECT_EQ(read_bytes(other), "not mine\r\n");
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0);
}

// Written in place (a directory stands where the temporary file would go): a write that fails
// puts the old content back, and a file that did not exist is removed again.
TEST_F(TextFiles, AFailedWriteInPlaceLeavesTheOldContent) {
  std::string kept = dir_ + "/kept.ini", fresh = dir_ + "/fresh.ini";
  std::ofstream(kept, std::ios::binary) << "Sample rate: 8000\r\n";
  mkdir((kept + ".new").c_str(), 0700);
  mkdir((fresh + ".new").c_str(), 0700);
  std::vector<std::string> reports;
  dos_set_file_failure_sink([&](const std::string& message) { reports.push_back(message); });
  // By default, exceeding the size limit kills the process with this signal; ignored, the write
  // fails with an error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  // Only the soft limit is lowered, so it can be raised again. The 64 bytes are too few for the
  // 202 to be written but enough to put the 19 old bytes back.
  tiny.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &tiny);
  for (const std::string& path : {kept, fresh}) {
    DosFile* f = dos_fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    dos_fprintf(f, "%s\n", std::string(200, 'x').c_str());
    EXPECT_NE(dos_fclose(f), 0);
  }
  setrlimit(RLIMIT_FSIZE, &old);
  // The sink refers to the local vector, so it is removed before that goes out of scope.
  dos_set_file_failure_sink(nullptr);
  EXPECT_EQ(read_bytes(kept), "Sample rate: 8000\r\n");
  EXPECT_NE(access(fresh.c_str(), F_OK), 0);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "cannot write '" + kept + "': File too large");
}

}  // namespace
