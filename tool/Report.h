// Results of sizing a project and the three ways the tool prints them.
#ifndef TARNIX_TOOL_REPORT_H
#define TARNIX_TOOL_REPORT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rating/LineRating.h"
#include "tool/LineFluid.h"
#include "tool/Output.h"

struct OvItem;

namespace tarnix::tool {

// An optional value held on the heap: one pointer in the line's result
// while it is empty, as it stays under --brief (held in place, the fluid
// and the rating made each result 496 bytes, 47 MiB of fresh memory for
// 100,000 lines before the first was sized). Used as std::optional is.
template <typename T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(T value) {
    value_ = std::make_unique<T>(std::move(value));
    return *this;
  }

  template <typename... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }
  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

struct LineResult {
  const OvItem* line = nullptr;
  std::uint32_t method = 0;  // index into SizingResults::texts
  std::uint32_t units = 0;   // index into SizingResults::texts
  int result = 0;            // what DoTarnix answered
  bool hasDiameter = false;  // a "Diameter" value was written
  double diameter = 0.0;
  std::vector<std::string> messages;  // the module's own, verbatim
  // The line's fluid as gathered for the rating; empty under --brief.
  Boxed<LineFluid> fluid;
  // The tool's own texts on the line (why it was not sized, what was
  // assumed), kept apart from the module's messages.
  std::vector<std::string> notes;
  // The line in its pipe; empty under --brief and for a line not sized or
  // with no fluid to rate.
  Boxed<rating::LineRating> rating;
};

// What the run was made of: the JSON output's "run" object and the HTML
// report's header.
struct RunInfo {
  std::string project;     // the project file or line list, as given
  std::string unitSystem;  // "inch-pound" or "metric"
  std::string database;    // the property database file the module read
  std::string version;     // the tool's version
  // What the lines were rated with; absent when they were not rated.
  struct Rating {
    std::string designBasis;  // the basis file
    std::string schedule;
    double roughness = 0.0;      // in the run's length units: in, or mm when metric
    std::string roughnessUnits;  // "in" or "mm"
    double erosionalC = 0.0;     // API RP 14E constant, ft/s (lb/ft3)^0.5
  };
  std::optional<Rating> rating;
};

struct SizingResults {
  // Absent under --brief, whose output keeps the sizing results alone.
  std::optional<RunInfo> run;
  // Method names and units texts repeat on almost every line: each distinct
  // text is kept once.
  std::vector<std::string> texts;
  // Each of `texts` as a JSON string literal, made by Intern beside it: a
  // brief JSON line writes two of them (its method and units), checked and
  // escaped at each line before (callgrind, 10,000 lines of the generated
  // project, --jobs 1: WriteJsonLine 7.68M -> 5.12M instructions).
  std::vector<std::string> jsonTexts;
  std::vector<LineResult> lines;
  // Lines were rated (not --brief): the outputs carry the rating's figures,
  // in metric units when `metric`.
  bool rated = false;
  bool metric = false;

  std::uint32_t Intern(std::string_view text);

 private:
  std::unordered_map<std::string, std::uint32_t> index_;
  std::uint32_t last_ = 0;

 public:
  std::size_t SizedCount() const;
};

// Sized: the module answered 1 and wrote a positive diameter.
bool IsSized(const LineResult& line);

// The line's messages joined by " | " into `joined` (replacing what it held).
void JoinMessages(const LineResult& line, std::string& joined);
// Texts joined with " | ".
void JoinTexts(const std::vector<std::string>& texts, std::string& joined);

// The tool's notes on a line in output order: its own (why it was not
// sized, the rating's), then those on how its fluid was found.
template <typename Visit>
void ForEachNote(const LineResult& line, Visit&& visit) {
  for (const std::string& note : line.notes) visit(note);
  if (line.fluid) {
    for (const std::string& note : line.fluid->notes) visit(note);
  }
}
// The notes joined with " | ".
void JoinNotes(const LineResult& line, std::string& joined);

// The "run" object of the JSON output (and of the HTML report's data).
void WriteRunObject(const RunInfo& run, BufferedWriter& out, bool inScript = false);

// kXlsx is written by name, by WriteWorkbook (tool/XlsxWriter.h).
enum class Format { kTable, kJson, kCsv, kXlsx, kHtml };

// The output formats: the name --format takes and the output-file
// extensions (lower case, with the dot) that choose it when --format is
// not given. A new format adds its row.
struct OutputFormat {
  std::string_view name;
  Format format;
  std::array<std::string_view, 3> extensions;  // unused ones empty
};
std::span<const OutputFormat> OutputFormats();
const OutputFormat* FindOutputFormat(std::string_view name);
const OutputFormat& OutputFormatOf(Format format);
// The format an output file's extension names (without regard to case), or
// nullptr.
const OutputFormat* OutputFormatForFile(std::string_view path);
void WriteResults(const SizingResults& results, Format format, BufferedWriter& out);

struct Column;

// The formats whose lines are written one after another, each from its own
// result alone (JSON, CSV): they can be written while later lines are still
// being sized.
bool WrittenByLine(Format format);

// Writes such a format in three parts, as WriteResults does at once: what
// precedes the lines, each line, and what follows them. `shape` gives what
// the lines share (rated, metric, the run); each line is formatted with the
// results whose table holds its method and units texts, and its index in the
// project places the separator before it.
class LineWriter {
 public:
  // Throws std::logic_error for a format not written line by line.
  LineWriter(const SizingResults& shape, Format format);
  void Head(const SizingResults& shape, BufferedWriter& out) const;
  void Line(const SizingResults& texts, std::size_t index, const LineResult& line,
            BufferedWriter& out) const;
  void Tail(std::size_t lineCount, BufferedWriter& out) const;

 private:
  Format format_;
  std::vector<const Column*> columns_;  // CSV
};

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_REPORT_H
