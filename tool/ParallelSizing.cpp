// Sizing a project's lines on one or several threads: each thread takes one
// contiguous run of lines; the texts it meets are merged in line order.
#include "tool/ParallelSizing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/vocabulary.h"
#include "minihost/Runtime.h"
#include "tool/Cpus.h"
#include "tool/OrderedBlocks.h"

namespace tarnix::tool {
namespace {

// The line a thread is sizing: the message sink files m_printf texts under
// it. Per thread, so lines sized at once on several threads keep their own
// messages.
thread_local LineResult* t_currentLine = nullptr;

// Projects shorter than this are sized on one thread: starting threads
// would cost more than it saves.
constexpr std::size_t kMinLinesForThreads = 2000;
constexpr unsigned kMaxDefaultThreads = 8;

// Texts seen by one thread, interned into the run's table once the threads
// are done.
struct LocalTexts {
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::uint32_t> index;

  std::uint32_t Intern(std::string_view text) {
    auto [it, added] =
        index.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
    if (added) texts.emplace_back(text);
    return it->second;
  }
};

// Why the property database could not be used for lines, by line index.
// Nearly every run has none: kept per thread, only for the lines it failed.
using DatabaseProblems = std::vector<std::pair<std::size_t, std::string>>;

// Sizes lines [begin, end) into lines[0, end - begin), each line's property
// database fault appended to `problems` in line order. `intern` answers the index
// of a method or units text; `done` is called after each line. `extras`
// (null under --brief): each line's fluid and notes are found and the line
// is rated, on the same thread while its objects are in cache.
template <typename Intern, typename Done>
void SizeRange(const LoadedProject& loaded, DoTarnixFunction doTarnix, const LineExtras* extras,
               std::size_t begin, std::size_t end, LineResult* lines, DatabaseProblems& problems,
               Intern&& intern, Done&& done) {
  minihost::Project& project = *loaded.project;
  // Each line bound to its stream's item first, in one pass whose lookups
  // overlap (the prefetch runs kAhead lines ahead), so that each call binds
  // its stream without a lookup among all the project's streams.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = begin; i < std::min(end, begin + kAhead); ++i)
    project.PrefetchLineStream(*loaded.lines[i].item);
  for (std::size_t i = begin; i < end; ++i) {
    if (i + kAhead < end) project.PrefetchLineStream(*loaded.lines[i + kAhead].item);
    project.ResolveLineStream(*loaded.lines[i].item);
  }
  std::array<char, kOvTextSize> method{};
  for (std::size_t i = begin; i < end; ++i) {
    const LineJob& job = loaded.lines[i];
    LineResult& result = lines[i - begin];
    result.line = job.item;
    t_currentLine = &result;
    minihost::ClearUnitDiagnostics();
    minihost::ClearDatabaseProblem();
    // The host hands the method name in a writable buffer: the module
    // writes the default name into an empty one.
    std::memcpy(method.data(), job.method.data(), job.method.size());
    method[job.method.size()] = '\0';
    COvStream line(job.item);
    {
      // Declared as the host declares its calls: the database file is
      // checked for changes once per call, not at each table access.
      minihost::HostCallScope call;
      result.result = doTarnix(project.project(), project.simCase(), &line, method.data());
    }
    if (result.result == 0) {
      if (std::string problem = minihost::DatabaseProblem(); !problem.empty()) {
        result.notes.push_back("the property database could not be used: " + problem);
        problems.emplace_back(i, std::move(problem));
      }
    }
    result.method = intern(std::string_view(method.data()));
    if (const minihost::Value* diameter = job.item->Find(VALUE_DIAMETER);
        diameter && diameter->kind == minihost::Value::Kind::kNumber) {
      result.hasDiameter = true;
      result.diameter = diameter->number;
      result.units = intern(diameter->units());
    }
    if (extras != nullptr) {
      DescribeLine(extras->inputs, project.project(), project.simCase(), line, method.data(),
                   result);
      AddReaderNotes(loaded, i, result);
      RateLine(extras->rating, loaded, method.data(), i, result);
    }
    done(i - begin + 1);
  }
  t_currentLine = nullptr;
}

// The module's messages filed under the thread's current line, and room for
// the "Diameter" each line receives (ReserveDiameters) unless made already.
void StartSizing(const LoadedProject& loaded, bool diametersReserved) {
  minihost::SetMessageSink([](std::string_view message) {
    if (t_currentLine) t_currentLine->messages.emplace_back(message);
  });
  if (!diametersReserved) ReserveDiameters(loaded);
}

// Why the property database failed lines, on stderr: each cause once, with
// the first line it failed and how many more. `problems` is in line order.
void ReportDatabaseProblems(const LoadedProject& loaded, const DatabaseProblems& problems,
                            const SizeHooks& hooks) {
  std::vector<std::pair<std::size_t, std::size_t>> causes;  // first entry, count
  for (std::size_t i = 0; i < problems.size(); ++i) {
    auto same = std::find_if(causes.begin(), causes.end(), [&](const auto& cause) {
      return problems[cause.first].second == problems[i].second;
    });
    if (same == causes.end())
      causes.emplace_back(i, 1);
    else
      ++same->second;
  }
  for (const auto& [first, count] : causes) {
    std::string more;
    if (count > 1) more = " (and " + std::to_string(count - 1) + " more lines)";
    const auto& [line, problem] = problems[first];
    hooks.Report("line \"" + std::string(loaded.lines[line].item->name) + "\" not sized" + more +
                 ": " + problem);
  }
}

// The threads' problems joined in line order.
DatabaseProblems JoinProblems(std::vector<DatabaseProblems>& perThread) {
  DatabaseProblems joined;
  for (DatabaseProblems& problems : perThread) {
    joined.insert(joined.end(), std::make_move_iterator(problems.begin()),
                  std::make_move_iterator(problems.end()));
  }
  std::sort(joined.begin(), joined.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return joined;
}

}  // namespace

void ReserveDiameters(const LoadedProject& loaded) {
  for (const LineJob& job : loaded.lines) job.item->ReserveValues(job.item->ValueCount() + 1);
}

unsigned ThreadCount(int jobs, std::size_t lines) {
  if (lines < kMinLinesForThreads) return 1;
  unsigned count =
      jobs > 0 ? static_cast<unsigned>(jobs) : std::min(UsableCpuCount(), kMaxDefaultThreads);
  return static_cast<unsigned>(std::min<std::size_t>(count, lines));
}

// What the reader did with the line's input (converted flows, method
// names, empty units), after the notes the line has.
void AddReaderNotes(const LoadedProject& loaded, std::size_t index, LineResult& result) {
  if (loaded.lineNotes.empty() && loaded.itemNotes.empty() && !loaded.allowanceWithoutUnits) return;
  std::vector<std::string> notes = LineNotes(loaded, index);
  result.notes.insert(result.notes.end(), std::make_move_iterator(notes.begin()),
                      std::make_move_iterator(notes.end()));
}

// Sizes every line, on `threads` threads each taking one contiguous run of
// lines. The module keeps no state between calls and the runtime's per-call
// state (unit caches and diagnostics, the table service's lists, the current
// line's messages) is per thread, so the results, stored by line index, are
// the same as those of one thread. Items of different lines are distinct
// objects; the project store's shared arena is locked.
SizingResults SizeLines(const LoadedProject& loaded, DoTarnixFunction doTarnix,
                        const LineExtras* extras, unsigned threads, const SizeHooks& hooks,
                        bool diametersReserved) {
  SizingResults results;
  const std::size_t total = loaded.lines.size();
  results.lines.resize(total);
  StartSizing(loaded, diametersReserved);
  std::vector<DatabaseProblems> problems(std::max(threads, 1u));
  auto progress = [&hooks, total](std::size_t done) {
    if (hooks.progress) hooks.progress(std::min(done, total), total);
  };
  if (threads <= 1) {
    SizeRange(
        loaded, doTarnix, extras, 0, total, results.lines.data(), problems[0],
        [&results](std::string_view text) { return results.Intern(text); }, progress);
  } else {
    std::vector<LocalTexts> texts(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    const std::size_t chunk = total / threads, extra = total % threads;
    std::size_t begin = 0;
    for (unsigned t = 0; t < threads; ++t) {
      const std::size_t end = begin + chunk + (t < extra ? 1 : 0);
      // The first thread draws the progress of all, estimated from its own.
      workers.emplace_back([&, t, begin, end] {
        LocalTexts& local = texts[t];
        SizeRange(
            loaded, doTarnix, extras, begin, end, results.lines.data() + begin, problems[t],
            [&local](std::string_view text) { return local.Intern(text); },
            [&, t, end, begin](std::size_t done) {
              if (t == 0 && done < end - begin) progress(done * threads);
            });
      });
      begin = end;
    }
    for (std::thread& worker : workers) worker.join();
    progress(total);
    // Local text indices to the run's table, in line order.
    begin = 0;
    for (unsigned t = 0; t < threads; ++t) {
      const std::size_t end = begin + chunk + (t < extra ? 1 : 0);
      std::vector<std::uint32_t> global(texts[t].texts.size(), 0);
      std::vector<bool> mapped(texts[t].texts.size(), false);
      auto map = [&](std::uint32_t local) {
        if (!mapped[local]) {
          global[local] = results.Intern(texts[t].texts[local]);
          mapped[local] = true;
        }
        return global[local];
      };
      for (std::size_t i = begin; i < end; ++i) {
        LineResult& result = results.lines[i];
        result.method = map(result.method);
        if (result.hasDiameter) result.units = map(result.units);
      }
      begin = end;
    }
  }
  minihost::SetMessageSink({});
  ReportDatabaseProblems(loaded, JoinProblems(problems), hooks);
  return results;
}

// Blocks of lines handed out in line order: the first block is written
// after some 256 lines are sized rather than after a thread's whole run,
// and the disk writes the output while the rest are sized. A block of
// rated lines is some 0.45 MB of JSON; the threads stay kBlocksAhead blocks
// each ahead of the writer.
constexpr std::size_t kBlockLines = 256;
constexpr std::size_t kBlocksAhead = 2;

std::size_t SizeAndWriteLines(const LoadedProject& loaded, DoTarnixFunction doTarnix,
                              const LineExtras* extras, unsigned threads, const SizeHooks& hooks,
                              const SizingResults& shape, const LineWriter& writer,
                              BufferedWriter& out, bool diametersReserved) {
  const std::size_t total = loaded.lines.size();
  StartSizing(loaded, diametersReserved);
  // Per thread: the texts its lines met (a line is formatted with the
  // table that holds its method and units), the block being sized, and
  // the count of lines sized.
  struct ThreadState {
    SizingResults texts;
    std::vector<LineResult> block;
    DatabaseProblems problems;
    std::size_t sized = 0;
  };
  std::vector<ThreadState> states(std::max(threads, 1u));
  for (ThreadState& state : states) {
    state.texts.rated = shape.rated;
    state.texts.metric = shape.metric;
  }
  writer.Head(shape, out);
  WriteInOrder(
      (total + kBlockLines - 1) / kBlockLines, threads, std::size_t{threads} * kBlocksAhead,
      [&](unsigned thread, std::size_t b, TextBlock& text) {
        ThreadState& state = states[thread];
        const std::size_t begin = b * kBlockLines, end = std::min(total, begin + kBlockLines);
        state.block.clear();
        state.block.resize(end - begin);
        SizeRange(
            loaded, doTarnix, extras, begin, end, state.block.data(), state.problems,
            [&state](std::string_view name) { return state.texts.Intern(name); },
            [](std::size_t) {});
        BufferedWriter block(text);
        for (std::size_t i = begin; i < end; ++i) {
          LineResult& result = state.block[i - begin];
          // A rated line has them from the sizing loop, before the rating's.
          if (extras == nullptr) AddReaderNotes(loaded, i, result);
          if (IsSized(result)) ++state.sized;
          writer.Line(state.texts, i, result, block);
        }
        block.Flush();
      },
      [&](std::size_t b, std::string_view text) {
        out.WriteDirect(text);
        if (hooks.progress) hooks.progress(std::min(total, (b + 1) * kBlockLines), total);
      });
  writer.Tail(total, out);
  minihost::SetMessageSink({});
  std::vector<DatabaseProblems> problems;
  problems.reserve(states.size());
  std::size_t sized = 0;
  for (ThreadState& state : states) {
    problems.push_back(std::move(state.problems));
    sized += state.sized;
  }
  ReportDatabaseProblems(loaded, JoinProblems(problems), hooks);
  return sized;
}

}  // namespace tarnix::tool
