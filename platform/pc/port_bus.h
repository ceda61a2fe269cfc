#pragma once
// The ISA port space: devices register ranges; every access can be traced.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/unmodelled.h"

namespace pc {

struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool write;
  Nanos time;
};

class PortBus {
 public:
  using Reader = std::function<uint8_t(uint16_t port)>;
  using Writer = std::function<void(uint16_t port, uint8_t value)>;

  explicit PortBus(const Clock& clock) : clock_(clock) {}

  // Ports first..last (inclusive) go to this device from now on.
  void map(uint16_t first, uint16_t last, Reader read, Writer write);

  uint8_t in(uint16_t port);            // unhandled ports read 0xFF
  void out(uint16_t port, uint8_t value);

  void set_tracing(bool on) { tracing_ = on; }
  const std::vector<PortAccess>& trace() const { return trace_; }
  void clear_trace() { trace_.clear(); }
  // Called for every access while tracing (for a trace file).
  void set_trace_sink(std::function<void(const PortAccess&)> sink) { sink_ = std::move(sink); tracing_ = true; }

  // Something a device does not model: while tracing, one line in the trace (the note sink, else
  // notes()); otherwise the notice sink hears each kind once.
  void unmodelled(const std::string& what);
  void set_note_sink(std::function<void(Nanos time, const std::string& what)> sink) { note_sink_ = std::move(sink); }
  void set_notice_sink(std::function<void(const std::string& what)> sink) { notice_sink_ = std::move(sink); }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Range {
    Reader read;
    Writer write;
  };
  // Out of line, so the untraced access, the usual one, stays a few instructions.
  [[gnu::cold]] void record(uint16_t port, uint8_t value, bool write);

  const Clock& clock_;
  std::vector<int> slot_ = std::vector<int>(65536, -1);
  std::vector<Range> ranges_;
  bool tracing_ = false;
  std::vector<PortAccess> trace_;
  std::function<void(const PortAccess&)> sink_;
  std::vector<std::string> notes_;
  std::set<std::string> noticed_;
  std::function<void(Nanos, const std::string&)> note_sink_;
  std::function<void(const std::string&)> notice_sink_;
};

}  // namespace pc
