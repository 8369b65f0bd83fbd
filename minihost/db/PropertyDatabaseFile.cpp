// Write side of the property database file CACHE_DIR/ZUROZA: reading and
// writing table sources (CSV), building the file, listing, exporting and
// replacing tables. Layout in minihost/db/Schema.h. Table names and cells
// reach SQL only as bound parameters.
#include "minihost/db/PropertyDatabaseFile.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "minihost/Runtime.h"
#include "minihost/db/Schema.h"
#include "textio/Csv.h"
#include "textio/Number.h"

namespace minihost::propdb {
namespace {

namespace fs = std::filesystem;

// Longest text the host hands out (its buffers hold kOvTextSize characters).
constexpr std::size_t kMaxCell = kMaxText;
constexpr int kWriteBusyTimeoutMs = 5000;

std::string DatabasePath(const std::string& cacheDirectory) {
  return (fs::path(cacheDirectory) / kDatabaseFileName).string();
}

// Owns one connection, and the statements prepared on it (each kept for
// the next call that runs the same SQL: see KeptConnections).
class Connection {
 public:
  Connection(const std::string& path, int flags) {
    // Read-only connections create nothing beside the file (see
    // OpenForReading); no path reaches SQLite as a URI.
    bool immutable = false;
    const int rc =
        (flags & SQLITE_OPEN_READONLY)
            ? schema::OpenForReading(path, &db_, &immutable)
            : sqlite3_open_v2(schema::SqliteFileName(path).c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string detail = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw InputError(path + ": cannot open the property database (" + detail + ")");
    }
    sqlite3_busy_timeout(db_, kWriteBusyTimeoutMs);
    // An immutable connection sees no later change, and one in WAL mode
    // keeps the -wal and -shm files while it is open: neither is kept.
    keepable_ = !immutable && !schema::InWalMode(path);
  }
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    schema::FinalizeMarkStatements(marks_);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* get() const { return db_; }
  schema::MarkStatements* marks() { return &marks_; }
  bool keepable() const { return keepable_; }

  // The statement of `sql`, prepared on first use; null (the error on the
  // connection) when it cannot be prepared.
  sqlite3_stmt* Prepared(const char* sql) {
    for (auto& [text, stmt] : statements_)
      if (text == sql) return stmt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    statements_.emplace_back(sql, stmt);
    return stmt;
  }

 private:
  sqlite3* db_ = nullptr;
  schema::MarkStatements marks_;
  std::vector<std::pair<std::string, sqlite3_stmt*>> statements_;
  bool keepable_ = false;
};

// One use of a statement the connection keeps prepared, reset and cleared
// when done; every failure throws with the database's message and `what`
// names the file.
class Statement {
 public:
  Statement(Connection& connection, const char* sql, const std::string& what)
      : db_(connection.get()), stmt_(connection.Prepared(sql)), what_(what) {
    if (!stmt_) Fail();
  }
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, const std::optional<std::string>& text) {
    const int rc = text ? sqlite3_bind_text(stmt_, index, text->data(),
                                            static_cast<int>(text->size()), SQLITE_TRANSIENT)
                        : sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) Fail();
  }
  void Bind(int index, long long value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail();
  }
  // True for a row, false when done.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail();
  }
  void Run() {
    while (Step()) {
    }
    sqlite3_reset(stmt_);
  }
  // Column text; absent for NULL and for the empty text.
  std::optional<std::string> Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text || !*text) return std::nullopt;
    return std::string(text);
  }

  [[noreturn]] void Fail() const { throw InputError(what_ + ": " + sqlite3_errmsg(db_)); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::string what_;
};

void Exec(sqlite3* db, const char* sql, const std::string& what) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string detail = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw InputError(what + ": " + detail);
  }
}

// What stat() says of a file: a connection is used again only while its
// file is the same file, unchanged by size and times. A change in place by
// another SQLite connection is also seen by SQLite itself (the header's
// change counter, read at the start of every transaction).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// Absent when there is no regular file at the path (symbolic links followed).
std::optional<FileIdentity> Identify(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// Connections this thread keeps open between calls, so that a run of
// calls on one file (an import, its export and the list after it) opens
// it, reads its schema and parses its statements once. Only idle ones are
// kept (no transaction open), at most a few; one made in another process
// (before a fork) is never used.
struct KeptConnection {
  std::string path;
  bool writable = false;
  pid_t process = 0;
  FileIdentity identity;
  std::unique_ptr<Connection> connection;
};
constexpr std::size_t kKeptConnections = 4;
thread_local std::vector<KeptConnection> t_kept;

// An existing property database open for one call, checked as ours; the
// connection goes back to this thread's kept ones at the end of the call.
// Throws when the file is missing or not ours.
class OpenDatabase {
 public:
  // `reuse` false: a connection of its own, not kept either.
  OpenDatabase(const std::string& path, bool writable, bool reuse = true)
      : path_(path), writable_(writable), reuse_(reuse) {
    const std::optional<FileIdentity> identity = Identify(path);
    if (!identity) throw InputError("no property database at " + path);
    for (auto it = t_kept.begin(); reuse && it != t_kept.end(); ++it) {
      if (it->path != path || it->writable != writable) continue;
      KeptConnection kept = std::move(*it);
      t_kept.erase(it);
      if (kept.process != getpid()) {
        // The parent's connection: an SQLite connection must not cross a
        // fork, not even to be closed; it is left as it is.
        static_cast<void>(kept.connection.release());
      } else if (kept.identity == *identity) {
        connection_ = std::move(kept.connection);
      }
      break;
    }
    if (!connection_)
      connection_ = std::make_unique<Connection>(
          path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    std::string why;
    sqlite3* db = connection_->get();
    if (!schema::IsPropertyDatabase(db, &why, connection_->marks())) {
      // An SQLite error (locked, damaged, a hot journal) in the words that
      // say what to do; a readable file that is not ours by its marks.
      const int rc = sqlite3_extended_errcode(db);
      if (rc != SQLITE_OK) throw InputError(schema::DescribeFailure(rc, path, sqlite3_errmsg(db)));
      throw InputError(path + ": " + why);
    }
  }
  ~OpenDatabase() {
    if (!reuse_ || !connection_->keepable() || !sqlite3_get_autocommit(connection_->get())) return;
    const std::optional<FileIdentity> identity = Identify(path_);
    if (!identity) return;
    try {
      if (t_kept.size() >= kKeptConnections) t_kept.erase(t_kept.begin());
      t_kept.push_back({path_, writable_, getpid(), *identity, std::move(connection_)});
    } catch (...) {
      // Not kept: closed with connection_.
    }
  }
  OpenDatabase(const OpenDatabase&) = delete;
  OpenDatabase& operator=(const OpenDatabase&) = delete;
  Connection& connection() { return *connection_; }
  sqlite3* get() { return connection_->get(); }

 private:
  std::string path_;
  bool writable_;
  bool reuse_;
  std::unique_ptr<Connection> connection_;
};

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

void CheckText(std::string_view text, const std::string& where, const char* what) {
  if (text.size() > kMaxCell)
    throw InputError(where + ": " + what + " is longer than " + std::to_string(kMaxCell) +
                     " characters");
  if (HasNul(text)) throw InputError(where + ": " + what + " holds a NUL character");
}

void CheckTableName(const std::string& name, const std::string& where) {
  if (name.empty()) throw InputError(where + ": the table name is empty");
  CheckText(name, where, "the table name");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f)
      throw InputError(where + ": the table name \"" + name + "\" holds a control character");
}

void CheckTable(const Table& table) {
  const std::string where = "table \"" + table.name + "\"";
  CheckTableName(table.name, where);
  CheckText(table.column1, where, "the name of column 1");
  CheckText(table.column2, where, "the name of column 2");
  // The place is spelled out only for a cell that is refused.
  auto fits = [](const std::optional<std::string>& cell) {
    return !cell || (cell->size() <= kMaxCell && !HasNul(*cell));
  };
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const Table::Row& cells = table.rows[i];
    if (fits(cells.cell1) && fits(cells.cell2)) continue;
    const std::string row = where + ", row " + std::to_string(i + 1);
    if (cells.cell1) CheckText(*cells.cell1, row, "the cell of column 1");
    if (cells.cell2) CheckText(*cells.cell2, row, "the cell of column 2");
  }
}

std::optional<std::string> Present(const std::optional<std::string>& cell) {
  if (!cell || cell->empty()) return std::nullopt;
  return cell;
}

// Replaces (or adds) one table; the caller holds the transaction.
void StoreTable(Connection& db, const Table& table, const std::string& what) {
  Statement remove(db, "DELETE FROM property_cell WHERE table_name = ?1", what);
  remove.Bind(1, table.name);
  remove.Run();
  Statement head(db,
                 "INSERT OR REPLACE INTO property_table(name, column1, column2)"
                 " VALUES (?1, ?2, ?3)",
                 what);
  head.Bind(1, table.name);
  head.Bind(2, table.column1);
  head.Bind(3, table.column2);
  head.Run();
  Statement cell(db,
                 "INSERT INTO property_cell(table_name, row_index, cell1, cell2)"
                 " VALUES (?1, ?2, ?3, ?4)",
                 what);
  cell.Bind(1, table.name);  // bindings outlast each reset
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    cell.Bind(2, static_cast<long long>(i));
    cell.Bind(3, Present(table.rows[i].cell1));
    cell.Bind(4, Present(table.rows[i].cell2));
    cell.Run();
  }
}

// ---- CSV: the shared reader and writer (textio/Csv.h).

bool IsBlank(const std::vector<tarnix::textio::CsvField>& record) {
  return record.size() == 1 && !record[0].quoted && record[0].text.empty();
}

void WriteCsvCell(std::ostream& out, std::string_view text) {
  std::string cell;
  tarnix::textio::AppendCsvCell(cell, text);
  out << cell;
}

}  // namespace

Table ReadTableCsv(std::istream& in, const std::string& source, const std::string& tableName) {
  // Read in blocks: a character at a time through istreambuf_iterator cost
  // more than parsing the text.
  std::string data;
  if (std::streambuf* buffer = in.rdbuf()) {
    char block[16384];
    for (std::streamsize got; (got = buffer->sgetn(block, sizeof block)) > 0;)
      data.append(block, static_cast<std::size_t>(got));
  }
  if (in.bad()) throw InputError(source + ": cannot be read");
  CheckTableName(tableName, source);
  auto fail = [&](std::size_t line, const std::string& what) {
    throw InputError(source + ":" + std::to_string(line) + ": " + what);
  };
  // A spreadsheet saves semicolon-separated files where the decimal mark is
  // a comma: such a file's "0,5" is the number 0.5.
  const char separator = tarnix::textio::DetectSeparator(data);
  auto cellText = [separator](std::string_view cell) {
    if (separator == ';') {
      if (std::optional<std::string> pointed = tarnix::textio::DecimalCommaAsPoint(cell))
        return *pointed;
    }
    return std::string(cell);
  };

  Table table;
  table.name = tableName;
  bool haveHeader = false;
  try {
    tarnix::textio::CsvReader reader(data, separator);
    std::vector<tarnix::textio::CsvField> record;
    while (reader.Next(record)) {
      if (IsBlank(record)) continue;
      const std::size_t line = reader.RecordLine();
      if (record.size() != 2) {
        std::string what = "expected 2 cells, found " + std::to_string(record.size());
        // Another separator than the comma was detected: say so.
        if (separator != ',')
          what +=
              std::string(" (read as ") + tarnix::textio::SeparatorName(separator) + "-separated)";
        fail(line, what);
      }
      for (int column = 0; column < 2; ++column) {
        if (tarnix::textio::HasNul(record[column].text)) fail(line, "NUL character in a cell");
        if (record[column].text.size() > kMaxCell)
          fail(line, "the cell of column " + std::to_string(column + 1) + " is longer than " +
                         std::to_string(kMaxCell) + " characters");
      }
      if (!haveHeader) {
        if (record[0].text.empty() || record[1].text.empty())
          fail(line, "the header row must name both columns");
        table.column1 = record[0].text;
        table.column2 = record[1].text;
        haveHeader = true;
        continue;
      }
      Table::Row row;
      if (!record[0].text.empty()) row.cell1 = cellText(record[0].text);
      if (!record[1].text.empty()) row.cell2 = cellText(record[1].text);
      table.rows.push_back(std::move(row));
    }
  } catch (const tarnix::textio::CsvError& error) {
    fail(error.line(), error.what());
  }
  if (!haveHeader)
    throw InputError(source + ": empty; expected a header row naming the two columns");
  return table;
}

void WriteTableCsv(const Table& table, std::ostream& out) {
  WriteCsvCell(out, table.column1);
  out << ',';
  WriteCsvCell(out, table.column2);
  out << '\n';
  for (const Table::Row& row : table.rows) {
    if (row.cell1) WriteCsvCell(out, *row.cell1);
    out << ',';
    if (row.cell2) WriteCsvCell(out, *row.cell2);
    out << '\n';
  }
}

void WriteDatabase(const std::string& cacheDirectory, const std::vector<Table>& tables) {
  std::set<std::string> names;
  for (const Table& table : tables) {
    CheckTable(table);
    if (!names.insert(table.name).second)
      throw InputError("table \"" + table.name + "\" is given twice");
  }
  std::error_code ec;
  fs::create_directories(cacheDirectory, ec);
  if (ec) throw InputError(cacheDirectory + ": cannot create the directory (" + ec.message() + ")");

  static std::atomic<unsigned> counter{0};
  const std::string finalPath = DatabasePath(cacheDirectory);
  const std::string tempPath =
      finalPath + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
  fs::remove(tempPath, ec);
  try {
    {
      Connection connection(tempPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      sqlite3* db = connection.get();
      Exec(db, "PRAGMA journal_mode = OFF", tempPath);  // a failed build is simply discarded
      Exec(db, "BEGIN", tempPath);
      Exec(db, schema::kCreateSql, tempPath);
      Exec(db, schema::MarkSql().c_str(), tempPath);
      for (const Table& table : tables) StoreTable(connection, table, tempPath);
      Exec(db, "COMMIT", tempPath);
    }
    fs::rename(tempPath, finalPath, ec);
    if (ec) throw InputError(finalPath + ": cannot be replaced (" + ec.message() + ")");
  } catch (...) {
    fs::remove(tempPath, ec);
    throw;
  }
}

void BuildDatabase(const std::string& csvDirectory, const std::string& cacheDirectory) {
  std::error_code ec;
  std::vector<fs::path> sources;
  for (fs::directory_iterator it(csvDirectory, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".csv" && it->is_regular_file(ec)) sources.push_back(it->path());
  }
  if (ec) throw InputError(csvDirectory + ": cannot list the table sources (" + ec.message() + ")");
  if (sources.empty()) throw InputError(csvDirectory + ": no table sources (<TABLE NAME>.csv)");
  std::sort(sources.begin(), sources.end());

  std::vector<Table> tables;
  for (const fs::path& source : sources) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw InputError(source.string() + ": cannot be opened");
    tables.push_back(ReadTableCsv(in, source.string(), source.stem().string()));
  }
  WriteDatabase(cacheDirectory, tables);
}

std::vector<std::string> ListTables(const std::string& cacheDirectory) {
  const std::string path = DatabasePath(cacheDirectory);
  OpenDatabase database(path, false);
  Statement names(database.connection(), "SELECT name FROM property_table ORDER BY name", path);
  std::vector<std::string> result;
  while (names.Step()) result.push_back(names.Text(0).value_or(""));
  return result;
}

Table ExportTable(const std::string& cacheDirectory, const std::string& tableName) {
  const std::string path = DatabasePath(cacheDirectory);
  OpenDatabase database(path, false);
  sqlite3* db = database.get();
  Exec(db, "BEGIN", path);
  Statement head(database.connection(),
                 "SELECT column1, column2 FROM property_table WHERE name = ?1", path);
  head.Bind(1, tableName);
  if (!head.Step()) throw InputError(path + ": no table \"" + tableName + "\"");
  Table table;
  table.name = tableName;
  table.column1 = head.Text(0).value_or("");
  table.column2 = head.Text(1).value_or("");
  Statement cells(database.connection(),
                  "SELECT cell1, cell2 FROM property_cell WHERE table_name = ?1"
                  " ORDER BY row_index",
                  path);
  cells.Bind(1, tableName);
  while (cells.Step()) table.rows.push_back({cells.Text(0), cells.Text(1)});
  Exec(db, "COMMIT", path);
  return table;
}

void ImportTable(const std::string& cacheDirectory, const Table& table) {
  CheckTable(table);
  const std::string path = DatabasePath(cacheDirectory);
  OpenDatabase database(path, true);
  sqlite3* db = database.get();
  Exec(db, "BEGIN IMMEDIATE", path);
  try {
    StoreTable(database.connection(), table, path);
    Exec(db, "COMMIT", path);
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::string CheckDatabase(const std::string& cacheDirectory) {
  const std::string path = DatabasePath(cacheDirectory);
  std::error_code ec;
  const bool hadJournal = fs::exists(path + "-journal", ec);
  const bool hadLog = fs::file_size(path + "-wal", ec) > 0 && !ec;
  // Write access: the first read rolls back a journal a stopped writer left.
  OpenDatabase database(path, true, false);
  sqlite3* db = database.get();
  std::string mode;
  {
    Statement journal(database.connection(), "PRAGMA journal_mode", path);
    if (journal.Step()) mode = journal.Text(0).value_or("");
  }
  if (mode == "wal") Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", path);
  {
    Statement integrity(database.connection(), "PRAGMA integrity_check", path);
    const std::string verdict = integrity.Step() ? integrity.Text(0).value_or("") : "";
    if (verdict != "ok") throw InputError(path + ": the file is damaged (" + verdict + ")");
  }
  long long tables = 0;
  {
    Statement count(database.connection(), "SELECT count(*) FROM property_table", path);
    if (count.Step()) tables = std::stoll(count.Text(0).value_or("0"));
  }
  std::string report = path + ": sound, " + std::to_string(tables) +
                       (tables == 1 ? " table" : " tables") +
                       (mode == "wal" ? ", WAL journal mode" : ", rollback journal");
  if (hadJournal && !fs::exists(path + "-journal", ec))
    report += "; the change a stopped writer left unfinished was rolled back";
  if (mode == "wal" && hadLog) report += "; its write-ahead log was checkpointed into the file";
  return report;
}

}  // namespace minihost::propdb
