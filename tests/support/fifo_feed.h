#pragma once
// Feeds bytes into a FIFO from a thread, as another program's output would arrive. A FIFO that
// nobody opened is let go at the end, so a run that failed before reading cannot hang the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace test_support {

class FifoFeed {
 public:
  // With `first_piece`, that many bytes come first and the rest `pause_ms` later, as a writer that
  // gives its output in pieces (or stalls); a pause not over by the end is cut short there.
  FifoFeed(const std::string& fifo, const std::string& bytes, size_t first_piece = 0, int pause_ms = 200)
      : fifo_(fifo) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early fails the write, not the test run
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writer_ = std::thread([this, bytes, first_piece, pause_ms] {
      std::ofstream out(fifo_, std::ios::binary);
      if (first_piece > 0) {
        out << bytes.substr(0, first_piece) << std::flush;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms);
        while (!ending_ && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      out << bytes.substr(first_piece);
      out.close();
      done_ = true;
    });
  }
  ~FifoFeed() {
    ending_ = true;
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
  std::atomic<bool> ending_{false};
  std::thread writer_;
};

// The other side: what a program reading a FIFO gets, until the writer closes it, 10 s pass without
// a word, or (with `first_line_only`) a whole line has come, when it goes away. Its end is opened
// without waiting, so the program under test is never waited on.
inline std::future<std::string> read_fifo(const std::string& fifo, bool first_line_only = false) {
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << fifo;
  return std::async(std::launch::async, [fd, first_line_only] {
    std::string got;
    pollfd ready{fd, POLLIN, 0};
    char buffer[4096];
    ssize_t n = 0;
    while (!(first_line_only && got.find('\n') != std::string::npos) && ::poll(&ready, 1, 10000) > 0 &&
           (n = ::read(fd, buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return got;
  });
}

}  // namespace test_support
