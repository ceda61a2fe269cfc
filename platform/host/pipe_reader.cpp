#include "platform/host/pipe_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace host {

namespace {

// Interrupts a read blocked on the reader's thread: the read starts again and finds /dev/null in
// the descriptor's place. Ignored by default, so another program that sends it harms nothing.
constexpr int RELEASE_SIGNAL = SIGURG;

void on_release_signal(int) {}

void install_release_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_release_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(RELEASE_SIGNAL, &sa, nullptr);
  });
}

}  // namespace

PipeReader::PipeReader(int fd) : fd_(fd) {
  install_release_signal();
  thread_ = std::thread([this] { serve(); });
}

PipeReader::~PipeReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PipeReader::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (job_ && !done_); });
    if (stopping_) return;
    const std::function<long()>& job = *job_;
    lock.unlock();
    long got = job();
    lock.lock();
    result_ = got;
    done_ = true;
    wake_.notify_all();
  }
}

long PipeReader::run(const std::function<long()>& read, const std::function<bool()>& waiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = &read;
  done_ = false;
  wake_.notify_all();
  const auto tick = std::chrono::milliseconds(WAIT_MS);
  while (!wake_.wait_for(lock, tick, [this] { return done_; })) {
    if (released_) {
      // Until the read has seen it: the signal may have come just before the read began.
      pthread_kill(thread_.native_handle(), RELEASE_SIGNAL);
      continue;
    }
    lock.unlock();
    bool give_up = waiting && waiting();
    lock.lock();
    if (give_up) release();
  }
  job_ = nullptr;
  return result_;
}

size_t PipeReader::ready_bytes() const {
  int bytes = 0;
  if (ioctl(fd_, FIONREAD, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<size_t>(bytes);
}

bool PipeReader::gives_within(int ms) const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

void PipeReader::release() {
  released_ = true;
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, fd_);
    ::close(null_fd);
  }
  pthread_kill(thread_.native_handle(), RELEASE_SIGNAL);
}

}  // namespace host
