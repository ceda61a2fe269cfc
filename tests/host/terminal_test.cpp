#include "platform/host/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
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

// Ctrl-Z, the shell's own settings put back on the terminal meanwhile (echo, whole lines), then
// fg: keys are read unechoed and one by one again.
TEST(Terminal, KeysAreReadOneByOneAgainAfterAStopAndContinue) {
  int master = -1, pty = -1;
  ASSERT_EQ(openpty(&master, &pty, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pty, STDIN_FILENO);
    host::Terminal terminal;
    raise(SIGSTOP);
    termios now{};
    tcgetattr(STDIN_FILENO, &now);
    _exit((now.c_lflag & (ICANON | ECHO)) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  termios shell{};
  tcgetattr(pty, &shell);
  shell.c_lflag |= ICANON | ECHO;
  tcsetattr(pty, TCSANOW, &shell);
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (int fd : {pty, master}) close(fd);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the terminal was left echoing whole lines";
}

}  // namespace
