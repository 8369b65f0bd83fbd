// Read side of the property database: COvODB, COvSysGenericObject,
// lo_load_list2_all and the two-column lists, served from the SQLite file
// named by a host path ("<SystemCacheDir>\ZUROZA" -> <SystemCacheDir>/ZUROZA).
//
// The module reloads its tables on every call, so this side keeps, per
// database file, the open read-only connection, the names of its tables and
// a parsed, immutable snapshot of each table loaded; lists share a snapshot
// and copy no cell. Each access revalidates with one stat(): a changed
// stamp (device, inode, size, mtime, ctime) reopens the file and drops the
// snapshots. File clocks are coarse (a tick of a few ms, 2 s on some file
// systems), so two writes can leave the same stamp; a file whose last
// change is less than kRacyWindowNs older than our last read of it is
// therefore reopened and re-read on every access until it has settled.
// While a database handle or table object is alive its file is not
// stat()ed again: one table access sees the file as it was when its handle
// was created; the next access sees any change.
//
// Nothing here writes: connections are SQLITE_OPEN_READONLY and a missing,
// locked, truncated or corrupt file answers failure.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/ovobjects.h"
#include "host/utob32.h"
#include "minihost/Runtime.h"
#include "minihost/db/Schema.h"

namespace rec = minihost::recorder;

namespace {

// Files whose change is younger than this are not trusted to show a later
// change in their stamp (see the file comment).
constexpr std::int64_t kRacyWindowNs = 2'000'000'000;
// Database files kept open at once; older ones without live handles close.
constexpr std::size_t kMaxCachedFiles = 8;
// How long a read waits for a writer's lock before it answers failure.
constexpr int kBusyTimeoutMs = 100;

std::int64_t ToNs(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return ToNs(now);
}

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
  std::int64_t ChangedNs() const { return std::max(mtimeNs, ctimeNs); }
};

// One table as loaded: every present cell's text, NUL-terminated, back to
// back in one block, and per column the cell pointers in row order (null
// for an absent cell).
struct TableSnapshot {
  std::unique_ptr<char[]> texts;
  std::vector<const char*> columns[2];
};

// Recorder events, formatted only while the recorder is on.
void Note(const char* event) {
  if (rec::Active()) rec::Note(event);
}
void Note(const char* prefix, const char* argument) {
  if (rec::Active()) rec::Note(prefix + std::string(argument ? argument : "") + ")");
}

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// Runs one statement that returns at most one integer.
bool QueryInt(sqlite3* db, const char* sql, int& value) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  const int rc = sqlite3_step(stmt);
  const bool ok = rc == SQLITE_ROW;
  if (ok) value = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return ok;
}

}  // namespace

namespace minihost::propdb::schema {

bool IsPropertyDatabase(sqlite3* db, std::string* why) {
  auto fail = [&](const char* reason) {
    if (why) {
      *why = reason;
      const char* detail = sqlite3_errmsg(db);
      if (detail && sqlite3_errcode(db) != SQLITE_OK) *why += std::string(" (") + detail + ")";
    }
    return false;
  };
  int applicationId = 0;
  int userVersion = 0;
  int tables = 0;
  if (!QueryInt(db, "PRAGMA application_id", applicationId)) return fail("cannot read the file");
  if (applicationId != kApplicationId) return fail("not a property database file");
  if (!QueryInt(db, "PRAGMA user_version", userVersion)) return fail("cannot read the file");
  if (userVersion != kUserVersion) return fail("unsupported property database version");
  if (!QueryInt(db,
                "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                " AND name IN ('property_table', 'property_cell')",
                tables))
    return fail("cannot read the file");
  if (tables != 2) return fail("property database tables missing");
  return true;
}

std::string MarkSql() {
  return "PRAGMA application_id = " + std::to_string(kApplicationId) +
         "; PRAGMA user_version = " + std::to_string(kUserVersion) + ";";
}

std::string HostPathToFilePath(const char* hostPath) {
  std::string path = Text(hostPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace minihost::propdb::schema

// One database file as the table service knows it, keyed by the host path.
struct OvDatabase {
  explicit OvDatabase(std::string_view path)
      : hostPath(path), filePath(minihost::propdb::schema::HostPathToFilePath(hostPath.c_str())) {}
  ~OvDatabase() { Close(); }
  OvDatabase(const OvDatabase&) = delete;
  OvDatabase& operator=(const OvDatabase&) = delete;

  void Close() {
    if (db) sqlite3_close(db);
    db = nullptr;
    valid = false;
    tableNames.clear();
    snapshots.clear();
  }

  // Brings the entry up to date with the file; false when the file is not a
  // readable property database now (nothing of a failed attempt is kept).
  bool Refresh();
  bool HasTable(std::string_view name) const {
    return std::find(tableNames.begin(), tableNames.end(), name) != tableNames.end();
  }
  // The snapshot of a table, loading it on first use; null when the table
  // is not there or cannot be read.
  std::shared_ptr<const TableSnapshot> Snapshot(std::string_view name);

  std::string hostPath;
  std::string filePath;
  sqlite3* db = nullptr;
  bool valid = false;  // db open, marks checked, tableNames current
  FileStamp stamp;
  std::int64_t readNs = 0;  // when the entry was (re)read
  std::vector<std::string> tableNames;
  std::vector<std::pair<std::string, std::shared_ptr<const TableSnapshot>>> snapshots;
  int openHandles = 0;  // live COvODB and COvSysGenericObject on this entry
};

struct OvTable {
  OvDatabase* database;
};

struct OvList2 {
  std::shared_ptr<const TableSnapshot> snapshot;
  const std::vector<const char*>* cells;
};

namespace {

bool ReadTableNames(sqlite3* db, std::vector<std::string>& names) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM property_table", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    names.emplace_back(text ? text : "");
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

}  // namespace

bool OvDatabase::Refresh() {
  const std::int64_t now = NowNs();
  struct stat st {};
  if (stat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  FileStamp current;
  current.device = st.st_dev;
  current.inode = st.st_ino;
  current.size = st.st_size;
  current.mtimeNs = ToNs(st.st_mtim);
  current.ctimeNs = ToNs(st.st_ctim);
  if (valid && current == stamp && readNs >= current.ChangedNs() + kRacyWindowNs) return true;

  // Changed, or changed too recently for the stamp to tell: start afresh.
  Close();
  if (sqlite3_open_v2(filePath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    Close();
    return false;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // One read transaction, so the marks and the names come from one state.
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  ok = ok && minihost::propdb::schema::IsPropertyDatabase(db) && ReadTableNames(db, tableNames);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (!ok) {
    Close();
    return false;
  }
  stamp = current;
  readNs = now;
  valid = true;
  return true;
}

std::shared_ptr<const TableSnapshot> OvDatabase::Snapshot(std::string_view name) {
  for (const auto& [tableName, snapshot] : snapshots)
    if (tableName == name) return snapshot;
  if (!HasTable(name)) return nullptr;

  sqlite3_stmt* check = nullptr;
  sqlite3_stmt* cells = nullptr;
  std::string texts;
  std::vector<std::ptrdiff_t> offsets[2];  // -1: absent cell
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_prepare_v2(db, "SELECT 1 FROM property_table WHERE name = ?1", -1, &check,
                                nullptr) == SQLITE_OK;
  ok = ok && sqlite3_bind_text(check, 1, name.data(), static_cast<int>(name.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  ok = ok && sqlite3_step(check) == SQLITE_ROW;
  ok = ok && sqlite3_prepare_v2(db,
                                "SELECT cell1, cell2 FROM property_cell WHERE table_name = ?1"
                                " ORDER BY row_index",
                                -1, &cells, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_bind_text(cells, 1, name.data(), static_cast<int>(name.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  if (ok) {
    int rc;
    while ((rc = sqlite3_step(cells)) == SQLITE_ROW) {
      for (int column = 0; column < 2; ++column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(cells, column));
        if (text && *text) {
          offsets[column].push_back(static_cast<std::ptrdiff_t>(texts.size()));
          texts.append(text);
          texts.push_back('\0');
        } else {
          offsets[column].push_back(-1);  // NULL and "" are both absent
        }
      }
    }
    ok = rc == SQLITE_DONE;
  }
  sqlite3_finalize(check);
  sqlite3_finalize(cells);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (!ok) return nullptr;

  auto snapshot = std::make_shared<TableSnapshot>();
  snapshot->texts = std::make_unique<char[]>(texts.size() + 1);
  std::copy(texts.begin(), texts.end(), snapshot->texts.get());
  for (int column = 0; column < 2; ++column) {
    snapshot->columns[column].reserve(offsets[column].size());
    for (std::ptrdiff_t offset : offsets[column])
      snapshot->columns[column].push_back(offset < 0 ? nullptr : snapshot->texts.get() + offset);
  }
  snapshots.emplace_back(std::string(name), snapshot);
  return snapshot;
}

namespace {

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// Most recently used first. Never destroyed: handles may outlive static
// destruction at exit, and read-only connections need no closing.
std::vector<std::unique_ptr<OvDatabase>>& Cache() {
  static auto* files = new std::vector<std::unique_ptr<OvDatabase>>();
  return *files;
}

// The entry of a host path, created when new. Caller holds the mutex.
OvDatabase* Lookup(std::string_view hostPath) {
  auto& files = Cache();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->hostPath == hostPath) {
      if (i != 0)
        std::rotate(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i),
                    files.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return files.front().get();
    }
  }
  files.insert(files.begin(), std::make_unique<OvDatabase>(hostPath));
  // Close the least recently used files that no handle holds.
  for (std::size_t i = files.size(); i > 1 && files.size() > kMaxCachedFiles;) {
    --i;
    if (files[i]->openHandles == 0) files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return files.front().get();
}

// The entry of a host path, up to date, or null when there is no readable
// property database there. A file with a live handle is not stat()ed again.
OvDatabase* Current(const char* hostPath) {
  if (!hostPath) return nullptr;
  OvDatabase* file = Lookup(hostPath);
  if (file->openHandles > 0 && file->valid) return file;
  return file->Refresh() ? file : nullptr;
}

}  // namespace

COvODB::COvODB(unsigned, const char* path, int) {
  Note("COvODB(", path);
  rec::ObjectCreated();
  std::lock_guard<std::mutex> lock(CacheMutex());
  if (!path) return;
  OvDatabase* file = Lookup(path);
  if (file->Refresh()) {
    ++file->openHandles;
    database_ = file;
  }
}

COvODB::~COvODB() {
  Note("~COvODB");
  if (database_) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    --database_->openHandles;
    database_ = nullptr;
  }
  rec::ObjectDestroyed();
}

int COvODB::Exists() {
  Note("COvODB::Exists");
  return database_ ? 1 : 0;
}

COvSysGenericObject::COvSysGenericObject(unsigned, const char* path, const char* tableName, int,
                                         const char*) {
  Note("COvSysGenericObject(", tableName);
  rec::ObjectCreated();
  if (!tableName) return;
  std::lock_guard<std::mutex> lock(CacheMutex());
  OvDatabase* file = Current(path);
  if (file && file->HasTable(tableName)) {
    table_ = new (std::nothrow) OvTable{file};
    if (table_) ++file->openHandles;
  }
}

COvSysGenericObject::~COvSysGenericObject() {
  Note("~COvSysGenericObject");
  if (table_) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    --table_->database->openHandles;
    delete table_;
    table_ = nullptr;
  }
  rec::ObjectDestroyed();
}

int COvSysGenericObject::IsValid() {
  Note("COvSysGenericObject::IsValid");
  return table_ ? 1 : 0;
}

int COvSysGenericObject::Exists() {
  Note("COvSysGenericObject::Exists");
  return table_ ? 1 : 0;
}

int lo_load_list2_all(const char* path, const char* tableName, OvList2** first, OvList2** second) {
  Note("lo_load_list2_all(", tableName);
  if (first) *first = nullptr;
  if (second) *second = nullptr;
  if (!tableName || !first || !second) return 0;
  std::shared_ptr<const TableSnapshot> snapshot;
  {
    std::lock_guard<std::mutex> lock(CacheMutex());
    OvDatabase* file = Current(path);
    if (file) snapshot = file->Snapshot(tableName);
  }
  if (!snapshot) return 0;
  OvList2** lists[2] = {first, second};
  for (int column = 0; column < 2; ++column) {
    *lists[column] = new (std::nothrow) OvList2{snapshot, &snapshot->columns[column]};
    if (!*lists[column]) return 0;  // the list already set is the caller's to delete
    rec::ObjectCreated();
  }
  return 1;
}

int list2_length(OvList2* list) {
  Note("list2_length");
  return list ? static_cast<int>(list->cells->size()) : 0;
}

const char* list2_get_item(OvList2* list, int index, int& aux) {
  if (rec::Active()) rec::Note("list2_get_item(" + std::to_string(index) + ")");
  aux = 0;
  if (!list || index < 0 || static_cast<std::size_t>(index) >= list->cells->size()) return nullptr;
  return (*list->cells)[static_cast<std::size_t>(index)];
}

void list2_delete(OvList2* list) {
  Note("list2_delete");
  if (!list) return;
  delete list;
  rec::ObjectDestroyed();
}
