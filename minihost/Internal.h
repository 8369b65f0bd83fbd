// Helpers shared by the runtime's own sources, hidden inside libminihost so
// that its hot paths call them directly (no PLT, no interposition).
#ifndef TARNIX_MINIHOST_INTERNAL_H
#define TARNIX_MINIHOST_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(hidden)

namespace minihost::internal {

// Whole-text parse of a finite decimal number (Services.cpp): 0 and `value`
// set when parsed, 1 (value untouched) otherwise.
int ParseFiniteNumber(const char* text, double& value);

// What ParseFiniteNumber answered for a cell text (`parsed`) and the number
// it wrote (`value`, when parsed == 0).
struct ParsedCell {
  double value;
  int parsed;
};

// One cell of a table snapshot (db/PropertyDatabase.cpp): its text at the
// start of the slot, which is the pointer the lists hand out, and the
// answer of parsing it, computed once when the snapshot was built. Texts
// longer than a slot are kept elsewhere and parsed on use.
inline constexpr std::size_t kSlotTextSize = 48;
struct CellSlot {
  char text[kSlotTextSize];
  ParsedCell cell;
};

// The slots of the snapshots last loaded on this thread, and the count of
// destroyed snapshots when they were loaded: a remembered range is trusted
// only while no snapshot has been destroyed since, as the memory of a
// destroyed one may hold anything later.
// Trivial, so that the thread-local array needs no initialisation call
// (thread storage starts zeroed: an empty range).
struct RecentSnapshot {
  std::uintptr_t begin;
  std::uintptr_t end;
  std::uint64_t destroyedAtLoad;
};
extern __thread RecentSnapshot tl_recentSnapshots[2] __attribute__((tls_model("initial-exec")));
extern std::atomic<std::uint64_t> g_snapshotsDestroyed;

// The pre-parsed answer for `text` when it is the start of a cell text of a
// live snapshot recently loaded on this thread; null otherwise (then the
// caller parses the text itself, with the same answer).
inline const ParsedCell* FindParsedCell(const char* text) {
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  for (const RecentSnapshot& recent : tl_recentSnapshots) {
    if (address - recent.begin >= recent.end - recent.begin) continue;  // outside [begin, end)
    if (recent.destroyedAtLoad != g_snapshotsDestroyed.load(std::memory_order_acquire))
      return nullptr;
    const std::uintptr_t offset = address - recent.begin;
    if (offset % sizeof(CellSlot) != 0) return nullptr;  // inside a text, not at its start
    return &reinterpret_cast<const CellSlot*>(recent.begin)[offset / sizeof(CellSlot)].cell;
  }
  return nullptr;
}

}  // namespace minihost::internal

namespace minihost::recorder::internal {
// Whether the recorder is on, read without a call on every host operation;
// the events themselves are formatted out of line.
extern std::atomic<bool> g_active;
inline bool On() { return __builtin_expect(g_active.load(std::memory_order_relaxed), 0); }
}  // namespace minihost::recorder::internal

#pragma GCC visibility pop

#endif  // TARNIX_MINIHOST_INTERNAL_H
