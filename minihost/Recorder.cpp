// The recorder: a log of the host calls made while it is on, and a count of
// host objects alive, for tests that check call order and lifetimes.
#include <atomic>
#include <string>
#include <vector>

#include "minihost/Internal.h"
#include "minihost/Runtime.h"

namespace minihost::recorder {
namespace internal {
std::atomic<bool> g_active{false};
}  // namespace internal

namespace {
// A test aid, counted without atomics: the objects of one call live on its
// thread, and tests that read the count run single-threaded.
long g_live = 0;
std::vector<std::string>& EventLog() {
  static std::vector<std::string> events;
  return events;
}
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
long LiveObjects() { return g_live; }
void ObjectCreated() { ++g_live; }
void ObjectDestroyed() { --g_live; }

}  // namespace minihost::recorder
