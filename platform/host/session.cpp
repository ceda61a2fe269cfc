#include "platform/host/session.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "src/core/main_loop.h"

namespace host {

namespace {
constexpr pc::Nanos POLL_INTERVAL = 10 * pc::NS_PER_MS;
}  // namespace

Session::Session(const HostConfig& config) : config_(config) {}

Session::~Session() {
  if (trace_) std::fclose(trace_);
  dos_attach(nullptr);
}

bool Session::prepare(std::string* error) {
  pc::MachineConfig mc;
  mc.pacing = config_.pacing;
  mc.card = config_.card;
  if (config_.display == DisplayChoice::Window) {
    *error = "TONESCAN_DISPLAY: the window is not available in this build yet";
    return false;
  }
  if (!config_.input.empty() && config_.input != "none") {
    *error = "TONESCAN_INPUT: only 'none' is available in this build yet";
    return false;
  }
  if (!config_.output.empty() && config_.output != "none") {
    *error = "TONESCAN_OUTPUT: only 'none' is available in this build yet";
    return false;
  }
  if (!config_.trace.empty()) {
    trace_ = std::fopen(config_.trace.c_str(), "w");
    if (!trace_) {
      *error = "TONESCAN_TRACE: cannot write " + config_.trace + ": " + std::strerror(errno);
      return false;
    }
  }
  machine_ = std::make_unique<pc::Machine>(mc, this);
  if (trace_) {
    machine_->bus.set_trace_sink([this](const pc::PortAccess& a) {
      std::fprintf(trace_, "%lld %s %04X %02X\n", static_cast<long long>(a.time), a.write ? "out" : "in", a.port, a.value);
    });
  }
  dos_attach(machine_.get());
  if (config_.clock) dos_set_clock(*config_.clock);
  schedule_keys();
  return true;
}

void Session::schedule_keys() {
  for (const ScriptKey& key : config_.keys) {
    ++scripted_keys_pending_;
    machine_->clock.schedule(key.at, [this, key] {
      --scripted_keys_pending_;
      if (key.brk) {
        machine_->request_break();
        return;
      }
      for (int i = 0; i < key.count; ++i) machine_->keyboard.push(key.scan, key.character, key.shift);
    });
  }
}

std::vector<char*> Session::program_environment(char** environ) {
  std::vector<char*> env;
  bool has_blaster = false;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "BLASTER=", 8) == 0) has_blaster = true;
    env.push_back(*e);
  }
  if (!has_blaster) {
    blaster_ = "BLASTER=" + blaster_for(config_.card);
    env.push_back(blaster_.data());
  }
  env.push_back(nullptr);
  return env;
}

int Session::run(int argc, char** argv, char** environ) {
  std::vector<char*> env = program_environment(environ);
  int code = dos_run([&] { return tonescan_main(argc, argv, env.data()); });
  finish();
  return code;
}

void Session::finish() {
  Terminal::restore();
  std::fflush(stdout);
}

pc::Nanos Session::host_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
}

void Session::wait_until(pc::Nanos until) {
  pc::Nanos remaining = until - host_now();
  if (remaining <= 0) return;
  int timeout_ms = static_cast<int>((remaining + pc::NS_PER_MS - 1) / pc::NS_PER_MS);
  terminal_.wait(timeout_ms > 100 ? 100 : timeout_ms);
}

void Session::poll_input() {
  pc::Nanos now = host_now();
  if (last_poll_ >= 0 && now - last_poll_ < POLL_INTERVAL && config_.pacing == pc::Pacing::Fast) return;
  last_poll_ = now;
  terminal_.poll([this](uint8_t scan, uint8_t ch) { machine_->keyboard.push(scan, ch); });
  if (terminal_.take_break()) machine_->request_break();
}

bool Session::input_exhausted() { return terminal_.exhausted() && scripted_keys_pending_ == 0; }

}  // namespace host
