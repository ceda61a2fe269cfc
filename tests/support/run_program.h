#pragma once
// Runs the real tonescan binary in a directory with a chosen environment, as a user would.
#include <string>
#include <vector>

namespace test_support {

// Fast pacing and no input: a run that costs nothing but what it is given to do.
inline const std::vector<std::string> FAST = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none"};

// `env` with one more entry.
inline std::vector<std::string> with(std::vector<std::string> env, const std::string& extra) {
  env.push_back(extra);
  return env;
}

struct ProgramRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  int elapsed_ms = 0;  // real time from the start to the end of the program
  long peak_kb = 0;    // the program's peak resident memory
};

// Runs TONESCAN_BINARY with `args` in `dir`, standard input from /dev/null. `env` entries
// (NAME=value) are added to a clean environment holding only PATH and HOME; TONESCAN_DISPLAY
// and TONESCAN_OUTPUT default to none unless given.
ProgramRun run_tonescan(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& dir, int timeout_seconds = 120);

// The same, sending `signal_number` to the program once `after_ms` of real time have passed;
// standard input is a pipe that stays open and gives nothing, like an idle terminal.
ProgramRun run_tonescan_signalled(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                  const std::string& dir, int signal_number, int after_ms);

// The same, stopped (SIGSTOP) once `after_ms` of real time have passed and continued (SIGCONT)
// `stopped_ms` later, as a host that could not run the program for a while.
ProgramRun run_tonescan_stopped(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                const std::string& dir, int after_ms, int stopped_ms);

// The same with standard output and standard error on a terminal (a pseudo-terminal), as in a
// shell; `out` is what the terminal was given, both streams as it shows them, with its line ends.
ProgramRun run_tonescan_on_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                    const std::string& dir);

// The same under `ulimit -f`: no file of the program's may grow past `max_file_bytes`, as on a
// disk that has filled up.
ProgramRun run_tonescan_file_limited(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                     const std::string& dir, long max_file_bytes);

// The same with `keys` typed on standard input (a pipe that stays open, like a terminal) once
// `after_ms` of real time have passed.
ProgramRun run_tonescan_typing(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               const std::string& dir, const std::string& keys, int after_ms);

// The same with standard input and standard output closed, as some launchers leave them.
ProgramRun run_tonescan_without_input_and_output(const std::vector<std::string>& args,
                                                const std::vector<std::string>& env, const std::string& dir);

// The same with standard input read from the file `stdin_path`.
ProgramRun run_tonescan_reading(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                const std::string& dir, const std::string& stdin_path);

}  // namespace test_support
