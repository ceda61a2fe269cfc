/*
 * Gives a test its own working directory for the lifetime of one object, so relative file names in
 * the test land there.
 */
#pragma once
// A fresh temporary directory that a test works in (and leaves again).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern = testing::TempDir() + "tonescan-XXXXXX";
    // mkdtemp fills in the X's in place. If it fails, path_ is empty and the change of directory
    // below throws.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    // Leaves the directory before deleting it; the error code keeps a failed removal from throwing
    // out of the destructor.
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path old_;
};

// A missing file reads as an empty string, just like an empty one.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace test_support
