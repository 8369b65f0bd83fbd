// libFuzzer target: the CSV import of `tarnix db import`. The first line of
// the input is the table name, the rest the CSV source; it is read with
// ReadTableCsv and imported into a scratch property database. Bad input
// must end in minihost::InputError, leaving the database as it was. A
// successful import must read back (ExportTable) exactly as it was read,
// and writing the table as CSV and reading it again must give it back.
#include <stdlib.h>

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

std::string* g_cacheDir = nullptr;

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = tarnix::fuzz::MakeScratchFolder("tarnix-fuzz-import");
  g_cacheDir = new std::string(pattern);
  propdb::WriteDatabase(*g_cacheDir, {Reference()});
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

  bool imported = false;
  try {
    propdb::ImportTable(*g_cacheDir, table);
    imported = true;
  } catch (const minihost::InputError&) {
  }
  if (imported) {
    if (!SameTable(propdb::ExportTable(*g_cacheDir, table.name), table))
      Fail("the imported table exports differently");
    if (table.name != "PIPE_DIAMETER_IP") {
      // Keep the scratch database small: drop what this input added by
      // writing the reference database again.
      propdb::WriteDatabase(*g_cacheDir, {Reference()});
    } else {
      propdb::ImportTable(*g_cacheDir, Reference());
    }
  }
  if (!SameTable(propdb::ExportTable(*g_cacheDir, "PIPE_DIAMETER_IP"), Reference()))
    Fail("the reference table is not whole");
  std::vector<std::string> tables = propdb::ListTables(*g_cacheDir);
  if (tables.size() != 1) Fail("a failed import left a table behind");
  return 0;
}
