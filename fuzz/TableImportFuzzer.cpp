// libFuzzer target: the CSV import of `tarnix db import`. The first line of
// the input is the table name, the rest the CSV source; it is read with
// ReadTableCsv and imported into a scratch property database. Bad input
// must end in minihost::InputError, leaving the database as it was. A
// successful import must read back (ExportTable) exactly as it was read,
// and writing the table as CSV and reading it again must give it back.
//
// The scratch database holds one reference table. A failed import must
// leave its file byte for byte as it was; after a successful one the file
// is put back from those bytes, which costs one write where building the
// database anew (its schema's SQL parsed and run) cost more than the
// import itself.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "minihost/Runtime.h"
#include "minihost/db/PropertyDatabaseFile.h"

namespace fs = std::filesystem;
namespace propdb = minihost::propdb;

namespace {

constexpr std::size_t kMaxImportedRows = 256;

std::string* g_cacheDir = nullptr;
std::string* g_databaseFile = nullptr;    // the scratch database
std::string* g_referenceImage = nullptr;  // its bytes holding only Reference()

bool SameTable(const propdb::Table& a, const propdb::Table& b) {
  if (a.name != b.name || a.column1 != b.column1 || a.column2 != b.column2) return false;
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    if (a.rows[i].cell1 != b.rows[i].cell1 || a.rows[i].cell2 != b.rows[i].cell2) return false;
  }
  return true;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "TableImportFuzzer: %s\n", what);
  std::abort();
}

// The reference table that every failed import must leave whole.
propdb::Table Reference() {
  return {"PIPE_DIAMETER_IP", "NOMINAL_DIAMETER_IN", "SERIES_FLAG", {{"1", {}}, {"2.5", "NSTD"}}};
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("the scratch database cannot be opened");
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  if (got < 0) Fail("the scratch database cannot be read");
  return bytes;
}

void RestoreReference() {
  const int fd = open(g_databaseFile->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 ||
      write(fd, g_referenceImage->data(), g_referenceImage->size()) !=
          static_cast<ssize_t>(g_referenceImage->size()) ||
      close(fd) != 0)
    Fail("the scratch database cannot be written");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = tarnix::fuzz::MakeScratchFolder("tarnix-fuzz-import");
  g_cacheDir = new std::string(pattern);
  propdb::WriteDatabase(*g_cacheDir, {Reference()});
  g_databaseFile = new std::string(*g_cacheDir + "/ZUROZA");
  g_referenceImage = new std::string(ReadFile(*g_databaseFile));
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(*g_cacheDir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string tableName = newline == std::string::npos ? "T" : input.substr(0, newline);
  std::string csv = newline == std::string::npos ? input : input.substr(newline + 1);

  propdb::Table table;
  try {
    std::istringstream in(csv);
    table = propdb::ReadTableCsv(in, "fuzz.csv", tableName);
  } catch (const minihost::InputError&) {
    return 0;
  }

  // What was read writes back as CSV and reads again as the same table.
  std::ostringstream written;
  propdb::WriteTableCsv(table, written);
  try {
    std::istringstream again(written.str());
    if (!SameTable(propdb::ReadTableCsv(again, "again.csv", tableName), table))
      Fail("CSV written from a table reads back differently");
  } catch (const minihost::InputError& error) {
    std::fprintf(stderr, "TableImportFuzzer: %s\n", error.what());
    Fail("CSV written from a table does not read back");
  }

  // Every row is an insert: a mutant of a long table would spend its time
  // in SQLite's B-tree, the same few paths of ours for each row. Longer
  // tables are read and written back whole, and imported up to this many
  // rows.
  if (table.rows.size() > kMaxImportedRows) table.rows.resize(kMaxImportedRows);

  bool imported = false;
  try {
    propdb::ImportTable(*g_cacheDir, table);
    imported = true;
  } catch (const minihost::InputError&) {
  }
  if (!imported) {
    if (ReadFile(*g_databaseFile) != *g_referenceImage)
      Fail("a failed import changed the database");
    return 0;
  }
  if (!SameTable(propdb::ExportTable(*g_cacheDir, table.name), table))
    Fail("the imported table exports differently");
  std::vector<std::string> expected{"PIPE_DIAMETER_IP"};
  if (table.name != expected.front()) {
    if (!SameTable(propdb::ExportTable(*g_cacheDir, expected.front()), Reference()))
      Fail("importing another table changed the reference table");
    expected.push_back(table.name);
    std::sort(expected.begin(), expected.end());
  }
  if (propdb::ListTables(*g_cacheDir) != expected) Fail("the database lists other tables");
  RestoreReference();
  return 0;
}
