// Sizing a project: load it, hand every line to the module as the host
// does, rate the sized lines, and write the results.
#include "tool/Sizing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "host/unit32.h"
#include "host/vocabulary.h"
#include "minihost/Runtime.h"
#include "minihost/db/PropertyDatabaseFile.h"
#include "rating/WorkingUnits.h"
#include "tool/CacheDirectory.h"
#include "tool/FileText.h"
#include "tool/LineInputs.h"
#include "tool/LineListReader.h"
#include "tool/Module.h"
#include "tool/Output.h"
#include "tool/ParallelSizing.h"
#include "tool/ProjectReader.h"
#include "tool/Rating.h"
#include "tool/ReadError.h"
#include "tool/XlsxWriter.h"

#ifndef TARNIX_VERSION
#define TARNIX_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace tarnix::tool {
namespace {

enum class ProjectKind { kJson, kLineList, kUnknown };

// By the extension: .json a project file, .csv and .tsv a line list.
ProjectKind KindByExtension(const std::string& path) {
  const std::string extension = fs::path(path).extension().string();
  if (EqualsIgnoringAsciiCase(extension, ".json")) return ProjectKind::kJson;
  if (EqualsIgnoringAsciiCase(extension, ".csv") || EqualsIgnoringAsciiCase(extension, ".tsv"))
    return ProjectKind::kLineList;
  return ProjectKind::kUnknown;
}

// Any other name, by the first byte that is not blank (after a byte-order
// mark): a JSON project opens with "{"; a line list with its header, a
// letter or a quote.
ProjectKind KindByContent(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '{') return ProjectKind::kJson;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '"') return ProjectKind::kLineList;
    return ProjectKind::kUnknown;
  }
  return ProjectKind::kUnknown;
}

// The format of the results: --format, else the output file's extension,
// else the table. Throws ReadError for an output extension that names no
// format when --format is not given.
Format ResultFormat(const SizeOptions& options, const SizeHooks& hooks) {
  if (!options.output) return options.format;
  const OutputFormat* byExtension = OutputFormatForFile(*options.output);
  if (options.formatGiven) {
    if (byExtension && byExtension->format != options.format) {
      hooks.Warn(
          *options.output + ": written as " + std::string(OutputFormatOf(options.format).name) +
          " (--format), not as its extension suggests (" + std::string(byExtension->name) + ")");
    }
    return options.format;
  }
  if (byExtension) return byExtension->format;
  std::string known;
  for (const OutputFormat& format : OutputFormats()) {
    for (std::string_view extension : format.extensions) {
      if (extension.empty()) continue;
      if (!known.empty()) known += ", ";
      known += extension;
    }
  }
  throw ReadError(*options.output, "",
                  "the extension names no output format (known: " + known +
                      "): give --format or name the file so");
}

// Keeps the units library open for the whole run, so the module does not
// reopen it for every line.
class UnitsSession {
 public:
  UnitsSession() {
    opened_ = units_is_open() == 0;
    if (opened_) units_open();
  }
  ~UnitsSession() {
    if (opened_) units_close();
  }
  bool Loaded() const { return units_is_open() != 0; }

 private:
  bool opened_ = false;
};

// A task on a thread of its own, joined at the latest when this goes. A
// task that finds no thread to be had is not run: the caller does its work
// later itself.
class BackgroundTask {
 public:
  BackgroundTask() = default;
  ~BackgroundTask() { Join(); }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  template <class Task>
  void Start(Task&& task) {
    try {
      thread_ = std::thread(std::forward<Task>(task));
    } catch (const std::system_error&) {
      // left to the caller
    }
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// ReserveDiameters on a thread of its own while the calling thread checks
// the database, prepares the rating and makes the output file: on the
// generated 100,000-line project a pass of 0.9-1.1 ms over the lines' items
// and some 1.2 ms of those checks, one after the other before. From the
// end of the reading to the first line sized: 2.05 -> 1.3-1.5 ms on 2 CPUs
// (medians of 12 interleaved runs, q1 to q3 within 0.3 ms); on 7 CPUs of a
// loaded machine the thread often started late (2.17 -> 2.12 ms).
// Touches the lines' items only, which nothing else does until Wait.
// Without a thread to be had (or a short project), the sizing makes it.
class DiametersReserved {
 public:
  explicit DiametersReserved(const LoadedProject& loaded) {
    // Below this the pass takes less than starting a thread.
    constexpr std::size_t kMinLines = 10000;
    if (loaded.lines.size() < kMinLines) return;
    task_.Start([this, &loaded] {
      try {
        ReserveDiameters(loaded);
        made_ = true;
      } catch (...) {
        // made again by the sizing, which reports the fault
      }
    });
  }
  // True when the room was made.
  bool Wait() {
    task_.Join();
    return made_;
  }

 private:
  bool made_ = false;    // written by the task, read after the join
  BackgroundTask task_;  // last: joined before made_ goes
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// The runtime's process-wide state (the cache folder, the unit system, the
// message sink, the units library session) is set for a run and cleared
// after it: one run at a time in a process, whichever thread starts it.
std::mutex g_runLock;

// Reads the project of `options` (a file or a text given in memory) into
// `loaded`, by its kind (by the extension, else by the content).
void ReadInto(const SizeOptions& options, ProjectKind kind, LoadedProject& loaded) {
  if (options.projectText) {
    // A text given in memory, read as the file of its name would be.
    if (kind == ProjectKind::kUnknown) kind = KindByContent(*options.projectText);
    if (kind == ProjectKind::kJson) {
      loaded = ReadProject(*options.projectText, options.project);
    } else if (kind == ProjectKind::kLineList) {
      loaded = ReadLineList(*options.projectText, options.project);
    } else {
      throw ReadError(options.project, "",
                      "neither a project file (JSON, opening with \"{\") nor a line list (CSV "
                      "with a header row): name it .json or .csv");
    }
  } else if (kind == ProjectKind::kLineList) {
    std::string text = LoadFileText(options.project, 0);
    loaded = ReadLineList(text, options.project);
  } else if (kind == ProjectKind::kJson) {
    // Read in chunks on the sizing's threads, holding only the chunks
    // being read: the file is never in memory whole.
    loaded = ReadProjectFile(options.project, ThreadCount(options.jobs, SIZE_MAX));
  } else {
    // Mapped, not copied: a large project file is parsed where the page
    // cache holds it, and released as soon as the project is built.
    MappedFile file(options.project, JsonReadPadding());
    if (kind == ProjectKind::kUnknown) kind = KindByContent(file.Text());
    if (kind == ProjectKind::kJson) {
      loaded = ReadProject(file.Text(), file.Padding(), options.project);
    } else if (kind == ProjectKind::kLineList) {
      loaded = ReadLineList(std::string(file.Text()), options.project);
    } else {
      throw ReadError(options.project, "",
                      "neither a project file (JSON, opening with \"{\") nor a line list (CSV "
                      "with a header row): name it .json or .csv");
    }
  }
}

// Sizes and rates a project. `streamed`: results written line by line
// (JSON, CSV) to an output file on several threads are written while the
// lines are sized, and the project's `written` is set.
std::unique_ptr<SizedProject> SizeProjectUnguarded(const SizeOptions& options,
                                                   const SizeHooks& hooks, bool streamed) {
  auto sized = std::make_unique<SizedProject>();
  sized->options = options;
  Format& format = sized->format;
  format = ResultFormat(options, hooks);
  // A workbook is binary and written by name: refused before any work.
  if (format == Format::kXlsx) {
    if (!options.output) {
      throw SizeError(SizeError::Kind::kInput,
                      "--format xlsx writes a workbook to a file: give --output FILE.xlsx");
    }
    if (IsTerminal(*options.output)) {
      throw SizeError(
          SizeError::Kind::kInput,
          *options.output + ": a workbook is not written to a terminal: give --output FILE.xlsx");
    }
  }
  // The units library's unit system read on a thread of its own while the
  // module loads and the project file is read (5 to 8 ms of a run's fixed
  // cost); the first units_open or unit check waits for it. Without a
  // thread to be had, the first of them reads it as before.
  BackgroundTask preload;
  preload.Start(minihost::LoadUnitSystem);
  fs::path modulePath = options.module ? fs::path(*options.module)
                                       : ExecutableDirectory() / ".." / "lib" / "libtarnix.so";
  sized->modulePath = modulePath.string();
  Module module(modulePath.string());

  int unitType = 0;
  // Opened once the project is read (and the unit system with it), and
  // checked first whatever the read gave: a unit system that cannot be
  // loaded is the fault reported, before any of the project's.
  std::optional<UnitsSession> units;
  auto openUnits = [&] {
    preload.Join();
    units.emplace();
    if (!units->Loaded()) {
      std::vector<std::string> reasons = minihost::UnitDiagnostics();
      throw SizeError(
          SizeError::Kind::kInput,
          reasons.empty() ? "the units library could not load its unit system" : reasons.back());
    }
  };

  ProjectKind kind = KindByExtension(options.project);
  LoadedProject& loaded = sized->loaded;
  try {
    ReadInto(options, kind, loaded);
  } catch (...) {
    openUnits();
    throw;
  }
  openUnits();
  if (loaded.lines.empty()) hooks.Warn(options.project + ": the project has no lines");
  for (const std::string& warning : loaded.warnings) hooks.Warn(options.project + ": " + warning);

  unitType = options.unitType.value_or(loaded.unitType.value_or(0));
  if (options.allowance) {
    const auto& [value, unitsText] = *options.allowance;
    if (!std::isfinite(value)) throw ReadError("--allowance", "", "the number is not finite");
    std::string_view canonical = unitsText;
    if (std::optional<std::string> fault = AllowanceUnitsFault(canonical))
      throw ReadError("--allowance", "", *fault);
    loaded.project->Config().SetNumber(ALLOWANCE_VALUE_NAME, value, canonical);
    loaded.allowanceWithoutUnits = canonical.empty();
  }
  DiametersReserved diameters(loaded);
  std::string cacheDirectory = ResolveCacheDirectory(options, loaded);

  if (options.output && SameFile(*options.output, options.project)) {
    throw SizeError(SizeError::Kind::kInput,
                    *options.output + ": the output would overwrite the project file");
  }

  // The rating's data and options are checked before any line is sized.
  std::unique_ptr<RatingSetup>& rating = sized->rating;
  if (!options.brief) rating = PrepareRating(options, loaded, cacheDirectory, unitType);

  minihost::SetSystemCacheDir(cacheDirectory);
  minihost::SetUnitType(unitType);
  InputsContext inputs;
  if (!options.brief) {
    inputs.unitType = unitType;
    inputs.tables = minihost::propdb::ListTables(cacheDirectory);
    std::sort(inputs.tables.begin(), inputs.tables.end());
  }
  const unsigned threads = ThreadCount(options.jobs, loaded.lines.size());
  SizingResults& results = sized->results;
  RunInfo& run = sized->run;
  run.project = options.project;
  run.unitSystem = unitType == UNIT_TYPE_METRIC ? "metric" : "inch-pound";
  run.database = (fs::path(cacheDirectory) / minihost::propdb::kDatabaseFileName).string();
  run.version = TARNIX_VERSION;
  if (rating) {
    const bool metric = unitType == UNIT_TYPE_METRIC;
    run.rating = RunInfo::Rating{rating->basisPath, rating->settings.schedule,
                                 rating->settings.roughnessIn * (metric ? rating::kMmPerIn : 1.0),
                                 metric ? "mm" : "in", rating->settings.erosionalC};
  }
  // What the outputs need of the run besides the lines.
  auto setShape = [&](SizingResults& shape) {
    if (!options.brief) shape.run = run;
    shape.rated = !options.brief;
    shape.metric = unitType == UNIT_TYPE_METRIC;
  };
  // Written while the lines are sized: the output file is made first. Should
  // it fail, the results are written after the sizing, where the same fault
  // is met and reported as it is for every other format. On one thread too:
  // the results are then held a block of lines at a time, not 96 bytes a
  // line for the whole project (9.6 MB of fresh pages for 100,000 lines).
  std::optional<AtomicFile> file;
  if (streamed && options.output && WrittenByLine(format)) {
    try {
      file.emplace(*options.output);
    } catch (const std::system_error&) {
      file.reset();
    }
  }
  {
    // One state of the database for the whole run, whatever the thread
    // count: a change made while the lines are sized is seen by the next
    // run. When it cannot be had, each line finds out for itself (and
    // the cause is reported with the lines it failed).
    minihost::DatabaseSnapshot snapshot(cacheDirectory + "\\" +
                                        minihost::propdb::kDatabaseFileName);
    std::optional<LineExtras> extras;
    if (rating) extras.emplace(LineExtras{inputs, *rating});
    if (file) {
      BufferedWriter out(file->fd(), *options.output);
      out.SyncAsWritten(file->SyncAsWritten());
      setShape(results);
      const LineWriter writer(results, format);
      sized->sizedCount = SizeAndWriteLines(loaded, module.doTarnix(), extras ? &*extras : nullptr,
                                            threads, hooks, results, writer, out, diameters.Wait());
      out.Flush();
    } else {
      results = SizeLines(loaded, module.doTarnix(), extras ? &*extras : nullptr, threads, hooks,
                          diameters.Wait());
    }
  }
  sized->lineCount = loaded.lines.size();
  if (file) {
    file->Commit();
    sized->written = true;
    return sized;
  }
  // Under --brief, what the reader did with the input, on the lines it
  // concerns (a rated run adds it in the sizing loop, before the rating's).
  if (!rating) {
    for (std::size_t i = 0; i < results.lines.size(); ++i)
      AddReaderNotes(loaded, i, results.lines[i]);
  }
  setShape(results);
  sized->sizedCount = results.SizedCount();
  return sized;
}

// Runs `work`, turning the faults of the readers, the module loader, the
// runtime and the writers into a SizeError with the text the tool prints.
template <typename Work>
auto AsSizeError(const SizeOptions& options, Work&& work) {
  try {
    return work();
  } catch (const SizeError&) {
    throw;
  } catch (const ReadError& error) {
    throw SizeError(SizeError::Kind::kInput, error.what());
  } catch (const ModuleError& error) {
    throw SizeError(SizeError::Kind::kModule, error.what());
  } catch (const minihost::InputError& error) {
    throw SizeError(SizeError::Kind::kInput, options.project + ": " + error.what());
  } catch (const std::system_error& error) {
    throw SizeError(SizeError::Kind::kOutput, error.what());
  } catch (const WorkbookError& error) {
    throw SizeError(SizeError::Kind::kOutput, error.what());
  }
}

}  // namespace

SizedProject::~SizedProject() = default;

Format ChooseFormat(const SizeOptions& options, const SizeHooks& hooks) {
  return AsSizeError(options, [&] { return ResultFormat(options, hooks); });
}

std::unique_ptr<SizedProject> SizeProject(const SizeOptions& options, const SizeHooks& hooks) {
  std::lock_guard<std::mutex> lock(g_runLock);
  return AsSizeError(options, [&] { return SizeProjectUnguarded(options, hooks, false); });
}

std::unique_ptr<SizedProject> SizeAndWriteProject(const SizeOptions& options,
                                                  const SizeHooks& hooks) {
  std::unique_ptr<SizedProject> sized;
  {
    std::lock_guard<std::mutex> lock(g_runLock);
    sized = AsSizeError(options, [&] { return SizeProjectUnguarded(options, hooks, true); });
  }
  if (!sized->written) WriteSizedProject(*sized, sized->format, options.output);
  return sized;
}

void WriteSizedProject(const SizedProject& sized, Format format,
                       const std::optional<std::string>& output) {
  AsSizeError(sized.options, [&] {
    if (format == Format::kXlsx) {
      if (!output) {
        throw SizeError(SizeError::Kind::kInput,
                        "--format xlsx writes a workbook to a file: give --output FILE.xlsx");
      }
      WriteWorkbook(sized.results,
                    DescribeRun(sized.options, sized.run, sized.modulePath, sized.results,
                                sized.rating.get()),
                    *output);
    } else if (output) {
      AtomicFile file(*output);
      BufferedWriter out(file.fd(), *output);
      out.SyncAsWritten(file.SyncAsWritten());
      WriteResults(sized.results, format, out);
      file.Commit();
    } else {
      BufferedWriter out(STDOUT_FILENO, "standard output");
      WriteResults(sized.results, format, out);
    }
  });
}

std::string SizedProjectText(const SizedProject& sized, Format format) {
  return AsSizeError(sized.options, [&] {
    // The writers write to a file descriptor: an anonymous file in memory.
    const int fd = ::memfd_create("tarnix-results", MFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
    std::string text;
    try {
      {
        BufferedWriter out(fd, "the results");
        WriteResults(sized.results, format, out);
      }
      const off_t size = ::lseek(fd, 0, SEEK_END);
      if (size < 0) throw std::system_error(errno, std::generic_category(), "the results");
      text.resize(static_cast<std::size_t>(size));
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t got =
            ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::system_error(errno, std::generic_category(), "the results");
        done += static_cast<std::size_t>(got);
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return text;
  });
}

}  // namespace tarnix::tool
