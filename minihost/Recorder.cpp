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
// Measured (tarnix size on the generated 100,000-line project, medians of
// interleaved runs, against a build without it; the spread of two runs of
// one build was up to 0.005 s on one thread and 0.05 s on 8 threads):
// 8 threads 0.30 s with, 0.41 s with one shared atomic counter (every host
// object made or dropped writes the one cache line); one thread no gain.
struct Counters {
  std::mutex mutex;
  std::vector<std::atomic<long>*> live;  // one per running thread
  long exited = 0;                       // what finished threads left
};
Counters& AllCounters() {
  static auto* counters = new Counters();  // threads may end after static destruction
  return *counters;
}

}  // namespace

// Each thread's counter, registered on the thread's first count; the
// pointer is plain thread storage so the hot path is one fs-relative load.
// At thread exit the counter's value moves to `exited`.
__thread std::atomic<long>* internal::tl_live __attribute__((tls_model("initial-exec")));

namespace {
using internal::tl_live;

struct ThreadExit {
  bool armed = false;
  ~ThreadExit() {
    std::atomic<long>* live = tl_live;
    if (!live) return;
    tl_live = nullptr;
    Counters& all = AllCounters();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.exited += live->load(std::memory_order_relaxed);
    std::erase(all.live, live);
    delete live;
  }
};
thread_local ThreadExit tl_exit;

}  // namespace

[[gnu::noinline]] std::atomic<long>* internal::RegisterThread() {
  auto* live = new std::atomic<long>(0);
  {
    Counters& all = AllCounters();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.live.push_back(live);
  }
  tl_exit.armed = true;  // constructs the thread's exit hook
  tl_live = live;
  return live;
}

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
void ObjectCreated() { internal::Created(); }
void ObjectDestroyed() { internal::Destroyed(); }

}  // namespace minihost::recorder
