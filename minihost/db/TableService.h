// The table service inside the runtime, as the host-facing table API
// (TableApi.cpp) uses it: an access resolved to its database file, checked
// as the rules in PropertyDatabase.cpp say. Internal to the runtime.
#ifndef TARNIX_MINIHOST_DB_TABLESERVICE_H
#define TARNIX_MINIHOST_DB_TABLESERVICE_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/ovobjects.h"
#include "minihost/Internal.h"
#include "minihost/Runtime.h"
#include "minihost/db/TableSnapshot.h"

struct OvDatabase;

struct OvTable {
  OvDatabase* database;
};

struct OvListPair;

// One column of a loaded table: a view onto the cells of its snapshot.
struct OvList2 {
  const char* const* cells;
  int count;
  OvListPair* pair;  // the allocation it shares with the other column
};

// The two lists of one load in one allocation, which holds the snapshot
// and is freed when both lists are deleted (in either order, on any
// thread). Against two lists allocated apart, each with its own reference
// to the snapshot: the 15,000 loads of the 10,000 calls of the generated
// 10,000-line project took 2.6M instructions fewer in lo_load_list2_all
// and list2_delete (callgrind, --jobs 1).
struct OvListPair {
  OvList2 lists[2];
  std::atomic<int> live{2};  // lists not yet deleted
  std::shared_ptr<const minihost::propdb::TableSnapshot> snapshot;
};

#pragma GCC visibility push(hidden)

namespace minihost::propdb {

namespace rec = minihost::recorder;

// Recorder events, formatted out of line and only while the recorder is on.
[[gnu::noinline, gnu::cold]] inline void NoteNow(const char* event) { rec::Note(event); }
[[gnu::noinline, gnu::cold]] inline void NoteNow(const char* prefix, const char* argument) {
  rec::Note(prefix + std::string(argument ? argument : "") + ")");
}
inline void NoteItem(int index) { rec::Note("list2_get_item(" + std::to_string(index) + ")"); }
inline void Note(const char* event) {
  if (rec::internal::On()) NoteNow(event);
}
inline void Note(const char* prefix, const char* argument) {
  if (rec::internal::On()) NoteNow(prefix, argument);
}

// A table as this thread's view of the file knows it.
struct ViewTable {
  std::string name;
  bool present = false;  // in the file's list of tables
  // This thread's reference to the shared snapshot (null until loaded): an
  // aliasing pointer onto a holder only this thread counts, so that lists
  // made and freed here touch no shared counter.
  std::shared_ptr<const TableSnapshot> snapshot;
};

enum class Access {
  kDatabase,  // a database handle: checks the file unless this call already did
  kTable,     // a table object or a list load: also not while a handle is alive
};
enum class Want { kNothing, kPresence, kSnapshot };

// What an access resolved to: the entry, and the view's table record when
// asked for one. Two words, returned in registers.
struct Resolved {
  OvDatabase* file = nullptr;
  // Null when the view could not serve (then the table's state is in
  // Detached, when the caller gave one).
  const ViewTable* table = nullptr;
};

// When the thread's view was busy with another file: the table's state
// read from the entry itself, under the lock.
struct Detached {
  bool present = false;
  std::shared_ptr<const TableSnapshot> snapshot;  // only for Want::kSnapshot
};

// The part of a thread's view of the database file it last used that an
// access reads when the view can answer it without a lock (the rest is in
// PropertyDatabase.cpp): the entry as the view copied it, the entry's
// generation then, and the tables the view knows.
struct ViewFront {
  bool valid = false;              // filled from a readable file
  OvDatabase* entry = nullptr;     // kept alive by the view
  const char* hostPath = nullptr;  // the entry's, terminated
  std::size_t hostPathSize = 0;
  const std::atomic<std::uint64_t>* entryGeneration = nullptr;
  // The entry's count of live DatabaseSnapshot objects: while above 0 the
  // file is not checked, and the generation alone tells a change.
  const std::atomic<int>* entryPins = nullptr;
  std::uint64_t generation = 0;   // the entry's when filled
  std::uint64_t checkedCall = 0;  // the declared call the file was last checked for
  int handles = 0;                // live handles of this thread counted here
  std::vector<ViewTable> tables;
  // The snapshots remembered for their parsed cells (RememberSnapshot).
  std::shared_ptr<const TableSnapshot> remembered[2];
};

// This thread's view (null before its first access), and the declared host
// call running on this thread (0: none).
extern __thread ViewFront* tl_viewFront __attribute__((tls_model("initial-exec")));
extern __thread std::uint64_t tl_hostCall __attribute__((tls_model("initial-exec")));

// Table names are a few dozen characters: compared inline (SameText), not
// by a call of memcmp.
inline const ViewTable* FindViewTable(const ViewFront& view, std::string_view name) {
  for (const ViewTable& table : view.tables)
    if (internal::SameText(table.name, name)) return &table;
  return nullptr;
}

inline bool Serves(const ViewTable* table, Want want) {
  if (want == Want::kNothing) return true;
  if (!table) return false;
  return want == Want::kPresence || !table->present || table->snapshot;
}

template <Access access, Want want, bool hold>
[[gnu::noinline]] Resolved ResolveSlow(const char* hostPath, std::string_view tableName,
                                       Detached* detached, bool matched);

// The entry of a host path for one access, checked as the access requires,
// with the table's record when `want` asks for one; `hold` takes a handle
// (let go with ReleaseHandle). A null `file` when there is no readable
// property database there (the cause in DatabaseProblem).
//
// Answered inline by the thread's view, without a lock, when the view
// speaks of this path's entry as it is now, has the table record the
// access wants, and the file was checked for this call (or a handle is
// alive on it, or a snapshot of it pins it); the rest out of line. The
// path is compared by one bounded compare that stops at the first
// difference or terminator (a path is never read past its end). Against
// the view's answer out of line, which also sent a pinned file's first
// access of every call to the change check: the 45,000 accesses of the
// 10,000 calls of the generated 10,000-line project took 1.4M
// instructions fewer (callgrind, --jobs 1).
template <Access access, Want want, bool hold>
[[gnu::always_inline]] inline Resolved Resolve(const char* hostPath, std::string_view tableName,
                                               Detached* detached) {
  ViewFront* view = tl_viewFront;
  const bool matched = view && view->valid &&
                       std::strncmp(hostPath, view->hostPath, view->hostPathSize + 1) == 0 &&
                       view->generation == view->entryGeneration->load(std::memory_order_acquire);
  if (matched) {
    const ViewTable* table = want == Want::kNothing ? nullptr : FindViewTable(*view, tableName);
    const std::uint64_t call = tl_hostCall;
    if (Serves(table, want) && ((call != 0 && view->checkedCall == call) ||
                                (access == Access::kTable && view->handles > 0) ||
                                view->entryPins->load(std::memory_order_acquire) > 0)) {
      if (hold) ++view->handles;
      return {view->entry, table};
    }
  }
  return ResolveSlow<access, want, hold>(hostPath, tableName, detached, matched);
}

// Lets go of a handle taken by Resolve: counted in this thread's view when
// the view speaks of its file, else in the entry (out of line). Inline,
// with the first remembered snapshot's check (TableSnapshot.h) and the
// small queries' tail calls (TableApi.cpp, HostObjects.cpp): 0.9M fewer
// instructions in the 10,000 calls of the generated 10,000-line project
// (callgrind, --jobs 1).
void ReleaseSharedHandle(OvDatabase* file);
inline void ReleaseHandle(OvDatabase* file) {
  ViewFront* view = tl_viewFront;
  if (view && view->entry == file && view->handles > 0) {
    --view->handles;
    return;
  }
  ReleaseSharedHandle(file);
}
// The table object a COvSysGenericObject holds for a file.
OvTable* TableHandle(OvDatabase* file);

}  // namespace minihost::propdb

#pragma GCC visibility pop

#endif  // TARNIX_MINIHOST_DB_TABLESERVICE_H
