// Host services other than units and tables: the installation lookup
// (qenreg), message output and number parsing (Util32), and the runtime's
// settings behind them.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/qenreg.h"
#include "host/util32.h"
#include "host/vocabulary.h"
#include "minihost/Internal.h"
#include "minihost/Runtime.h"
#include "textio/Number.h"

namespace minihost {
namespace {

std::optional<std::string>& SystemCacheDirSetting() {
  static std::optional<std::string> directory;
  return directory;
}

MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

// Number parsing as both convert functions do it. Table cells are parsed
// once when their snapshot is built; a cell text handed out by a live
// snapshot answers from that (the same answer as parsing it again).
// A text that is no cell of a recent snapshot, parsed out of line, so that
// the answer from a cell takes no stack frame (8 instructions fewer a call:
// 2.2M of the 10,000 calls of the generated 10,000-line project).
[[gnu::noinline]] int ParseUncached(const char* text, double& value) {
  return internal::ParseFiniteNumber(text, value);
}

inline int ConvertToDouble(const char* text, double& value) {
  if (const internal::ParsedCell* cell = internal::FindParsedCell(text)) {
    if (cell->parsed == 0) value = cell->value;
    return cell->parsed;
  }
  return ParseUncached(text, value);
}

[[gnu::noinline, gnu::cold]] int NotedConversion(const char* event, const char* text,
                                                 double& value) {
  recorder::Note(std::string(event) + (text ? text : "") + ")");
  return ConvertToDouble(text, value);
}

}  // namespace

namespace internal {

// The tool's number parser, so that a table cell and a line-list cell are
// read alike.
int ParseFiniteNumber(const char* text, double& value) {
  if (!text) return 1;
  return tarnix::textio::ParseNumber(text, value) ? 0 : 1;
}

}  // namespace internal

void SetSystemCacheDir(std::optional<std::string> directory) {
  SystemCacheDirSetting() = std::move(directory);
}

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

}  // namespace minihost

namespace {
// Formatted out of line, so that the lookup itself takes no frame for it.
[[gnu::noinline, gnu::cold]] void NoteInstallDir(const char* key) {
  minihost::recorder::Note(std::string("QenRegGetInstallDir(") + (key ? key : "") + ")");
}
}  // namespace

int QenRegGetInstallDir(const char* key, char* buffer, int size) {
  if (minihost::recorder::internal::On()) NoteInstallDir(key);
  if (!key || !buffer || size <= 0 || std::strcmp(key, SYSTEM_CACHE_DIR_KEY) != 0) return 0;
  const std::optional<std::string>& setting = minihost::SystemCacheDirSetting();
  const char* directory = nullptr;
  std::size_t length = 0;
  if (setting) {
    directory = setting->c_str();
    length = setting->size();
  } else if (const char* fromEnvironment = std::getenv("TARNIX_SYSTEM_CACHE_DIR")) {
    directory = fromEnvironment;
    length = std::strlen(fromEnvironment);
  } else {
    return 0;
  }
  // An empty or a too long directory is no directory: never hand out a cut path.
  if (length == 0 || length >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, directory, length + 1);
  return 1;
}

int m_printf(const char* format, ...) {
  if (!format) return 0;
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  }
  va_end(arguments);
  if (minihost::recorder::internal::On()) minihost::recorder::Note("m_printf(" + text + ")");
  if (minihost::Sink()) {
    minihost::Sink()(text);
  } else {
    std::cerr << text << '\n';
  }
  return length;
}

int convert_to_double(const char* text, double& value) {
  if (minihost::recorder::internal::On())
    return minihost::NotedConversion("convert_to_double(", text, value);
  return minihost::ConvertToDouble(text, value);
}

int convert_todouble(const char* text, double& value) {
  if (minihost::recorder::internal::On())
    return minihost::NotedConversion("convert_todouble(", text, value);
  return minihost::ConvertToDouble(text, value);
}
