// The recorder: a log of the host calls made while it is on, and a count of
// host objects alive, for tests that check call order and lifetimes.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "minihost/Internal.h"
#include "minihost/Runtime.h"

namespace minihost::recorder {
namespace internal {
std::atomic<bool> g_active{false};
}  // namespace internal

namespace {
std::vector<std::string>& EventLog() {
  static std::vector<std::string> events;
  return events;
}

// Live objects are counted per thread, so that the count costs no locked
// instruction on the hot path and stays race-free when a host calls from
// several threads: each thread adds to its own counter (only it writes
// there), LiveObjects sums them. An object may die on another thread than
// the one that made it; the sum is still right.
struct Counters {
  std::mutex mutex;
  std::vector<std::atomic<long>*> live;  // one per running thread
  long exited = 0;                       // what finished threads left
};
Counters& AllCounters() {
  static auto* counters = new Counters();  // threads may end after static destruction
  return *counters;
}

struct ThreadCounter {
  std::atomic<long> live{0};
  ThreadCounter() {
    Counters& all = AllCounters();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.live.push_back(&live);
  }
  ~ThreadCounter() {
    Counters& all = AllCounters();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.exited += live.load(std::memory_order_relaxed);
    std::erase(all.live, &live);
  }
  void Add(long delta) {
    live.store(live.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }
};
thread_local ThreadCounter tl_counter;
}  // namespace

void Start() {
  EventLog().clear();
  internal::g_active.store(true, std::memory_order_relaxed);
}
void Stop() { internal::g_active.store(false, std::memory_order_relaxed); }
bool Active() { return internal::On(); }
void Note(std::string event) {
  if (internal::On()) EventLog().push_back(std::move(event));
}
const std::vector<std::string>& Events() { return EventLog(); }
long LiveObjects() {
  Counters& all = AllCounters();
  std::lock_guard<std::mutex> lock(all.mutex);
  long sum = all.exited;
  for (const std::atomic<long>* live : all.live) sum += live->load(std::memory_order_relaxed);
  return sum;
}
void ObjectCreated() { tl_counter.Add(1); }
void ObjectDestroyed() { tl_counter.Add(-1); }

}  // namespace minihost::recorder
