#pragma once
// Virtual time and the event queue every device schedules its work on.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pc {

using Nanos = int64_t;
constexpr Nanos NS_PER_US = 1000;
constexpr Nanos NS_PER_MS = 1000 * NS_PER_US;
constexpr Nanos NS_PER_S = 1000 * NS_PER_MS;

// Time of sample k of a periodic source started at `origin`: exact, so it never drifts.
inline Nanos periodic_time(Nanos origin, int64_t k, double rate_hz) {
  return origin + static_cast<Nanos>(static_cast<double>(k) * 1e9 / rate_hz);
}

class Clock {
 public:
  using EventId = uint64_t;

  Nanos now() const { return now_; }

  // Schedules fn at `due` (never earlier than now). Events with equal times run in the order
  // they were scheduled.
  EventId schedule(Nanos due, std::function<void()> fn);
  void cancel(EventId id);
  std::optional<Nanos> next_due() const;

  // Moves time forward to t (never backward), running every event due on the way at its own time.
  // Inline for the usual case, nothing due on the way: every port access comes here.
  void advance_to(Nanos t) {
    if (!heap_.empty() && heap_.front().due <= t) return run_events_to(t);
    now_ = std::max(now_, t);
  }

 private:
  struct Event {
    Nanos due;
    uint64_t seq;
    EventId id;
    std::function<void()> fn;
  };
  static bool later(const Event& a, const Event& b);
  void run_events_to(Nanos t);
  void drop_cancelled_top();

  Nanos now_ = 0;
  uint64_t next_seq_ = 0;
  std::vector<Event> heap_;
  std::vector<EventId> cancelled_;
};

}  // namespace pc
