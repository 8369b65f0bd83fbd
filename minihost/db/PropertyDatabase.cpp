// The table service, the read side of the property database: the cache of
// database files named by host paths ("<SystemCacheDir>\ZUROZA" ->
// <SystemCacheDir>/ZUROZA), the change check, each thread's view of the
// file it last used, and the run snapshot. The host-facing API over it
// (COvODB, COvSysGenericObject, lo_load_list2_all and the lists) is in
// TableApi.cpp; the file's layout and opening in Schema.cpp; a table as
// loaded in TableSnapshot.cpp.
//
// The module reloads its tables on every call, so this side keeps, per
// database file, a parsed, immutable snapshot of every table
// (TableSnapshot.h), all read in one read transaction, after which the
// connection is closed: nothing of ours holds the file open or locked
// between reads. Lists share a snapshot and copy no cell. (The files are
// small: the bundled one holds 4 tables of 85 rows in 12 KiB.)
//
// Change check. A file must be seen as changed by the first access after
// the change, whoever made it: an in-place transaction, a new file renamed
// over the old one, a copy over it, a write through a hard link, a commit
// into the write-ahead log of a WAL-mode file (which leaves the main file's
// size and times as they were). A check is one stat() of the file and one
// of its -wal file; a changed stamp (device, inode, size, mtime, ctime of
// both) reopens the file. Our own reads write neither file. File clocks are
// coarse (a tick of a few ms, 2 s on some file systems), so two writes can
// leave the same stamp: a file whose last change is less than
// kRacyWindowNs older than our last read of it is reopened and re-read on
// every access until it has settled.
//
// When a check runs:
// - at each database handle a host creates, and at a table access while no
//   handle is alive: one table access sees the file as it was when its
//   handle was created;
// - a host that declares its calls (minihost::BeginHostCall/EndHostCall)
//   has each file checked at its first access of a call only; a change is
//   then seen by the next call;
// - while a minihost::DatabaseSnapshot of the file lives, never: every
//   access on every thread is served from the tables read when it was made.
//
// Nothing here writes: a missing, locked, damaged or unreadable file
// answers failure, and the cause is kept for the host (DatabaseProblem).
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
#include "minihost/Internal.h"
#include "minihost/Runtime.h"
#include "minihost/db/Schema.h"
#include "minihost/db/TableService.h"
#include "minihost/db/TableSnapshot.h"

namespace rec = minihost::recorder;
using minihost::propdb::Access;
using minihost::propdb::Resolved;
using minihost::propdb::TableSnapshot;
using minihost::propdb::ViewTable;
using minihost::propdb::Want;

namespace {

// Files whose change is younger than this are not trusted to show a later
// change in their stamp (see the file comment).
constexpr std::int64_t kRacyWindowNs = 2'000'000'000;
// Database files kept open at once; older ones without live handles close.
constexpr std::size_t kMaxCachedFiles = 8;
// Table names a thread's view keeps (present or not); past this the view
// starts afresh, so a host asking for ever new names does not grow it.
constexpr std::size_t kMaxViewTables = 64;
// How long a read waits for a writer's lock before it answers failure.
constexpr int kBusyTimeoutMs = 100;
// Reads of an immutable (WAL, no log) file that found it changed under
// them, retried before the access answers failure.
constexpr int kImmutableReadAttempts = 3;

std::int64_t ToNs(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return ToNs(now);
}

// What a stat() tells of one file; all zero for a file that is not there.
struct StatStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const StatStamp&) const = default;
};

// The database file and its write-ahead log.
struct FileStamp {
  StatStamp file;
  StatStamp wal;
  bool operator==(const FileStamp&) const = default;
  std::int64_t ChangedNs() const {
    return std::max({file.mtimeNs, file.ctimeNs, wal.mtimeNs, wal.ctimeNs});
  }
};

void Fill(StatStamp& stamp, const struct stat& st) {
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeNs = ToNs(st.st_mtim);
  stamp.ctimeNs = ToNs(st.st_ctim);
}

// False, with errno set (ENOENT, EACCES, or EISDIR for anything that is
// not a regular file), when the database file cannot be had. The log is
// looked at only for a file in WAL mode (`walPath` not null): a file in
// rollback mode has none, and a writer that turns WAL mode on rewrites the
// file's header first, which the file's own stamp shows.
bool StampOf(const std::string& path, const std::string* walPath, FileStamp& stamp) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  Fill(stamp.file, st);
  stamp.wal = {};
  if (walPath && stat(walPath->c_str(), &st) == 0) Fill(stamp.wal, st);
  return true;
}

// Why the last failed access on this thread failed (empty: it did not).
thread_local std::string t_problem;

}  // namespace

// One database file as the table service knows it, keyed by the host path.
// Its state changes under the cache lock only.
struct OvDatabase {
  explicit OvDatabase(std::string_view path)
      : hostPath(path),
        filePath(minihost::propdb::schema::HostPathToFilePath(hostPath.c_str())),
        walPath(filePath + "-wal") {}
  ~OvDatabase() { Close(); }
  OvDatabase(const OvDatabase&) = delete;
  OvDatabase& operator=(const OvDatabase&) = delete;

  // Every change of the entry's state passes here first: the generation
  // tells the threads' views that what they copied is old.
  void Close() {
    generation.fetch_add(1, std::memory_order_acq_rel);
    valid = false;
    snapshots.clear();
  }

  // Brings the entry up to date with the file; false when the file is not a
  // readable property database now (nothing of a failed attempt is kept;
  // `problem` says why).
  bool Revalidate();
  // Reads the file afresh, whatever its stamp.
  bool Reload();
  // The snapshot of a table; null when the table is not there.
  const std::shared_ptr<const TableSnapshot>* Find(std::string_view name) const {
    for (const auto& [tableName, snapshot] : snapshots)
      if (tableName == name) return &snapshot;
    return nullptr;
  }
  bool HasTable(std::string_view name) const { return Find(name) != nullptr; }
  // A table listed whose cells could not be read: an access to it fails.
  std::nullptr_t Unreadable(std::string_view name) const {
    t_problem = filePath + ": the cells of table \"" + std::string(name) + "\" cannot be read";
    return nullptr;
  }

  std::string hostPath;
  std::string filePath;
  std::string walPath;
  bool valid = false;    // marks checked, snapshots current
  bool walMode = false;  // in WAL mode when last read: its -wal is in the stamp
  const std::string* WalPath() const { return walMode ? &walPath : nullptr; }
  std::atomic<std::uint64_t> generation{0};  // raised by every Close()
  // Live DatabaseSnapshot objects on this file: no check while above 0.
  std::atomic<int> pins{0};
  FileStamp stamp;
  std::int64_t readNs = 0;  // when the entry was (re)read
  std::string problem;      // why the last Revalidate failed
  // Declared host calls numbered below this began before the entry was last
  // checked: the check stands for them (see Checked).
  std::uint64_t checkedBefore = 0;
  std::vector<minihost::propdb::NamedSnapshot> snapshots;  // every table, by name
  // Live COvODB and COvSysGenericObject on this entry counted here (see
  // ThreadView for those counted in a view); raised under the cache lock,
  // lowered without it.
  std::atomic<int> openHandles{0};
  OvTable tableHandle{this};

 private:
  // Reads the marks and every table; SQLITE_OK, or an SQLite result code
  // with SQLite's message in `why`, or kNotOurs with the reason in `why`
  // for a database without our marks or tables.
  static constexpr int kNotOurs = -1;
  int Read(sqlite3* db, std::string& why);
  bool Fail(std::string why) {
    Close();
    problem = std::move(why);
    return false;
  }
};

namespace {

// Taken when a thread's view cannot serve an access: a file or table new
// to the thread, or a change to take in.
std::mutex& CacheMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

// Most recently used first. Never destroyed: handles may outlive static
// destruction at exit, and read-only connections need no closing.
// Shared, so that a thread's view keeps an entry it still speaks of alive
// after the cache has let it go.
std::vector<std::shared_ptr<OvDatabase>>& Cache() {
  static auto* files = new std::vector<std::shared_ptr<OvDatabase>>();
  return *files;
}

// The entry of a host path, created when new. Caller holds the mutex.
const std::shared_ptr<OvDatabase>& Lookup(std::string_view hostPath) {
  auto& files = Cache();
  if (!files.empty() && files.front()->hostPath == hostPath) return files.front();
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (files[i]->hostPath == hostPath) {
      std::rotate(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i),
                  files.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return files.front();
    }
  }
  files.insert(files.begin(), std::make_shared<OvDatabase>(hostPath));
  // Close the least recently used files that no handle or snapshot holds.
  // A view that still speaks of one keeps its memory, and sees it closed.
  for (std::size_t i = files.size(); i > 1 && files.size() > kMaxCachedFiles;) {
    --i;
    if (files[i]->openHandles.load(std::memory_order_acquire) == 0 &&
        files[i]->pins.load(std::memory_order_acquire) == 0) {
      files[i]->Close();
      files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return files.front();
}

}  // namespace

bool OvDatabase::Revalidate() {
  if (valid) {
    FileStamp current;
    if (StampOf(filePath, WalPath(), current) && current == stamp &&
        readNs >= current.ChangedNs() + kRacyWindowNs)
      return true;
  }
  return Reload();
}

int OvDatabase::Read(sqlite3* db, std::string& why) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // One read transaction, so the marks and the tables come from one state.
  int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && !minihost::propdb::schema::IsPropertyDatabase(db, &why)) {
    rc = sqlite3_extended_errcode(db);
    if (rc == SQLITE_OK) rc = kNotOurs;
  } else if (rc == SQLITE_OK) {
    why.clear();
    rc = minihost::propdb::LoadTables(db, snapshots);
  } else {
    rc = sqlite3_extended_errcode(db);
  }
  if (rc != SQLITE_OK && rc != kNotOurs) why = sqlite3_errmsg(db);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return rc;
}

// Changed, changed too recently for the stamp to tell, or never read: start afresh.
bool OvDatabase::Reload() {
  for (int attempt = 1;; ++attempt) {
    Close();
    const std::int64_t now = NowNs();
    walMode = minihost::propdb::schema::InWalMode(filePath);
    FileStamp before;
    if (!StampOf(filePath, WalPath(), before)) {
      const int error = errno;
      if (error == ENOENT) return Fail(filePath + " does not exist");
      if (error == EISDIR) return Fail(filePath + " is not a regular file");
      return Fail(filePath + " cannot be read (" + std::strerror(error) + ")");
    }
    sqlite3* db = nullptr;
    bool immutable = false;
    int rc = minihost::propdb::schema::OpenForReading(filePath, &db, &immutable);
    std::string why;  // SQLite's message, or why the file is not ours
    if (rc == SQLITE_OK) {
      rc = Read(db, why);
    } else if (db) {
      rc = sqlite3_extended_errcode(db);
      why = sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
      snapshots.clear();
      if (rc == kNotOurs) return Fail(filePath + ": " + why);
      return Fail(minihost::propdb::schema::DescribeFailure(rc, filePath, why.c_str()));
    }
    // An immutable read takes no lock: a writer that began meanwhile shows
    // in the stamp (its log appears), and the read is made again.
    FileStamp after;
    if (immutable && (!StampOf(filePath, WalPath(), after) || !(after == before))) {
      if (attempt < kImmutableReadAttempts) continue;
      return Fail(filePath + " kept changing while it was read");
    }
    stamp = before;
    readNs = now;
    valid = true;
    problem.clear();
    return true;
  }
}

namespace {

// The declared host call running on this thread (0: none), and how deep.
__thread int tl_hostCallDepth __attribute__((tls_model("initial-exec")));
std::atomic<std::uint64_t> g_nextHostCall{1};

// The entry, checked for changes, or null when there is no readable
// property database there now. Caller holds the mutex.
OvDatabase* Checked(OvDatabase* file) {
  if (file->valid && file->pins.load(std::memory_order_acquire) > 0) return file;
  const std::uint64_t call = minihost::propdb::tl_hostCall;
  if (call != 0 && file->valid && call < file->checkedBefore) return file;
  // Calls are numbered as they begin, so every call numbered below `next`
  // began before this check: a change made before such a call began is seen
  // by the check. One check thus serves the calls that other threads run at
  // the same time, and the next call on this thread checks again.
  const std::uint64_t next = g_nextHostCall.load(std::memory_order_seq_cst);
  if (!file->Revalidate()) {
    t_problem = file->problem;
    return nullptr;
  }
  file->checkedBefore = next;
  return file;
}

// ---- The thread's view of the file it last used.
//
// Each thread keeps a view of the database file it last used: the entry's
// generation when the view was filled, which tables are there, and the
// snapshots it has loaded, each behind a reference count of this thread's
// own. While the entry's generation is the view's, an access the view can
// serve takes no lock and writes nothing another thread reads; its change
// check (when one is due) is a stat() against the stamp the view copied.
// Handles taken through the view are counted in it; a handle on another
// file while the view's own are alive is counted in the entry.
//
// Measured (tarnix size on the generated 100,000-line project, medians of
// interleaved runs, against a build without it; the spread of two runs of
// one build was up to 0.005 s on one thread and 0.05 s on 8 threads):
// 8 threads 0.30 s with, 0.43 s without (each access then takes the cache
// lock and counts the shared snapshot up and down); one thread no gain
// (0.381 / 0.383 s). Per call on one thread 0.1 to 1.1 us.
// What the answer without a lock reads (ViewFront, TableService.h) is
// its base.
struct ThreadView : minihost::propdb::ViewFront {
  ThreadView() = default;
  ThreadView(const ThreadView&) = delete;
  ThreadView& operator=(const ThreadView&) = delete;
  ~ThreadView() {
    minihost::propdb::ForgetSnapshots();
    minihost::propdb::tl_viewFront = nullptr;
  }
  std::shared_ptr<OvDatabase> file;  // null: no view yet
  bool walMode = false;
  FileStamp stamp;
  std::int64_t readNs = 0;
};

using ThreadViews = minihost::internal::PerThread<ThreadView>;

ThreadView* TheView() {
  ThreadView* view = ThreadViews::Get();
  if (view) return view;
  view = ThreadViews::Make();
  minihost::propdb::tl_viewFront = view;
  return view;
}

// True when the view's file is, without doubt, as the view read it; false
// sends the caller to the locked path. Takes no lock.
bool UnchangedSinceView(ThreadView& view) {
  OvDatabase& file = *view.file;
  if (file.pins.load(std::memory_order_acquire) > 0)
    return file.generation.load(std::memory_order_acquire) == view.generation;
  FileStamp current;
  return StampOf(file.filePath, view.walMode ? &file.walPath : nullptr, current) &&
         current == view.stamp && view.readNs >= current.ChangedNs() + kRacyWindowNs &&
         file.generation.load(std::memory_order_acquire) == view.generation;
}

// The view's record of a table, made or completed from the entry. Caller
// holds the mutex and the view speaks of the entry's current generation.
const ViewTable* FillViewTable(ThreadView& view, std::string_view name, Want want) {
  OvDatabase& file = *view.file;
  ViewTable* table = nullptr;
  for (ViewTable& known : view.tables)
    if (known.name == name) table = &known;
  if (!table) {
    if (view.tables.size() >= kMaxViewTables) view.tables.clear();
    view.tables.push_back({std::string(name), file.HasTable(name), nullptr});
    table = &view.tables.back();
  }
  if (want == Want::kSnapshot && table->present && !table->snapshot) {
    const std::shared_ptr<const TableSnapshot>& shared = *file.Find(name);
    if (!shared) return file.Unreadable(name);
    auto holder = std::make_shared<std::shared_ptr<const TableSnapshot>>(shared);
    table->snapshot = std::shared_ptr<const TableSnapshot>(holder, shared.get());
  }
  return table;
}

// Copies the entry's current state into the view. Caller holds the mutex.
void FillView(ThreadView& view, const std::shared_ptr<OvDatabase>& file) {
  if (view.file != file || view.generation != file->generation.load(std::memory_order_acquire)) {
    view.file = file;
    view.entry = file.get();
    view.hostPath = file->hostPath.c_str();
    view.hostPathSize = file->hostPath.size();
    view.entryGeneration = &file->generation;
    view.entryPins = &file->pins;
    view.tables.clear();
  }
  view.generation = file->generation.load(std::memory_order_acquire);
  view.valid = file->valid;
  view.walMode = file->walMode;
  view.stamp = file->stamp;
  view.readNs = file->readNs;
}

// The locked path of Resolve: the rules of the shared entry, after which
// the view is filled when it is free to speak of this file. Out of line,
// so that the view's answer takes no frame for it.
[[gnu::noinline]] Resolved ResolveLocked(ThreadView* view, const char* hostPath, Access access,
                                         Want want, std::string_view tableName, bool hold,
                                         minihost::propdb::Detached* detached) {
  std::lock_guard<std::mutex> lock(CacheMutex());
  const bool same = view && view->file && view->file->hostPath == hostPath;
  const std::shared_ptr<OvDatabase>& file = same ? view->file : Lookup(hostPath);
  const bool viewFree = view && (same || view->handles == 0);
  const bool handleAlive =
      access == Access::kTable &&
      ((same && view->handles > 0) || file->openHandles.load(std::memory_order_acquire) > 0);
  const std::uint64_t call = minihost::propdb::tl_hostCall;
  if (!(handleAlive && file->valid)) {
    if (!Checked(file.get())) {
      if (same) view->valid = false;
      return {};
    }
    if (viewFree) view->checkedCall = call;
  }
  Resolved resolved;
  resolved.file = file.get();
  if (viewFree) {
    FillView(*view, file);
    if (want != Want::kNothing) {
      resolved.table = FillViewTable(*view, tableName, want);
      if (!resolved.table) return {};
    }
    if (hold) ++view->handles;
    return resolved;
  }
  if (want != Want::kNothing && detached) {
    detached->present = file->HasTable(tableName);
    if (want == Want::kSnapshot && detached->present) {
      detached->snapshot = *file->Find(tableName);
      if (!detached->snapshot) {
        file->Unreadable(tableName);
        return {};
      }
    }
  }
  if (hold) ++file->openHandles;
  return resolved;
}

}  // namespace

namespace minihost::propdb {

__thread ViewFront* tl_viewFront __attribute__((tls_model("initial-exec")));
__thread std::uint64_t tl_hostCall __attribute__((tls_model("initial-exec")));

// The rest of Resolve: the view, when it speaks of the entry as it is now
// (`matched`), checked against the file without a lock; else the locked
// path.
template <Access access, Want want, bool hold>
Resolved ResolveSlow(const char* hostPath, std::string_view tableName, Detached* detached,
                     bool matched) {
  ThreadView* view = ThreadViews::Get();
  if (!view) return ResolveLocked(TheView(), hostPath, access, want, tableName, hold, detached);
  if (matched) {
    const ViewTable* table = want == Want::kNothing ? nullptr : FindViewTable(*view, tableName);
    if (Serves(table, want) && UnchangedSinceView(*view)) {
      view->checkedCall = minihost::propdb::tl_hostCall;
      if (hold) ++view->handles;
      return {view->entry, table};
    }
  }
  return ResolveLocked(view, hostPath, access, want, tableName, hold, detached);
}

template Resolved ResolveSlow<Access::kDatabase, Want::kNothing, true>(const char*,
                                                                       std::string_view, Detached*,
                                                                       bool);
template Resolved ResolveSlow<Access::kTable, Want::kPresence, true>(const char*, std::string_view,
                                                                     Detached*, bool);
template Resolved ResolveSlow<Access::kTable, Want::kSnapshot, false>(const char*, std::string_view,
                                                                      Detached*, bool);

// A handle counted in the entry.
void ReleaseSharedHandle(OvDatabase* file) {
  file->openHandles.fetch_sub(1, std::memory_order_release);
}

OvTable* TableHandle(OvDatabase* file) { return &file->tableHandle; }

}  // namespace minihost::propdb

namespace minihost {

void BeginHostCall() {
  if (tl_hostCallDepth++ == 0)
    minihost::propdb::tl_hostCall = g_nextHostCall.fetch_add(1, std::memory_order_seq_cst);
}

void EndHostCall() {
  if (tl_hostCallDepth > 0 && --tl_hostCallDepth == 0) minihost::propdb::tl_hostCall = 0;
}

std::string DatabaseProblem() { return t_problem; }
void ClearDatabaseProblem() { t_problem.clear(); }

struct DatabaseSnapshot::Pinned {
  std::shared_ptr<OvDatabase> file;
};

DatabaseSnapshot::DatabaseSnapshot(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(CacheMutex());
  std::shared_ptr<OvDatabase> file = Lookup(hostPath);
  if (file->valid && file->pins.load(std::memory_order_acquire) > 0) {
    ++file->pins;  // one snapshot already stands: share it
    pinned_ = std::make_unique<Pinned>(Pinned{std::move(file)});
    return;
  }
  // Always from the file as it is now: a snapshot made just after a change
  // must not keep the state before it for the whole run.
  if (!file->Reload()) {
    problem_ = file->problem;
    return;
  }
  ++file->pins;
  pinned_ = std::make_unique<Pinned>(Pinned{std::move(file)});
}

DatabaseSnapshot::~DatabaseSnapshot() {
  if (!pinned_) return;
  std::lock_guard<std::mutex> lock(CacheMutex());
  --pinned_->file->pins;
}

}  // namespace minihost
