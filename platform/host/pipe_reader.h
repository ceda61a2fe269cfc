#pragma once
// Reads of a pipe or FIFO made on a thread of their own: while the writer stalls, the caller
// goes on looking after the window and the terminal, and can give the read up when the run is
// to end (the window was closed), which a read blocked on the caller's own thread cannot.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace host {

class PipeReader {
 public:
  // `fd`: the descriptor the reads use; giving up puts /dev/null in its place.
  explicit PipeReader(int fd);
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Runs `read` on the reader's thread and returns what it returned. While it has not returned,
  // `waiting` is called every WAIT_MS; once that says true the descriptor is let go: this read
  // and every later one find the end of the input.
  static constexpr int WAIT_MS = 20;
  long run(const std::function<long()>& read, const std::function<bool()>& waiting);
  bool released() const { return released_; }
  int fd() const { return fd_; }
  // What the pipe holds now, read without waiting.
  size_t ready_bytes() const;
  // Waits up to `ms` for the pipe to give something (bytes, or its end); true when it does.
  bool gives_within(int ms) const;

 private:
  void serve();
  void release();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<long()>* job_ = nullptr;  // the read to make; null when none waits
  bool done_ = false;
  long result_ = 0;
  bool stopping_ = false;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace host
