// Layout of the property database file (an SQLite database named ZUROZA),
// shared by the writer (PropertyDatabaseFile.cpp) and the read-only table
// service (PropertyDatabase.cpp). Internal to the runtime.
//
//   property_table(name TEXT PRIMARY KEY, column1 TEXT, column2 TEXT)
//       one row per table: its name and the names of its two columns.
//   property_cell(table_name, row_index, cell1, cell2)
//       one row per table row; row_index counts from 0 in table order;
//       an absent cell is NULL (empty texts are stored as NULL).
//
// The file is marked as ours with PRAGMA application_id = 0x5A55524F
// ("ZURO") and PRAGMA user_version = 1; a file without both marks and both
// tables is not a property database.
#ifndef TARNIX_MINIHOST_DB_SCHEMA_H
#define TARNIX_MINIHOST_DB_SCHEMA_H

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace minihost::propdb::schema {

inline constexpr int kApplicationId = 0x5A55524F;  // "ZURO"
inline constexpr int kUserVersion = 1;

inline constexpr const char* kCreateSql =
    "CREATE TABLE property_table("
    " name TEXT PRIMARY KEY NOT NULL,"
    " column1 TEXT NOT NULL,"
    " column2 TEXT NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE property_cell("
    " table_name TEXT NOT NULL REFERENCES property_table(name) ON DELETE CASCADE,"
    " row_index INTEGER NOT NULL CHECK (row_index >= 0),"
    " cell1 TEXT,"
    " cell2 TEXT,"
    " PRIMARY KEY (table_name, row_index)"
    ") WITHOUT ROWID;";
// The marks, set after kCreateSql.
std::string MarkSql();

// The statements of IsPropertyDatabase, kept prepared for one connection
// (finalize them before closing it).
struct MarkStatements {
  sqlite3_stmt* statements[3] = {};
};
void FinalizeMarkStatements(MarkStatements& kept);

// True when the open database carries our marks and both tables. Any SQLite
// error (not a database, corrupt header, locked) answers false; `why`, when
// given, receives a short reason. With `kept`, the statements are prepared
// on first use and kept there instead of being parsed at every call.
bool IsPropertyDatabase(sqlite3* db, std::string* why = nullptr, MarkStatements* kept = nullptr);

// Converts a host path ("\" separates directories) to a file-system path.
std::string HostPathToFilePath(const char* hostPath);

// The name to hand sqlite3_open_v2 for a file path. Debian builds SQLite
// with URI file names on, so a name beginning "file:" would be read as a
// URI with parameters of its own (mode=, immutable=, vfs=): a relative path
// is therefore handed on as "./path", which no URI begins with.
std::string SqliteFileName(const std::string& path);
// A "file:" URI of the path with the runtime's own query (such as
// "immutable=1"); every byte of the path outside [A-Za-z0-9/._~-] is
// percent-escaped, so that nothing in the path is read as a parameter.
std::string SqliteFileUri(const std::string& path, const char* query);

// Opens the file for reading without creating anything beside it. A
// database in WAL mode creates its -wal and -shm files for any reader that
// may write the folder, and a reader leaves them behind when it closes;
// when no -wal file is there, every commit is in the main file and no
// connection has it open, so it is opened immutable (nothing created, no
// locks taken). With a -wal file it is read through the log as usual (the
// log and its index already exist). Rollback-journal files open read-only.
// `immutable` tells which form was used; the caller then checks after
// reading that the file did not change meanwhile. SQLITE_OK or an SQLite
// result code, with *db set (or null) as sqlite3_open_v2 leaves it.
int OpenForReading(const std::string& path, sqlite3** db, bool* immutable);
// True when the file's header says WAL mode (false when it cannot be read).
bool InWalMode(const std::string& path);

// What was wrong when a database could not be used, in words a user can
// act on: `rc` the (extended) result code of the failed call, `path` the
// file. Covers the causes a reader meets: locked by a writer, damaged or
// not a database, a hot journal or a WAL that a reader cannot recover.
std::string DescribeFailure(int rc, const std::string& path, const char* detail);

}  // namespace minihost::propdb::schema

#endif  // TARNIX_MINIHOST_DB_SCHEMA_H
