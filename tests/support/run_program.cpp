/*
 * Forks a child that execs the binary, while the parent collects its output until it ends or a
 * deadline passes, then reaps it and fills a ProgramRun. Most entry points only choose arguments
 * for one shared function, which gives the child pipes and can send signals or keystrokes part way
 * through. The terminal variant has its own shorter loop, because there both streams arrive
 * through one pseudo-terminal descriptor. Both paths build the environment before forking and
 * share the exec and read helpers. No state is kept between calls.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

// The '=' must follow the name directly, so an entry "PATHS=x" does not count as "PATH". The size
// test comes first so that e[n] is read only inside the string.
bool has_name(const std::vector<std::string>& env, const char* name) {
  size_t n = std::strlen(name);
  for (const std::string& e : env) {
    if (e.compare(0, n, name) == 0 && e.size() > n && e[n] == '=') return true;
  }
  return false;
}

// Defaults are added only where `env` has no entry of that name, so the caller's choice stands.
// The sanitizer options are copied over by hand because execve replaces the whole environment, and
// an instrumented binary would otherwise run without them.
std::vector<std::string> full_environment(const std::vector<std::string>& env) {
  std::vector<std::string> all = env;
  const char* path = std::getenv("PATH");
  all.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  all.push_back("HOME=/nonexistent");
  if (!has_name(env, "TONESCAN_DISPLAY")) all.push_back("TONESCAN_DISPLAY=none");
  if (!has_name(env, "TONESCAN_OUTPUT")) all.push_back("TONESCAN_OUTPUT=none");
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* v = std::getenv(keep);
    if (v && !has_name(env, keep)) all.push_back(std::string(keep) + "=" + v);
  }
  return all;
}

// In the child: becomes the binary with these arguments and this environment.
[[noreturn]] void exec_tonescan(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  // The arrays only point into the caller's strings, which must stay alive until execve; both need
  // a null pointer as their end mark.
  std::vector<char*> argv{const_cast<char*>(TONESCAN_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(TONESCAN_BINARY, argv.data(), envp.data());
  // Reached only when execve failed. _exit skips the exit handlers and stdio flushing the child
  // inherited from the test process.
  _exit(127);
}

// Does a single read of at most 4096 bytes. At end of stream or on an error `into` stays as it
// was, which callers detect by comparing its size before and after.
void drain(int fd, std::string* into) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into->append(buffer, static_cast<size_t>(n));
}

}  // namespace

namespace {

// A `signal_number` of 0, an empty `typed`, and a negative `max_file_bytes` or `stopped_ms` each
// switch that feature off. If a pipe cannot be made, the result keeps its exit code of -1.
ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir,
               int timeout_seconds, int signal_number, int after_ms, long max_file_bytes = -1,
               const char* stdin_path = "/dev/null", const std::string& typed = "", bool closed_in_out = false,
               int stopped_ms = -1) {
  ProgramRun result;
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) return result;
  std::vector<std::string> environment = full_environment(env);
  pid_t pid = fork();
  if (pid == 0) {
    // A signalled run reads a terminal that stays open and silent, as a user's would.
    int in = signal_number != 0 || !typed.empty() ? in_pipe[0] : open(stdin_path, O_RDONLY);
    dup2(in, 0);
    // Holding its own write end would keep the child from ever seeing end of input on this pipe.
    close(in_pipe[1]);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (closed_in_out) {
      close(0);
      close(1);
    }
    // Comes after `stdin_path` was opened, so a relative path there is taken from the test's
    // directory, not from `dir`.
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (max_file_bytes >= 0) {
      // Set in the child, so the test process keeps its own limit; the limit survives execve.
      rlimit limit{static_cast<rlim_t>(max_file_bytes), static_cast<rlim_t>(max_file_bytes)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    exec_tonescan(args, environment);
  }
  // The parent must drop its copies of the write ends, or its reads would never report end of
  // stream after the program exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  auto started = std::chrono::steady_clock::now();
  auto deadline = started + std::chrono::seconds(timeout_seconds);
  // Starts out true when there is nothing to send, which disables the timed step below.
  bool signalled = signal_number == 0 && typed.empty();
  bool continued = stopped_ms < 0;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
    if (!signalled && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(after_ms)) {
      if (signal_number != 0) kill(pid, signal_number);
      if (!typed.empty() && write(in_pipe[1], typed.data(), typed.size()) < 0) break;
      signalled = true;
    }
    // Both delays count from the start: with after_ms 500 and stopped_ms 1000, SIGCONT goes out at
    // about 1500 ms.
    if (!continued && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(after_ms + stopped_ms)) {
      kill(pid, SIGCONT);
      continued = true;
    }
    // The 20 ms limit brings the loop back to the timers and the deadline even while the program
    // is silent.
    if (poll(fds, 2, 20) <= 0) continue;
    for (pollfd& f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      std::string& into = (f.fd == out_pipe[0]) ? result.out : result.err;
      size_t before = into.size();
      drain(f.fd, &into);
      // No growth means this stream has ended. poll ignores a negative descriptor, so the other
      // stream can go on alone.
      if (into.size() == before) {
        close(f.fd);
        f.fd = -1;
        --open_fds;
      }
    }
  }
  // A stream still open here means the loop was cut short, normally by the deadline; the killed
  // program then reports 128 + 9 = 137.
  if (open_fds > 0) kill(pid, SIGKILL);
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, so peaks of earlier runs do not mix in.
  wait4(pid, &status, 0, &usage);
  result.peak_kb = usage.ru_maxrss;
  // Closed only after the program has ended, since closing it sooner would show the program an end
  // of input.
  close(in_pipe[1]);
  result.elapsed_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

ProgramRun run_tonescan(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& dir, int timeout_seconds) {
  return run(args, env, dir, timeout_seconds, 0, 0);
}

ProgramRun run_tonescan_signalled(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                  const std::string& dir, int signal_number, int after_ms) {
  return run(args, env, dir, 60, signal_number, after_ms);
}

ProgramRun run_tonescan_stopped(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                const std::string& dir, int after_ms, int stopped_ms) {
  return run(args, env, dir, 60, SIGSTOP, after_ms, -1, "/dev/null", "", false, stopped_ms);
}

// Only `out` and `exit_code` are filled in; `err`, `elapsed_ms` and `peak_kb` keep their defaults.
ProgramRun run_tonescan_on_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                    const std::string& dir) {
  ProgramRun result;
  std::vector<std::string> environment = full_environment(env);
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    // forkpty put all three standard descriptors on the terminal; this takes standard input off it
    // again.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    exec_tonescan(args, environment);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pollfd fd{terminal, POLLIN, 0};
  // The terminal reads as ended (EIO) once the program has closed it.
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&fd, 1, 20) <= 0) continue;
    size_t before = result.out.size();
    drain(terminal, &result.out);
    if (result.out.size() == before) break;
  }
  // Ends a program that outlasted the deadline. One that has already exited keeps its process
  // number and exit status until waitpid collects them, so the signal changes nothing there.
  kill(pid, SIGKILL);
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramRun run_tonescan_file_limited(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                     const std::string& dir, long max_file_bytes) {
  return run(args, env, dir, 120, 0, 0, max_file_bytes);
}

// With empty `keys` there is nothing to send, and standard input falls back to /dev/null instead
// of an open pipe.
ProgramRun run_tonescan_typing(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               const std::string& dir, const std::string& keys, int after_ms) {
  return run(args, env, dir, 120, 0, after_ms, -1, "/dev/null", keys);
}

ProgramRun run_tonescan_without_input_and_output(const std::vector<std::string>& args,
                                                const std::vector<std::string>& env, const std::string& dir) {
  return run(args, env, dir, 120, 0, 0, -1, "/dev/null", "", true);
}

ProgramRun run_tonescan_reading(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                const std::string& dir, const std::string& stdin_path) {
  return run(args, env, dir, 120, 0, 0, -1, stdin_path.c_str());
}

}  // namespace test_support
