// Hostile inputs met by the tool's file handling and readers: files that
// are not regular files, output interrupted by a signal, and messages about
// inputs a user cannot otherwise see (a NUL byte, a very long parent cycle,
// a chain of parents deeper than a value lookup follows).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/unit32.h"
#include "tests/support/TestSupport.h"
#include "tool/FileText.h"
#include "tool/LineListReader.h"
#include "tool/Output.h"
#include "tool/ProjectReader.h"
#include "tool/ReadError.h"

namespace fs = std::filesystem;

namespace {

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override { units_open(); }
  void TearDown() override { units_close(); }

  std::vector<std::string> FolderEntries() const { return testsupport::Entries(folder_); }

  testsupport::TempDir dir_{"hostile"};
  fs::path folder_ = dir_.path();
};

// Runs `body` in a child process; its exit status, or 128 + the signal that
// ended it.
int InChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const tarnix::tool::ReadError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST_F(HostileInput, PipeIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = (folder_ / "p.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::function<void()>> readers = {
      [&] { tarnix::tool::LoadFileText(fifo, 0); },
      [&] { tarnix::tool::MappedFile file(fifo, 64); },
  };
  for (const auto& read : readers) {
    // No writer ever opens the pipe: a blocking open would wait forever, so
    // the child is ended by its alarm (status 128 + SIGALRM).
    int status = InChild([&] {
      ::alarm(10);
      return ReadErrorOf(read) == fifo + ": not a regular file (a pipe)" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
  }
}

TEST_F(HostileInput, InterruptedOutputLeavesNothingBehind) {
  using Temporary = tarnix::tool::AtomicFile::Temporary;
  struct Case {
    Temporary temporary;
    int signal;
  };
  // An unnamed file goes with the process, whatever ends it; a named
  // temporary file is removed by the handler of the signals a user sends.
  const Case cases[] = {{Temporary::kUnnamedWhenPossible, SIGKILL},
                        {Temporary::kNamed, SIGINT},
                        {Temporary::kNamed, SIGTERM},
                        {Temporary::kNamed, SIGHUP}};
  const fs::path target = folder_ / "res.csv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    { std::ofstream(target) << "earlier"; }
    int status = InChild([&] {
      // As in a foreground process: a shell starts background jobs, CI's
      // among them, with SIGINT ignored, and an ignored signal stays so.
      ::signal(c.signal, SIG_DFL);
      tarnix::tool::AtomicFile file(target.string(), c.temporary);
      (void)!::write(file.fd(), "partial", 7);
      ::raise(c.signal);
      return 0;
    });
    EXPECT_EQ(status, 128 + c.signal);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"res.csv"});
    EXPECT_EQ(tarnix::tool::LoadFileText(target.string(), 0), "earlier");
  }
  // Committed: the whole text under the target's name, nothing else.
  for (Temporary temporary : {Temporary::kUnnamedWhenPossible, Temporary::kNamed}) {
    tarnix::tool::AtomicFile file(target.string(), temporary);
    ASSERT_EQ(::write(file.fd(), "whole", 5), 5);
    file.Commit();
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"res.csv"});
    EXPECT_EQ(tarnix::tool::LoadFileText(target.string(), 0), "whole");
  }
}

TEST_F(HostileInput, FlushesWhileWritingKeepTheTextAndTheirFaults) {
  // Several megabytes through the writer, flushed on their own thread as
  // they are written, then committed over an earlier file: the whole text.
  const fs::path target = folder_ / "res.json";
  { std::ofstream(target) << "earlier"; }
  std::string text;
  for (int i = 0; text.size() < (std::size_t{5} << 20); ++i)
    text += "{\"line\": \"L" + std::to_string(i) + "\"}\n";
  {
    tarnix::tool::AtomicFile file(target.string());
    tarnix::tool::BufferedWriter out(file.fd(), target.string());
    out.SyncAsWritten(file.SyncAsWritten());
    for (std::size_t at = 0; at < text.size(); at += 4000)
      out.Write(std::string_view(text).substr(at, 4000));
    out.Flush();
    file.Commit();
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"res.json"});
  EXPECT_EQ(tarnix::tool::LoadFileText(target.string(), 0), text);

  // A flush that fails is reported when the thread stops, as the kernel
  // tells a write fault to one flush only (a pipe cannot be flushed).
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    tarnix::tool::BackgroundSync sync(ends[1]);
    sync.Written(std::size_t{4} << 20);
    for (int waited = 0; sync.Error() == 0 && waited < 10000; ++waited) ::usleep(1000);
    EXPECT_EQ(sync.Stop(), EINVAL);
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

// n streams S0 .. S(n-1), each but the last the child of the next; with
// `cycle` the last names S0 as its parent.
std::string ParentChain(int n, bool cycle) {
  std::string text = "{\"streams\": [";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ",";
    text += "{\"name\": \"S" + std::to_string(i) + "\"";
    if (i + 1 < n || cycle) text += ", \"parent\": \"S" + std::to_string((i + 1) % n) + "\"";
    text += "}";
  }
  return text + "], \"lines\": []}";
}

TEST_F(HostileInput, MessagesAUserCanReadAndUse) {
  // A NUL byte in a header cell is shown, not the end of the message.
  EXPECT_EQ(ReadErrorOf([] {
              tarnix::tool::ReadLineList(std::string("line,a\0b\n", 9), "l.csv");
            }).substr(0, 31),
            "l.csv: line 1, column \"a\\x00b\":");
  // A cycle through a whole large project: its length and first links.
  const std::string cycle =
      ReadErrorOf([] { tarnix::tool::ReadProject(ParentChain(20000, true), "p.json"); });
  EXPECT_EQ(cycle,
            "p.json: stream \"S0\" (streams[0]): parent cycle: \"S0\" -> \"S1\" -> \"S2\" "
            "-> \"S3\" -> \"S4\" -> ... -> \"S0\" (20000 links)");
  EXPECT_NE(ReadErrorOf([] {
              tarnix::tool::ReadProject(ParentChain(3, true), "p.json");
            }).find("parent cycle: \"S0\" -> \"S1\" -> \"S2\" -> \"S0\" (3 links)"),
            std::string::npos);
  // A lookup follows an item and 255 parents: S0 may have 255 above it,
  // not 256, whatever order the file gives the streams in.
  EXPECT_EQ(ReadErrorOf([] { tarnix::tool::ReadProject(ParentChain(256, false), "p.json"); }),
            "(accepted)");
  EXPECT_EQ(ReadErrorOf([] { tarnix::tool::ReadProject(ParentChain(257, false), "p.json"); }),
            "p.json: stream \"S0\" (streams[0]): has 256 parents above it, more than the 255 a "
            "lookup of a value follows (shorten the chain of parents)");
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(HostileInput, DeepNestingIsRefusedAtItsPlaceWithoutRecursion) {
  // Where a million levels overflowed the stack: the bracket that opens
  // the 65th level is named, in the streams list, in a text value and in
  // a stream value.
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string tooDeep = "arrays and objects nest deeper than 64 levels here";
  const Case cases[] = {
      {"{\"streams\":" + Repeat("[", 1000000) + Repeat("]", 1000000) + ",\"lines\":[]}",
       "p.json:1:75: " + tooDeep},
      {"{\"description\":" + Repeat("{\"a\":", 100000) + "1" + Repeat("}", 100000) + "}",
       "p.json:1:331: " + tooDeep},
      {"{\"streams\":[{\"name\":\"S\",\"values\":{\"TYPE\":" + Repeat("[", 100000) +
           Repeat("]", 100000) + "}}]}",
       "p.json:1:102: " + tooDeep},
      // 64 levels are read; the value is then refused for what it is.
      {"{\"description\":" + Repeat("[", 63) + Repeat("]", 63) + "}",
       "p.json: \"description\" must be a text, not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ReadErrorOf([&] {
                tarnix::tool::ReadProject(c.text, "p.json");
              }).substr(0, c.message.size()),
              c.message);
  }
}

TEST_F(HostileInput, FaultAtTheEndOfALargeProjectIsFoundInOnePass) {
  // Every line a stream; the last line has an unknown key. The precise
  // reader walks the text once to the fault, then once more for syntax
  // faults, whatever the size: never a rescan per item.
  const int lines = 5000;
  std::string text = "{\"streams\": [";
  for (int i = 0; i < lines; ++i) {
    text += (i ? ",\n" : "\n") + std::string("{\"name\": \"S") + std::to_string(i) +
            "\", \"values\": {\"TOTAL MASS FLOW\": {\"value\": 1000, \"units\": \"LB/H\"}}}";
  }
  text += "], \"lines\": [";
  for (int i = 0; i < lines; ++i) {
    text += (i ? ",\n" : "\n") + std::string("{\"name\": \"L") + std::to_string(i) +
            "\", \"stream\": \"S" + std::to_string(i) + "\"" +
            (i + 1 == lines ? ", \"colour\": \"red\"" : "") + "}";
  }
  text += "]}";
  std::size_t scanned = 0;
  const std::string precise =
      ReadErrorOf([&] { tarnix::tool::ReadProjectPrecise(text, "p.json", &scanned); });
  // The line is named once its name has been read.
  EXPECT_EQ(precise.rfind("p.json: line \"L4999\" (lines[4999]): unknown key \"colour\"", 0), 0u)
      << precise;
  EXPECT_LE(scanned, 2 * text.size());
  EXPECT_EQ(ReadErrorOf([&] { tarnix::tool::ReadProject(text, "p.json"); }), precise);
  // A syntax fault after the content fault comes first, wherever it is.
  text.back() = ']';
  EXPECT_EQ(ReadErrorOf([&] { tarnix::tool::ReadProject(text, "p.json"); }),
            "p.json:10001:55: expected ',' or '}' after an object member, not ']'");
}

TEST_F(HostileInput, MessagesOnLargeBadTextsStayShort) {
  const std::size_t size = 1 << 20;
  const std::string texts[] = {
      std::string(size, ' '),
      std::string(size, '\n'),
      "[" + Repeat("[],", size / 3),
      "\"" + std::string(size, 'x'),
      "{\"" + std::string(size, 'k') + "\": 1}",
      "{\"unitSystem\": \"" + std::string(size, 'u') + "\"}",
      "{\"lines\": [" + std::string(size, '7') + "x]}",
  };
  for (const std::string& text : texts) {
    const std::string message = ReadErrorOf([&] { tarnix::tool::ReadProject(text, "p.json"); });
    EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
  }
  EXPECT_EQ(ReadErrorOf([&] { tarnix::tool::ReadProject(texts[1], "p.json"); }),
            "p.json:1048577:1: the file ends where a value should be");
}

}  // namespace
