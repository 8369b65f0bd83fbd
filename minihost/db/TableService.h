// The table service inside the runtime, as the host-facing table API
// (TableApi.cpp) uses it: an access resolved to its database file, checked
// as the rules in PropertyDatabase.cpp say. Internal to the runtime.
#ifndef TARNIX_MINIHOST_DB_TABLESERVICE_H
#define TARNIX_MINIHOST_DB_TABLESERVICE_H

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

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

// The entry of a host path for one access, checked as the access requires,
// with the table's record when `want` asks for one; `hold` takes a handle
// (let go with ReleaseHandle). Served by the thread's view without a lock
// whenever it can be. A null `file` when there is no readable property
// database there (the cause in DatabaseProblem). Instantiated for the
// three accesses the table API makes, so that each folds its own checks.
template <Access access, Want want, bool hold>
Resolved Resolve(const char* hostPath, std::string_view tableName, Detached* detached);
void ReleaseHandle(OvDatabase* file);
// The table object a COvSysGenericObject holds for a file.
OvTable* TableHandle(OvDatabase* file);

}  // namespace minihost::propdb

#pragma GCC visibility pop

#endif  // TARNIX_MINIHOST_DB_TABLESERVICE_H
