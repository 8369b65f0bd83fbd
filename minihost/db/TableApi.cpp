// The host-facing table API: COvODB, COvSysGenericObject, lo_load_list2_all
// and the two-column lists, over the table service (PropertyDatabase.cpp).
#include <new>
#include <string>
#include <vector>

#include "host/ovobjects.h"
#include "host/utob32.h"
#include "minihost/db/TableService.h"

using minihost::propdb::Access;
using minihost::propdb::Detached;
using minihost::propdb::Note;
using minihost::propdb::NoteItem;
using minihost::propdb::NoteNow;
using minihost::propdb::ReleaseHandle;
using minihost::propdb::Resolve;
using minihost::propdb::Resolved;
using minihost::propdb::TableSnapshot;
using minihost::propdb::Want;
namespace rec = minihost::recorder;

COvODB::COvODB(unsigned, const char* path, int) {
  Note("COvODB(", path);
  rec::internal::Created();
  if (!path) return;
  database_ = Resolve<Access::kDatabase, Want::kNothing, true>(path, {}, nullptr).file;
}

COvODB::~COvODB() {
  Note("~COvODB");
  if (database_) {
    ReleaseHandle(database_);
    database_ = nullptr;
  }
  rec::internal::Destroyed();
}

// The small queries note their event by a tail call that answers for them
// (see HostObjects.cpp).
namespace {
[[gnu::noinline, gnu::cold]] int Answered(const char* event, int answer) {
  NoteNow(event);
  return answer;
}
}  // namespace

int COvODB::Exists() {
  if (rec::internal::On()) return Answered("COvODB::Exists", database_ ? 1 : 0);
  return database_ ? 1 : 0;
}

COvSysGenericObject::COvSysGenericObject(unsigned, const char* path, const char* tableName, int,
                                         const char*) {
  Note("COvSysGenericObject(", tableName);
  rec::internal::Created();
  if (!tableName || !path) return;
  // The handle is taken only for a table that is there; resolving first
  // and letting go after keeps the rule in one place.
  Detached detached;
  const Resolved resolved =
      Resolve<Access::kTable, Want::kPresence, true>(path, tableName, &detached);
  if (!resolved.file) return;
  const bool present = resolved.table ? resolved.table->present : detached.present;
  if (present) {
    table_ = minihost::propdb::TableHandle(resolved.file);
  } else {
    ReleaseHandle(resolved.file);
  }
}

COvSysGenericObject::~COvSysGenericObject() {
  Note("~COvSysGenericObject");
  if (table_) {
    ReleaseHandle(table_->database);
    table_ = nullptr;
  }
  rec::internal::Destroyed();
}

int COvSysGenericObject::IsValid() {
  if (rec::internal::On()) return Answered("COvSysGenericObject::IsValid", table_ ? 1 : 0);
  return table_ ? 1 : 0;
}

int COvSysGenericObject::Exists() {
  if (rec::internal::On()) return Answered("COvSysGenericObject::Exists", table_ ? 1 : 0);
  return table_ ? 1 : 0;
}

int lo_load_list2_all(const char* path, const char* tableName, OvList2** first, OvList2** second) {
  Note("lo_load_list2_all(", tableName);
  if (first) *first = nullptr;
  if (second) *second = nullptr;
  if (!tableName || !first || !second || !path) return 0;
  Detached detached;
  const Resolved resolved =
      Resolve<Access::kTable, Want::kSnapshot, false>(path, tableName, &detached);
  if (!resolved.file) return 0;
  const std::shared_ptr<const TableSnapshot>& snapshot =
      resolved.table ? resolved.table->snapshot : detached.snapshot;
  if (!snapshot) return 0;
  // The view is there unless memory was short when it was to be made: then
  // conversions parse the cells themselves, with the same answers.
  if (minihost::propdb::ViewFront* view = minihost::propdb::tl_viewFront)
    minihost::propdb::RememberSnapshot(snapshot, view->remembered);
  auto* pair = new (std::nothrow) OvListPair;
  if (!pair) return 0;
  pair->snapshot = snapshot;
  for (int column = 0; column < 2; ++column) {
    const std::vector<const char*>& cells = snapshot->columns[column];
    pair->lists[column] = {cells.data(), static_cast<int>(cells.size()), pair};
  }
  rec::internal::Count(2);  // the two lists
  *first = &pair->lists[0];
  *second = &pair->lists[1];
  return 1;
}

// The list operations run once per row and cell: their common paths are
// leaves, the recorder's events go out of line.
namespace {
[[gnu::noinline, gnu::cold]] int NotedLength(OvList2* list) {
  NoteNow("list2_length");
  return list ? list->count : 0;
}
[[gnu::noinline, gnu::cold]] const char* NotedItem(OvList2* list, int index, int& aux) {
  NoteItem(index);
  aux = 0;
  if (!list || index < 0 || index >= list->count) return nullptr;
  return list->cells[index];
}
}  // namespace

int list2_length(OvList2* list) {
  if (rec::internal::On()) return NotedLength(list);
  return list ? list->count : 0;
}

const char* list2_get_item(OvList2* list, int index, int& aux) {
  if (rec::internal::On()) return NotedItem(list, index, aux);
  aux = 0;
  // One unsigned compare for both bounds: a list's count is never negative.
  if (!list || static_cast<unsigned>(index) >= static_cast<unsigned>(list->count)) return nullptr;
  return list->cells[index];
}

namespace {
// The pair freed with its second list, out of line: the first list's
// delete then takes no frame (with GetLineName's tail call, 0.11M fewer
// instructions in the 10,000 calls of the generated 10,000-line project,
// callgrind, --jobs 1).
[[gnu::noinline]] void DeletePair(OvListPair* pair) { delete pair; }
void DeleteList(OvList2* list) {
  if (!list) return;
  rec::internal::Destroyed();
  OvListPair* pair = list->pair;
  if (pair->live.fetch_sub(1, std::memory_order_acq_rel) == 1) DeletePair(pair);
}
[[gnu::noinline, gnu::cold]] void NotedDelete(OvList2* list) {
  NoteNow("list2_delete");
  DeleteList(list);
}
}  // namespace

void list2_delete(OvList2* list) {
  if (rec::internal::On()) return NotedDelete(list);
  DeleteList(list);
}
