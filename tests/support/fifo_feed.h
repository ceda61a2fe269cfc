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
  // With `first_piece`, that many bytes come first and the rest 200 ms later, as a writer that
  // gives its output in pieces.
  FifoFeed(const std::string& fifo, const std::string& bytes, size_t first_piece = 0) : fifo_(fifo) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early fails the write, not the test run
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writer_ = std::thread([this, bytes, first_piece] {
      std::ofstream out(fifo_, std::ios::binary);
      if (first_piece > 0) {
        out << bytes.substr(0, first_piece) << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      out << bytes.substr(first_piece);
      out.close();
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
