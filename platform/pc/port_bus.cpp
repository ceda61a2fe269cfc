/*
 * Sends each port access to a device through a table that maps every port number to an index in
 * ranges_, or -1 for none. While tracing, accesses and notes go to their sink if there is one and
 * otherwise pile up in memory.
 */
#include "platform/pc/port_bus.h"

#include <cstdarg>
#include <cstdio>

namespace pc {

void PortBus::map(uint16_t first, uint16_t last, Reader read, Writer write) {
  int index = static_cast<int>(ranges_.size());
  ranges_.push_back({std::move(read), std::move(write)});
  // The counter is wider than a port because a 16-bit one would wrap at last = 0xFFFF and loop
  // forever.
  for (uint32_t p = first; p <= last; ++p) slot_[p] = index;
}

uint8_t PortBus::in(uint16_t port) {
  int s = slot_[port];
  uint8_t value = (s >= 0 && ranges_[s].read) ? ranges_[s].read(port) : 0xFF;
  if (tracing_) record(port, value, false);
  return value;
}

void PortBus::out(uint16_t port, uint8_t value) {
  // Recorded before the device acts, so whatever the write triggers appears after it in the trace.
  if (tracing_) record(port, value, true);
  int s = slot_[port];
  if (s >= 0 && ranges_[s].write) ranges_[s].write(port, value);
}

void PortBus::record(uint16_t port, uint8_t value, bool write) {
  PortAccess a{port, value, write, clock_.now()};
  if (sink_) {
    sink_(a);
    return;
  }
  trace_.push_back(a);
}

void report_unmodelled(const Unmodelled& to, const char* fmt, ...) {
  if (!to) return;
  char line[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  to(line);
}

void PortBus::unmodelled(const std::string& what) {
  if (tracing_) {
    if (note_sink_) {
      note_sink_(clock_.now(), what);
    } else {
      notes_.push_back(what);
    }
    return;
  }
  if (noticed_.insert(what).second && notice_sink_) notice_sink_(what);
}

}  // namespace pc
