// Spreadsheet output with libxlsxwriter. The sheets are written in its
// constant-memory mode (each row goes to a temporary file as it is
// written, rows in order): on the generated 100,000-line project the run
// peaks at 159 MB and takes 2.9 s, against 329 MB and 3.7 s with every
// cell kept until the workbook is closed.
//
// The library is loaded when a workbook is written, not linked: with the
// zip and crypto libraries it needs, loading it cost some 2 ms of every
// start of the tool (libcrypto's alone nearly all of it), measured with
// perf stat over 200 starts of a program linked with and without them.
#include "tool/XlsxWriter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>

#include "tool/Columns.h"
#include "tool/Output.h"
#include "tool/Utf8.h"

namespace tarnix::tool {
namespace {

#ifndef TARNIX_XLSXWRITER_SONAME
#define TARNIX_XLSXWRITER_SONAME "libxlsxwriter.so"
#endif

// The functions of the workbook library used here, typed by its header.
// clang-format off
#define TARNIX_XLSX_FUNCTIONS(X) \
  X(workbook_new_opt) \
  X(workbook_add_worksheet) \
  X(workbook_add_format) \
  X(workbook_close) \
  X(worksheet_write_string) \
  X(worksheet_write_number) \
  X(worksheet_write_blank) \
  X(worksheet_set_column) \
  X(worksheet_freeze_panes) \
  X(worksheet_autofilter) \
  X(format_set_bold) \
  X(format_set_italic) \
  X(format_set_bottom) \
  X(format_set_num_format) \
  X(format_set_pattern) \
  X(format_set_bg_color) \
  X(lxw_strerror)
// clang-format on

struct XlsxLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a declarator here
#define TARNIX_XLSX_POINTER(name) decltype(&::name) name = nullptr;
  TARNIX_XLSX_FUNCTIONS(TARNIX_XLSX_POINTER)
#undef TARNIX_XLSX_POINTER
};

// The library, loaded on first use and kept for the process; throws
// WorkbookError when it cannot be loaded (and tries again at the next use).
// Called for every cell: once loaded, it answers without the lock.
const XlsxLibrary& Xlsx() {
  static std::mutex lock;
  static XlsxLibrary library;
  static std::atomic<bool> loaded{false};
  if (loaded.load(std::memory_order_acquire)) return library;
  std::lock_guard<std::mutex> guard(lock);
  if (loaded.load(std::memory_order_relaxed)) return library;
  void* handle = dlopen(TARNIX_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw WorkbookError(std::string("cannot write a workbook: the workbook library cannot be "
                                    "loaded (") +
                        (why ? why : TARNIX_XLSXWRITER_SONAME) + ")");
  }
  XlsxLibrary found;
  const char* missing = nullptr;
#define TARNIX_XLSX_FIND(name)                                               \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name)); \
  if (!found.name && !missing) missing = #name;
  TARNIX_XLSX_FUNCTIONS(TARNIX_XLSX_FIND)
#undef TARNIX_XLSX_FIND
  if (missing) {
    dlclose(handle);
    throw WorkbookError(std::string("cannot write a workbook: the workbook library ") +
                        TARNIX_XLSXWRITER_SONAME + " has no " + missing);
  }
  library = found;
  loaded.store(true, std::memory_order_release);
  return library;
}

// Fills of the verdict cells.
constexpr lxw_color_t kPassFill = 0xC6EFCE;      // green
constexpr lxw_color_t kWarnFill = 0xFFE699;      // amber
constexpr lxw_color_t kFailFill = 0xFFC7CE;      // red
constexpr lxw_color_t kNotRatedFill = 0xEDEDED;  // light grey
constexpr lxw_color_t kNotSizedFill = 0xBFBFBF;  // grey

// A cell holds at most 32,767 characters; a longer text is cut and ends
// with an ellipsis.
constexpr std::size_t kMaxCellCharacters = 32767;
// Width of a fitted column, in characters: room for the filter button of
// the header, and no column wider than a screen's half.
constexpr double kFilterButtonWidth = 2.0;
constexpr double kMinColumnWidth = 6.0;
constexpr double kMaxColumnWidth = 60.0;

const std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

enum class Fill { kNone, kPass, kWarn, kFail, kNotRated, kNotSized };

Fill VerdictFill(std::string_view verdict, bool sized) {
  if (verdict == "PASS") return Fill::kPass;
  if (verdict == "WARN") return Fill::kWarn;
  if (verdict == "FAIL") return Fill::kFail;
  return sized ? Fill::kNotRated : Fill::kNotSized;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The text as a cell stores it, NUL-terminated in `buffer`. A cell's XML
// text reads "_xHHHH_" as the character U+HHHH (ECMA-376 Part 1, 22.4.2.4,
// ST_Xstring); the library writes the control characters XML cannot carry
// that way, so a text holding such a sequence itself gets its underscore
// escaped (_x005F_), and a NUL, which the library's C strings cannot hold,
// is written as _x0000_. Invalid UTF-8 becomes U+FFFD.
void CellText(std::string_view text, std::string& buffer) {
  buffer.clear();
  // Bytes that do not continue a UTF-8 sequence: at most the characters.
  bool cut = false;
  if (text.size() > kMaxCellCharacters) {
    std::size_t starts = 0;
    for (char c : text) starts += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    cut = starts > kMaxCellCharacters;
  }
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (cut && characters == kMaxCellCharacters - 1) {
      buffer += "\xE2\x80\xA6";  // U+2026
      return;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        buffer += kReplacement;
        ++i;
      } else {
        buffer.append(text.substr(i, length));
        i += length;
      }
    } else {
      if (c == '\0') {
        buffer += "_x0000_";
      } else if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2]) &&
                 IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5]) &&
                 text[i + 6] == '_') {
        buffer += "_x005F_";
      } else {
        buffer.push_back(static_cast<char>(c));
      }
      ++i;
    }
    ++characters;
  }
}

// Characters a number takes in the format of its style.
std::size_t ShownWidth(double value, NumberStyle style) {
  char text[64];
  switch (style) {
    case NumberStyle::kSize:
      return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.3f", value));
    case NumberStyle::kFixed1:
      return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.1f", value));
    case NumberStyle::kFixed2:
      return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.2f", value));
    case NumberStyle::kFixed3:
      return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.3f", value));
    case NumberStyle::kScientific:
      return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.2E", value));
    case NumberStyle::kInteger:
      return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.0f", value));
    case NumberStyle::kPercent:
      return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.1f%%", value * 100));
    case NumberStyle::kGeneral:
      break;
  }
  return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.10g", value));
}

bool IsWhole(double value) { return std::fabs(value) < 1e15 && value == std::floor(value); }

class Workbook {
 public:
  explicit Workbook(const std::string& path, const std::string& shownPath) : path_(shownPath) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    workbook_ = Xlsx().workbook_new_opt(path.c_str(), &options);
    if (!workbook_)
      throw WorkbookError("cannot write " + path_ + ": the workbook cannot be created");
    header_ = Xlsx().workbook_add_format(workbook_);
    Xlsx().format_set_bold(header_);
    units_ = Xlsx().workbook_add_format(workbook_);
    Xlsx().format_set_italic(units_);
    Xlsx().format_set_bottom(units_, LXW_BORDER_THIN);
    numbers_[static_cast<int>(NumberStyle::kSize)] = NumberFormat("0.0##");
    numbers_[static_cast<int>(NumberStyle::kFixed1)] = NumberFormat("0.0");
    numbers_[static_cast<int>(NumberStyle::kFixed2)] = NumberFormat("0.00");
    numbers_[static_cast<int>(NumberStyle::kFixed3)] = NumberFormat("0.000");
    numbers_[static_cast<int>(NumberStyle::kScientific)] = NumberFormat("0.00E+00");
    numbers_[static_cast<int>(NumberStyle::kInteger)] = NumberFormat("0");
    numbers_[static_cast<int>(NumberStyle::kPercent)] = NumberFormat("0.0%");
    whole_ = numbers_[static_cast<int>(NumberStyle::kInteger)];
    fills_[static_cast<int>(Fill::kPass)] = FillFormat(kPassFill);
    fills_[static_cast<int>(Fill::kWarn)] = FillFormat(kWarnFill);
    fills_[static_cast<int>(Fill::kFail)] = FillFormat(kFailFill);
    fills_[static_cast<int>(Fill::kNotRated)] = FillFormat(kNotRatedFill);
    fills_[static_cast<int>(Fill::kNotSized)] = FillFormat(kNotSizedFill);
  }
  ~Workbook() {
    // Not closed: an error on the way. Closing writes the file (the
    // temporary one, which the caller then removes) and frees the memory.
    if (workbook_) Xlsx().workbook_close(workbook_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  lxw_worksheet* AddSheet(const char* name) {
    lxw_worksheet* sheet = Xlsx().workbook_add_worksheet(workbook_, name);
    if (!sheet) throw WorkbookError("cannot write " + path_ + ": the sheet cannot be added");
    return sheet;
  }
  void Close() {
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr;
    Check(Xlsx().workbook_close(workbook));
  }
  void Check(lxw_error error) const {
    if (error != LXW_NO_ERROR)
      throw WorkbookError("cannot write " + path_ + ": " + Xlsx().lxw_strerror(error));
  }

  lxw_format* header() const { return header_; }
  lxw_format* units() const { return units_; }
  lxw_format* Number(NumberStyle style, double value) const {
    if (style == NumberStyle::kSize && IsWhole(value)) return whole_;
    return numbers_[static_cast<int>(style)];
  }
  lxw_format* FillOf(Fill fill) const { return fills_[static_cast<int>(fill)]; }

 private:
  lxw_format* NumberFormat(const char* text) {
    lxw_format* format = Xlsx().workbook_add_format(workbook_);
    Xlsx().format_set_num_format(format, text);
    return format;
  }
  lxw_format* FillFormat(lxw_color_t color) {
    lxw_format* format = Xlsx().workbook_add_format(workbook_);
    Xlsx().format_set_pattern(format, LXW_PATTERN_SOLID);
    Xlsx().format_set_bg_color(format, color);
    return format;
  }

  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_format* header_ = nullptr;
  lxw_format* units_ = nullptr;
  lxw_format* whole_ = nullptr;
  // By NumberStyle; kPercent is the last.
  lxw_format* numbers_[static_cast<int>(NumberStyle::kPercent) + 1] = {};
  lxw_format* fills_[6] = {};
};

// One sheet being written row by row, with the width of each column fitted
// to what it holds.
class Sheet {
 public:
  Sheet(Workbook& workbook, const char* name, std::size_t columns)
      : workbook_(workbook), sheet_(workbook.AddSheet(name)), widths_(columns, 0.0) {}

  void Text(lxw_row_t row, std::size_t column, std::string_view text,
            lxw_format* format = nullptr) {
    CellText(text, buffer_);
    // East Asian wide characters take two columns.
    Fit(column, static_cast<double>(DisplayWidth(buffer_)));
    workbook_.Check(
        Xlsx().worksheet_write_string(sheet_, row, Col(column), buffer_.c_str(), format));
  }
  void Number(lxw_row_t row, std::size_t column, double value, NumberStyle style,
              lxw_format* fill = nullptr) {
    if (!std::isfinite(value)) return Blank(row, column, fill);
    // A fill replaces the number format: verdict cells hold texts.
    lxw_format* format = fill ? fill : workbook_.Number(style, value);
    Fit(column, static_cast<double>(ShownWidth(value, style)));
    workbook_.Check(Xlsx().worksheet_write_number(sheet_, row, Col(column), value, format));
  }
  void Blank(lxw_row_t row, std::size_t column, lxw_format* format) {
    // A blank cell without a format is no cell at all.
    if (format) workbook_.Check(Xlsx().worksheet_write_blank(sheet_, row, Col(column), format));
  }
  void Put(lxw_row_t row, std::size_t column, const Column& descriptor, const Cell& cell,
           lxw_format* fill) {
    switch (cell.kind) {
      case Cell::Kind::kEmpty:
        Blank(row, column, fill);
        break;
      case Cell::Kind::kText:
        Text(row, column, cell.text, fill);
        break;
      case Cell::Kind::kNumber:
        Number(row, column, cell.number, descriptor.style, fill);
        break;
      case Cell::Kind::kInteger:
        Number(row, column, static_cast<double>(cell.integer), NumberStyle::kInteger, fill);
        break;
    }
  }
  // Two header rows, names and units, frozen; the autofilter sits on the
  // units row, so that sorting the lines never moves the units.
  void Headers(const std::vector<const Column*>& columns, lxw_row_t lastRow) {
    // Row by row: in constant-memory mode a row, once left, is written.
    for (std::size_t c = 0; c < columns.size(); ++c)
      Text(0, c, columns[c]->name, workbook_.header());
    for (std::size_t c = 0; c < columns.size(); ++c)
      Text(1, c, columns[c]->units, workbook_.units());
    Xlsx().worksheet_freeze_panes(sheet_, 2, 0);
    if (!columns.empty()) {
      workbook_.Check(Xlsx().worksheet_autofilter(sheet_, 1, 0, lastRow, Col(columns.size() - 1)));
    }
  }
  void FitColumns(double extra) {
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      double width = std::clamp(widths_[c] + extra, kMinColumnWidth, kMaxColumnWidth);
      workbook_.Check(Xlsx().worksheet_set_column(sheet_, Col(c), Col(c), width, nullptr));
    }
  }

 private:
  static lxw_col_t Col(std::size_t column) { return static_cast<lxw_col_t>(column); }
  void Fit(std::size_t column, double width) {
    if (column < widths_.size()) widths_[column] = std::max(widths_[column], width);
  }

  Workbook& workbook_;
  lxw_worksheet* sheet_;
  std::vector<double> widths_;
  std::string buffer_;
};

int FindRole(const std::vector<const Column*>& columns, ColumnRole role) {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c]->role == role) return static_cast<int>(c);
  }
  return -1;
}

void WriteLines(Workbook& workbook, const SizingResults& results) {
  // Under --brief the columns of the sizing alone.
  const std::vector<const Column*> shown = ColumnsFor(results);
  const int verdict = FindRole(shown, ColumnRole::kVerdict);
  Sheet sheet(workbook, "Lines", shown.size());
  sheet.Headers(shown, static_cast<lxw_row_t>(results.lines.size() + 1));
  Cell cell;
  lxw_row_t row = 2;
  for (const LineResult& line : results.lines) {
    for (std::size_t c = 0; c < shown.size(); ++c) {
      shown[c]->get(results, line, cell);
      lxw_format* fill = nullptr;
      if (static_cast<int>(c) == verdict) {
        fill = workbook.FillOf(
            VerdictFill(cell.kind == Cell::Kind::kText ? cell.text : "", IsSized(line)));
      }
      sheet.Put(row, c, *shown[c], cell, fill);
    }
    ++row;
  }
  sheet.FitColumns(kFilterButtonWidth);
}

// The lines that fail or warn, with the criterion that governs them and
// the size recommended: FAIL before WARN, each from the most negative
// margin up.
void WriteFlagged(Workbook& workbook, const SizingResults& results) {
  const std::vector<const Column*> columns = ColumnsFor(results);
  const int verdict = FindRole(columns, ColumnRole::kVerdict);
  const int margin = FindRole(columns, ColumnRole::kMargin);
  std::vector<const Column*> shown;
  for (ColumnRole role : {ColumnRole::kLineName, ColumnRole::kVerdict, ColumnRole::kGoverning,
                          ColumnRole::kMargin, ColumnRole::kRecommended}) {
    if (int c = FindRole(columns, role); c >= 0)
      shown.push_back(columns[static_cast<std::size_t>(c)]);
  }
  struct Flagged {
    std::size_t line;
    int rank;  // 0 FAIL, 1 WARN
    double margin;
  };
  std::vector<Flagged> flagged;
  Cell cell;
  if (verdict >= 0) {
    for (std::size_t i = 0; i < results.lines.size(); ++i) {
      const LineResult& line = results.lines[i];
      columns[static_cast<std::size_t>(verdict)]->get(results, line, cell);
      if (cell.kind != Cell::Kind::kText || (cell.text != "FAIL" && cell.text != "WARN")) continue;
      Flagged entry{i, cell.text == "FAIL" ? 0 : 1, std::numeric_limits<double>::infinity()};
      if (margin >= 0) {
        columns[static_cast<std::size_t>(margin)]->get(results, line, cell);
        if (cell.kind == Cell::Kind::kNumber && !std::isnan(cell.number))
          entry.margin = cell.number;
      }
      flagged.push_back(entry);
    }
  }
  std::stable_sort(flagged.begin(), flagged.end(), [](const Flagged& a, const Flagged& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.margin < b.margin;
  });
  Sheet sheet(workbook, "Flagged", shown.size());
  sheet.Headers(shown, static_cast<lxw_row_t>(flagged.size() + 1));
  lxw_row_t row = 2;
  for (const Flagged& entry : flagged) {
    const LineResult& line = results.lines[entry.line];
    for (std::size_t c = 0; c < shown.size(); ++c) {
      shown[c]->get(results, line, cell);
      lxw_format* fill = nullptr;
      if (shown[c]->role == ColumnRole::kVerdict)
        fill = workbook.FillOf(VerdictFill(cell.text, true));
      sheet.Put(row, c, *shown[c], cell, fill);
    }
    ++row;
  }
  sheet.FitColumns(kFilterButtonWidth);
}

void WriteBasis(Workbook& workbook, const RunBasis& basis) {
  constexpr std::size_t kColumns = 6;
  Sheet sheet(workbook, "Basis", kColumns);
  lxw_row_t row = 0;
  sheet.Text(row, 0, "Item", workbook.header());
  sheet.Text(row, 1, "Value", workbook.header());
  for (const BasisEntry& entry : basis.entries) {
    ++row;
    sheet.Text(row, 0, entry.item);
    sheet.Text(row, 1, entry.value);
  }
  if (!basis.criteria.empty()) {
    row += 2;
    const char* headers[kColumns] = {"Criteria for", "Criterion", "WARN",
                                     "FAIL",         "Units",     "Source"};
    for (std::size_t c = 0; c < kColumns; ++c) sheet.Text(row, c, headers[c], workbook.header());
    for (const BasisCriterion& criterion : basis.criteria) {
      ++row;
      sheet.Text(row, 0, criterion.appliesTo);
      sheet.Text(row, 1, criterion.criterion);
      if (criterion.warn) sheet.Number(row, 2, *criterion.warn, NumberStyle::kGeneral);
      if (criterion.fail) sheet.Number(row, 3, *criterion.fail, NumberStyle::kGeneral);
      sheet.Text(row, 4, criterion.units);
      sheet.Text(row, 5, criterion.source);
    }
  }
  sheet.FitColumns(1.0);
}

// Where the library writes the workbook, which it opens by name: the named
// temporary file beside the target. A target that is not a regular file (a
// pipe, /dev/null) is written in place, and the library's zip writer seeks
// back over what it wrote: the workbook is then made in the system's
// temporary folder and copied into it.
class WorkbookFile {
 public:
  explicit WorkbookFile(const std::string& path)
      : path_(path), file_(path, AtomicFile::Temporary::kNamed) {
    if (!file_.TemporaryName().empty()) return;
    scratch_ = (std::filesystem::temp_directory_path() / "tarnix-workbook-XXXXXX").string();
    scratchFd_ = ::mkstemp(scratch_.data());
    if (scratchFd_ < 0) {
      scratch_.clear();
      throw std::system_error(errno, std::generic_category(),
                              "cannot create a temporary file for " + path);
    }
  }
  ~WorkbookFile() {
    if (scratchFd_ >= 0) ::close(scratchFd_);
    if (!scratch_.empty()) ::unlink(scratch_.c_str());
  }
  WorkbookFile(const WorkbookFile&) = delete;
  WorkbookFile& operator=(const WorkbookFile&) = delete;

  const std::string& Name() const { return scratch_.empty() ? file_.TemporaryName() : scratch_; }

  void Commit() {
    if (scratchFd_ >= 0) {
      BufferedWriter out(file_.fd(), path_);
      char buffer[1 << 16];
      for (;;) {
        ssize_t count = ::read(scratchFd_, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
          if (errno == EINTR) continue;
          throw std::system_error(errno, std::generic_category(), "cannot write " + path_);
        }
        out.Write(std::string_view(buffer, static_cast<std::size_t>(count)));
      }
      out.Flush();
    }
    file_.Commit();
  }

 private:
  std::string path_;
  AtomicFile file_;
  std::string scratch_;
  int scratchFd_ = -1;  // the library writes by name; this reads it back from the start
};

}  // namespace

bool IsTerminal(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_character_file(std::filesystem::status(path, error)) || error) {
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return terminal;
}

void WriteWorkbook(const SizingResults& results, const RunBasis& basis, const std::string& path) {
  // Two header rows above the lines.
  constexpr std::size_t kMaxLines = LXW_ROW_MAX - 2;
  if (results.lines.size() > kMaxLines) {
    throw WorkbookError("cannot write " + path + ": a worksheet holds " +
                        std::to_string(kMaxLines) + " lines at most, the project has " +
                        std::to_string(results.lines.size()) + " (write CSV or JSON instead)");
  }
  WorkbookFile file(path);
  {
    Workbook workbook(file.Name(), path);
    WriteLines(workbook, results);
    WriteFlagged(workbook, results);
    WriteBasis(workbook, basis);
    workbook.Close();
  }
  file.Commit();
}

}  // namespace tarnix::tool
