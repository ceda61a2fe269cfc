// The process's entry: answers --help and --version, reads the machine configuration, brings
// the emulated PC up, runs the program on it and takes it down again.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/batch/batch.h"
#include "platform/host/host_config.h"
#include "platform/host/session.h"
#include "platform/host/standard_streams.h"
#include "platform/host/usage.h"
#include "src/app/main_loop.h"

extern char** environ;

namespace {

// --help and --version belong to the host; every other argument goes to the program.
bool answered_host_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(host::usage_text().c_str(), stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", host::version_line().c_str());
      return true;
    }
  }
  return false;
}

// The machine as the environment describes it; false, with the reason said, on a bad value.
bool configured(host::HostConfig* config) {
  for (const std::string& warning : host::unknown_variable_warnings(environ))
    std::fprintf(stderr, "tonescan: %s\n", warning.c_str());
  std::string error;
  if (host::parse_host_config(std::getenv, config, &error)) return true;
  std::fprintf(stderr, "tonescan: %s\n", error.c_str());
  return false;
}

// The program's usage needs nothing plugged in nor shown, so no default falls back with a notice,
// and the environment's settings for a run do not matter.
host::HostConfig usage_config() {
  host::HostConfig config;
  config.input = "none";
  config.output = "none";
  config.display = host::DisplayChoice::None;
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  host::open_closed_standard_streams();
  // Past a file size limit (ulimit -f) a write then fails with EFBIG and is reported as a full
  // disk is, instead of the signal killing the run with a record half written.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "batch") == 0) return batch::batch_main(argc - 1, argv + 1, tonescan_main);
  if (answered_host_option(argc, argv)) return 0;
  host::HostConfig config;
  std::string error;
  if (host::asks_for_program_usage(argc, argv)) {
    config = usage_config();
  } else if (!configured(&config)) {
    return 2;
  }
  host::Session session(config);
  if (!session.prepare(&error)) {
    std::fprintf(stderr, "tonescan: %s\n", error.c_str());
    return session.quit_before_start() ? 0 : 2;
  }
  return session.run(tonescan_main, argc, argv, environ);
}
