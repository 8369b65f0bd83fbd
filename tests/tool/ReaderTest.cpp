// The readers called directly on texts, as fuzz targets call them: both
// JSON paths build the same project, and the CSV splitter undoes quoting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/unit32.h"
#include "minihost/Runtime.h"
#include "tool/LineListReader.h"
#include "tool/ProjectModel.h"
#include "tool/ProjectReader.h"
#include "tool/ReadError.h"
#include "tool/project/Chunks.h"
#include "tool/project/JsonNodes.h"
#include "tool/project/PlainJson.h"

namespace {

using tarnix::tool::LoadedProject;

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { units_open(); }
  void TearDown() override { units_close(); }
};

// What a loaded project holds, as one comparable text.
std::string Describe(const LoadedProject& loaded) {
  std::string text = "units " + std::to_string(loaded.unitType.value_or(-1)) + " cache " +
                     loaded.systemCacheDir.value_or("-") + "\n";
  const char* names[] = {"TOTAL MASS FLOW", "LIQUID MASS DENSITY", "PRIMARY FLUID COMPONENT",
                         "TYPE"};
  auto values = [&](const OvItem* item) {
    std::string out;
    for (const char* name : names) {
      if (const minihost::Value* value = item->FindInherited(name)) {
        out += std::string(" ") + name + "=" +
               (value->kind == minihost::Value::Kind::kText
                    ? std::string(value->text())
                    : std::to_string(value->number) + " " + std::string(value->units()));
      }
    }
    return out;
  };
  for (const auto& job : loaded.lines) {
    text += std::string(job.item->name) + " class " + std::to_string(job.item->classId) +
            " method '" + std::string(job.method) + "' stream " +
            std::string(job.item->LineStream().value_or("(none)")) + "\n";
    const std::string_view stream = job.item->LineStream().value_or("");
    if (OvItem* item = loaded.project->FindStream(stream, 3305))
      text += "  project" + values(item) + "\n";
    if (OvItem* item = loaded.project->FindSimCaseObject(stream, 705))
      text += "  simcase" + values(item) + "\n";
  }
  return text;
}

TEST_F(ReaderTest, FastAndPreciseJsonPathsAgree) {
  const std::string text = R"({
    "unitSystem": "metric", "systemCacheDir": "db",
    "streams": [
      {"values": {"TOTAL MASS FLOW": {"units": "kg/h", "value": 1.5e3}}, "name": "B", "parent": "A"},
      {"name": "A", "class": 3305, "values": {"PRIMARY FLUID COMPONENT": "W\u00e4ter \"x\"", "TYPE": "R"}},
      {"name": "R", "class": 3005}
    ],
    "simulationCase": {"objects": [{"name": "R", "class": 705, "values": {"LIQUID MASS DENSITY": {"value": -2, "units": "PCF"}}}]},
    "lines": [{"name": "L2", "stream": "B", "method": "m"}, {"name": "L1", "class": 3005, "stream": "R"},
              {"name": "L3", "stream": null}]
  })";
  LoadedProject fast = tarnix::tool::ReadProject(text, "p.json");
  LoadedProject precise = tarnix::tool::ReadProjectPrecise(text, "p.json");
  EXPECT_EQ(Describe(fast), Describe(precise));
  EXPECT_EQ(Describe(fast),
            "units 1 cache db\n"
            "L2 class 3305 method 'm' stream B\n"
            "  project TOTAL MASS FLOW=1500.000000 kg/h PRIMARY FLUID COMPONENT=W\xC3\xA4ter \"x\" "
            "TYPE=R\n"
            "L1 class 3005 method '' stream R\n"
            "  simcase LIQUID MASS DENSITY=-2.000000 PCF\n"
            "L3 class 3305 method '' stream (none)\n");
}

TEST_F(ReaderTest, JsonErrorsGiveLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\n\"lines\": [\n  {\"name\": \"L\",]\n}", "p.json:3:16: "},
      {"{\"a\": \"\xFF\"}", "p.json:1:8: "},  // invalid UTF-8
      {"", "p.json:1:1: "},
      {"{} {}", "p.json:1:4: "},
      // Faults right after a value: placed at the start of the token that
      // cannot follow it.
      {"{\"lines\": [{\"name\": \"L\", \"method\": null\"x\"}]}", "p.json:1:40: "},
      {"{\"lines\": [{\"name\": \"L\" \"method\": \"x\"}]}", "p.json:1:25: "},
      {"{\"lines\": [{\"name\": \"L\", \"class\": 3305 \"method\": \"x\"}]}", "p.json:1:40: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      tarnix::tool::ReadProject(c.text, "p.json");
      ADD_FAILURE() << "accepted";
    } catch (const tarnix::tool::ReadError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
  EXPECT_EQ(tarnix::tool::PositionOf("ab\ncd\xC3\xA4"
                                     "e",
                                     7)
                .column,
            4u);  // ä is one character
}

TEST_F(ReaderTest, LineListQuotingAndPlacement) {
  const std::string text =
      "\xEF\xBB\xBFline,class,method,PRIMARY FLUID COMPONENT,LIQUID MASS FLOW [kg/h]\n"
      "\"L,1\",,\"say \"\"hi\"\"\",\"two\nlines\", +12.5 \n"
      "L2,3205,,,\n"
      "L3,3005,,Water,7\n";
  LoadedProject loaded = tarnix::tool::ReadLineList(text, "l.csv");
  ASSERT_EQ(loaded.lines.size(), 3u);
  EXPECT_EQ(loaded.lines[0].item->name, "L,1");
  EXPECT_EQ(loaded.lines[0].method, "say \"hi\"");
  const OvItem* stream = loaded.project->FindStream("L,1", 3305);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Find("PRIMARY FLUID COMPONENT")->text(), "two\nlines");
  EXPECT_EQ(stream->Find("LIQUID MASS FLOW")->number, 12.5);
  // A row with no values makes no stream; class 3005 rows go to the
  // simulation case, as class 705.
  EXPECT_EQ(loaded.project->FindSimCaseObject("L2", 905), nullptr);
  ASSERT_NE(loaded.project->FindSimCaseObject("L3", 705), nullptr);
  EXPECT_EQ(loaded.project->FindStream("L3", 3305), nullptr);
  ASSERT_NE(loaded.project->simCase(), nullptr);
}

// Line lists as spreadsheets save them: semicolons with decimal commas, or
// tabs; headers in any case, units in parentheses; CR-only line ends.
TEST_F(ReaderTest, LineListSpreadsheetForms) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"comma", "line,Total Mass Flow [LB/H],PRIMARY FLUID COMPONENT\nL1,1500.5,W\xC3\xA4ter\n"},
      {"semicolon, decimal comma, CR line ends",
       "Line;total mass flow (LB/H);Primary Fluid Component\r L1 ;1500,5;W\xC3\xA4ter\r"},
      {"tab",
       "LINE\tTOTAL MASS FLOW (LB/H)\tprimary fluid component\r\nL1\t+1500.5\tW\xC3\xA4ter\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedProject loaded = tarnix::tool::ReadLineList(c.text, "l.csv");
    ASSERT_EQ(loaded.lines.size(), 1u);
    const std::string name(loaded.lines[0].item->name);
    const OvItem* stream = loaded.project->FindStream(name, 3305);
    ASSERT_NE(stream, nullptr) << name;
    EXPECT_EQ(stream->Find("TOTAL MASS FLOW")->number, 1500.5);
    EXPECT_EQ(stream->Find("PRIMARY FLUID COMPONENT")->text(), "W\xC3\xA4ter");
  }
}

TEST_F(ReaderTest, LineListFaultsNameTheirPlace) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      // A name the host would cut at its NUL: refused, as a table import
      // refuses it.
      {"NUL in a name", std::string("line,TYPE\nL-\0x,a\n", 17),
       "l.csv: line 2, row \"L-\\x00x\": NUL character in a field (column 1 \"line\")"},
      {"Windows-1252 name", "line,PRIMARY FLUID COMPONENT\nL1,K\xFChlwasser\n",
       "l.csv: line 2, row 1, column 2 \"PRIMARY FLUID COMPONENT\": the text is not UTF-8 "
       "(byte 0xFC at byte 2 of the cell): save the file as UTF-8"},
      {"semicolon header not fitting", "line;TOTAL FLOW [LB/H]\nL1;1\n",
       "the header was read as semicolon-separated"},
      {"unclosed units", "line,TOTAL MASS FLOW (LB/H\nL1,1\n",
       "\"NAME [UNITS]\" or \"NAME (UNITS)\""},
      {"same column in another case", "line,TYPE,type\nL1,a,b\n", "the column is given twice"},
      {"decimal comma in a comma file", "line,TOTAL MASS FLOW [LB/H]\nL1,\"1,5\"\n",
       "\"1,5\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      tarnix::tool::ReadLineList(c.text, "l.csv");
      ADD_FAILURE() << "accepted";
    } catch (const tarnix::tool::ReadError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// ---- The chunked reader: chunks as small as one element, so that a small
// project crosses many chunk boundaries, on one thread and on three.

// What a reader made of a text: the project, its notes and warnings, or
// the message of its fault.
std::string Outcome(const std::function<LoadedProject()>& read) {
  try {
    LoadedProject loaded = read();
    std::string text = Describe(loaded);
    for (std::size_t line = 0; line < loaded.lines.size(); ++line) {
      for (const std::string& note : tarnix::tool::LineNotes(loaded, line))
        text += "note " + std::to_string(line) + ": " + note + "\n";
    }
    for (const std::string& warning : loaded.warnings) text += "warning: " + warning + "\n";
    return text;
  } catch (const tarnix::tool::ReadError& error) {
    return std::string("fault: ") + error.what();
  }
}

void ExpectChunkedAsWhole(const std::string& text) {
  const std::string whole = Outcome([&] { return tarnix::tool::ReadProject(text, "p.json"); });
  struct Split {
    std::size_t chunkBytes, segmentBytes;
    unsigned threads;
    std::size_t blockBytes;  // 0: the file reader's
  };
  // Segments of one byte try a cut after every "}, {", those inside
  // strings among them. Small blocks on one thread have the pass read
  // chunks that began blocks before and move them in its window; blocks of
  // 64 bytes and more take the plain stretches 64 bytes at a time.
  const Split splits[] = {{1, 0, 1, 0},    {1, 0, 3, 0},        {50, 0, 3, 0},   {1 << 20, 0, 3, 0},
                          {1, 1, 3, 0},    {1, 37, 2, 0},       {1, 0, 1, 1},    {1, 0, 1, 7},
                          {100, 0, 1, 64}, {1 << 20, 0, 1, 50}, {200, 0, 1, 130}};
  for (const Split& split : splits) {
    SCOPED_TRACE("chunks of " + std::to_string(split.chunkBytes) + " bytes, segments of " +
                 std::to_string(split.segmentBytes) + ", " + std::to_string(split.threads) +
                 " threads, blocks of " + std::to_string(split.blockBytes));
    EXPECT_EQ(Outcome([&] {
                return tarnix::tool::ReadProjectChunked(text, "p.json", split.threads,
                                                        split.chunkBytes, split.segmentBytes,
                                                        split.blockBytes);
              }),
              whole);
  }
}

// Streams whose parents and lines whose streams come in later chunks, and
// texts holding what the pass that finds the chunks must not take for
// structure: brackets, braces, commas, escaped quotes and backslashes, an
// element boundary spelt out inside a string.
const char kChunkedProject[] = R"({"unitSystem": "inch-pound",
  "projectConfig": {"Frictional Pressure loss / 100 equivalent feet (30 meters) of pipe": {"value": 1, "units": "PSI"}},
  "lines": [
    {"name": "L1", "stream": "S3", "method": "velocity"},
    {"name": "L\"]}, {\"name\": \"X\"", "stream": "S2", "method": "no such"},
    {"name": "L3", "stream": "S1", "service": "[{,}]"},
    {"name":"L4","stream":"S\\3","method":"no such"}
  ],
  "streams": [
    {"name": "S1", "parent": "S3", "values": {"TOTAL MASS FLOW": {"value": 1000, "units": "LB/H"}}},
    {"name": "S2", "values": {"PRIMARY FLUID COMPONENT": "}, {\"name\": \"S9\"}, [", "TOTAL MASS FLOW": {"value": 5, "units": ""}}},
    {"name": "S3", "values": {"LIQUID MASS DENSITY": {"value": 62.3, "units": "PCF"},
                              "LIQUID VOLUME FLOW": {"value": 10, "units": "GPM"}}},
    {"name": "S\\3", "values": {"PRIMARY FLUID COMPONENT": "W\u00e4ter\n"}}
  ]
}
)";

TEST_F(ReaderTest, ChunkedReadingBuildsWhatTheWholeTextBuilds) {
  ExpectChunkedAsWhole(kChunkedProject);
  ExpectChunkedAsWhole(R"({"streams": [], "lines": [ ]})");
  // An escaped top-level key is read by the one-thread reader.
  ExpectChunkedAsWhole(
      R"({"str\u0065ams": [{"name": "S"}], "lines": [{"name": "L", "stream": "S"}]})");
  // The chunks hold what the whole text holds (and the warning counts it).
  const std::string outcome =
      Outcome([&] { return tarnix::tool::ReadProjectChunked(kChunkedProject, "p.json", 3, 1); });
  EXPECT_NE(outcome.find("L1 class 3305 method 'ORVANE Line sizing Method' stream S3"),
            std::string::npos)
      << outcome;
  EXPECT_NE(outcome.find("  project TOTAL MASS FLOW=1000.000000 LB/H LIQUID MASS DENSITY="),
            std::string::npos)
      << outcome;
  // Lines of several chunks counted together, each noted at its own number.
  EXPECT_NE(outcome.find("warning: \"no such\" (2 lines)"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("note 3: \"no such\" is not a sizing method"), std::string::npos)
      << outcome;
}

// Read by the chunks themselves, not left to the precise reader (whose
// answer would hide a pass that lost its place): strings of braces of
// every length, so that some cross each 64-byte block boundary, followed
// by the pass on one thread (in its window) and on three, with chunks that
// leave it whole stretches of blocks and chunks that leave it none. Chunks
// of one element give the threads more chunks than they may read ahead of
// the join, in the first array and in the second (whose tables are
// reserved while the first is joined).
TEST_F(ReaderTest, ChunkedReadingFollowsStringsAcrossBlocks) {
  std::string text = R"({"streams": [)";
  for (int k = 0; k < 100; ++k)
    text += std::string(k ? ", " : "") + R"({"name": "S)" + std::to_string(k) + R"("})";
  text += R"(], "lines": [)";
  for (int k = 0; k < 150; ++k) {
    std::string service;
    for (int n = 0; n < k; ++n) service += "{}} "[n % 4];
    text += std::string(k ? ", " : "") + R"({"name": "L)" + std::to_string(k) +
            R"(", "stream": "S)" + std::to_string(k % 100) + R"(", "service": ")" + service +
            R"("})";
  }
  text += "]}";
  const std::string whole = Describe(tarnix::tool::ReadProject(text, "p.json"));
  const tarnix::tool::project::ByteSource source{
      text.size(), [&text](std::size_t offset, std::size_t count, char* out) {
        std::memcpy(out, text.data() + offset, count);
      }};
  for (unsigned threads : {1u, 3u}) {
    for (std::size_t chunkBytes : {std::size_t{1}, std::size_t{300}, std::size_t{1 << 18}}) {
      for (std::size_t blockBytes : {std::size_t{64}, std::size_t{1000}, std::size_t{1 << 18}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, chunks of " + std::to_string(chunkBytes) +
                     ", blocks of " + std::to_string(blockBytes));
        LoadedProject loaded;
        ASSERT_EQ(tarnix::tool::project::ReadChunked(source, "p.json",
                                                     {threads, chunkBytes, 0, blockBytes}, loaded),
                  tarnix::tool::project::ChunkedOutcome::kRead);
        EXPECT_EQ(Describe(loaded), whole);
      }
    }
  }
}

// Every fault gives the message of the whole-text reader, wherever it
// lies against the chunks: in the middle of one, at a boundary (an element
// missing between two commas), in the last one, across two (a duplicate
// name, a parent cycle), in the skeleton.
TEST_F(ReaderTest, ChunkedReadingFaultsGiveTheWholeTextMessage) {
  const std::string head =
      R"({"streams": [{"name": "A", "parent": "B"}, {"name": "B"}, {"name": "C"}],
    "lines": [{"name": "L1", "stream": "A"}, {"name": "L2", "stream": "B"}, {"name": "L3"}]})";
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = head;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string faults[] = {
      replaced(R"({"name": "B"})", R"({"name": "B", "colour": "red"})"),
      replaced(R"({"name": "B"})", R"({"name" "B"})"),
      replaced(R"({"name": "B"}, )", R"({"name": "B"},, )"),
      replaced(R"({"name": "L3"}])", R"({"name": "L3"},])"),
      replaced(R"([{"name": "L1")", R"([,{"name": "L1")"),
      replaced(R"({"name": "L3"})", R"({"name": "L3", "method": 7})"),
      replaced(R"({"name": "L3"}])", R"({"name": "L3"}})"),
      replaced(R"({"name": "C"})", R"({"name": "A"})"),
      replaced(R"({"name": "L3"})", R"({"name": "L1"})"),
      replaced(R"({"name": "C"})",
               R"({"name": "C", "values": {"LIQUID VOLUME FLOW": {"value": 1, "units": "PCF"}}})"),
      replaced(R"({"name": "B"})", R"({"name": "B", "parent": "A"})"),
      replaced(R"({"name": "L3"})",
               R"({"name": "L3", "x": )" + std::string(70, '[') + std::string(70, ']') + "}"),
      replaced(R"({"name": "L1")", R"({"name": "L1\u12")"),
      replaced(R"({"name": "L3"})", "{\"name\": \"L\x01\"}"),
      head + ",",
      head.substr(0, head.size() - 1),
      replaced(R"("lines")", R"("lines": [], "lines")"),
      "[" + head + "]",
      "  \n ",
  };
  for (const std::string& text : faults) {
    SCOPED_TRACE(text);
    ExpectChunkedAsWhole(text);
    EXPECT_EQ(
        Outcome([&] { return tarnix::tool::ReadProject(text, "p.json"); }).rfind("fault: ", 0), 0u);
  }
}

// The reader resolves a value name, a units text and a fluid text once and
// takes them as known on later streams: every check of a value must still
// hold there.
TEST_F(ReaderTest, ValuesLikeEarlierOnesAreStillChecked) {
  auto project = [](const std::string& second) {
    return R"({"streams": [{"name": "S1", "values": {"PRIMARY FLUID COMPONENT": "Water",
        "TOTAL MASS FLOW": {"value": 1, "units": "lb/hr"}, "LIQUID MASS DENSITY": {"value": 2, "units": ""}}},
      {"name": "S2", "values": {)" +
           second + R"(}}],
      "lines": [{"name": "L1", "stream": "S1"}, {"name": "L2", "stream": "S2"}]})";
  };
  struct Case {
    const char* second;  // the values of stream S2
    bool fault;
    const char* expected;
  };
  const Case cases[] = {
      {R"("TOTAL MASS FLOW": {"value": 3, "units": "lb/hr"}, "PRIMARY FLUID COMPONENT": "Water")",
       false, "  project TOTAL MASS FLOW=3.000000 LB/H PRIMARY FLUID COMPONENT=Water\n"},
      {R"("TOTAL MASS FLOW": {"value": 3, "units": "lb/hr"},
          "TOTAL MASS FLOW": {"value": 4, "units": "lb/hr"})",
       true, "stream \"S2\" (streams[1]), value \"TOTAL MASS FLOW\": the value is given twice"},
      {R"("PRIMARY FLUID COMPONENT": "Water", "PRIMARY FLUID COMPONENT": "Water")", true,
       "value \"PRIMARY FLUID COMPONENT\": the value is given twice"},
      {R"("TOTAL MASS DENSITY": {"value": 3, "units": "lb/hr"})", true,
       "value \"TOTAL MASS DENSITY\": units \"LB/H\" are not a density"},
      {R"("PRIMARY FLUID COMPONENT": {"value": 3, "units": "lb/hr"})", true,
       "this value is a text, not a number"},
      {R"("TOTAL MASS FLOW": "Water")", true, "this value is a number"},
      // The number value's forms, valid and not.
      {R"("TOTAL MASS FLOW": {"units": "lb/hr", "value": 3})", false,
       "  project TOTAL MASS FLOW=3.000000 LB/H\n"},
      {R"("TOTAL MASS FLOW": {"v\u0061lue": 3, "units": "lb/hr"})", false,
       "  project TOTAL MASS FLOW=3.000000 LB/H\n"},
      {R"("TOTAL MASS FLOW": {"value": 3})", true, "the number value has no \"units\""},
      {R"("TOTAL MASS FLOW": {"value": 3, "units": "lb/hr", "units": "lb/hr"})", true,
       "\"units\" is given twice"},
      {R"("TOTAL MASS FLOW": {"value": "3", "units": "lb/hr"})", true,
       "\"value\" must be a number, not a text"},
      {R"("TOTAL MASS FLOW": {"value": 3, "units": "lb/hr", "x": 1})", true, "unknown key \"x\""},
      {R"("TOTAL MASS FLOW": 3)", true,
       "a value must be a text or {\"value\": NUMBER, \"units\": \"UNITS\"}, not a number"},
      // Empty units are noted on each stream that has them.
      {R"("LIQUID MASS DENSITY": {"value": 5, "units": ""})", false,
       "note 1: value \"LIQUID MASS DENSITY\" of \"S2\" has empty units"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const std::string text = project(c.second);
    const std::string outcome = Outcome([&] { return tarnix::tool::ReadProject(text, "p.json"); });
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << outcome;
    EXPECT_EQ(outcome.rfind("fault: ", 0) == 0, c.fault) << outcome;
    EXPECT_EQ(Outcome([&] { return tarnix::tool::ReadProjectChunked(text, "p.json", 1, 1); }),
              outcome);
  }
}

// The file path: a project of a few chunks read from disk on one thread
// and on three, valid and with a fault in its last line.
TEST_F(ReaderTest, ChunkedFileReadingBuildsWhatTheWholeTextBuilds) {
  std::string text = "{\"streams\": [\n";
  constexpr int kStreams = 8000;  // 1.3 MB: read in chunks, not whole
  for (int k = 0; k < kStreams; ++k) {
    text += std::string(k ? ",\n" : "") + "  {\"name\": \"S" + std::to_string(k) +
            "\", \"values\": {\"TOTAL MASS FLOW\": {\"value\": " + std::to_string(1000 + k) +
            ", \"units\": \"LB/H\"}, \"TOTAL MASS DENSITY\": {\"value\": 50, \"units\": \"PCF\"}}}";
  }
  text += "],\n\"lines\": [";
  for (int k = 0; k < kStreams; ++k) {
    text += std::string(k ? ", " : "") + "{\"name\": \"L" + std::to_string(k) +
            "\", \"stream\": \"S" + std::to_string(kStreams - 1 - k) + "\"}";
  }
  text += "]}\n";
  ASSERT_GT(text.size(), std::size_t{1} << 20);  // four chunks or more
  // Read by the chunks themselves, not left to the precise reader (whose
  // answer would hide a chunk read wrong).
  const tarnix::tool::project::ByteSource source{
      text.size(), [&text](std::size_t offset, std::size_t count, char* out) {
        std::memcpy(out, text.data() + offset, count);
      }};
  for (unsigned threads : {1u, 3u}) {
    LoadedProject loaded;
    EXPECT_EQ(tarnix::tool::project::ReadChunked(source, "p.json", {threads}, loaded),
              tarnix::tool::project::ChunkedOutcome::kRead)
        << threads << " threads";
    EXPECT_EQ(loaded.lines.size(), std::size_t{kStreams});
  }
  // On one thread the chunks are parsed in the pass's window: blocks much
  // smaller than a chunk have it moved and grown under the chunk under way.
  for (std::size_t blockBytes : {std::size_t{1000}, std::size_t{65536 + 3}}) {
    tarnix::tool::project::ChunkedOptions options;
    options.blockBytes = blockBytes;
    LoadedProject loaded;
    EXPECT_EQ(tarnix::tool::project::ReadChunked(source, "p.json", options, loaded),
              tarnix::tool::project::ChunkedOutcome::kRead)
        << "blocks of " << blockBytes;
    EXPECT_EQ(Describe(loaded), Describe(tarnix::tool::ReadProject(text, "p.json")))
        << "blocks of " << blockBytes;
  }
  const std::string faulty = text.substr(0, text.size() - 4) + ", \"colour\": 1}]}\n";
  const auto path = std::filesystem::temp_directory_path() /
                    ("tarnix-chunked-" + std::to_string(::getpid()) + ".json");
  const std::string* contents[] = {&text, &faulty};
  for (const std::string* content : contents) {
    { std::ofstream(path, std::ios::binary) << *content; }
    const std::string whole =
        Outcome([&] { return tarnix::tool::ReadProject(*content, path.string()); });
    // On one thread the pass reads the chunks itself, across its blocks.
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_EQ(Outcome([&] { return tarnix::tool::ReadProjectFile(path.string(), threads); }),
                whole);
    }
  }
  std::filesystem::remove(path);
}

}  // namespace

namespace {

// A text for the plain reader: in "[" and "]", followed by readable bytes
// that are not zeros (the reader must not stop on what lies past the end).
std::string PlainText(const std::string& element) {
  return "[" + element + "]" + std::string(64, '7');
}

}  // namespace

// The plain reader's numbers are the nearest doubles, as the precise
// reader's std::from_chars and simdjson give them: its fast path (Clinger's
// exact product or quotient) and its runs of eight digits at the edges of
// their ranges, and the forms it hands to from_chars.
TEST_F(ReaderTest, PlainReaderReadsNumbersAsTheOtherReaders) {
  const char* numbers[] = {"0",
                           "-0",
                           "7",
                           "3305",
                           "99792.021586",
                           "48.793985",
                           "1234567.1234567",
                           "12345678.12345678",
                           "0.1",
                           "0.000001234",
                           "-2.5",
                           "1e3",
                           "1E-3",
                           "2.5e+2",
                           "9007199254740992",
                           "9007199254740993",
                           "123456789012345678901234",
                           "0.30000000000000004",
                           "1.7976931348623157e308",
                           "2.2250738585072014e-308",
                           "4.9e-324",
                           "1e22",
                           "1e23",
                           "1e-22",
                           "1e-23",
                           "8.000000000000001",
                           "12345678901234567890",
                           "0.000000000000000000000000000001"};
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    const std::string text = PlainText(number);
    tarnix::tool::project::PlainCursor cursor(text.data(), text.data() + text.size() - 64);
    cursor.Expect('[');
    const double read = cursor.Number();
    cursor.Expect(']');
    EXPECT_TRUE(cursor.AtEnd());
    double expected = 0.0;
    const std::string_view view(number);
    ASSERT_EQ(std::from_chars(view.data(), view.data() + view.size(), expected).ec, std::errc());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected));
  }
  // Whole numbers (class ids) of each length the one-run path takes and
  // beyond it; a fraction or an exponent is no whole number.
  for (const char* number : {"3305", "1", "1234567", "12345678", "123456789012345678", "-705"}) {
    const std::string text = PlainText(number);
    tarnix::tool::project::PlainCursor cursor(text.data(), text.data() + text.size() - 64);
    cursor.Expect('[');
    EXPECT_EQ(cursor.Integer(), std::stoll(number)) << number;
  }
  for (const char* number : {"3305.0", "1e3", "1234567890123456789"}) {
    const std::string text = PlainText(number);
    tarnix::tool::project::PlainCursor cursor(text.data(), text.data() + text.size() - 64);
    cursor.Expect('[');
    EXPECT_THROW(cursor.Integer(), tarnix::tool::project::FastPathFailed) << number;
  }
}

// What the plain reader does not read is read by simdjson or named by the
// precise reader as before: forms it leaves (escapes, bytes beyond ASCII,
// a key it does not expect) and faults of the text in the chunks.
TEST_F(ReaderTest, PlainReaderLeavesOtherFormsToTheOtherReaders) {
  for (const char* element : {R"("a\n")", "\"W\xC3\xA4ter\"", "01", "1.", "-", ".5", "+1", "1e",
                              "1.5.3", "nul", "\"tab\there\"", "\"open", "1e400"}) {
    const std::string text = PlainText(element);
    tarnix::tool::project::PlainCursor cursor(text.data(), text.data() + text.size() - 64);
    EXPECT_THROW(
        {
          cursor.Expect('[');
          if (cursor.Peek() == '"') {
            cursor.String();
          } else {
            cursor.Number();
          }
          cursor.Expect(']');
        },
        tarnix::tool::project::FastPathFailed)
        << element;
  }
  // In a project: each stream its own chunk, on one thread and on three.
  for (const char* value : {R"("PRIMARY FLUID COMPONENT": "W\u00e4ter")",
                            "\"PRIMARY FLUID COMPONENT\": \"W\xC3\xA4ter\"",
                            R"("TOTAL MASS FLOW": {"units": "LB/H", "value": 1.5e3})",
                            R"("TOTAL MASS FLOW": {"value": 01, "units": "LB/H"})",
                            R"("TOTAL MASS FLOW": {"value": 1, "units": "LB/H", "value": 2})",
                            R"("TOTAL MASS FLOW": {"value": 1e400, "units": "LB/H"})",
                            R"("TOTAL MASS FLOW": 12)", "\"PRIMARY FLUID COMPONENT\": \"a\tb\""}) {
    SCOPED_TRACE(value);
    ExpectChunkedAsWhole(
        std::string(
            R"({"streams": [{"name": "S1", "values": {"TOTAL MASS DENSITY": {"value": 50, "units": "PCF"}}},
  {"name": "S2", "values": {)") +
        value + R"(}}, {"name": "S3"}],
  "lines": [{"name": "L1", "stream": "S2"}, {"name": "L2", "stream": "S3"}]})");
  }
}
