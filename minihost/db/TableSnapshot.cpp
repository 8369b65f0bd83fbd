// Loading a table into an immutable snapshot whose cells are parsed once.
//
// The cells are parsed once, where the snapshot is built: the module
// converts every cell it walks (15 velocity rows, 29 pipe sizes) with
// convert_to_double, which answers from the slot.
// Measured (tarnix size on the generated 100,000-line project, medians of
// interleaved runs, against a build without it; the spread of two runs of
// one build was up to 0.005 s on one thread and 0.05 s on 8 threads):
// one thread 0.381 s with, 0.434 s without; 8 threads 0.296 / 0.310 s. Per
// call (one thread, medians of 15): 0.5 us of 4.8 (economic) to 1.0-1.6 us
// of 5.0-8.5 (liquid velocity).
#include "minihost/db/TableSnapshot.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace minihost::internal {
__thread RecentSnapshot tl_recentSnapshots[2] __attribute__((tls_model("initial-exec")));
}  // namespace minihost::internal

namespace minihost::propdb {

using internal::CellSlot;
using internal::kSlotTextSize;

TableSnapshot::~TableSnapshot() = default;

void RememberAnother(const std::shared_ptr<const TableSnapshot>& snapshot,
                     std::shared_ptr<const TableSnapshot> (&held)[2]) {
  auto& recent = internal::tl_recentSnapshots;
  const auto begin = reinterpret_cast<std::uintptr_t>(snapshot->slots.get());
  if (recent[1].begin == begin && held[1].get() == snapshot.get()) {
    // The module loads two tables by turns: swapped, no reference taken.
    std::swap(recent[0], recent[1]);
    held[0].swap(held[1]);
    return;
  }
  recent[1] = recent[0];
  held[1] = std::move(held[0]);
  held[0] = snapshot;
  recent[0] = {begin, snapshot->slotCount * sizeof(CellSlot)};
}

void ForgetSnapshots() {
  for (internal::RecentSnapshot& recent : internal::tl_recentSnapshots) recent = {};
}

namespace {

// One table's cells as read, before they are laid out.
struct ReadTable {
  std::string name;
  std::vector<std::string> texts[2];
  std::vector<bool> present[2];
  bool unreadable;  // its cells could not be read
};

// Short texts into slots, parsed once; long ones into one block.
std::shared_ptr<const TableSnapshot> Build(const ReadTable& read) {
  std::size_t slotCount = 0;
  std::size_t longSize = 0;
  for (int column = 0; column < 2; ++column) {
    for (std::size_t row = 0; row < read.texts[column].size(); ++row) {
      if (!read.present[column][row]) continue;
      const std::size_t size = read.texts[column][row].size() + 1;
      if (size <= kSlotTextSize)
        ++slotCount;
      else
        longSize += size;
    }
  }
  auto snapshot = std::make_shared<TableSnapshot>();
  snapshot->slots = std::make_unique<CellSlot[]>(slotCount);
  snapshot->slotCount = slotCount;
  snapshot->longTexts = std::make_unique<char[]>(longSize + 1);
  std::size_t slot = 0;
  std::size_t longAt = 0;
  for (int column = 0; column < 2; ++column) {
    snapshot->columns[column].reserve(read.texts[column].size());
    for (std::size_t row = 0; row < read.texts[column].size(); ++row) {
      if (!read.present[column][row]) {
        snapshot->columns[column].push_back(nullptr);
        continue;
      }
      const std::string& text = read.texts[column][row];
      char* stored;
      if (text.size() + 1 <= kSlotTextSize) {
        CellSlot& cell = snapshot->slots[slot++];
        stored = cell.text;
        cell.cell.value = 0;
        cell.cell.parsed = internal::ParseFiniteNumber(text.c_str(), cell.cell.value);
      } else {
        stored = snapshot->longTexts.get() + longAt;
        longAt += text.size() + 1;
      }
      std::memcpy(stored, text.c_str(), text.size() + 1);
      snapshot->columns[column].push_back(stored);
    }
  }
  return snapshot;
}

}  // namespace

namespace {

// Adds the cells a statement yields (table_name, cell1, cell2 in table
// and row order) to their tables of `read` (in name order).
int ReadCells(sqlite3_stmt* cells, std::vector<ReadTable>& read, std::size_t at) {
  int rc;
  while ((rc = sqlite3_step(cells)) == SQLITE_ROW) {
    const auto* owner = reinterpret_cast<const char*>(sqlite3_column_text(cells, 0));
    const std::string_view ownerName = owner ? owner : "";
    while (at < read.size() && read[at].name < ownerName) ++at;
    if (at == read.size() || read[at].name != ownerName) continue;  // no such table
    for (int column = 0; column < 2; ++column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(cells, column + 1));
      const bool isPresent = text && *text;  // NULL and "" are both absent
      read[at].texts[column].emplace_back(isPresent ? text : "");
      read[at].present[column].push_back(isPresent);
    }
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int Prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
  return sqlite3_prepare_v2(db, sql, -1, stmt, nullptr);
}

}  // namespace

int LoadTables(sqlite3* db, std::vector<NamedSnapshot>& tables) {
  tables.clear();
  std::vector<ReadTable> read;
  sqlite3_stmt* names = nullptr;
  int rc = Prepare(db, "SELECT name FROM property_table ORDER BY name", &names);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(names)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(names, 0));
      read.push_back({text ? text : "", {}, {}, false});
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(names);
  if (rc != SQLITE_OK) return sqlite3_extended_errcode(db);

  // All cells in one walk (both in name order); when that fails, table by
  // table, so that a table whose cells cannot be read fails alone.
  sqlite3_stmt* cells = nullptr;
  rc = Prepare(db,
               "SELECT table_name, cell1, cell2 FROM property_cell"
               " ORDER BY table_name, row_index",
               &cells);
  if (rc == SQLITE_OK) rc = ReadCells(cells, read, 0);
  sqlite3_finalize(cells);
  if (rc != SQLITE_OK) {
    for (std::size_t at = 0; at < read.size(); ++at) {
      ReadTable& table = read[at];
      table = {table.name, {}, {}, false};
      cells = nullptr;
      rc = Prepare(db,
                   "SELECT table_name, cell1, cell2 FROM property_cell WHERE table_name = ?1"
                   " ORDER BY row_index",
                   &cells);
      if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(cells, 1, table.name.data(), static_cast<int>(table.name.size()),
                               SQLITE_TRANSIENT);
      if (rc == SQLITE_OK) rc = ReadCells(cells, read, at);
      sqlite3_finalize(cells);
      table.unreadable = rc != SQLITE_OK;
    }
  }
  tables.reserve(read.size());
  for (const ReadTable& table : read)
    tables.emplace_back(table.name, table.unreadable ? nullptr : Build(table));
  return SQLITE_OK;
}

}  // namespace minihost::propdb
