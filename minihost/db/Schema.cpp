// The property database file's marks, and how the runtime names and opens
// it for SQLite (layout in Schema.h).
#include "minihost/db/Schema.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace minihost::propdb::schema {
namespace {

// Runs one statement that returns at most one integer; with `kept`, the
// statement prepared there (or prepared and left there), reset for reuse.
// A reset after a failed step leaves the same error on the connection as
// a finalize.
bool QueryInt(sqlite3* db, const char* sql, int& value, sqlite3_stmt** kept) {
  sqlite3_stmt* stmt = kept ? *kept : nullptr;
  if (!stmt) {
    if (sqlite3_prepare_v3(db, sql, -1, kept ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(stmt);
      return false;
    }
    if (kept) *kept = stmt;
  }
  const int rc = sqlite3_step(stmt);
  const bool ok = rc == SQLITE_ROW;
  if (ok) value = sqlite3_column_int(stmt, 0);
  if (kept)
    sqlite3_reset(stmt);
  else
    sqlite3_finalize(stmt);
  return ok;
}

// True when the file's header says WAL mode: bytes 18 and 19 (the file
// format's write and read versions) are 2 in WAL mode, 1 in rollback mode
// (SQLite file format, section 1.3).
bool HeaderSaysWalMode(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char header[20] = {};
  const bool read = pread(fd, header, sizeof(header), 0) == static_cast<ssize_t>(sizeof(header));
  close(fd);
  return read && header[18] == 2 && header[19] == 2;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string DirectoryOf(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  return directory.empty() ? "." : directory;
}

}  // namespace

void FinalizeMarkStatements(MarkStatements& kept) {
  for (sqlite3_stmt*& stmt : kept.statements) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
}

bool IsPropertyDatabase(sqlite3* db, std::string* why, MarkStatements* kept) {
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
  auto slot = [kept](int index) { return kept ? &kept->statements[index] : nullptr; };
  if (!QueryInt(db, "PRAGMA application_id", applicationId, slot(0)))
    return fail("cannot read the file");
  if (applicationId != kApplicationId) return fail("not a property database file");
  if (!QueryInt(db, "PRAGMA user_version", userVersion, slot(1)))
    return fail("cannot read the file");
  if (userVersion != kUserVersion) return fail("unsupported property database version");
  if (!QueryInt(db,
                "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                " AND name IN ('property_table', 'property_cell')",
                tables, slot(2)))
    return fail("cannot read the file");
  if (tables != 2) return fail("property database tables missing");
  return true;
}

std::string MarkSql() {
  return "PRAGMA application_id = " + std::to_string(kApplicationId) +
         "; PRAGMA user_version = " + std::to_string(kUserVersion) + ";";
}

std::string HostPathToFilePath(const char* hostPath) {
  std::string path = hostPath ? hostPath : "";
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string SqliteFileName(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return "./" + path;
}

std::string SqliteFileUri(const std::string& path, const char* query) {
  // An absolute path after "file://" (an empty authority), so that a path
  // beginning "//" is not read as an authority.
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '~' || c == '-';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  if (query && *query) {
    uri += '?';
    uri += query;
  }
  return uri;
}

int OpenForReading(const std::string& path, sqlite3** db, bool* immutable) {
  const bool walWithoutLog = HeaderSaysWalMode(path) && !Exists(path + "-wal");
  if (immutable) *immutable = walWithoutLog;
  if (walWithoutLog)
    return sqlite3_open_v2(SqliteFileUri(path, "immutable=1").c_str(), db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
  return sqlite3_open_v2(SqliteFileName(path).c_str(), db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
}

bool InWalMode(const std::string& path) { return HeaderSaysWalMode(path); }

std::string DescribeFailure(int rc, const std::string& path, const char* detail) {
  const std::string what = detail && *detail ? std::string(" (") + detail + ")" : std::string();
  const std::string check = "tarnix db check " + DirectoryOf(path);
  switch (rc) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return path + " is locked by a program writing it" + what +
             "; size again when the writer is done";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return path + " is damaged or not an SQLite database" + what;
    case SQLITE_CANTOPEN:
      return path + " cannot be opened" + what;
    case SQLITE_READONLY_ROLLBACK:
      // A writer stopped in the middle of a transaction: its journal holds
      // the pages as they were, and only a connection that may write can
      // put them back.
      return path + " has a hot journal (" + path +
             "-journal): a program stopped in the middle of a change; open the database once "
             "with write access to roll the change back: " +
             check;
    case SQLITE_READONLY_RECOVERY:
    case SQLITE_READONLY_CANTINIT:
    case SQLITE_READONLY_CANTLOCK:
      return path + " has a write-ahead log (" + path +
             "-wal) that a reader cannot recover; open the database once with write access to "
             "checkpoint it: " +
             check;
    default:
      break;
  }
  if ((rc & 0xFF) == SQLITE_BUSY) return DescribeFailure(SQLITE_BUSY, path, detail);
  if ((rc & 0xFF) == SQLITE_CORRUPT) return DescribeFailure(SQLITE_CORRUPT, path, detail);
  if ((rc & 0xFF) == SQLITE_CANTOPEN) return DescribeFailure(SQLITE_CANTOPEN, path, detail);
  return path + " cannot be read" + what;
}

}  // namespace minihost::propdb::schema
