// End-to-end tests of the tarnix tool: the built executable is run as a
// user runs it, on small project files and a fixture database built with
// `tarnix db build`, and its output is compared with the module's own
// answers for the same lines (the module loaded in this process by dlopen).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "entry/DoTarnix.h"
#include "host/unit32.h"
#include "host/vocabulary.h"
#include "minihost/Runtime.h"
#include "tests/support/TestSupport.h"
#include "tool/Cpus.h"
#include "tool/ProjectReader.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using RunResult = testsupport::ToolRun;
using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::WriteText;

// Fixture tables: coarse sizes so that a result pins down the rounding.
const char* const kFixtureTables[][2] = {
    {"PIPE_DIAMETER_IP",
     "NOMINAL_DIAMETER_IN,SERIES_FLAG\n1,\n2,\n2.5,NSTD\n3,\n4,\n6,\n8,\n12,\n24,\n"},
    {"PIPE_DIAMETER_METRIC",
     "NOMINAL_DIAMETER_MM,SERIES_FLAG\n25,\n50,\n65,NSTD\n80,\n100,\n150,\n200,\n300,\n600,\n"},
    {"LIQUID_LINE_GPM_FPS_RELATION", "FLOW_GPM,VELOCITY_FPS\n10,3\n100,5\n1000,7\n10000,9\n"},
    {"SLURRY_LINE_GPM_FPS_RELATION", "FLOW_GPM,VELOCITY_FPS\n10,5\n100,6\n1000,8\n10000,10\n"},
};

// W = 36000 lb/h, rho = 62.4 lb/ft3, mu = 1 cP gives an economic diameter of
// about 2.93 in (turbulent): 3 in, or 74.4 mm rounded to 80 mm.
const char* const kProject = R"({
  "unitSystem": "inch-pound",
  "projectConfig": {"Frictional Pressure loss / 100 equivalent feet (30 meters) of pipe": {"value": 0.5, "units": "PSI"}},
  "streams": [
    {"name": "S-ECO", "class": 3305, "values": {"TOTAL MASS FLOW": {"value": 36000, "units": "LB/H"},
      "TOTAL MASS DENSITY": {"value": 62.4, "units": "PCF"}, "ESTIMATED FLUID VISCOSITY": {"value": 1, "units": "CPOISE"}}},
    {"name": "S-LIQ", "values": {"LIQUID MASS FLOW": {"value": 50000, "units": "LB/H"},
      "LIQUID MASS DENSITY": {"value": 50, "units": "PCF"}, "PRIMARY FLUID COMPONENT": "Naphtha"}},
    {"name": "S-VAP", "values": {"VAPOR MASS FLOW": {"value": 4536, "units": "kg/h"}, "VAPOR MASS DENSITY": {"value": 0.5, "units": "PCF"}}},
    {"name": "S-CHILD", "parent": "S-ECO", "values": {"PRIMARY FLUID COMPONENT": "Water"}}
  ],
  "simulationCase": {"objects": [
    {"name": "S-SIM", "class": 705, "values": {"TOTAL MASS FLOW": {"value": 36000, "units": "LB/H"},
      "TOTAL MASS DENSITY": {"value": 62.4, "units": "PCF"}, "ESTIMATED FLUID VISCOSITY": {"value": 1, "units": "CPOISE"}}}
  ]},
  "lines": [
    {"name": "L-ECO", "stream": "S-ECO"},
    {"name": "L-PD", "stream": "S-ECO", "method": "pressure drop line sizing method"},
    {"name": "L-VEL", "stream": "S-LIQ", "method": "ORVANE Line sizing Method"},
    {"name": "L-VAP", "stream": "S-VAP", "method": "ORVANE Line sizing Method"},
    {"name": "L-SIM", "class": 3005, "stream": "S-SIM"},
    {"name": "L-CHILD", "stream": "S-CHILD", "method": "Economic Line sizing Method"},
    {"name": "L-NONE", "stream": "MISSING"}
  ]
})";

// The suite shares one temporary directory, root_, holding the fixture CSV files and the database
// built from them, while each test works in its own subfolder, folder_. Tests reach the shared
// database through Size() or Reference() and only read it; a test that imports into a database or
// alters one makes a copy in folder_ or builds its own there. Keep that rule: the sizes expected
// elsewhere, such as 3 INCHES for L-ECO, come from the shared tables.
class ToolTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The tool itself builds the database, so a fault in `db build`
  // shows here first, with the tool's error text in the failure message.
  static void SetUpTestSuite() {
    rootDir_ = std::make_unique<testsupport::TempDir>("tool");
    root_ = rootDir_->path();
    fs::create_directories(root_ / "tables");
    // The file's stem becomes the table's name in the database: DatabaseCommands looks for these
    // same names in the output of `db list`.
    for (const auto& table : kFixtureTables)
      WriteText(root_ / "tables" / (std::string(table[0]) + ".csv"), table[1]);
    // Both paths are relative because the tool runs with root_ as its working directory; the
    // result is root_/db, which Size() and Reference() name by its full path.
    RunResult built = RunTool({"db", "build", "tables", "db"}, root_);
    ASSERT_EQ(built.exit, 0) << built.err;
  }
  // Releases the directory object at the end of the suite instead of leaving it to static
  // destruction. root_ is a separate copy of the path and must not be used after this.
  static void TearDownTestSuite() { rootDir_.reset(); }

  void SetUp() override {
    // Test names are unique within a suite, so two tests never share a folder, and a check that
    // lists a folder's files sees only what its own test made.
    folder_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder_);
  }

  // Runs `tarnix size` in folder_ against the shared database, so that file names in arguments and
  // in expected messages can stay relative. The extra options follow --cache-dir; a case that
  // needs another database calls RunTool directly, since here --cache-dir would be given twice.
  RunResult Size(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"size", file, "--cache-dir", (root_ / "db").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args, folder_);
  }

  // The module's answers for every line of a project, sized in this process.
  static json Reference(const std::string& text, int unitType) {
    // These are EXPECT checks because ASSERT macros return without a value and so compile only in
    // functions returning void.
    void* module = dlopen(TARNIX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    auto doTarnix = reinterpret_cast<DoTarnixFunction>(dlsym(module, "DoTarnix"));
    // The units library is opened before the project is read and closed after the last line is
    // sized, so both the reading of quantities and the module's own conversions fall inside the
    // pair.
    units_open();
    tarnix::tool::LoadedProject loaded = tarnix::tool::ReadProject(text, "reference");
    // The cache directory, the unit type and the message sink are settings of the process, not of
    // a call. Each call sets all three before the first line is sized, so the order in which tests
    // call this function does not matter.
    minihost::SetSystemCacheDir((root_ / "db").string());
    minihost::SetUnitType(unitType);
    json lines = json::array();
    std::vector<std::string> messages;
    minihost::SetMessageSink([&](std::string_view message) { messages.emplace_back(message); });
    for (const auto& job : loaded.lines) {
      // The sink appends to one shared vector, so it is emptied per line; otherwise each line
      // would also carry the messages of the lines before it.
      messages.clear();
      // The buffer serves both ways: the module reads the method from it and may write a name
      // back. std::string::copy() adds no terminator, so the zero fill supplies it, which holds
      // for method texts of at most 511 characters.
      char method[512] = {};
      job.method.copy(method, job.method.size());
      COvStream line(job.item);
      int result = doTarnix(loaded.project->project(), loaded.project->simCase(), &line, method);
      // Looked up after the call, because the diameter is a result left on the line's item. A null
      // pointer means the module gave none, and the entry then holds JSON nulls for diameter and
      // units.
      const minihost::Value* diameter = job.item->Find("Diameter");
      // The method is taken from the buffer after the call, so an empty method in the project
      // appears here under the name the module wrote.
      json entry{
          {"name", job.item->name}, {"method", method}, {"result", result}, {"messages", messages}};
      // Both branches are wrapped in json because the conditional operator needs one common type
      // for a number and a null.
      entry["diameter"] = diameter ? json(diameter->number) : json(nullptr);
      entry["units"] = diameter ? json(diameter->units()) : json(nullptr);
      lines.push_back(entry);
    }
    // The sink captures the local vector by reference, so it has to be removed before this
    // function returns; a later message would otherwise write to a destroyed object.
    minihost::SetMessageSink({});
    minihost::SetSystemCacheDir(std::nullopt);
    units_close();
    // Unloaded last: by now the results are copies inside the JSON array, and no call into the
    // module follows.
    dlclose(module);
    return lines;
  }

  // A line counts as sized only when the result is 1 and the diameter is a number above zero. The
  // null test comes before get<double>(), which throws on a null. An empty array counts as all
  // sized, in keeping with the tool's exit status 0 for a project without lines.
  static bool AllSized(const json& lines) {
    for (const json& line : lines) {
      if (line["result"] != 1 || line["diameter"].is_null() || line["diameter"].get<double>() <= 0)
        return false;
    }
    return true;
  }

  // Returns a pointer into the given array, or null when no line has the name. The array must
  // outlive the pointer, so callers keep the parsed document in a variable, or copy what they need
  // within the same expression.
  static const json* Line(const json& lines, const std::string& name) {
    for (const json& line : lines) {
      if (line["name"] == name) return &line;
    }
    return nullptr;
  }

  // Static because SetUpTestSuite() and Reference() are static and the database is built once for
  // the suite; folder_ below belongs to the single test object.
  static inline std::unique_ptr<testsupport::TempDir> rootDir_;
  static inline fs::path root_;
  fs::path folder_;
};

// Compares the tool with the module called directly, line by line, in both unit systems. The
// comparison alone would pass if both gave the same wrong answer, so a few lines are also held to
// fixed diameters.
TEST_F(ToolTest, JsonOutputMatchesTheModuleLineByLine) {
  WriteText(folder_ / "plant.json", kProject);
  // The module's unit type is 0 for inch-pound and 1 for metric; the tool's option takes the
  // matching words.
  for (int unitType : {0, 1}) {
    SCOPED_TRACE(unitType == 0 ? "inch-pound" : "metric");
    RunResult run =
        Size("plant.json", {"--format", "json", "--units", unitType ? "metric" : "inch-pound"});
    json expected = Reference(kProject, unitType);
    // Exit status 1 says that some line was not sized, which is no failure of the run. Here L-NONE
    // names a stream that does not exist, so 1 is the status expected in both rounds.
    ASSERT_EQ(run.exit, AllSized(expected) ? 0 : 1) << run.err;
    EXPECT_EQ(run.err, "");  // no progress bar when stderr is not a terminal
    json output = json::parse(run.out);
    // An ASSERT, because the loop below indexes the output by the positions of the expected array.
    ASSERT_EQ(output["lines"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i]["name"]);
      const json& got = output["lines"][i];
      EXPECT_EQ(got["name"], expected[i]["name"]);
      EXPECT_EQ(got["method"], expected[i]["method"]);
      EXPECT_EQ(got["result"], expected[i]["result"]);
      EXPECT_EQ(got["units"], expected[i]["units"]);
      EXPECT_EQ(got["messages"], expected[i]["messages"]);
      // Nulls are compared apart from numbers, since get<double>() throws on a null.
      if (expected[i]["diameter"].is_null()) {
        EXPECT_TRUE(got["diameter"].is_null());
      } else {
        EXPECT_DOUBLE_EQ(got["diameter"].get<double>(), expected[i]["diameter"].get<double>());
      }
    }
    // Anchors that do not depend on the comparison: the economic line in
    // the project and in the simulation case, and the parent's totals.
    for (const char* name : {"L-ECO", "L-SIM", "L-CHILD"}) {
      const json* line = Line(output["lines"], name);
      ASSERT_NE(line, nullptr) << name;
      EXPECT_EQ((*line)["result"], 1) << name;
      // The computed 2.93 in rounds to the table's 3, and in metric 74.4 mm rounds to 80. The
      // fixture's steps are coarse enough that a small change in the correlation keeps the size
      // while a wrong rounding changes it.
      EXPECT_EQ((*line)["diameter"], unitType ? 80.0 : 3.0) << name;
      EXPECT_EQ((*line)["units"], unitType ? "MM" : "INCHES") << name;
    }
    // An empty method name comes back as the name the module wrote into it.
    EXPECT_EQ((*Line(output["lines"], "L-ECO"))["method"], "Economic Line sizing Method");
    // A method given in another case still selects the method, but its text comes back as the
    // project wrote it; only an empty text is filled in.
    EXPECT_EQ((*Line(output["lines"], "L-PD"))["method"], "pressure drop line sizing method");
  }
}

// Checks the two text formats of the same run: the summary count against the module's own answers,
// and the CSV columns with and without --brief.
TEST_F(ToolTest, TableAndCsvFormats) {
  WriteText(folder_ / "plant.json", kProject);
  json expected = Reference(kProject, 0);
  std::size_t sized = 0;
  // json::array({line}) wraps the line in a one-element array, so AllSized() judges it alone. For
  // this project the sum is 6, because only L-NONE fails.
  for (const json& line : expected) sized += AllSized(json::array({line})) ? 1 : 0;

  RunResult table = Size("plant.json");
  // rfind(text, 0) can match only at position 0, so comparing it with 0 is a starts-with test. The
  // same idiom is used throughout these tests.
  EXPECT_EQ(table.out.rfind("Line ", 0), 0u) << table.out;
  // The leading newline pins the name to the start of a row, and the two blanks show that it is
  // padded to the width of its column.
  EXPECT_NE(table.out.find("\nL-ECO  "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("3 INCHES"), std::string::npos) << table.out;
  std::string summary =
      "7 lines: " + std::to_string(sized) + " sized, " + std::to_string(7 - sized) + " not sized\n";
  EXPECT_NE(table.out.find(summary), std::string::npos) << table.out;

  // --brief: the columns of the sizing alone; else the tool's notes and the
  // rating's figures too.
  RunResult csv = Size("plant.json", {"--format", "csv", "--brief"});
  // The row ends in a comma because the messages field is last and empty for a line that was sized
  // without any message.
  EXPECT_EQ(csv.out.rfind("name,method,result,diameter,units,messages\n"
                          "L-ECO,Economic Line sizing Method,1,3,INCHES,\n",
                          0),
            0u)
      << csv.out;
  RunResult full = Size("plant.json", {"--format", "csv"});
  const std::string header = full.out.substr(0, full.out.find('\n'));
  EXPECT_EQ(header.rfind("name,method,result,diameter,units,messages,", 0), 0u) << header;
  EXPECT_NE(header.find(",notes"), std::string::npos) << header;
  // The note contains quotes itself, so the CSV field is enclosed in quotes and each inner quote
  // is doubled.
  EXPECT_NE(full.out.find("\"not sized: no stream named \"\"MISSING\"\" in the project\""),
            std::string::npos)
      << full.out;
  EXPECT_NE(header.find(
                ",bore [in],velocity [ft/s],reynolds,pressure drop [psi/100 ft],verdict,governing,"
                "margin,recommended size [in]"),
            std::string::npos)
      << header;
  // One newline ends the header and one ends each of the 7 lines, which makes 8. A message with a
  // line break inside it would raise the count.
  std::size_t rows = 0;
  for (char c : csv.out) rows += c == '\n';
  EXPECT_EQ(rows, 8u);
  EXPECT_EQ(csv.exit, table.exit);
}

// Follows one output file through a good run and then runs that fail for different reasons: input
// that does not parse, an output that is the input, and a folder that does not exist.
TEST_F(ToolTest, OutputFileIsWrittenWholeAndOnlyOnSuccess) {
  WriteText(folder_ / "plant.json", kProject);
  RunResult first = Size("plant.json", {"--format", "json", "--output", "result.json"});
  // With --output the results go to the file alone. Its bytes are compared below with what the
  // same command prints when no file is named.
  EXPECT_EQ(first.out, "");
  RunResult shown = Size("plant.json", {"--format", "json"});
  EXPECT_EQ(ReadText(folder_ / "result.json"), shown.out);

  // A failed run leaves the earlier result as it was, and no temporary file.
  WriteText(folder_ / "broken.json", "{\"lines\": [}");
  // The project ends inside its array, so reading fails before any line is sized. The result of
  // the first run must still be there, byte for byte.
  RunResult failed = Size("broken.json", {"--format", "json", "--output", "result.json"});
  EXPECT_EQ(failed.exit, 2);
  EXPECT_EQ(ReadText(folder_ / "result.json"), shown.out);
  // The input itself is never the output.
  RunResult self = Size("plant.json", {"--output", "plant.json"});
  // Naming the input as the output is refused with status 2, and the project text must come
  // through unchanged.
  EXPECT_EQ(self.exit, 2);
  EXPECT_EQ(ReadText(folder_ / "plant.json"), kProject);
  // An output folder that does not exist.
  RunResult nowhere = Size("plant.json", {"--output", "no/such/folder/result.json"});
  EXPECT_EQ(nowhere.exit, 2);
  EXPECT_NE(nowhere.err.find("no/such/folder/result.json"), std::string::npos) << nowhere.err;
  // The folder's complete list of files shows whether a failed run left a temporary file behind.
  // It is sorted because directory_iterator gives the entries in no set order.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"broken.json", "plant.json", "result.json"}));
}

// A line list puts the stream's values in the row of the line itself, with the units in the column
// header. The rows end in CR LF, one row is empty and some fields are quoted, so the count of 4
// below also shows that the empty row is skipped.
TEST_F(ToolTest, LineListSizesLikeTheSameProject) {
  // The CSV rows carry the same data as L-ECO, L-PD, L-VEL and L-SIM.
  WriteText(folder_ / "lines.csv",
            "line,method,class,TOTAL MASS FLOW [LB/H],TOTAL MASS DENSITY [PCF],"
            "ESTIMATED FLUID VISCOSITY [CPOISE],LIQUID MASS FLOW [LB/H],LIQUID MASS DENSITY [PCF],"
            "PRIMARY FLUID COMPONENT\r\n"
            "L-ECO,,3305,36000,62.4,1,,,\r\n"
            "L-PD,pressure drop line sizing method,,36000,62.4,1,,,\r\n"
            "\r\n"
            "L-VEL,\"ORVANE Line sizing Method\",3305,,,,50000,50,\"Naphtha\"\r\n"
            "L-SIM,,3005,36000,62.4,1,,,\r\n");
  // A line list has no projectConfig, so --allowance supplies the 0.5 PSI that the JSON project
  // states. Without it L-PD would have no pressure-drop allowance and would differ from the
  // project's line.
  RunResult csv = Size("lines.csv", {"--format", "json", "--allowance", "0.5", "PSI"});
  WriteText(folder_ / "plant.json", kProject);
  RunResult project = Size("plant.json", {"--format", "json"});
  json fromCsv = json::parse(csv.out)["lines"], fromProject = json::parse(project.out)["lines"];
  ASSERT_EQ(fromCsv.size(), 4u) << csv.err;
  for (const json& line : fromCsv) {
    SCOPED_TRACE(line["name"]);
    const json* same = Line(fromProject, line["name"]);
    ASSERT_NE(same, nullptr);
    // The whole objects are compared, notes, inputs and rating included. For this the rows must
    // repeat every value of the project's streams, such as Naphtha for L-VEL.
    EXPECT_EQ(line, *same);
  }
  EXPECT_EQ(fromCsv[3]["diameter"], 3.0);  // found in the simulation case
}

// Bad input: exit 2, a message naming the file, the place and the fault,
// and nothing on standard output.
TEST_F(ToolTest, BadInputIsRejectedWithItsPlace) {
  // One kind of bad input: the file to write, its content, additional arguments and a part of the
  // error expected on stderr. The name serves only the failure trace.
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    std::vector<std::string> args;
    const char* message;  // expected part of the error
  };
  // One character more than the 511 a name may have.
  const std::string longName(512, 'N');
  // Opens a project with one stream and leaves its values object open. A case appends its value
  // and then closes values, stream, array and project, which is why the appended texts end in
  // unmatched brackets.
  const std::string streams = R"({"streams": [{"name": "S", "values": {)";
  // A shared library that does load but does not export DoTarnix. It separates the fault of a
  // missing export from that of a module that cannot be loaded.
  const std::string runtimeLibrary =
      (fs::path(TARNIX_MODULE_PATH).parent_path() / "libminihost.so").string();
  // The syntax cases pin the position as line and column counted in characters from 1. The Ü takes
  // two bytes in UTF-8 but one column, so the stray x stands at column 35 and not 36. In the
  // truncated case the text is 11 characters long and the fault is reported at column 12, just
  // past its end.
  const Case cases[] = {
      {"syntax",
       "p.json",
       "{\n  \"lines\": [\n    {\"name\": \"Ü-1\", \"class\": 3305 x}\n  ]\n}\n",
       {},
       "p.json:3:35: "},
      {"truncated", "p.json", "{\"lines\": [", {}, "p.json:1:12: "},
      {"not an object", "p.json", "[1, 2]", {}, "p.json: the project must be a JSON object"},
      {"wrong type",
       "p.json",
       R"({"lines": [{"name": 5}]})",
       {},
       "lines[0]: \"name\" must be a text, not a number"},
      {"unknown key", "p.json", R"({"line": []})", {}, "unknown key \"line\""},
      {"unknown unit",
       "p.json",
       streams + R"("TOTAL MASS FLOW": {"value": 1, "units": "XYZ/H"}}}]})",
       {},
       "stream \"S\" (streams[0]), value \"TOTAL MASS FLOW\": unknown units \"XYZ/H\""},
      {"wrong dimension",
       "p.json",
       streams + R"("LIQUID MASS DENSITY": {"value": 1, "units": "LB/H"}}}]})",
       {},
       "units \"LB/H\" are not a density"},
      {"infinite number",
       "p.json",
       streams + R"("TOTAL MASS FLOW": {"value": 1e999, "units": "LB/H"}}}]})",
       {},
       "not finite"},
      {"text for a number",
       "p.json",
       streams + R"("TOTAL MASS FLOW": "36000"}}]})",
       {},
       "this value is a number"},
      {"unknown value",
       "p.json",
       streams + R"("TOTAL MAS FLOW": "x"}}]})",
       {},
       "not a value the module reads"},
      {"duplicate stream",
       "p.json",
       R"({"streams": [{"name": "S"}, {"name": "S", "class": 3305}]})",
       {},
       "duplicate stream \"S\""},
      {"duplicate key",
       "p.json",
       R"({"lines": [], "lines": []})",
       {},
       "key \"lines\" is given twice"},
      {"duplicate value",
       "p.json",
       streams + R"("TYPE": "a", "TYPE": "b"}}]})",
       {},
       "stream \"S\" (streams[0]), value \"TYPE\": the value is given twice"},
      {"duplicate line",
       "p.json",
       R"({"lines": [{"name": "L"}, {"name": "L"}]})",
       {},
       "duplicate line \"L\""},
      {"unknown class",
       "p.json",
       R"({"streams": [{"name": "S", "class": 3306}]})",
       {},
       "class 3306 is not a stream class"},
      {"sim-case class",
       "p.json",
       R"({"simulationCase": {"objects": [{"name": "S", "class": 3305}]}})",
       {},
       "class 3305 is not a simulation-case class"},
      {"parent cycle",
       "p.json",
       R"({"streams": [{"name": "A", "parent": "B"}, {"name": "B", "parent": "A"}]})",
       {},
       "parent cycle"},
      {"missing parent",
       "p.json",
       R"({"streams": [{"name": "A", "parent": "Z"}]})",
       {},
       "parent \"Z\" names no stream"},
      {"name too long",
       "p.json",
       R"({"lines": [{"name": ")" + longName + R"("}]})",
       {},
       "longer than the 511"},
      {"unit system", "p.json", R"({"unitSystem": "imperial"})", {}, "\"unitSystem\" must be"},
      {"csv quote",
       "l.csv",
       "line,TYPE\nL-1,\"open\n",
       {},
       "l.csv: line 2: a quoted field is not closed"},
      {"csv fields",
       "l.csv",
       "line,TYPE\nL-1,a,b\n",
       {},
       "l.csv: line 2, row \"L-1\": the row has 3 fields"},
      {"csv number",
       "l.csv",
       "line,TOTAL MASS FLOW [LB/H]\nL-1,12x\n",
       {},
       "\"12x\" is not a number"},
      {"csv not finite",
       "l.csv",
       "line,TOTAL MASS FLOW [LB/H]\nL-1,nan\n",
       {},
       "value \"TOTAL MASS FLOW\": the number is not finite"},
      {"csv unknown unit",
       "l.csv",
       "line,TOTAL MASS FLOW [lb/blorp]\nL-1,1\n",
       {},
       "unknown units \"lb/blorp\""},
      {"csv header",
       "l.csv",
       "line,LIQUID MASS FLOW\nL-1,1\n",
       {},
       "write the column as \"LIQUID MASS FLOW [UNITS]\""},
      {"csv no line column", "l.csv", "TYPE\nx\n", {}, "no \"line\" column"},
      {"missing file", "absent.json", "", {}, "absent.json: cannot open"},
      {"missing cache dir",
       "p.json",
       "{}",
       {"--cache-dir", "nowhere"},
       "the system cache directory nowhere does not exist"},
      {"missing database", "p.json", "{}", {"--cache-dir", "."}, "no property database ZUROZA"},
      {"allowance units", "p.json", "{}", {"--allowance", "0.5", "LB/H"}, "are not a pressure"},
      {"bad format", "p.json", "{}", {"--format", "xml"}, "--format"},
      {"module missing",
       "p.json",
       "{}",
       {"--module", "no-such-module.so"},
       "cannot load the module no-such-module.so"},
      {"module without export",
       "p.json",
       "{}",
       {"--module", runtimeLibrary},
       "has no export DoTarnix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, so neither the input of the case before nor an out.json
    // can influence this one.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The case of the missing file depends on its file not being written.
    if (std::string(c.file) != "absent.json") WriteText(folder_ / c.file, c.content);
    std::vector<std::string> args{"size", c.file};
    bool ownCacheDir = false;
    // A case that tests --cache-dir brings its own. The shared database is added only for the
    // others, so the option is given once and the fault reported is the one the case is about.
    for (const std::string& arg : c.args) ownCacheDir = ownCacheDir || arg == "--cache-dir";
    if (!ownCacheDir) args.insert(args.end(), {"--cache-dir", (root_ / "db").string()});
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each case also asks for an output file, so the last check can show that a rejected run
    // creates none.
    args.insert(args.end(), {"--output", "out.json"});
    RunResult run = RunTool(args, folder_);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder_ / "out.json"));
  }
}

// The unit system is read while the project is: its fault is still the one
// reported, also for a project that has faults of its own.
TEST_F(ToolTest, UnitsLibraryThatCannotLoadStopsTheRun) {
  WriteText(folder_ / "plant.json", kProject);
  WriteText(folder_ / "broken.json", R"({"streams": [})");
  // The udunits2 library takes the path of its unit database from this variable, and the tool
  // inherits it as a child process. Only the child may see it: Reference() opens the units in this
  // process, so it must not be called before the variable is removed.
  setenv("UDUNITS2_XML_PATH", "/nonexistent/udunits2.xml", 1);
  for (const char* project : {"plant.json", "broken.json"}) {
    SCOPED_TRACE(project);
    // broken.json is also cut off in the middle, yet the error expected is still the one about the
    // units.
    RunResult run = Size(project, {"--output", "out.json"});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("could not load its unit system from \"/nonexistent/udunits2.xml\""),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder_ / "out.json"));
  }
  // Removed again, or each later run of the tool and each later Reference() would fail to load its
  // units. The checks above are EXPECTs, which do not return early, so this line is reached also
  // when one fails.
  unsetenv("UDUNITS2_XML_PATH");
}

// Takes one table through list, export, import and export again, then sizes with it, and at last
// shows that a failed import changes nothing.
TEST_F(ToolTest, DatabaseCommands) {
  // A copy, because the imports below replace a table. Without the recursive option fs::copy takes
  // the files directly inside the folder, and the database is one such file.
  fs::copy(root_ / "db", folder_ / "db");
  RunResult list = RunTool({"db", "list", "db"}, folder_);
  EXPECT_EQ(list.exit, 0) << list.err;
  for (const auto& table : kFixtureTables)
    EXPECT_NE(list.out.find(std::string(table[0]) + "\n"), std::string::npos);

  RunResult exported = RunTool({"db", "export", "db", "PIPE_DIAMETER_IP"}, folder_);
  EXPECT_EQ(exported.exit, 0) << exported.err;
  EXPECT_NE(exported.out.find("2.5,NSTD"), std::string::npos) << exported.out;

  // Replace a table, and export it again to a file.
  WriteText(folder_ / "sizes.csv", "NOMINAL_DIAMETER_IN,SERIES_FLAG\n10,\n20,\n");
  RunResult imported = RunTool({"db", "import", "db", "PIPE_DIAMETER_IP", "sizes.csv"}, folder_);
  EXPECT_EQ(imported.exit, 0) << imported.err;
  RunResult toFile = RunTool({"db", "export", "db", "PIPE_DIAMETER_IP", "again.csv"}, folder_);
  EXPECT_EQ(toFile.exit, 0) << toFile.err;
  // Import followed by export gives back the same bytes, blank second fields included.
  EXPECT_EQ(ReadText(folder_ / "again.csv"), ReadText(folder_ / "sizes.csv"));

  // The new table is what the module rounds to.
  WriteText(folder_ / "plant.json", kProject);
  // Calls RunTool instead of Size(), which would use the shared database and its old sizes.
  RunResult sized =
      RunTool({"size", "plant.json", "--cache-dir", "db", "--format", "json"}, folder_);
  // The first line is L-ECO. Its computed 2.93 in, which gave 3 with the fixture's table, now
  // rounds to 10, the smallest size left.
  EXPECT_EQ(json::parse(sized.out)["lines"][0]["diameter"], 10.0) << sized.out;

  // A failed import keeps the old table whole.
  WriteText(folder_ / "bad.csv", "NOMINAL_DIAMETER_IN,SERIES_FLAG\n\"30,\n");
  RunResult failed = RunTool({"db", "import", "db", "PIPE_DIAMETER_IP", "bad.csv"}, folder_);
  EXPECT_EQ(failed.exit, 2);
  EXPECT_NE(failed.err.find("bad.csv"), std::string::npos) << failed.err;
  EXPECT_EQ(RunTool({"db", "export", "db", "PIPE_DIAMETER_IP"}, folder_).out,
            ReadText(folder_ / "sizes.csv"));

  EXPECT_EQ(RunTool({"db", "export", "db", "NO_SUCH_TABLE"}, folder_).exit, 2);
  EXPECT_EQ(RunTool({"db", "list", "missing"}, folder_).exit, 2);
}

// A cache directory named like an SQLite URI is a folder like any other:
// the database built, imported into, checked and sized from is the file in
// it, and no other file appears.
TEST_F(ToolTest, CacheDirectoriesNamedLikeUrisAreFolders) {
  // With the file name appended, the path reads file:dbu?mode=rwc&x=/ZUROZA. Taken as an SQLite
  // URI, that means a file dbu, to be created if absent, with the rest swallowed by the parameter
  // x.
  const std::string cache = "file:dbu?mode=rwc&x=";
  RunResult built = RunTool({"db", "build", (root_ / "tables").string(), cache}, folder_);
  ASSERT_EQ(built.exit, 0) << built.err;
  // The first proof that the name was taken literally: the folder bears the whole text as its
  // name, and the database lies inside it.
  EXPECT_TRUE(fs::is_regular_file(folder_ / cache / "ZUROZA"));
  WriteText(folder_ / "sizes.csv", "NOMINAL_DIAMETER_IN,SERIES_FLAG\n10,\n20,\n");
  RunResult imported = RunTool({"db", "import", cache, "PIPE_DIAMETER_IP", "sizes.csv"}, folder_);
  EXPECT_EQ(imported.exit, 0) << imported.err;
  RunResult checked = RunTool({"db", "check", cache}, folder_);
  EXPECT_EQ(checked.exit, 0) << checked.err;
  // The 4 tables are those of kFixtureTables; a table added there changes this text too.
  EXPECT_EQ(checked.out, cache + "/ZUROZA: sound, 4 tables, rollback journal\n");
  WriteText(folder_ / "plant.json", kProject);
  RunResult sized =
      RunTool({"size", "plant.json", "--cache-dir", cache, "--format", "json"}, folder_);
  EXPECT_EQ(json::parse(sized.out)["lines"][0]["diameter"], 10.0) << sized.out;
  // A path read as a URI would leave an additional file named dbu here, which the exact list rules
  // out.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{cache, "plant.json", "sizes.csv"}));
  EXPECT_EQ(RunTool({"db", "check", "missing"}, folder_).exit, 2);
}

// Help and version succeed and write to stdout. The usage faults are no command, an unknown
// command, `size` without a project and an unknown option.
TEST_F(ToolTest, HelpVersionAndUsage) {
  RunResult help = RunTool({"--help"}, folder_);
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("size"), std::string::npos);
  EXPECT_NE(help.out.find("db"), std::string::npos);
  RunResult sizeHelp = RunTool({"size", "--help"}, folder_);
  EXPECT_EQ(sizeHelp.exit, 0);
  EXPECT_NE(sizeHelp.out.find("--allowance"), std::string::npos);
  RunResult version = RunTool({"--version"}, folder_);
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out.rfind("tarnix ", 0), 0u);
  // Usage faults: status 2 and a message that names the program.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"frobnicate"}, {"size"}, {"size", "--bogus", "p.json"}}) {
    RunResult usage = RunTool(arguments, folder_);
    EXPECT_EQ(usage.exit, 2) << usage.err;
    EXPECT_EQ(usage.err.rfind("tarnix: ", 0), 0u) << usage.err;
  }
}

// Sized on four threads, a long project gives output byte for byte the
// same as on one: results land in line order, sized or not, each with its
// own method and units texts.
TEST_F(ToolTest, ThreadsGiveTheSameOutputAsOneThread) {
  json project = json::parse(kProject);
  json& streams = project["streams"];
  // A flow without a density, so the lines on this stream are not sized.
  streams.push_back({{"name", "S-NODENSITY"},
                     {"values", {{"TOTAL MASS FLOW", {{"value", 100}, {"units", "LB/H"}}}}}});
  // About the same fluid as S-ECO in metric units: 36000 lb/h is 16329.3 kg/h, 62.4 lb/ft3 is
  // about 999.5 kg/m3, and 1 mPa.s is 1 cP. Its lines are sized, and their input needs other
  // conversions than their neighbours'.
  streams.push_back({{"name", "S-METRIC"},
                     {"values",
                      {{"TOTAL MASS FLOW", {{"value", 16329.3}, {"units", "kg/h"}}},
                       {"TOTAL MASS DENSITY", {{"value", 999.5}, {"units", "kg/m3"}}},
                       {"ESTIMATED FLUID VISCOSITY", {{"value", 1}, {"units", "mPa.s"}}}}}});
  const json pattern = project["lines"];
  json lines = json::array();
  const char* const extraStreams[] = {"S-NODENSITY", "S-METRIC"};
  // Each round adds the 7 lines of the project and 2 more. The loop ends at the first total of at
  // least 2500, which is 278 rounds and 2502 lines.
  for (int i = 0; lines.size() < 2500; ++i) {
    // Taken by value because the line is renamed, and the pattern must stay as it was for the next
    // round. The round number keeps the names unique, since a duplicate line name is rejected.
    for (json line : pattern) {
      line["name"] = line["name"].get<std::string>() + "-" + std::to_string(i);
      lines.push_back(line);
    }
    // Even rounds use the stream without a density and odd rounds the metric one, so lines that
    // fail and lines that are sized alternate.
    lines.push_back({{"name", "L-X-" + std::to_string(i)}, {"stream", extraStreams[i % 2]}});
    lines.push_back({{"name", "L-Y-" + std::to_string(i)},
                     {"stream", "MISSING"},
                     {"method", "ORVANE Line sizing Method"}});
  }
  project["lines"] = lines;
  WriteText(folder_ / "long.json", project.dump());
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    RunResult one = Size("long.json", {"--format", format, "--jobs", "1"});
    RunResult four = Size("long.json", {"--format", format, "--jobs", "4"});
    EXPECT_EQ(one.exit, 1) << one.err;  // L-NONE and S-NODENSITY's lines are not sized
    EXPECT_EQ(four.exit, one.exit) << four.err;
    // Makes sure that the comparison covers a long output and not, for example, two equally empty
    // ones.
    EXPECT_GT(one.out.size(), 100000u);
    // Compared as a plain condition, because EXPECT_EQ would print both long texts when they
    // differ.
    EXPECT_TRUE(one.out == four.out) << "outputs differ";
    EXPECT_EQ(four.err, one.err);
  }
  // Written to a file, the lines of a long project are formatted and
  // written in blocks while later ones are sized: the same bytes, the same
  // warnings and summary; a write that fails partway leaves the earlier file.
  for (const char* format : {"csv", "json"}) {
    for (bool brief : {false, true}) {
      SCOPED_TRACE(std::string(format) + (brief ? " --brief" : ""));
      // The number of jobs is the element at index 5, which is replaced below for the second run.
      // --brief is appended after it so that this index stays valid.
      std::vector<std::string> options{"--format", format, "--output", "long.out", "--jobs", "1"};
      if (brief) options.emplace_back("--brief");
      RunResult one = Size("long.json", options);
      // Read before the next run, which writes to the same file.
      const std::string expected = ReadText(folder_ / "long.out");
      options[5] = "3";
      RunResult written = Size("long.json", options);
      EXPECT_EQ(written.exit, one.exit) << written.err;
      EXPECT_TRUE(ReadText(folder_ / "long.out") == expected) << "outputs differ";
      EXPECT_EQ(written.err, one.err);
      // In each of the 278 rounds 6 of the project's 7 lines are sized, which gives 1668, and the
      // metric stream adds 139 in the odd rounds: 1807. The 695 others are 278 of L-NONE, 278 of
      // L-Y and 139 without a density.
      EXPECT_NE(one.err.find("2502 lines: 1807 sized, 695 not sized"), std::string::npos)
          << one.err;
      WriteText(folder_ / "long.out", "earlier\n");
      // The limit is half the size of the output just read, so writing stops partway. This run
      // leaves out --brief in both rounds; in the brief round its output is longer than the one
      // measured, so the limit is still reached.
      RunResult full = testsupport::RunTool(
          {"size", "long.json", "--cache-dir", (root_ / "db").string(), "--format", format,
           "--jobs", "3", "--output", "long.out"},
          folder_, {.fileSizeLimit = expected.size() / 2, .stdoutPath = std::nullopt});
      EXPECT_EQ(full.exit, 2) << full.err;
      EXPECT_NE(full.err.find("cannot write long.out"), std::string::npos) << full.err;
      // The earlier content has to survive although part of the new output had been produced
      // before the write failed.
      EXPECT_EQ(ReadText(folder_ / "long.out"), "earlier\n");
    }
  }
  RunResult sized = Size("long.json", {"--format", "json", "--jobs", "4"});
  json out = json::parse(sized.out)["lines"];
  ASSERT_EQ(out.size(), lines.size());
  // The first and the last name show that the results stand in the project's order, which equal
  // outputs alone would not prove.
  EXPECT_EQ(out[0]["name"], "L-ECO-0");
  EXPECT_EQ(out.back()["name"], lines.back()["name"]);
}

// The examples size completely with the bundled database (the tool's
// default cache directory).
// Lines the property database fails are summed up on stderr, each cause
// once with the first line it failed: the same text whatever the threads
// and whether the output is written while the lines are sized. The cells
// of two tables are made unreadable by a virtual column, added to the
// cells table's declaration, that fails on their rows (json() of a text
// that is not JSON).
TEST_F(ToolTest, DatabaseFaultsAreReportedOnceInLineOrder) {
  // The schema of this copy is altered below, so it must not be the shared database.
  fs::copy(root_ / "db", folder_ / "db", fs::copy_options::recursive);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder_ / "db" / "ZUROZA").string().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // The cells are copied into a table that stores the former cell1 as raw. Its declaration in
    // sqlite_master is then rewritten to add cell1 as a virtual column; since a virtual column is
    // not stored, the rows on disk still fit. For the two named tables cell1 evaluates json('{' ||
    // raw), so a cell 3 becomes "{3" and reading it raises an error, while the other tables give
    // raw unchanged.
    const int rc = sqlite3_exec(
        db,
        "ALTER TABLE property_cell RENAME TO kept;"
        "CREATE TABLE property_cell(table_name TEXT, row_index INTEGER, raw TEXT, cell2 TEXT);"
        "INSERT INTO property_cell SELECT table_name, row_index, cell1, cell2 FROM kept;"
        "DROP TABLE kept;"
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = 'CREATE TABLE property_cell(table_name TEXT,"
        " row_index INTEGER, raw TEXT, cell2 TEXT, cell1 TEXT AS (CASE WHEN table_name IN"
        " (''PIPE_DIAMETER_IP'', ''LIQUID_LINE_GPM_FPS_RELATION'') THEN json(''{'' || raw)"
        " ELSE raw END))' WHERE name = 'property_cell';"
        "PRAGMA writable_schema = OFF;",
        nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    // sqlite3_exec() allocates the message, so SQLite must free it; sqlite3_free() accepts the
    // null left by a success.
    sqlite3_free(error);
    sqlite3_close(db);
  }
  json project = json::parse(kProject);
  json lines = json::array();
  // The two kinds of line alternate and fail on different tables: L-ECO on the pipe sizes, L-VEL
  // already on the velocity table it reads before them. That gives two causes with 1200 lines
  // each.
  for (int i = 0; i < 1200; ++i) {
    lines.push_back({{"name", "L-ECO-" + std::to_string(i)}, {"stream", "S-ECO"}});
    lines.push_back({{"name", "L-VEL-" + std::to_string(i)},
                     {"stream", "S-LIQ"},
                     {"method", "ORVANE Line sizing Method"}});
  }
  project["lines"] = lines;
  WriteText(folder_ / "faults.json", project.dump());
  // Names the altered copy by a relative path, while the messages expected below give the full
  // path of the database.
  auto run = [&](std::vector<std::string> options) {
    std::vector<std::string> args{"size", "faults.json", "--cache-dir", "db", "--format", "json"};
    args.insert(args.end(), options.begin(), options.end());
    return RunTool(args, folder_);
  };
  const RunResult one = run({"--jobs", "1"});
  EXPECT_EQ(one.exit, 1) << one.err;
  // The first line that failed is named and the other 1199 are counted. The sizes' cause comes
  // first because L-ECO-0 stands before L-VEL-0 in the project.
  const std::size_t pipe = one.err.find(
      "line \"L-ECO-0\" not sized (and 1199 more lines): " + (folder_ / "db" / "ZUROZA").string() +
      ": the cells of table \"PIPE_DIAMETER_IP\" cannot be read\n");
  const std::size_t relation = one.err.find(
      "line \"L-VEL-0\" not sized (and 1199 more lines): " + (folder_ / "db" / "ZUROZA").string() +
      ": the cells of table \"LIQUID_LINE_GPM_FPS_RELATION\" cannot be read\n");
  ASSERT_NE(pipe, std::string::npos) << one.err;
  ASSERT_NE(relation, std::string::npos) << one.err;
  EXPECT_LT(pipe, relation);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--jobs", "3"},
        std::vector<std::string>{"--jobs", "3", "--output", "out.json"},
        std::vector<std::string>{"--jobs", "4", "--output", "out.json", "--brief"}}) {
    // The number of options, 2, 4 or 5, tells the rounds apart in a failure message.
    SCOPED_TRACE(options.size());
    const RunResult threads = run(options);
    EXPECT_EQ(threads.exit, one.exit);
    // A run that writes to a file ends its stderr with a summary, which a run to stdout does not
    // have. Cutting at the summary leaves the fault reports; where there is none, rfind gives npos
    // and substr keeps the whole text.
    EXPECT_EQ(threads.err.substr(0, threads.err.rfind("tarnix: 2400 lines")),
              one.err.substr(0, one.err.rfind("tarnix: 2400 lines")));
  }
}

// Runs the example projects without --cache-dir, so the tool uses its default database. Status 0
// requires that every line of each example is sized.
TEST_F(ToolTest, ExamplesSizeWithTheBundledDatabase) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* units;
  };
  // The line list cannot state a pressure-drop allowance itself, so it is given one on the command
  // line.
  const Case cases[] = {{"plant.json", {}, "INCHES"},
                        {"plant-metric.json", {}, "MM"},
                        {"line-list.csv", {"--allowance", "0.5", "PSI"}, "INCHES"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args{"size", std::string(TARNIX_EXAMPLES_DIR) + "/" + c.file,
                                  "--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = RunTool(args, folder_);
    EXPECT_EQ(run.exit, 0) << run.err << run.out;
    json lines = json::parse(run.out)["lines"];
    EXPECT_GE(lines.size(), 10u);
    for (const json& line : lines) EXPECT_EQ(line["units"], c.units) << line;
  }
}

// The JSON output says what the run was made of; --brief keeps the output
// of the sizing alone, as it was before.
TEST_F(ToolTest, RunObjectDescribesTheRunAndBriefLeavesItOut) {
  WriteText(folder_ / "plant.json", kProject);
  // The project says inch-pound; --units overrides it, and the run object has to name the system
  // that was used.
  json full = json::parse(Size("plant.json", {"--format", "json", "--units", "metric"}).out);
  const json& run = full["run"];
  EXPECT_EQ(run["project"], "plant.json");
  EXPECT_EQ(run["unitSystem"], "metric");
  EXPECT_EQ(fs::path(run["database"].get<std::string>()), root_ / "db" / "ZUROZA");
  EXPECT_FALSE(run["version"].get<std::string>().empty());
  // The rating's settings, the defaults in the run's units.
  EXPECT_EQ(fs::path(run["designBasis"].get<std::string>()).filename(), "default-basis.json");
  EXPECT_EQ(run["schedule"], "STD");
  // The default roughness of 0.0018 in is given in the run's units: 0.0018 times 25.4 is 0.04572
  // mm.
  EXPECT_DOUBLE_EQ(run["roughness"]["value"].get<double>(), 0.0018 * 25.4);
  EXPECT_EQ(run["roughness"]["units"], "mm");
  EXPECT_EQ(run["erosionalC"], 100);
  RunResult chosenRun = Size("plant.json", {"--format", "json", "--schedule", "80", "--roughness",
                                            "0.05", "INCHES", "--erosional-c", "125"});
  ASSERT_EQ(chosenRun.exit, 1) << chosenRun.err;  // L-NONE is not sized
  json chosen = json::parse(chosenRun.out)["run"];
  EXPECT_EQ(chosen["schedule"], "80");
  // The units are written in the tool's own spelling: INCHES on the command line becomes "in"
  // here.
  EXPECT_EQ(chosen["roughness"], json({{"value", 0.05}, {"units", "in"}}));
  EXPECT_EQ(chosen["erosionalC"], 125);
  RunResult lowerCase = Size("plant.json", {"--format", "json", "--schedule", "xs"});
  // The schedule is accepted in any case and reported in its standard spelling.
  EXPECT_EQ(json::parse(lowerCase.out)["run"]["schedule"], "XS") << lowerCase.err;
  RunResult brief = Size("plant.json", {"--format", "json", "--units", "metric", "--brief"});
  json briefJson = json::parse(brief.out);
  EXPECT_FALSE(briefJson.contains("run"));
  // The lines' keys of the sizing, the same; the tool's own keys left out.
  json sizingKeys = full["lines"];
  for (json& line : sizingKeys) {
    for (const char* key : {"notes", "inputs", "rating"}) line.erase(key);
  }
  EXPECT_EQ(briefJson["lines"], sizingKeys);
  EXPECT_EQ(brief.out.rfind("{\"lines\": [\n  {\"name\": \"L-ECO\"", 0), 0u) << brief.out;
}

// The HTML report carries the same results as the JSON output, in its data
// element; texts from the project never leave their text or string.
TEST_F(ToolTest, HtmlReportEmbedsTheResultsAndEscapesProjectTexts) {
  json project = json::parse(kProject);
  // The three texts try different ways out of the page: a script tag as it stands, an end tag in
  // capitals with a comment opener and the line separator U+2028, and markup that reaches the
  // report through a note on the missing stream.
  project["lines"][0]["name"] = "<script>alert(1)</script>";
  project["lines"][1]["name"] = "</SCRIPT><!-- & \u2028";
  project["lines"][6]["stream"] = "<b>MISSING</b>";
  const std::string file = "plant <&>.json";
  WriteText(folder_ / file, project.dump());
  // The tool takes the report's date from this variable, which makes two pages comparable byte for
  // byte. It is set for the three runs below and removed again so that later tests use the real
  // time.
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1766400000", 1), 0);
  // The extension selects the HTML format whatever its case; the next run asks for the same page
  // by --format on stdout.
  RunResult byExtension = Size(file, {"--output", "report.HTML"});
  RunResult shown = Size(file, {"--format", "html"});
  RunResult results = Size(file, {"--format", "json"});
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(byExtension.exit, results.exit) << byExtension.err;
  const std::string page = ReadText(folder_ / "report.HTML");
  EXPECT_EQ(page, shown.out);  // the same page twice for the same date
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<title>Line sizing report: plant &lt;&amp;&gt;.json</title>"),
            std::string::npos);
  EXPECT_NE(page.find("2025-12-22 10:40 UTC"), std::string::npos);
  EXPECT_EQ(results.out.find("2025-12-22"), std::string::npos);  // no date in JSON
  // Counts the places where the text occurs in the page, moving on by one character after each
  // match.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
      ++n;
    return n;
  };
  // The page's own three scripts (data, chart library, page script) alone.
  EXPECT_EQ(count("<script"), 3u);
  EXPECT_EQ(count("</script>"), 3u);
  // HTML matches end tags without regard to case, so the capital form in a line name would close
  // the data element just as the small one does.
  EXPECT_EQ(count("</SCRIPT"), 0u);
  // A comment opener inside a script element changes how a browser looks for the element's end, so
  // it may not appear literally there either.
  EXPECT_EQ(count("<!--"), 0u);

  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  std::size_t begin = page.find(open);
  ASSERT_NE(begin, std::string::npos);
  begin += open.size();
  // The data runs up to the next end tag. This works only if no project text carries a literal
  // </script>; an unescaped one would cut the JSON short and the parse would throw.
  json data = json::parse(page.substr(begin, page.find("</script>", begin) - begin));
  json expected = json::parse(results.out);
  EXPECT_EQ(data["run"], expected["run"]);
  const json& lines = expected["lines"];
  ASSERT_EQ(data["count"], lines.size());
  // The page holds its lines by columns: data[key][i] is the value of line i. Repeated texts such
  // as methods and units are stored once in "texts", and the columns hold indexes into it.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]["name"]);
    EXPECT_EQ(data["name"][i], lines[i]["name"]);
    // The page holds the method the module applies, whatever the case of
    // the line's text (the module compares it without regard to case).
    std::string method = lines[i]["method"];
    for (const char* full : {"Economic Line sizing Method", "ORVANE Line sizing Method",
                             "Pressure Drop Line sizing Method"}) {
      // Replaces the line's spelling by the full name, so L-PD's "pressure drop line sizing
      // method" is compared as "Pressure Drop Line sizing Method". A text that is no known method
      // is compared as it stands.
      if (EqualsIgnoringAsciiCase(method, full)) method = full;
    }
    EXPECT_EQ(data["texts"][data["method"][i].get<std::size_t>()], method);
    EXPECT_EQ(data["result"][i], lines[i]["result"]);
    EXPECT_EQ(data["diameter"][i], lines[i]["diameter"]);
    // The units index has a meaning only where there is a diameter, so it is not checked for lines
    // without one.
    if (lines[i]["diameter"].is_number()) {
      EXPECT_EQ(data["texts"][data["units"][i].get<std::size_t>()], lines[i]["units"]);
    }
    // The rating's verdict, as in "rating".
    const json& rating = lines[i].value("rating", json());
    const std::vector<std::string> verdicts = {"PASS", "WARN", "FAIL"};
    // The code is the verdict's position in the list: 0 for PASS, 1 for WARN, 2 for FAIL, and -1
    // for a line that was not rated.
    EXPECT_EQ(data["verdict"][i],
              rating.is_null() ? -1
                               : std::find(verdicts.begin(), verdicts.end(), rating["verdict"]) -
                                     verdicts.begin());
  }
  // Once parsed, the names are the project's own again: the escaping must be undone by a JSON
  // parser and may not alter the text.
  EXPECT_EQ(data["name"][0], "<script>alert(1)</script>");
  EXPECT_EQ(data["name"][1], "</SCRIPT><!-- & \u2028");
  // Messages and notes are held for the lines that have them, as the JSON
  // output gives them.
  for (const char* key : {"messages", "notes"}) {
    SCOPED_TRACE(key);
    // The page stores only the lines that have such texts, as two parallel arrays: "at" with the
    // line's index and "lists" with its texts. Both sides are brought to pairs of index and list,
    // so a line left out or added shows up too.
    json held = json::array(), wanted = json::array();
    for (std::size_t k = 0; k < data[key]["at"].size(); ++k)
      held.push_back({data[key]["at"][k], data[key]["lists"][k]});
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].value(key, json::array()).empty()) wanted.push_back({i, lines[i][key]});
    }
    EXPECT_EQ(held, wanted);
  }
  EXPECT_FALSE(data["notes"]["at"].empty());  // L-NONE says why it was not sized
  // The fluid and its flow, as in "inputs".
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]["name"]);
    const json& fluid = data["fluid"][i];
    if (!lines[i].contains("inputs") || lines[i]["inputs"]["fluid"].is_null()) {
      // -1 stands for no fluid, either because the line has no inputs at all or because its inputs
      // name none.
      EXPECT_EQ(fluid, -1);
      continue;
    }
    EXPECT_EQ(data["texts"][fluid.get<std::size_t>()], lines[i]["inputs"]["fluid"]);
    EXPECT_EQ(data["massFlow"][i], lines[i]["inputs"]["massFlow"]["value"]);
    // The units of a quantity are stored once for the page, so they have to agree with those of
    // each line.
    EXPECT_EQ(data["quantityUnits"]["massFlow"], lines[i]["inputs"]["massFlow"]["units"]);
  }
  // The rating: verdict codes, figures and sizes as the JSON gives them.
  std::size_t rated = 0;
  const json verdicts = {"PASS", "WARN", "FAIL"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]["name"]);
    // A line without a rating must also carry the code -1. The figures below are compared only for
    // rated lines.
    if (!lines[i].contains("rating")) {
      EXPECT_EQ(data["verdict"][i], -1);
      continue;
    }
    ++rated;
    const json& r = lines[i]["rating"];
    EXPECT_EQ(verdicts[data["verdict"][i].get<std::size_t>()], r["verdict"]);
    for (const char* key : {"velocity", "pressureDrop", "insideDiameter", "rhoV2"}) {
      EXPECT_EQ(data[key][i], r[key]["value"]) << key;
      EXPECT_EQ(data["quantityUnits"][key], r[key]["units"]) << key;
    }
    EXPECT_EQ(data["erosionalRatio"][i], r["erosionalRatio"]);
    // The page keeps just the size of the recommended and the smaller pipe, and null where the
    // rating gives none.
    EXPECT_EQ(data["recommended"][i],
              r["recommended"].is_null() ? json() : r["recommended"]["size"]);
    EXPECT_EQ(data["smallerSize"][i], r["smaller"].is_null() ? json() : r["smaller"]["size"]);
    // Without a governing criterion there is no text to look up, so the columns are compared only
    // where one exists.
    if (!r["governing"].is_null()) {
      EXPECT_EQ(data["texts"][data["governingCriterion"][i].get<std::size_t>()],
                r["governing"]["criterion"]);
      EXPECT_EQ(data["governingMargin"][i], r["governing"]["margin"]);
    }
  }
  // Guards against a loop that passes because no line was rated.
  EXPECT_GT(rated, 0u);
}

// A line the module did not size gets the reason in the tool's words, in
// "notes"; "messages" stay the module's. One line per cause.
TEST_F(ToolTest, NotSizedLinesSayWhy) {
  const std::string project = R"({
  "projectConfig": {"Frictional Pressure loss / 100 equivalent feet (30 meters) of pipe": {"value": 0.5, "units": "PSI"}},
  "streams": [
    {"name": "S-GOOD", "values": {"LIQUID MASS FLOW": {"value": 36000, "units": "LB/H"}, "LIQUID MASS DENSITY": {"value": 62.4, "units": "PCF"}}},
    {"name": "S-DENSITIES", "values": {"LIQUID MASS DENSITY": {"value": 50, "units": "PCF"}}},
    {"name": "S-FLOW-ONLY", "values": {"TOTAL MASS FLOW": {"value": 1000, "units": "LB/H"}}},
    {"name": "S-NEGATIVE", "values": {"TOTAL MASS FLOW": {"value": 1000, "units": "LB/H"},
      "TOTAL MASS DENSITY": {"value": -5, "units": "PCF"}, "ESTIMATED FLUID VISCOSITY": {"value": 1, "units": "CPOISE"}}},
    {"name": "S-TOTALS", "values": {"TOTAL MASS FLOW": {"value": 1000, "units": "LB/H"},
      "TOTAL MASS DENSITY": {"value": 50, "units": "PCF"}, "ESTIMATED FLUID VISCOSITY": {"value": 1, "units": "CPOISE"}}},
    {"name": "S-SOLIDS", "values": {"SOLID MASS FLOW": {"value": 500, "units": "LB/H"}}},
    {"name": "S-NO-LIQ-DENSITY", "values": {"LIQUID MASS FLOW": {"value": 500, "units": "LB/H"}}},
    {"name": "S-WATER-VAPOR", "values": {"PRIMARY FLUID COMPONENT": "Water", "VAPOR MASS FLOW": {"value": 500, "units": "LB/H"},
      "VAPOR MASS DENSITY": {"value": 0.1, "units": "PCF"}}},
    {"name": "S-SLURRY-PHASES", "values": {"LIQUID MASS FLOW": {"value": 500, "units": "LB/H"}, "SOLID MASS FLOW": {"value": 100, "units": "LB/H"}}},
    {"name": "S-SIM", "class": 3005},
    {"name": "S-TYPED", "values": {"TYPE": "S-SIM", "TOTAL MASS FLOW": {"value": 1000, "units": "LB/H"}}},
    {"name": "S-HUGE", "values": {"TOTAL MASS FLOW": {"value": 1e250, "units": "LB/H"},
      "TOTAL MASS DENSITY": {"value": 50, "units": "PCF"}, "ESTIMATED FLUID VISCOSITY": {"value": 1, "units": "CPOISE"}}}
  ],
  "lines": [
    {"name": "L-GOOD", "stream": "S-GOOD"},
    {"name": "L-NO-STREAM", "stream": "MISSING"},
    {"name": "L-NO-FLOW", "stream": "S-DENSITIES"},
    {"name": "L-NO-DENSITY", "stream": "S-FLOW-ONLY"},
    {"name": "L-NEGATIVE", "stream": "S-NEGATIVE", "method": "Pressure Drop Line sizing Method"},
    {"name": "L-VEL-TOTALS", "stream": "S-TOTALS", "method": "ORVANE Line sizing Method"},
    {"name": "L-VEL-SOLIDS", "stream": "S-SOLIDS", "method": "ORVANE Line sizing Method"},
    {"name": "L-VEL-NO-DENSITY", "stream": "S-NO-LIQ-DENSITY", "method": "ORVANE Line sizing Method"},
    {"name": "L-VEL-WATER", "stream": "S-WATER-VAPOR", "method": "ORVANE Line sizing Method"},
    {"name": "L-VEL-SLURRY", "stream": "S-SLURRY-PHASES", "method": "ORVANE Line sizing Method"},
    {"name": "L-PD", "stream": "S-GOOD", "method": "Pressure Drop Line sizing Method"},
    {"name": "L-SIM", "class": 3005, "stream": "S-SIM"},
    {"name": "L-TYPED", "stream": "S-TYPED"},
    {"name": "L-PD-HUGE", "stream": "S-HUGE", "method": "Pressure Drop Line sizing Method"}
  ]
})";
  WriteText(folder_ / "why.json", project);
  // A database of the inch sizes alone: velocity tables and metric sizes missing.
  fs::create_directories(folder_ / "ip-only");
  fs::copy_file(root_ / "tables" / "PIPE_DIAMETER_IP.csv",
                folder_ / "ip-only" / "PIPE_DIAMETER_IP.csv");
  // Built with the tool itself. The line list of causes below uses it to separate a missing table
  // from a fault in the stream's values.
  ASSERT_EQ(RunTool({"db", "build", "ip-only", "ip-db"}, folder_).exit, 0);
  // A database whose inch table holds non-standard sizes alone: the
  // correlations give a diameter and the rounding finds no size for it.
  fs::create_directories(folder_ / "nstd-only");
  WriteText(folder_ / "nstd-only" / "PIPE_DIAMETER_IP.csv",
            "NOMINAL_DIAMETER_IN,SERIES_FLAG\n2.5,NSTD\n3.5,NSTD\n");
  // Both sizes are flagged NSTD, and none of the lines below is of that series, so the rounding
  // has nothing to choose from although the table exists.
  ASSERT_EQ(RunTool({"db", "build", "nstd-only", "nstd-db"}, folder_).exit, 0);

  // One line of the project under certain options, with the start of its first note. A note is
  // matched as a prefix, so an entry may stop before details that are not its concern.
  struct Case {
    const char* line;
    std::vector<std::string> args;
    const char* note;  // null: sized, no note
  };
  const std::vector<std::string> ipOnly{"--cache-dir", (folder_ / "ip-db").string()};
  const std::vector<std::string> nstdOnly{"--cache-dir", (folder_ / "nstd-db").string()};
  // These replace the 0.5 PSI of the project's configuration. Zero is reported as no allowance at
  // all, a negative number by its value.
  const std::vector<std::string> noAllowance{"--allowance", "0", "PSI"};
  const std::vector<std::string> negativeAllowance{"--allowance", "-1", "PSI"};
  // Some entries fix which cause is named when two apply. L-VEL-NO-DENSITY with ip-db lacks both a
  // density and the velocity table, and the stream's fault is reported. L-PD-HUGE with nstd-db
  // gets no finite diameter, so the missing size is not mentioned.
  const Case cases[] = {
      {"L-GOOD", {}, nullptr},
      {"L-NO-STREAM", {}, "not sized: no stream named \"MISSING\" in the project"},
      {"L-NO-FLOW", {}, "not sized: no mass flow: the stream gives no \"TOTAL MASS FLOW\""},
      {"L-NO-DENSITY", {}, "not sized: no density: the stream gives no \"TOTAL MASS DENSITY\""},
      {"L-NEGATIVE", {}, "not sized: the density is -5 lb/ft3, not above zero"},
      {"L-VEL-TOTALS",
       {},
       "not sized: the velocity method sizes by the phase flows, and the stream gives only total "
       "values"},
      {"L-VEL-SOLIDS", {}, "not sized: the velocity method has no rule for solids alone"},
      {"L-VEL-NO-DENSITY",
       {},
       "not sized: the velocity method's liquid rule needs the stream's own \"LIQUID MASS "
       "DENSITY\""},
      {"L-VEL-WATER",
       {},
       "not sized: the velocity method's liquid rule needs the stream's \"LIQUID MASS FLOW\" above "
       "zero, and the stream gives none (the stream is water by its component)"},
      {"L-VEL-SLURRY",
       {},
       "not sized: the velocity method's slurry rule needs the stream's \"TOTAL MASS FLOW\""},
      {"L-SIM",
       {},
       "not sized: the line's stream \"S-SIM\" lives in the simulation case, and the project has "
       "no usable simulation case"},
      {"L-TYPED",
       {},
       "not sized: the stream's \"TYPE\" names \"S-SIM\", whose data lives in the simulation case"},
      {"L-PD-HUGE", {}, "not sized: the pressure-drop correlation gives no finite diameter"},
      {"L-PD", noAllowance, "not sized: no pressure-drop allowance"},
      {"L-PD", negativeAllowance, "not sized: the pressure-drop allowance is -1, not above zero"},
      {"L-GOOD", ipOnly, nullptr},
      {"L-GOOD",
       {"--units", "metric", "--cache-dir", (folder_ / "ip-db").string()},
       "not sized: the property database has no table PIPE_DIAMETER_METRIC"},
      {"L-VEL-NO-DENSITY", ipOnly, "not sized: the velocity method's liquid rule"},
      {"L-GOOD", nstdOnly,
       "not sized: the correlation gives a diameter, but the table PIPE_DIAMETER_IP holds no "
       "usable size of the line's series"},
      {"L-PD", nstdOnly,
       "not sized: the correlation gives a diameter, but the table PIPE_DIAMETER_IP holds no "
       "usable size of the line's series"},
      {"L-PD-HUGE", nstdOnly, "not sized: the pressure-drop correlation gives no finite diameter"},
  };
  for (const Case& c : cases) {
    // The trace reads the first two arguments, so a case has either none or at least two.
    SCOPED_TRACE(std::string(c.line) + (c.args.empty() ? "" : " " + c.args[0] + " " + c.args[1]));
    std::vector<std::string> args = c.args;
    // The arguments are assembled from the back: the format goes in front of the case's options,
    // then the command and the file in front of both. Size() supplies the command, the file and
    // the shared database itself, so for it the first two elements are skipped.
    args.insert(args.begin(), {"--format", "json"});
    const bool ownDatabase = std::find(args.begin(), args.end(), "--cache-dir") != args.end();
    args.insert(args.begin(), {"size", "why.json"});
    RunResult run =
        ownDatabase ? RunTool(args, folder_) : Size("why.json", {args.begin() + 2, args.end()});
    // The exit status is not checked, because this project always has lines that are not sized.
    // Empty output would mean that the run failed, and the parse below would throw.
    ASSERT_NE(run.out, "") << run.err;
    const json lineLines = json::parse(run.out)["lines"];
    const json* line = Line(lineLines, c.line);
    ASSERT_NE(line, nullptr);
    const json& notes = (*line)["notes"];
    if (c.note == nullptr) {
      EXPECT_EQ((*line)["result"], 1);
      // A sized line may still have notes of another kind; only one that opens with "not sized"
      // would contradict its result.
      for (const json& note : notes)
        EXPECT_EQ(note.get<std::string>().rfind("not sized", 0), std::string::npos) << note;
      continue;
    }
    ASSERT_FALSE(notes.empty()) << *line;
    EXPECT_EQ(notes[0].get<std::string>().rfind(c.note, 0), 0u) << notes[0];
    // The cause is said once, not again as the reason for no rating.
    const std::string cause = notes[0].get<std::string>().substr(std::string("not sized: ").size());
    for (std::size_t n = 1; n < notes.size(); ++n)
      EXPECT_EQ(notes[n].get<std::string>().find(cause), std::string::npos) << notes[n];
  }

  // A velocity table missing from the database.
  WriteText(
      folder_ / "table.json",
      R"({"streams": [{"name": "S", "values": {"LIQUID MASS FLOW": {"value": 500, "units": "LB/H"},
    "LIQUID MASS DENSITY": {"value": 50, "units": "PCF"}}}],
    "lines": [{"name": "L", "stream": "S", "method": "ORVANE Line sizing Method"}]})");
  // The stream has all the values the velocity method needs, so the missing table is the only
  // cause left, unlike L-VEL-NO-DENSITY above.
  RunResult noTable = RunTool(
      {"size", "table.json", "--format", "json", "--cache-dir", (folder_ / "ip-db").string()},
      folder_);
  const json tableLine = json::parse(noTable.out)["lines"][0];
  EXPECT_EQ(tableLine["notes"][0],
            "not sized: the property database has no table LIQUID_LINE_GPM_FPS_RELATION");
  EXPECT_FALSE(tableLine["messages"].empty());  // the module's own say the same in its words

  // The table shows the reason in the status text; --brief writes the
  // output without notes or inputs.
  RunResult table = Size("why.json");
  // The newline at the end shows that the reason closes its row and is not cut off.
  EXPECT_NE(table.out.find("not sized: no stream named \"MISSING\" in the project\n"),
            std::string::npos)
      << table.out;
  RunResult brief = Size("why.json", {"--format", "json", "--brief"});
  const json briefOutput = json::parse(brief.out);
  for (const json& line : briefOutput["lines"]) {
    EXPECT_FALSE(line.contains("notes"));
    EXPECT_FALSE(line.contains("inputs"));
  }
  // In the table --brief drops the reason as well, just as it drops the notes from the JSON.
  EXPECT_EQ(Size("why.json", {"--brief"}).out.find("not sized: no stream"), std::string::npos);
}

// The fluid the rating takes: the stream's totals when it gives them, else
// the homogeneous mixture; the defaults that entered; the inferred type.
TEST_F(ToolTest, LineInputsAsTheRatingTakesThem) {
  const std::string project = R"({
  "streams": [
    {"name": "S-GAS-LIQUID", "values": {"LIQUID MASS FLOW": {"value": 40000, "units": "LB/H"}, "VAPOR MASS FLOW": {"value": 8000, "units": "LB/H"},
      "LIQUID MASS DENSITY": {"value": 50, "units": "PCF"}, "VAPOR MASS DENSITY": {"value": 1, "units": "PCF"},
      "LIQUID VISCOSITY": {"value": 2, "units": "CPOISE"}, "VAPOR VISCOSITY": {"value": 0.01, "units": "CPOISE"}}},
    {"name": "S-LIQUID-BARE", "values": {"LIQUID MASS FLOW": {"value": 1000, "units": "LB/H"}}},
    {"name": "S-TOTALS-DENSE", "values": {"TOTAL MASS FLOW": {"value": 1000, "units": "LB/H"},
      "TOTAL MASS DENSITY": {"value": 20, "units": "PCF"}, "ESTIMATED FLUID VISCOSITY": {"value": 1, "units": "CPOISE"}}},
    {"name": "S-TOTALS-LIGHT", "values": {"TOTAL MASS FLOW": {"value": 1000, "units": "LB/H"},
      "TOTAL MASS DENSITY": {"value": 19.9, "units": "PCF"}, "ESTIMATED FLUID VISCOSITY": {"value": 0.01, "units": "CPOISE"}}},
    {"name": "S-SOLIDS", "values": {"SOLID MASS FLOW": {"value": 500, "units": "LB/H"}}}
  ],
  "lines": [
    {"name": "L-GAS-LIQUID", "stream": "S-GAS-LIQUID"},
    {"name": "L-LIQUID-BARE", "stream": "S-LIQUID-BARE"},
    {"name": "L-TOTALS-DENSE", "stream": "S-TOTALS-DENSE"},
    {"name": "L-TOTALS-LIGHT", "stream": "S-TOTALS-LIGHT"},
    {"name": "L-SOLIDS", "stream": "S-SOLIDS"}
  ]
})";
  WriteText(folder_ / "fluids.json", project);
  // Homogeneous (no-slip) mixture density, volumes added: sum(w) / sum(w / rho)
  // (G. B. Wallis, One-Dimensional Two-Phase Flow, 1969, ch. 2).
  const double homogeneousPcf = 48000.0 / (40000.0 / 50 + 8000.0 / 1);  // 5.4545
  // The viscosity is weighted by mass: (80000 + 80) / 48000 is about 1.668 cP.
  const double viscosityCp = (40000 * 2 + 8000 * 0.01) / 48000.0;
  // Exact definitions of the pound and the foot (NIST SP 811, appendix B):
  // 1 lb = 0.45359237 kg, 1 ft = 0.3048 m.
  const double kgPerLb = 0.45359237, kgM3PerPcf = 0.45359237 / (0.3048 * 0.3048 * 0.3048);
  struct Quantity {
    double value;
    const char* units;
  };
  struct Case {
    const char* line;
    bool metric;
    Quantity massFlow, density;
    double viscosityCp;
    const char* fluid;  // null: none
    bool inferred;
    std::vector<std::string> defaults;  // names
    const char* note;                   // start of a note, or null: none
  };
  // The two streams of totals lie on either side of the limit for the inferred type: 20 lb/ft3
  // exactly counts as liquid, 19.9 as vapor. L-LIQUID-BARE gives a flow alone, so its density and
  // viscosity must be listed as defaults.
  const Case cases[] = {
      {"L-GAS-LIQUID",
       false,
       {48000, "lb/h"},
       {homogeneousPcf, "lb/ft3"},
       viscosityCp,
       "two-phase",
       false,
       {},
       "the module's mass-weighted density 41.83 lb/ft3 differs from the homogeneous mixture's "
       "5.455 lb/ft3"},
      {"L-GAS-LIQUID",
       true,
       {48000 * kgPerLb, "kg/h"},
       {homogeneousPcf * kgM3PerPcf, "kg/m3"},
       viscosityCp,
       "two-phase",
       false,
       {},
       "the module's mass-weighted density 670.1 kg/m3 differs from the homogeneous mixture's "
       "87.37 kg/m3"},
      {"L-LIQUID-BARE",
       false,
       {1000, "lb/h"},
       {62.4, "lb/ft3"},
       0.5,
       "liquid",
       false,
       {"LIQUID MASS DENSITY", "LIQUID VISCOSITY"},
       nullptr},
      {"L-TOTALS-DENSE",
       false,
       {1000, "lb/h"},
       {20, "lb/ft3"},
       1,
       "liquid",
       true,
       {},
       "fluid type inferred as liquid from the density 20 lb/ft3 (at least 20 lb/ft3)"},
      {"L-TOTALS-LIGHT",
       true,
       {1000 * kgPerLb, "kg/h"},
       {19.9 * kgM3PerPcf, "kg/m3"},
       0.01,
       "vapor",
       true,
       {},
       "fluid type inferred as vapor from the density 318.8 kg/m3 (below 320.4 kg/m3)"},
      {"L-SOLIDS",
       false,
       {500, "lb/h"},
       {0, "lb/ft3"},
       0,
       "solid",
       false,
       {},
       "not rated: solids alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.metric ? " metric" : ""));
    RunResult run =
        Size("fluids.json", {"--format", "json", "--units", c.metric ? "metric" : "inch-pound"});
    ASSERT_NE(run.out, "") << run.err;
    const json lineLines = json::parse(run.out)["lines"];
    const json* line = Line(lineLines, c.line);
    ASSERT_NE(line, nullptr);
    const json& inputs = (*line)["inputs"];
    // An expected value of 0 stands for null in the output, as for the density and viscosity of
    // solids alone. Other values are compared with a relative tolerance of 1e-9, because a
    // converted figure need not be equal to the last bit.
    auto expectQuantity = [](const json& got, const Quantity& expected) {
      EXPECT_EQ(got["units"], expected.units);
      if (expected.value == 0) {
        EXPECT_TRUE(got["value"].is_null()) << got;
      } else {
        EXPECT_NEAR(got["value"].get<double>(), expected.value, 1e-9 * expected.value) << got;
      }
    };
    expectQuantity(inputs["massFlow"], c.massFlow);
    expectQuantity(inputs["density"], c.density);
    // Viscosity is given in cP in both unit systems, so it needs no metric variant.
    expectQuantity(inputs["viscosity"], {c.viscosityCp, "cP"});
    EXPECT_EQ(inputs["fluid"], c.fluid);
    EXPECT_EQ(inputs["fluidInferred"], c.inferred);
    // Compared as a list, so the order in which the defaults are named counts as well.
    std::vector<std::string> defaults;
    for (const json& d : inputs["defaults"]) defaults.push_back(d["name"]);
    EXPECT_EQ(defaults, c.defaults);
    const json& notes = (*line)["notes"];
    if (c.note == nullptr) {
      // A case without a note requires that there is none at all, while a case with one allows
      // others beside it.
      EXPECT_TRUE(notes.empty()) << notes;
    } else {
      EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const json& note) {
        return note.get<std::string>().rfind(c.note, 0) == 0;
      })) << notes;
    }
  }
  // The defaults carry their values in the run's units.
  RunResult metric = Size("fluids.json", {"--format", "json", "--units", "metric"});
  // The parsed document is a temporary that lives until the end of this statement. The result is
  // therefore a json value, which copies the defaults, and not a reference.
  const json bare =
      (*Line(json::parse(metric.out)["lines"], "L-LIQUID-BARE"))["inputs"]["defaults"];
  EXPECT_NEAR(bare[0]["value"].get<double>(), 62.4 * kgM3PerPcf, 1e-9);
  EXPECT_EQ(bare[0]["units"], "kg/m3");
  EXPECT_EQ(bare[1], json({{"name", "LIQUID VISCOSITY"}, {"value", 0.5}, {"units", "cP"}}));
}

// What a run says besides its results: the format follows the output
// file's name, a summary goes to stderr when the results go to a file,
// warnings for a project without lines and for a method text that names no
// method.
TEST_F(ToolTest, OutputSaysWhatHappened) {
  WriteText(folder_ / "plant.json", kProject);
  RunResult toJson = Size("plant.json", {"--output", "r.json"});
  EXPECT_EQ(toJson.exit, 1);  // L-NONE is not sized
  EXPECT_EQ(toJson.out, "");
  // The whole of stderr is compared, so a stray warning or a progress bar would fail this too.
  EXPECT_EQ(toJson.err, "tarnix: 7 lines: 6 sized, 1 not sized; results in r.json\n");
  EXPECT_EQ(json::parse(ReadText(folder_ / "r.json"))["lines"].size(), 7u);

  // When the option and the extension disagree, --format decides and a warning says so. The
  // extension is recognised in capitals as well.
  RunResult differing = Size("plant.json", {"--output", "r.CSV", "--format", "json"});
  EXPECT_NE(differing.err.find("warning: r.CSV: written as json (--format), not as its extension "
                               "suggests (csv)"),
            std::string::npos)
      << differing.err;
  EXPECT_TRUE(json::parse(ReadText(folder_ / "r.CSV")).contains("lines"));

  // An extension that names no format is an error only when --format is absent; other tests write
  // to long.out with the format given.
  RunResult unknown = Size("plant.json", {"--output", "r.results"});
  EXPECT_EQ(unknown.exit, 2);
  EXPECT_NE(unknown.err.find("r.results: the extension names no output format"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "r.results"));

  WriteText(folder_ / "empty.json", "{}");
  RunResult empty = Size("empty.json");
  // No lines means that none failed, so the status is 0 and only the warning tells the user.
  EXPECT_EQ(empty.exit, 0);
  EXPECT_EQ(empty.err, "tarnix: warning: empty.json: the project has no lines\n");

  WriteText(folder_ / "methods.json", R"({"streams": [{"name": "S", "values": {
      "LIQUID MASS FLOW": {"value": 50000, "units": "lb/hr"}, "LIQUID MASS DENSITY": {"value": 50, "units": "lbm/ft3"}}}],
    "lines": [{"name": "L-1", "stream": "S", "method": "velocity"}, {"name": "L-2", "stream": "S", "method": "Velocity "}]})");
  // The short name "velocity" is replaced by the module's full name. With its trailing blank
  // "Velocity " matches no name, so it is passed on unchanged, sized by the economic method and
  // reported in a warning.
  RunResult methods = Size("methods.json", {"--format", "json"});
  json lines = json::parse(methods.out)["lines"];
  EXPECT_EQ(lines[0]["method"], "ORVANE Line sizing Method");
  EXPECT_EQ(lines[1]["method"], "Velocity ");
  EXPECT_EQ(methods.err,
            "tarnix: warning: methods.json: \"Velocity \" (1 line) is not a sizing method; sized "
            "by the economic method\n");
}

// A project's format by its extension, else by its first byte.
TEST_F(ToolTest, ProjectFormatByNameOrContent) {
  WriteText(folder_ / "plant.txt", kProject);
  // The extension .txt says nothing, and the content opens with a brace, so the file is read as a
  // JSON project.
  EXPECT_NE(Size("plant.txt").out.find("7 lines: 6 sized"), std::string::npos);
  // Read as a line list although the separator is a tab and "Line" is capitalised. The summary
  // uses the singular for one line.
  WriteText(folder_ / "lines.txt", "Line\tTOTAL MASS FLOW [kg/h]\nL-1\t100\n");
  EXPECT_NE(Size("lines.txt").out.find("1 line: "), std::string::npos);
  WriteText(folder_ / "lines.tsv", "line\tmethod\nL-1\teconomic\n");
  EXPECT_EQ(Size("lines.tsv").exit, 1);  // read as a line list: L-1 has no stream values
  WriteText(folder_ / "odd.dat", "\n  42\n");
  RunResult odd = Size("odd.dat");
  // The first byte that is not blank is a 4, which opens neither format. The message has to tell
  // the user how to name the file.
  EXPECT_EQ(odd.exit, 2);
  EXPECT_NE(odd.err.find("odd.dat: neither a project file (JSON, opening with \"{\") nor a line "
                         "list (CSV with a header row): name it .json or .csv"),
            std::string::npos)
      << odd.err;
}

// Checks how commands are found and how `db list` and `db export` pick their database when it is
// given by option, by position or not at all.
TEST_F(ToolTest, CommandsAndTheirHelp) {
  RunResult typo = RunTool({"sise", "x.json"}, folder_);
  EXPECT_EQ(typo.exit, 2);
  EXPECT_EQ(typo.err, "tarnix: unknown command \"sise\" (commands: size, db; tarnix --help)\n");
  RunResult dbTypo = RunTool({"db", "lsit"}, folder_);
  EXPECT_EQ(dbTypo.exit, 2);
  EXPECT_NE(
      dbTypo.err.find("unknown command \"db lsit\" (db commands: build, list, export, import"),
      std::string::npos);
  RunResult help = RunTool({"size", "--help"}, folder_);
  for (const char* text : {"economic (\"Economic Line sizing Method\")", "velocity (",
                           "pressure-drop (", "\"LIQUID VOLUME FLOW\"", "\"TOTAL MASS FLOW\""}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // db list and export read the bundled database unless given another,
  // by --cache-dir or, as before, as the first argument.
  RunResult bundled = RunTool({"db", "list"}, folder_);
  EXPECT_EQ(bundled.exit, 0) << bundled.err;
  EXPECT_NE(bundled.out.find("PIPE_DIAMETER_IP\n"), std::string::npos);
  const std::string db = (root_ / "db").string();
  EXPECT_EQ(RunTool({"db", "list", "--cache-dir", db}, folder_).out,
            RunTool({"db", "list", db}, folder_).out);
  RunResult exported = RunTool({"db", "export", "--cache-dir", db, "PIPE_DIAMETER_IP"}, folder_);
  EXPECT_EQ(exported.out.rfind("NOMINAL_DIAMETER_IN,SERIES_FLAG\n1,\n2,\n", 0), 0u);
  EXPECT_EQ(RunTool({"db", "export", db, "PIPE_DIAMETER_IP"}, folder_).out, exported.out);
  // Two plain arguments have two meanings: database and table in the call above, table and output
  // file here, where the bundled database is read.
  EXPECT_EQ(RunTool({"db", "export", "PIPE_DIAMETER_IP", "ip.csv"}, folder_).exit, 0);
  EXPECT_EQ(ReadText(folder_ / "ip.csv"),
            RunTool({"db", "export", "PIPE_DIAMETER_IP"}, folder_).out);
}

// Columns of the table line up by display width: a CJK character takes
// two columns, an accented letter one.
TEST_F(ToolTest, TableAlignsWideCharacters) {
  // The second name is two CJK characters followed by "-1", the third is Kühl, both as UTF-8
  // bytes. A hex escape runs on for as long as hex digits follow; here it is ended by a backslash,
  // the hyphen and the h.
  WriteText(
      folder_ / "names.csv",
      "line,method\nL-1,economic\n\xE9\x85\x8D\xE7\xAE\xA1-1,economic\nK\xC3\xBChl,economic\n");
  RunResult run = Size("names.csv");
  std::istringstream rows(run.out);
  std::string row;
  std::vector<std::size_t> methodColumns;
  while (std::getline(rows, row)) {
    std::size_t column = 0;
    // Measures the display column at which the method begins. For the CJK name, the bytes E9 and
    // E7 add 2 each, their continuation bytes nothing and "-1" adds 2, which makes 6; Kühl makes
    // 4. Counting bytes would give 8 and 5.
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto byte = static_cast<unsigned char>(row[i]);
      // The header has "Method" where the rows have "Economic", so both words mark the same
      // column. The search stops at the first match in a row.
      if (row.compare(i, 8, "Economic") == 0 || row.compare(i, 6, "Method") == 0) {
        methodColumns.push_back(column);
        break;
      }
      if (byte >= 0xE0)
        column += 2;  // the three-byte characters here are CJK
      else if ((byte & 0xC0) != 0x80)
        column += 1;
    }
  }
  // The header and three rows. A row in which neither word was found would go unnoticed by the
  // comparison below without this count.
  ASSERT_EQ(methodColumns.size(), 4u) << run.out;
  for (std::size_t column : methodColumns) EXPECT_EQ(column, methodColumns[0]) << run.out;
}

// The table's pressure drops keep a fixed number of decimals (thousandths
// of a psi per 100 ft, hundredths of a kPa per 100 m), so that the points
// of a column stand one under the other; the JSON's computed figures carry
// ten significant digits, the float noise of a converted limit gone.
TEST_F(ToolTest, RatingFiguresHaveTheirDigits) {
  for (const char* units : {"inch-pound", "metric"}) {
    SCOPED_TRACE(units);
    const std::string project = std::string(TARNIX_EXAMPLES_DIR) + "/plant.json";
    RunResult table = RunTool({"size", project, "--units", units}, folder_);
    ASSERT_EQ(table.exit, 0) << table.err;
    std::istringstream rows(table.out);
    std::string row;
    std::getline(rows, row);
    // The cells are aligned to the left, so the header's position is where each row's pressure
    // drop starts. It is a byte offset and holds as long as the cells before it are plain ASCII.
    const std::size_t at = row.find("dP [");
    ASSERT_NE(at, std::string::npos) << row;
    const std::size_t decimals = std::string_view(units) == "metric" ? 2 : 3;
    std::size_t checked = 0;
    // An empty row ends the table; what follows it is not part of the columns.
    while (std::getline(rows, row) && !row.empty()) {
      const std::string cell = row.substr(at, row.find(' ', at) - at);
      // A dash stands for a line without a pressure drop, which has no decimals to count.
      if (cell == "-") continue;
      const std::size_t point = cell.find('.');
      ASSERT_NE(point, std::string::npos) << row;
      EXPECT_EQ(cell.size() - point - 1, decimals) << row;
      ++checked;
    }
    // Shows that enough figures were examined; a column found in the wrong place could otherwise
    // pass with nothing but dashes.
    EXPECT_GT(checked, 10u);

    RunResult run = RunTool({"size", project, "--units", units, "--format", "json"}, folder_);
    ASSERT_EQ(run.exit, 0) << run.err;
    // A figure has at most ten significant digits when printing it with ten and reading it back
    // gives the same double. For instance 0.30000000000000004 prints as 0.3, which reads back as
    // another number and fails. Accepts a bare number or an object with a "value".
    auto tenDigits = [](const json& figure) {
      const double value =
          figure.is_object() ? figure["value"].get<double>() : figure.get<double>();
      char text[32];
      std::snprintf(text, sizeof text, "%.10g", value);
      return std::strtod(text, nullptr) == value;
    };
    // Kept in a variable: a range-for over a member of a temporary would
    // read the lines after the parsed document is destroyed.
    json output = json::parse(run.out);
    for (const json& line : output["lines"]) {
      if (!line.contains("rating")) continue;
      const json& r = line["rating"];
      for (const char* key :
           {"velocity", "reynolds", "frictionFactor", "pressureDrop", "rhoV2", "erosionalRatio"})
        EXPECT_TRUE(tenDigits(r[key])) << line["name"] << " " << key << " " << r[key];
      for (const json& check : r["checks"]) {
        for (const char* key : {"value", "limit", "margin"})
          EXPECT_TRUE(tenDigits(check[key])) << line["name"] << " " << check;
      }
    }
  }
}

// An import keeps what the host's tables may hold, and names the rows the
// module will pass over.
TEST_F(ToolTest, ImportWarnsOfRowsTheModuleSkips) {
  // Copied because both imports replace tables.
  fs::copy(root_ / "db", folder_ / "db");
  // Of the four rows below the header only 1 and 2 are usable sizes. The warnings count rows from
  // 1 below the header, so abc is row 2 and the blank size is row 3.
  const std::string sizes = "NOMINAL_DIAMETER_IN,SERIES_FLAG\n1,\nabc,\n,NSTD\n2,\n";
  WriteText(folder_ / "sizes.csv", sizes);
  RunResult imported = RunTool({"db", "import", "db", "PIPE_DIAMETER_IP", "sizes.csv"}, folder_);
  EXPECT_EQ(imported.exit, 0);
  EXPECT_EQ(imported.err,
            "tarnix: warning: sizes.csv: row 2 below the header: the size \"abc\" is not a number; "
            "the module skips the row\n"
            "tarnix: warning: sizes.csv: row 3 below the header: the size is blank; the module "
            "skips the row\n");
  // The import keeps the doubtful rows as well: the warnings describe what the module will do with
  // them, not a change to the data.
  EXPECT_EQ(RunTool({"db", "export", "db", "PIPE_DIAMETER_IP"}, folder_).out, sizes);
  // A list separated by semicolons may use the decimal comma: "10;3,5" is a flow of 10 with a
  // velocity of 3.5. The export writes it back with commas between fields and a decimal point, and
  // leaves the x as it was.
  WriteText(folder_ / "gpm.csv", "FLOW_GPM;VELOCITY_FPS\n10;3,5\n100;x\n");
  RunResult relation =
      RunTool({"db", "import", "db", "LIQUID_LINE_GPM_FPS_RELATION", "gpm.csv"}, folder_);
  EXPECT_EQ(relation.err,
            "tarnix: warning: gpm.csv: row 2 below the header: the velocity \"x\" is not a number; "
            "the module counts it as 0\n");
  EXPECT_EQ(RunTool({"db", "export", "db", "LIQUID_LINE_GPM_FPS_RELATION"}, folder_).out,
            "FLOW_GPM,VELOCITY_FPS\n10,3.5\n100,x\n");
}

// Every sample of examples/README.md is a file of examples/ (a block
// tagged "```json NAME" is that file, byte for byte), and every command it
// shows runs cleanly.
TEST_F(ToolTest, DocumentationSamplesAreFilesTheTestsRun) {
  const fs::path examples = TARNIX_EXAMPLES_DIR;
  std::istringstream readme(ReadText(examples / "README.md"));
  std::string line, tag, block;
  bool inBlock = false;
  std::size_t files = 0, commands = 0;
  while (std::getline(readme, line)) {
    // A fence line switches between text and block. An opening fence stores its tag; a closing one
    // looks at the stored tag, and a tag of two words names the file that the block must equal.
    if (line.rfind("```", 0) == 0) {
      if (!inBlock) {
        tag = line.substr(3);
        block.clear();
      } else if (std::size_t space = tag.find(' '); space != std::string::npos) {
        const std::string file = tag.substr(space + 1);
        SCOPED_TRACE(file);
        EXPECT_EQ(block, ReadText(examples / file));
        ++files;
      }
      inBlock = !inBlock;
      continue;
    }
    if (!inBlock) continue;
    // A newline is added after each line, so a sample equals its file only if the file ends with a
    // newline.
    block += line + "\n";
    // Only lines of a plain "sh" block that begin with the tool's path are run; other commands in
    // such a block are passed over.
    if (tag != "sh" || line.rfind("build/bin/tarnix ", 0) != 0) continue;
    SCOPED_TRACE(line);
    std::vector<std::string> args;
    // The command is split at blanks with no shell involved, so the samples have to do without
    // quotes, pipes and continued lines.
    std::istringstream words(line.substr(std::string("build/bin/tarnix ").size()));
    for (std::string word; words >> word;) {
      // The tool runs in the test's folder, so a path under examples/ gets the full path of that
      // directory. The prefix "examples/" is 9 characters long.
      if (word.rfind("examples/", 0) == 0) word = (examples / word.substr(9)).string();
      args.push_back(word);
    }
    RunResult run = RunTool(args, folder_);
    EXPECT_EQ(run.exit, 0) << run.err;
    ++commands;
  }
  // A block left open at the end would have hidden the rest of the file from the checks. The two
  // counts below fail if the samples or the commands are no longer recognised.
  EXPECT_FALSE(inBlock);
  EXPECT_GE(files, 1u);
  EXPECT_GE(commands, 1u);
}

}  // namespace

// The default thread count follows the processors the process may use
// (taskset, a container's cpuset), not the machine's count.
TEST(ToolThreads, DefaultCountFollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  // Takes a processor from the present mask, because one outside it may be forbidden to this
  // process. The loop ends because a running thread has at least one allowed processor.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // The pid 0 means the calling thread, the same one that asks for the count below.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(tarnix::tool::UsableCpuCount(), 1u);
  // Restored for whatever runs later in this process, since child processes inherit the mask. The
  // check before it is an EXPECT, so a wrong count does not skip this step.
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(tarnix::tool::UsableCpuCount(), static_cast<unsigned>(CPU_COUNT(&before)));
}
