// Helpers shared by the runtime's own sources, hidden inside libminihost so
// that its hot paths call them directly (no PLT, no interposition).
#ifndef TARNIX_MINIHOST_INTERNAL_H
#define TARNIX_MINIHOST_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace minihost::internal {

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

}  // namespace minihost::internal

#pragma GCC visibility push(hidden)

namespace minihost::internal {

// Equality of two byte ranges of the same length. Names and unit texts are
// a few dozen characters at most: overlapping word loads beat a call of
// memcmp. Measured together with the item-name hash (ItemRegistry.cpp) and
// CopyOut (HostObjects.cpp), against memcmp, std::hash and memcpy: tarnix
// size on the generated 100,000-line project, medians of 15 interleaved
// runs, 8 threads 0.53 s with, 0.59 s without (two runs of one build
// differed by 0.003 s); one thread 0.722-0.729 / 0.735 s (0.007 s); per
// call within the spread of 0.05-0.2 us. Texts of 8 to 16 bytes (most
// value and table names) in two overlapping words without the loop: 0.45M
// fewer instructions in the 10,000 calls of the generated 10,000-line
// project, 0.54M in the whole run (callgrind, --jobs 1).
// The first and the last word of two byte ranges of the same length, at
// least a word long: the whole of both when they are at most two words.
template <typename Word>
inline bool SameHeadAndTail(const char* a, const char* b, std::size_t size) {
  Word x, y, u, v;
  std::memcpy(&x, a, sizeof(Word));
  std::memcpy(&y, b, sizeof(Word));
  std::memcpy(&u, a + size - sizeof(Word), sizeof(Word));
  std::memcpy(&v, b + size - sizeof(Word), sizeof(Word));
  return x == y && u == v;
}

inline bool SameBytes(const char* a, const char* b, std::size_t size) {
  // Most value names: two overlapping words, no loop.
  if (size >= 8 && size <= 16) return SameHeadAndTail<std::uint64_t>(a, b, size);
  if (size >= 8) {
    std::uint64_t x, y;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + size - 8, 8);
    std::memcpy(&y, b + size - 8, 8);
    return x == y;
  }
  if (size >= 4) return SameHeadAndTail<std::uint32_t>(a, b, size);
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// One T per thread, made by the thread's first Make() and deleted when the
// thread ends. Get() is one load of an initial-exec thread pointer: no TLS
// lookup call and no guard on the hot paths that use it.
template <typename T>
class PerThread {
 public:
  // The thread's object, or null before its first Make().
  static T* Get() { return current_; }
  // The thread's object, made now if it has none; null when memory is short.
  [[gnu::noinline]] static T* Make() {
    if (current_) return current_;
    T* made = new (std::nothrow) T();
    if (!made) return nullptr;
    exit_.armed = true;  // constructs the thread's exit hook
    current_ = made;
    return made;
  }

 private:
  struct Exit {
    bool armed = false;
    ~Exit() {
      delete current_;
      current_ = nullptr;
    }
  };
  static __thread T* current_ __attribute__((tls_model("initial-exec")));
  static thread_local Exit exit_;
};
template <typename T>
__thread T* PerThread<T>::current_ __attribute__((tls_model("initial-exec")));
template <typename T>
thread_local typename PerThread<T>::Exit PerThread<T>::exit_;

// Whole-text parse of a finite decimal number (Services.cpp): 0 and `value`
// set when parsed, 1 (value untouched) otherwise.
int ParseFiniteNumber(const char* text, double& value);

// The slots of the snapshots last loaded on this thread. The thread's
// view of the database holds a reference to each while it is remembered
// here (RememberSnapshot), so a remembered range is always a live
// snapshot's. Trivial, so that the thread-local array needs no
// initialisation call (thread storage starts zeroed: an empty range).
struct RecentSnapshot {
  std::uintptr_t begin;
  std::uintptr_t size;  // bytes of its slots
};
extern __thread RecentSnapshot tl_recentSnapshots[2] __attribute__((tls_model("initial-exec")));

// The pre-parsed answer for `text` when it is the start of a cell text of a
// live snapshot recently loaded on this thread; null otherwise (then the
// caller parses the text itself, with the same answer). A range check of
// one subtraction and the cell read at the text's own address: the 271,250
// conversions of the 10,000 calls of the generated 10,000-line project
// took 5.7M instructions instead of 8.4M with the end of the range kept
// and the slot found from its index (callgrind, --jobs 1); and 4.9M with
// the remembered snapshots held alive instead of compared against a count
// of destroyed ones.
inline const ParsedCell* FindParsedCell(const char* text) {
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  for (const RecentSnapshot& recent : tl_recentSnapshots) {
    const std::uintptr_t offset = address - recent.begin;
    if (offset >= recent.size) continue;                 // outside the slots
    if (offset % sizeof(CellSlot) != 0) return nullptr;  // inside a text, not at its start
    // The text starts its slot: the slot is at the text's own address.
    return &reinterpret_cast<const CellSlot*>(text)->cell;
  }
  return nullptr;
}

}  // namespace minihost::internal

namespace minihost::recorder::internal {
// Whether the recorder is on, read without a call on every host operation;
// the events themselves are formatted out of line.
extern std::atomic<bool> g_active;
inline bool On() { return __builtin_expect(g_active.load(std::memory_order_relaxed), 0); }

// The count of live host objects (Recorder.cpp): each thread's counter,
// registered on its first count, is added to inline by the runtime's own
// objects (one thread-pointer load and an add instead of a call each: 0.85M
// of the 104M instructions of the 10,000 calls of the generated
// 10,000-line project, callgrind, --jobs 1).
extern __thread std::atomic<long>* tl_live __attribute__((tls_model("initial-exec")));
std::atomic<long>* RegisterThread();
inline void Count(long delta) {
  std::atomic<long>* live = tl_live;
  if (__builtin_expect(live == nullptr, 0)) live = RegisterThread();
  live->store(live->load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}
inline void Created() { Count(1); }
inline void Destroyed() { Count(-1); }
}  // namespace minihost::recorder::internal

#pragma GCC visibility pop

#endif  // TARNIX_MINIHOST_INTERNAL_H
