// The process's entry: reads the machine configuration, brings the emulated PC up, runs the
// program on it and takes it down again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/batch/batch.h"
#include "platform/host/host_config.h"
#include "platform/host/session.h"
#include "src/core/main_loop.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "batch") == 0) return batch::batch_main(argc - 1, argv + 1);
  host::HostConfig config;
  std::string error;
  if (!host::parse_host_config(std::getenv, &config, &error)) {
    std::fprintf(stderr, "tonescan: %s\n", error.c_str());
    return 2;
  }
  host::Session session(config);
  if (!session.prepare(&error)) {
    std::fprintf(stderr, "tonescan: %s\n", error.c_str());
    return 2;
  }
  return session.run(tonescan_main, argc, argv, environ);
}
