// One table of the property database as loaded: immutable, shared by every
// list made from it. Internal to the runtime.
#ifndef TARNIX_MINIHOST_DB_TABLESNAPSHOT_H
#define TARNIX_MINIHOST_DB_TABLESNAPSHOT_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "minihost/Internal.h"

struct sqlite3;

namespace minihost::propdb {

// The cell slots (text and parsed number side by side, see
// internal::CellSlot), texts too long for a slot back to back in one
// block, and per column the cell pointers in row order (null for an absent
// cell).
struct TableSnapshot {
  TableSnapshot() = default;
  TableSnapshot(const TableSnapshot&) = delete;
  TableSnapshot& operator=(const TableSnapshot&) = delete;
  ~TableSnapshot();

  std::unique_ptr<internal::CellSlot[]> slots;
  std::size_t slotCount = 0;
  std::unique_ptr<char[]> longTexts;
  std::vector<const char*> columns[2];
};

#pragma GCC visibility push(hidden)

using NamedSnapshot = std::pair<std::string, std::shared_ptr<const TableSnapshot>>;

// Reads every table of the open database, in name order, inside the
// caller's read transaction. SQLITE_OK, or the failing (extended) result
// code when the list of tables cannot be read. A table whose cells cannot
// be read is listed with a null snapshot.
int LoadTables(sqlite3* db, std::vector<NamedSnapshot>& tables);

// Lists made from the snapshot on this thread find its parsed cells
// (internal::FindParsedCell) from now on. `held` are the thread's
// references to the two snapshots remembered, which keep them alive while
// they are.
void RememberAnother(const std::shared_ptr<const TableSnapshot>& snapshot,
                     std::shared_ptr<const TableSnapshot> (&held)[2]);
inline void RememberSnapshot(const std::shared_ptr<const TableSnapshot>& snapshot,
                             std::shared_ptr<const TableSnapshot> (&held)[2]) {
  // The first remembered range is always the first held snapshot's.
  if (held[0].get() != snapshot.get()) RememberAnother(snapshot, held);
}
// Nothing remembered on this thread (before its references go).
void ForgetSnapshots();

#pragma GCC visibility pop

}  // namespace minihost::propdb

#endif  // TARNIX_MINIHOST_DB_TABLESNAPSHOT_H
