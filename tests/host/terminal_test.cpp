#include "platform/host/terminal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

// A child process takes a quit signal, then another `gap_ms` later; returns how it ended.
int status_after_two_signals(int gap_ms) {
  pid_t pid = fork();
  if (pid == 0) {
    host::Terminal terminal;
    raise(SIGTERM);
    if (!terminal.take_break()) _exit(3);
    usleep(static_cast<useconds_t>(gap_ms) * 1000);
    raise(SIGINT);
    _exit(terminal.take_break() ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Terminal, ASecondQuitSignalWithinTwoSecondsEndsTheProcessAtOnce) {
  int status = status_after_two_signals(100);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  status = status_after_two_signals(2200);
  ASSERT_TRUE(WIFEXITED(status)) << "a signal long after the first is one more quit request";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
