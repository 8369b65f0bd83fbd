// The recorder: a log of the host calls made while it is on, and a count of
// host objects alive, for tests that check call order and lifetimes.
#include <string>
#include <vector>

#include "minihost/Runtime.h"

namespace minihost::recorder {
namespace {
bool g_active = false;
long g_live = 0;
std::vector<std::string>& EventLog() {
  static std::vector<std::string> events;
  return events;
}
}  // namespace

void Start() {
  EventLog().clear();
  g_active = true;
}
void Stop() { g_active = false; }
bool Active() { return g_active; }
void Note(std::string event) {
  if (g_active) EventLog().push_back(std::move(event));
}
const std::vector<std::string>& Events() { return EventLog(); }
long LiveObjects() { return g_live; }
void ObjectCreated() { ++g_live; }
void ObjectDestroyed() { --g_live; }

}  // namespace minihost::recorder
