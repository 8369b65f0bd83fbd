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

// True when the open database carries our marks and both tables. Any SQLite
// error (not a database, corrupt header, locked) answers false; `why`, when
// given, receives a short reason.
bool IsPropertyDatabase(sqlite3* db, std::string* why = nullptr);

// Converts a host path ("\" separates directories) to a file-system path.
std::string HostPathToFilePath(const char* hostPath);

}  // namespace minihost::propdb::schema

#endif  // TARNIX_MINIHOST_DB_SCHEMA_H
