/*
 * Keeps events in a heap with the earliest in front and runs them as virtual time moves forward. A
 * cancelled event stays in the heap, its id noted aside, until it reaches the front. The front is
 * cleared after each cancel and each event run, so the next due time is a live event's.
 */
#include "platform/pc/clock.h"

#include <algorithm>

namespace pc {

// Standard heaps put the greatest element in front; ordering by "later" makes that the earliest
// event.
bool Clock::later(const Event& a, const Event& b) {
  if (a.due != b.due) return a.due > b.due;
  return a.seq > b.seq;
}

Clock::EventId Clock::schedule(Nanos due, std::function<void()> fn) {
  uint64_t seq = next_seq_++;
  EventId id = seq + 1;  // ids start at 1
  heap_.push_back(Event{std::max(due, now_), seq, id, std::move(fn)});
  std::push_heap(heap_.begin(), heap_.end(), later);
  return id;
}

void Clock::cancel(EventId id) {
  cancelled_.push_back(id);
  drop_cancelled_top();
}

void Clock::drop_cancelled_top() {
  while (!heap_.empty()) {
    auto it = std::find(cancelled_.begin(), cancelled_.end(), heap_.front().id);
    if (it == cancelled_.end()) return;
    cancelled_.erase(it);
    std::pop_heap(heap_.begin(), heap_.end(), later);
    heap_.pop_back();
  }
}

std::optional<Nanos> Clock::next_due() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().due;
}

void Clock::run_events_to(Nanos t) {
  while (!heap_.empty() && heap_.front().due <= t) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    // Taken off the heap before it runs, since fn may schedule more and so reorder or reallocate
    // the heap.
    Event e = std::move(heap_.back());
    heap_.pop_back();
    auto it = std::find(cancelled_.begin(), cancelled_.end(), e.id);
    if (it != cancelled_.end()) {
      cancelled_.erase(it);
      continue;
    }
    now_ = std::max(now_, e.due);
    e.fn();
    drop_cancelled_top();
  }
  now_ = std::max(now_, t);
}

}  // namespace pc
