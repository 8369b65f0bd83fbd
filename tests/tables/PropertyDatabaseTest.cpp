// The runtime's property database: table sources (CSV), building, listing,
// exporting and importing, and the read-only table service behind COvODB,
// COvSysGenericObject and the lists.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/ovobjects.h"
#include "host/util32.h"
#include "host/utob32.h"
#include "tables/TablesFixture.h"
#include "tests/tables/HotJournal.h"

namespace {

using minihost::InputError;
using minihost::propdb::Table;
using tablestest::HostDatabasePath;
using tablestest::MakeTable;
using tablestest::TempDir;
namespace propdb = minihost::propdb;

bool SameTable(const Table& a, const Table& b) {
  if (a.name != b.name || a.column1 != b.column1 || a.column2 != b.column2 ||
      a.rows.size() != b.rows.size())
    return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    if (a.rows[i].cell1 != b.rows[i].cell1 || a.rows[i].cell2 != b.rows[i].cell2) return false;
  return true;
}

Table ReadCsv(const std::string& text) {
  std::istringstream in(text);
  return propdb::ReadTableCsv(in, "T.csv", "T");
}

// ---- Table sources

TEST(TableCsv, ReadsCellsAsText) {
  struct Case {
    const char* name;
    const char* text;
    Table expected;
  };
  const Case cases[] = {
      {"plain", "GPM,FPS\n50,4\n100,5\n",
       MakeTable("T", {{"50", "4"}, {"100", "5"}}, "GPM", "FPS")},
      {"no final line end", "GPM,FPS\n50,4", MakeTable("T", {{"50", "4"}}, "GPM", "FPS")},
      {"CRLF and byte-order mark", "\xEF\xBB\xBFGPM,FPS\r\n50,4\r\n",
       MakeTable("T", {{"50", "4"}}, "GPM", "FPS")},
      // Read as the line list reads them (the same reader).
      {"CR-only line ends", "GPM,FPS\r50,4\r100,5\r",
       MakeTable("T", {{"50", "4"}, {"100", "5"}}, "GPM", "FPS")},
      {"semicolons, decimal commas made points", "GPM;FPS\n50,5;4\n1,2,3;x,y\n",
       MakeTable("T", {{"50.5", "4"}, {"1,2,3", "x,y"}}, "GPM", "FPS")},
      {"tabs", "GPM\tFPS\n50,5\t4\n", MakeTable("T", {{"50,5", "4"}}, "GPM", "FPS")},
      {"empty cells are absent", "A,B\n1,\n,NSTD\n\"\",\"\"\n",
       MakeTable("T", {{"1", nullptr}, {nullptr, "NSTD"}, {nullptr, nullptr}}, "A", "B")},
      {"blank lines skipped", "A,B\n\n1,2\n\n", MakeTable("T", {{"1", "2"}}, "A", "B")},
      {"quotes", "\"A,1\",\"B \"\"2\"\"\"\n\"x\ny\", 3 \n",
       MakeTable("T", {{"x\ny", " 3 "}}, "A,1", "B \"2\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameTable(ReadCsv(c.text), c.expected));
  }
}

TEST(TableCsv, ErrorsNameTheSourceAndLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "T.csv: empty; expected a header row naming the two columns"},
      {"only blank lines", "\n\n", "T.csv: empty; expected a header row naming the two columns"},
      {"header names one column", "GPM\n1,2\n", "T.csv:1: expected 2 cells, found 1"},
      {"header column unnamed", "GPM,\n", "T.csv:1: the header row must name both columns"},
      {"three cells", "A,B\n1,2\n1,2,3\n", "T.csv:3: expected 2 cells, found 3"},
      {"one cell", "A,B\n1,2\n\n7\n", "T.csv:4: expected 2 cells, found 1"},
      {"quote not closed", "A,B\n1,\"2\n3,4\n", "T.csv:2: a quoted cell is not closed"},
      {"text after closing quote", "A,B\n\"1\"x,2\n",
       "T.csv:2: text after the closing quote of a cell"},
      {"quote inside unquoted cell", "A,B\n1\"5,2\n",
       "T.csv:2: a quote inside an unquoted cell (quote the whole cell)"},
      {"NUL", std::string("A,B\n1\0,2\n", 9), "T.csv:2: NUL character in a cell"},
      {"cell too long", "A,B\n1," + std::string(512, '9') + "\n",
       "T.csv:2: the cell of column 2 is longer than 511 characters"},
      {"line counted inside quotes", "A,B\n\"1\n\n\",2\n3,4,5\n",
       "T.csv:5: expected 2 cells, found 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadCsv(c.text);
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(TableCsv, WriteReadsBackTheSameTable) {
  const Table table = MakeTable(
      "T", {{"1", "NSTD"}, {nullptr, "a,b"}, {"say \"x\"", nullptr}, {"two\nlines", "\r"}},
      "NAME, ONE", "TWO");
  std::ostringstream out;
  propdb::WriteTableCsv(table, out);
  EXPECT_TRUE(SameTable(ReadCsv(out.str()), table)) << out.str();
}

// ---- The database file

class DatabaseFile : public ::testing::Test {
 protected:
  void WriteCsv(const std::string& name, const std::string& text) {
    std::ofstream(csv.path() / (name + ".csv")) << text;
  }
  TempDir csv{"csv"};
  TempDir cache{"cache"};
};

TEST_F(DatabaseFile, BuildListExportImport) {
  WriteCsv("B_TABLE", "GPM,FPS\n50,4\n100,\n");
  WriteCsv("A_TABLE", "IN,FLAG\n1,NSTD\n");
  std::ofstream(csv.path() / "README.md") << "not a table\n";
  propdb::BuildDatabase(csv.str(), cache.str());
  EXPECT_EQ(propdb::ListTables(cache.str()), (std::vector<std::string>{"A_TABLE", "B_TABLE"}));
  EXPECT_TRUE(SameTable(propdb::ExportTable(cache.str(), "B_TABLE"),
                        MakeTable("B_TABLE", {{"50", "4"}, {"100", nullptr}}, "GPM", "FPS")));

  const Table replaced = MakeTable("B_TABLE", {{"7", "8"}}, "X", "Y");
  propdb::ImportTable(cache.str(), replaced);
  EXPECT_TRUE(SameTable(propdb::ExportTable(cache.str(), "B_TABLE"), replaced));
  // Names are data, never SQL.
  const Table odd = MakeTable("X'); DROP TABLE property_cell; --", {{"1", "2"}});
  propdb::ImportTable(cache.str(), odd);
  EXPECT_TRUE(SameTable(propdb::ExportTable(cache.str(), odd.name), odd));
  EXPECT_EQ(propdb::ListTables(cache.str()).size(), 3u);
  // No temporary files left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache.path()), {}), 1);
}

TEST_F(DatabaseFile, FailuresLeaveWhatWasThere) {
  struct Case {
    const char* name;
    void (*run)(const std::string& csvDir, const std::string& cacheDir);
    const char* messageStart;
  };
  const Case cases[] = {
      {"export of a missing table",
       [](const std::string&, const std::string& dir) { propdb::ExportTable(dir, "NOPE"); },
       "no table \"NOPE\""},
      {"import of a cell too long",
       [](const std::string&, const std::string& dir) {
         const std::string tooLong(600, '1');
         propdb::ImportTable(dir, MakeTable("A_TABLE", {{"2", "3"}, {tooLong.c_str(), ""}}));
       },
       "table \"A_TABLE\", row 2: the cell of column 1 is longer"},
      {"import with an empty name",
       [](const std::string&, const std::string& dir) {
         propdb::ImportTable(dir, MakeTable("", {}));
       },
       "table \"\": the table name is empty"},
      {"build from a bad source",
       [](const std::string& csvDir, const std::string& dir) {
         std::ofstream(csvDir + "/BAD.csv") << "A,B\n1,2,3\n";
         propdb::BuildDatabase(csvDir, dir);
       },
       nullptr},
      {"build from a directory without sources",
       [](const std::string&, const std::string& dir) { propdb::BuildDatabase(dir, dir); },
       nullptr},
      {"duplicate table",
       [](const std::string&, const std::string& dir) {
         propdb::WriteDatabase(dir, {MakeTable("X", {}), MakeTable("X", {})});
       },
       "table \"X\" is given twice"},
  };
  WriteCsv("A_TABLE", "IN,FLAG\n1,NSTD\n");
  propdb::BuildDatabase(csv.str(), cache.str());
  const Table before = propdb::ExportTable(cache.str(), "A_TABLE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run(csv.str(), cache.str());
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      if (c.messageStart) {
        EXPECT_NE(std::string(error.what()).find(c.messageStart), std::string::npos)
            << error.what();
      }
    }
    EXPECT_EQ(propdb::ListTables(cache.str()), std::vector<std::string>{"A_TABLE"});
    EXPECT_TRUE(SameTable(propdb::ExportTable(cache.str(), "A_TABLE"), before));
  }
}

TEST_F(DatabaseFile, MissingOrForeignFileIsNoDatabase) {
  EXPECT_THROW(propdb::ListTables(cache.str()), InputError);
  EXPECT_THROW(propdb::ImportTable(cache.str(), MakeTable("T", {})), InputError);
  EXPECT_FALSE(std::filesystem::exists(cache.path() / "ZUROZA"));  // not created by import

  // An SQLite file that is not ours.
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((cache.path() / "ZUROZA").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA application_id = 7", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  EXPECT_THROW(propdb::ListTables(cache.str()), InputError);
  COvODB handle(0, HostDatabasePath(cache.str()).c_str(), 0);
  EXPECT_EQ(handle.Exists(), 0);
}

// The writer keeps a connection open from one call to the next: every
// change to the file between two calls is seen by the next one.
TEST_F(DatabaseFile, EveryCallSeesTheFileAsItIsNow) {
  namespace fs = std::filesystem;
  const fs::path database = cache.path() / "ZUROZA";
  struct Case {
    const char* name;
    void (*change)(const fs::path& file);
    const char* messagePart;  // null: the change is a property database of table "U"
  };
  const Case cases[] = {
      {"marks changed by another connection",
       [](const fs::path& file) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
         sqlite3_exec(db, "PRAGMA application_id = 7", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "not a property database file"},
      {"replaced by another SQLite file",
       [](const fs::path& file) {
         const fs::path other = file.string() + ".other";
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
         sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
         fs::rename(other, file);
       },
       "not a property database file"},
      {"overwritten in place, size and modification time kept",
       [](const fs::path& file) {
         struct stat before {};
         ASSERT_EQ(stat(file.c_str(), &before), 0);
         std::ofstream(file, std::ios::binary | std::ios::in)
             << std::string(static_cast<std::size_t>(before.st_size), 'x');
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       },
       "is damaged or not an SQLite database"},
      {"removed", [](const fs::path& file) { fs::remove(file); }, "no property database at"},
      {"replaced by another property database",
       [](const fs::path& file) {
         propdb::WriteDatabase(file.parent_path().string(), {MakeTable("U", {{"3", "4"}})});
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
    // Both kinds of connection (read-only, writable) used before the change.
    propdb::ImportTable(cache.str(), MakeTable("T", {{"5", "6"}}));
    ASSERT_EQ(propdb::ListTables(cache.str()), std::vector<std::string>{"T"});
    c.change(database);
    if (!c.messagePart) {
      EXPECT_EQ(propdb::ListTables(cache.str()), std::vector<std::string>{"U"});
      propdb::ImportTable(cache.str(), MakeTable("V", {}));
      EXPECT_EQ(propdb::ListTables(cache.str()), (std::vector<std::string>{"U", "V"}));
      continue;
    }
    for (bool write : {false, true}) {
      try {
        if (write)
          propdb::ImportTable(cache.str(), MakeTable("T", {}));
        else
          propdb::ListTables(cache.str());
        ADD_FAILURE() << (write ? "import" : "list") << ": no error";
      } catch (const InputError& error) {
        EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
      }
    }
  }
}

// ---- The table service

// The first cell of table "T" at a host database path, as a module call
// reads it: database object, both lists, release.
std::string FirstCellOfT(const std::string& path) {
  COvODB database(0, path.c_str(), 0);
  OvList2* first = nullptr;
  OvList2* second = nullptr;
  if (lo_load_list2_all(path.c_str(), "T", &first, &second) == 0) return "<not loaded>";
  int aux = 0;
  const char* cell = list2_get_item(first, 0, aux);
  std::string text = cell ? cell : "<absent>";
  list2_delete(first);
  list2_delete(second);
  return text;
}

class TableService : public ::testing::Test {
 protected:
  std::string Path() const { return HostDatabasePath(cache.str()); }
  TempDir cache;
};

TEST_F(TableService, ListsGiveTheCellsInRowOrder) {
  propdb::WriteDatabase(cache.str(),
                        {MakeTable("T", {{"1", "a"}, {nullptr, ""}, {"3", nullptr}, {"", "d"}})});
  const long live = minihost::recorder::LiveObjects();
  {
    COvODB database(0, Path().c_str(), 0);
    ASSERT_NE(database.Exists(), 0);
    COvSysGenericObject table(0, Path().c_str(), "T", 0, nullptr);
    EXPECT_NE(table.IsValid(), 0);
    EXPECT_NE(table.Exists(), 0);
    COvSysGenericObject wrongCase(0, Path().c_str(), "t", 0, nullptr);
    EXPECT_EQ(wrongCase.IsValid(), 0);  // names are exact
    OvList2* first = nullptr;
    OvList2* second = nullptr;
    ASSERT_NE(lo_load_list2_all(Path().c_str(), "T", &first, &second), 0);
    EXPECT_EQ(minihost::recorder::LiveObjects(), live + 5);
    ASSERT_EQ(list2_length(first), 4);
    ASSERT_EQ(list2_length(second), 4);
    const char* expected[4][2] = {{"1", "a"}, {nullptr, nullptr}, {"3", nullptr}, {nullptr, "d"}};
    for (int i = 0; i < 4; ++i) {
      int aux = -1;
      for (int column = 0; column < 2; ++column) {
        const char* cell = list2_get_item(column == 0 ? first : second, i, aux);
        EXPECT_EQ(aux, 0);
        if (expected[i][column])
          EXPECT_STREQ(cell, expected[i][column]);
        else
          EXPECT_EQ(cell, nullptr);  // absent, whether stored empty or null
      }
    }
    int aux = 0;
    EXPECT_EQ(list2_get_item(first, 4, aux), nullptr);
    EXPECT_EQ(list2_get_item(first, -1, aux), nullptr);

    // Lists keep their rows when the file is replaced under them.
    propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"9", "9"}})});
    EXPECT_STREQ(list2_get_item(first, 0, aux), "1");
    list2_delete(first);
    list2_delete(second);
  }
  EXPECT_EQ(minihost::recorder::LiveObjects(), live);
  OvList2* first = nullptr;
  OvList2* second = nullptr;
  ASSERT_NE(lo_load_list2_all(Path().c_str(), "T", &first, &second), 0);
  int aux = 0;
  EXPECT_STREQ(list2_get_item(first, 0, aux), "9");
  list2_delete(first);
  list2_delete(second);
}

// A list made after another was freed (its memory may well be the freed
// one's) shows its own table, whatever the table freed.
TEST_F(TableService, ListsMadeAfterOthersWereFreedShowTheirOwnTable) {
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "a"}, {"2", "b"}, {"3", "c"}}),
                                      MakeTable("U", {{"7", "z"}})});
  const long live = minihost::recorder::LiveObjects();
  const struct {
    const char* table;
    int rows;
    const char* lastFirst;
    const char* lastSecond;
  } loads[] = {{"T", 3, "3", "c"}, {"U", 1, "7", "z"}, {"T", 3, "3", "c"}, {"U", 1, "7", "z"}};
  for (const auto& load : loads) {
    SCOPED_TRACE(load.table);
    OvList2* first = nullptr;
    OvList2* second = nullptr;
    ASSERT_NE(lo_load_list2_all(Path().c_str(), load.table, &first, &second), 0);
    ASSERT_EQ(list2_length(first), load.rows);
    ASSERT_EQ(list2_length(second), load.rows);
    int aux = 0;
    EXPECT_STREQ(list2_get_item(first, load.rows - 1, aux), load.lastFirst);
    EXPECT_STREQ(list2_get_item(second, load.rows - 1, aux), load.lastSecond);
    EXPECT_EQ(list2_get_item(first, load.rows, aux), nullptr);
    double value = 0;
    EXPECT_EQ(convert_to_double(list2_get_item(first, load.rows - 1, aux), value), 0);
    EXPECT_EQ(value, std::stod(load.lastFirst));
    list2_delete(second);
    list2_delete(first);
  }
  EXPECT_EQ(minihost::recorder::LiveObjects(), live);
}

TEST_F(TableService, FailuresSetNoList) {
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {})});
  struct Case {
    const char* name;
    std::string path;
    const char* table;
  };
  const Case cases[] = {
      {"missing table", Path(), "U"},
      {"missing file", HostDatabasePath(cache.str() + "/nowhere"), "T"},
      {"null table name", Path(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvList2* first = reinterpret_cast<OvList2*>(&first);  // not left dangling
    OvList2* second = first;
    EXPECT_EQ(lo_load_list2_all(c.path.c_str(), c.table, &first, &second), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
  }
  OvList2* first = nullptr;
  OvList2* second = nullptr;
  ASSERT_NE(lo_load_list2_all(Path().c_str(), "T", &first, &second), 0);  // empty table loads
  EXPECT_EQ(list2_length(first), 0);
  list2_delete(first);
  list2_delete(second);
  EXPECT_FALSE(std::filesystem::exists(cache.path() / "nowhere"));
}

// Reading never changes the file: not its bytes, not its times.
TEST_F(TableService, ReadsLeaveTheFileAlone) {
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
  const std::filesystem::path file = cache.path() / "ZUROZA";
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  for (int i = 0; i < 3; ++i) {
    COvODB database(0, Path().c_str(), 0);
    ASSERT_NE(database.Exists(), 0);
    OvList2* first = nullptr;
    OvList2* second = nullptr;
    ASSERT_NE(lo_load_list2_all(Path().c_str(), "T", &first, &second), 0);
    list2_delete(first);
    list2_delete(second);
  }
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache.path()), {}), 1);
}

// A forked child shares the parent's change notifications; its accesses
// must not take events the parent has not seen yet.
TEST_F(TableService, ForkedChildLeavesTheParentItsChanges) {
  TempDir otherCache;
  const std::string other = HostDatabasePath(otherCache.str());
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
  propdb::WriteDatabase(otherCache.str(), {MakeTable("T", {{"5", "6"}})});
  auto firstCell = [](const std::string& path) { return FirstCellOfT(path); };
  EXPECT_EQ(firstCell(Path()), "1");
  EXPECT_EQ(firstCell(other), "5");
  // Both edits are queued, not yet seen; the child reads the other file only.
  propdb::ImportTable(cache.str(), MakeTable("T", {{"3", "4"}}));
  propdb::ImportTable(otherCache.str(), MakeTable("T", {{"7", "8"}}));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(firstCell(other) == "7" ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(firstCell(Path()), "3");
  EXPECT_EQ(firstCell(other), "7");
}

// Each thread keeps its own view of the file it last read. A change that
// another thread has already taken in, or a file whose cache entry was
// dropped while this thread still spoke of it, must still reach this
// thread's next call.
TEST_F(TableService, EveryThreadSeesAChangeAnotherThreadTookIn) {
  auto firstCell = [](const std::string& path) {
    minihost::HostCallScope call;
    return FirstCellOfT(path);
  };
  // Twice on the other thread: its second call also takes in whatever its
  // first left queued, so that this thread finds nothing pending.
  auto onOtherThread = [](auto&& work) {
    std::thread([&] {
      work();
      work();
    }).join();
  };
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
  EXPECT_EQ(firstCell(Path()), "1");

  propdb::ImportTable(cache.str(), MakeTable("T", {{"3", "4"}}));  // in place
  onOtherThread([&] { EXPECT_EQ(firstCell(Path()), "3"); });
  EXPECT_EQ(firstCell(Path()), "3");

  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"5", "6"}})});  // renamed over
  onOtherThread([&] { EXPECT_EQ(firstCell(Path()), "5"); });
  EXPECT_EQ(firstCell(Path()), "5");

  // Enough other files on another thread that the cache lets this one go.
  std::vector<TempDir> others(10);
  for (TempDir& other : others) propdb::WriteDatabase(other.str(), {MakeTable("T", {{"9", "9"}})});
  onOtherThread([&] {
    for (TempDir& other : others) EXPECT_EQ(firstCell(HostDatabasePath(other.str())), "9");
  });
  EXPECT_EQ(firstCell(Path()), "5");
  propdb::ImportTable(cache.str(), MakeTable("T", {{"7", "8"}}));
  onOtherThread([&] {
    for (TempDir& other : others) EXPECT_EQ(firstCell(HostDatabasePath(other.str())), "9");
  });
  EXPECT_EQ(firstCell(Path()), "7");
}

// Threads reading tables while the file is rewritten: every access sees
// one whole state of the table, and its parsed cells match their texts.
TEST_F(TableService, ThreadsReadWhileTheFileChanges) {
  auto rows = [](int version) {
    return MakeTable("T", {{std::to_string(version).c_str(), "NSTD"},
                           {(std::to_string(version) + ".5").c_str(), nullptr}});
  };
  propdb::WriteDatabase(cache.str(), {rows(0)});
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<long> accesses{0};
  auto reader = [&](bool declared) {
    while (!stop.load()) {
      if (declared) minihost::BeginHostCall();
      {
        COvODB database(0, Path().c_str(), 0);
        OvList2* first = nullptr;
        OvList2* second = nullptr;
        if (database.Exists() && lo_load_list2_all(Path().c_str(), "T", &first, &second)) {
          int aux = 0;
          double whole = -1, half = -1;
          const char* a = list2_get_item(first, 0, aux);
          const char* b = list2_get_item(first, 1, aux);
          if (list2_length(first) != 2 || !a || !b || convert_to_double(a, whole) != 0 ||
              convert_to_double(b, half) != 0 || half != whole + 0.5 ||
              std::to_string(static_cast<int>(whole)) != a)
            ++bad;
        }
        list2_delete(first);
        list2_delete(second);
      }
      if (declared) minihost::EndHostCall();
      ++accesses;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(reader, i % 2 == 0);
  for (int version = 1; version <= 20; ++version) {
    if (version % 2)
      propdb::WriteDatabase(cache.str(), {rows(version)});  // renamed over
    else
      propdb::ImportTable(cache.str(), rows(version));  // in place
    // Let the readers meet this state before the next one.
    for (const long seen = accesses.load(); accesses.load() < seen + 16;) std::this_thread::yield();
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
}

// ---- Journal modes, paths SQLite would read as URIs, causes of failure,
// the run snapshot

std::vector<std::string> Listing(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Sql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error ? error : "");
  sqlite3_free(error);
}

std::string SetFirstCellSql(const char* text) {
  return std::string("UPDATE property_cell SET cell1 = '") + text +
         "' WHERE table_name = 'T' AND row_index = 0";
}

// In both journal modes: reading creates nothing beside the file, a commit
// by another program is seen by the next access (in WAL mode it lands in
// the -wal file and leaves the main file as it was), and once the writer is
// gone the folder is as it was. The folder's name holds characters a URI
// gives a meaning to, so the immutable open of a WAL file must escape them.
TEST_F(TableService, BothJournalModesReadLeavingTheFolderAsItWas) {
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    const std::filesystem::path folder = cache.path() / (std::string(mode) + " a?b%20#c&d");
    propdb::WriteDatabase(folder.string(), {MakeTable("T", {{"1", "2"}})});
    const std::string file = (folder / "ZUROZA").string();
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      Sql(db, std::string("PRAGMA journal_mode = ") + mode);
      sqlite3_close(db);
    }
    const std::vector<std::string> before = Listing(folder);
    ASSERT_EQ(before, std::vector<std::string>{"ZUROZA"});
    const std::string path = HostDatabasePath(folder.string());
    auto declared = [&] {
      minihost::HostCallScope call;
      return FirstCellOfT(path);
    };
    EXPECT_EQ(FirstCellOfT(path), "1");
    EXPECT_EQ(declared(), "1");
    EXPECT_EQ(Listing(folder), before);

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
    Sql(writer, SetFirstCellSql("3"));
    EXPECT_EQ(FirstCellOfT(path), "3");
    Sql(writer, SetFirstCellSql("5"));  // the log grows, the main file stays
    EXPECT_EQ(declared(), "5");
    EXPECT_EQ(FirstCellOfT(path), "5");
    sqlite3_close(writer);
    EXPECT_EQ(Listing(folder), before);
    EXPECT_EQ(FirstCellOfT(path), "5");
    EXPECT_EQ(Listing(folder), before);

    // A writer that turns WAL mode on for a file read in rollback mode, and
    // commits into the new log while it stays open.
    if (std::string(mode) == "DELETE") {
      ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
      Sql(writer, "PRAGMA journal_mode = WAL");
      Sql(writer, SetFirstCellSql("7"));
      EXPECT_EQ(FirstCellOfT(path), "7");
      Sql(writer, SetFirstCellSql("9"));
      EXPECT_EQ(declared(), "9");
      sqlite3_close(writer);
    }
  }
}

// A file whose last change is older than the stamp's racy window is
// trusted by its stamp; a WAL commit leaves the main file's size and times
// as they were, so the log must be part of the stamp.
TEST_F(TableService, SettledWalFileShowsACommitInItsLog) {
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
  const std::string file = (cache.path() / "ZUROZA").string();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  Sql(writer, "PRAGMA journal_mode = WAL");
  sqlite3_close(writer);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(FirstCellOfT(Path()), "1");  // read once the file has settled
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  Sql(writer, SetFirstCellSql("3"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);  // the main file as it was
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(FirstCellOfT(Path()), "3");
  sqlite3_close(writer);
}

// A folder named like an SQLite URI ("file:...?mode=rwc") is a folder: the
// file written, listed and read is the one inside it, and no other file
// appears.
TEST_F(TableService, PathsThatLookLikeUrisAreFiles) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(cache.path());
  for (const std::string folder : {"file:dbu?mode=rwc&x=", "file:dbu?immutable=1&x="}) {
    SCOPED_TRACE(folder);
    propdb::WriteDatabase(folder, {MakeTable("T", {{"1", "2"}})});
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(folder) / "ZUROZA"));
    EXPECT_EQ(propdb::ListTables(folder), std::vector<std::string>{"T"});
    EXPECT_EQ(FirstCellOfT(HostDatabasePath(folder)), "1");
    propdb::ImportTable(folder, MakeTable("T", {{"3", "4"}}));
    EXPECT_EQ(FirstCellOfT(HostDatabasePath(folder)), "3");
    EXPECT_EQ(propdb::ExportTable(folder, "T").rows.at(0).cell1, "3");
    EXPECT_TRUE(propdb::CheckDatabase(folder).starts_with(folder + "/ZUROZA: sound, 1 table"));
  }
  EXPECT_EQ(Listing(cache.path()),
            (std::vector<std::string>{"file:dbu?immutable=1&x=", "file:dbu?mode=rwc&x="}));
  std::filesystem::current_path(previous);
}

// Each way a file can be unusable gives its own cause, and a hot journal
// the advice that recovers it; after the recovery the old state reads.
TEST_F(TableService, FailuresKeepTheirCause) {
  const std::string file = (cache.path() / "ZUROZA").string();
  auto problemOf = [&] {
    minihost::ClearDatabaseProblem();
    COvODB database(0, Path().c_str(), 0);
    EXPECT_EQ(database.Exists(), 0);
    return minihost::DatabaseProblem();
  };
  EXPECT_EQ(problemOf(), file + " does not exist");
  std::filesystem::create_directory(file);
  EXPECT_EQ(problemOf(), file + " is not a regular file");
  std::filesystem::remove(file);
  { std::ofstream(file) << "not a database, only some text long enough to fill a header ..."; }
  EXPECT_EQ(problemOf(), file + " is damaged or not an SQLite database (file is not a database)");

  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  Sql(writer, "BEGIN EXCLUSIVE");
  EXPECT_NE(problemOf().find(file + " is locked by a program writing it"), std::string::npos);
  Sql(writer, "COMMIT");
  sqlite3_close(writer);
  minihost::ClearDatabaseProblem();
  EXPECT_EQ(FirstCellOfT(Path()), "1");
  EXPECT_EQ(minihost::DatabaseProblem(), "");

  tablestest::LeaveHotJournal(file);
  const std::string problem = problemOf();
  EXPECT_NE(problem.find(file + " has a hot journal"), std::string::npos) << problem;
  EXPECT_NE(problem.find("tarnix db check " + cache.str()), std::string::npos) << problem;
  EXPECT_NE(propdb::CheckDatabase(cache.str()).find("rolled back"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
  EXPECT_EQ(FirstCellOfT(Path()), "1");
}

// While a run's snapshot stands, every thread reads the state it was made
// from; the first access after it sees the change.
TEST_F(TableService, RunSnapshotHoldsOneStateForEveryThread) {
  propdb::WriteDatabase(cache.str(), {MakeTable("T", {{"1", "2"}})});
  {
    minihost::DatabaseSnapshot snapshot(Path());
    ASSERT_TRUE(snapshot.Taken()) << snapshot.Problem();
    propdb::ImportTable(cache.str(), MakeTable("T", {{"3", "4"}}));
    EXPECT_EQ(FirstCellOfT(Path()), "1");
    std::thread([&] {
      minihost::HostCallScope call;
      EXPECT_EQ(FirstCellOfT(Path()), "1");
    }).join();
    minihost::DatabaseSnapshot second(Path());  // shares the state that stands
    EXPECT_TRUE(second.Taken());
  }
  EXPECT_EQ(FirstCellOfT(Path()), "3");
  {
    minihost::DatabaseSnapshot made(Path());  // made after the change: sees it
    EXPECT_EQ(FirstCellOfT(Path()), "3");
  }
  minihost::DatabaseSnapshot missing(HostDatabasePath(cache.str() + "/nowhere"));
  EXPECT_FALSE(missing.Taken());
  EXPECT_EQ(missing.Problem(), cache.str() + "/nowhere/ZUROZA does not exist");
}

}  // namespace
