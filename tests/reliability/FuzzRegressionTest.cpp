// Inputs the fuzz targets (fuzz/) found faults with, kept as tests once the
// fault was fixed.
#include <sstream>

#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {
namespace {

using minihost::propdb::Table;

// fuzz_table_import: a header cell that begins with the byte-order mark was
// written unquoted, and the mark at the start of the file was then skipped
// on reading, leaving the header cell empty.
TEST(FuzzRegression, CellsBeginningWithAByteOrderMarkReadBackWhole) {
  const std::string bom = "\xEF\xBB\xBF";
  const Table tables[] = {
      {"T", bom, "\rA%S", {{"4,5", {}}}},
      {"T", bom + "NOMINAL", "FLAG", {{bom + "1", bom}}},
  };
  for (const Table& table : tables) {
    std::ostringstream written;
    minihost::propdb::WriteTableCsv(table, written);
    std::istringstream in(written.str());
    const Table again = minihost::propdb::ReadTableCsv(in, "again.csv", "T");
    EXPECT_EQ(again.column1, table.column1);
    EXPECT_EQ(again.column2, table.column2);
    ASSERT_EQ(again.rows.size(), table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      EXPECT_EQ(again.rows[i].cell1, table.rows[i].cell1);
      EXPECT_EQ(again.rows[i].cell2, table.rows[i].cell2);
    }
  }
}

// fuzz_dotarnix: a number stored with empty units was copied out with a
// null source pointer (undefined behaviour, reported by UBSan in the
// sanitizer builds).
TEST(FuzzRegression, NumberWithEmptyUnitsReadsBackWithEmptyUnits) {
  minihost::Project project;
  OvItem& item = project.AddStream("S", 3305);
  item.SetNumber("TOTAL MASS FLOW", 5, "");
  COvStream stream(&item);
  double number = 0;
  char units[kOvTextSize] = "untouched";
  EXPECT_EQ(stream.GetValueWithInheritance("TOTAL MASS FLOW", number, units, 0), 1);
  EXPECT_EQ(number, 5);
  EXPECT_STREQ(units, "");
}

}  // namespace
}  // namespace reliability
