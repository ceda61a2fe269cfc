#pragma once
// Feeds bytes into a FIFO from a thread, as another program's output would arrive. A FIFO that
// nobody opened is let go at the end, so a run that failed before reading cannot hang the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace test_support {

class FifoFeed {
 public:
  FifoFeed(const std::string& fifo, const std::string& bytes) : fifo_(fifo) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early fails the write, not the test run
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writer_ = std::thread([this, bytes] {
      std::ofstream(fifo_, std::ios::binary) << bytes;
      done_ = true;
    });
  }
  ~FifoFeed() {
    int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    char buffer[4096];
    while (!done_) {
      if (fd < 0 || ::read(fd, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd >= 0) ::close(fd);
    writer_.join();
  }
  FifoFeed(const FifoFeed&) = delete;
  FifoFeed& operator=(const FifoFeed&) = delete;

 private:
  std::string fifo_;
  std::atomic<bool> done_{false};
  std::thread writer_;
};

}  // namespace test_support
