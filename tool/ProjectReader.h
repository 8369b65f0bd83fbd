// Reading a project file (JSON) into a LoadedProject. The fast path reads
// with simdjson's on-demand parser (no document tree), on the whole text
// or in chunks on several threads (tool/project/Chunks.h); when it meets
// any fault, a strict reader walks the text again to give the exact line
// and column of a syntax fault, or the content fault, through the same
// walker.
#ifndef TARNIX_TOOL_PROJECTREADER_H
#define TARNIX_TOOL_PROJECTREADER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "tool/ProjectModel.h"

namespace tarnix::tool {

// Extra bytes a text should have allocated after its end so the fast parser
// reads it in place instead of copying it (see LoadFileText).
std::size_t JsonReadPadding();

// `text` is the whole file, `file` names it in errors. Throws ReadError for
// malformed JSON (with line and column) and for bad content (naming the
// stream, line or value). The units library should be open: units are
// checked against the runtime's catalogue.
LoadedProject ReadProject(const std::string& text, const std::string& file);
// The same for a text followed by `readablePadding` readable bytes (a
// mapped file); read in place when that is at least JsonReadPadding().
LoadedProject ReadProject(std::string_view text, std::size_t readablePadding,
                          const std::string& file);
// The same, read by the precise path only: one walk of the text, and on a
// content fault one more pass that looks for a syntax fault anywhere.
// `bytesScanned`, when given, receives the bytes both passes read.
LoadedProject ReadProjectPrecise(std::string_view text, const std::string& file,
                                 std::size_t* bytesScanned = nullptr);

// Reads the project file at `path` in chunks on `threads` threads (the
// calling one among them), holding only the chunks being read in memory;
// any fault is named by the precise reader over the whole file, as
// ReadProject does. The results are those of ReadProject with any count
// of threads.
LoadedProject ReadProjectFile(const std::string& path, unsigned threads);
// The same over a text in memory, in chunks of about `chunkBytes`, the
// chunks found in segments of about `segmentBytes` (0: the text's size
// over the threads) by a pass that reads blocks of `blockBytes` (0: the
// file reader's); small ones give a small project many of each.
LoadedProject ReadProjectChunked(std::string_view text, const std::string& file, unsigned threads,
                                 std::size_t chunkBytes, std::size_t segmentBytes = 0,
                                 std::size_t blockBytes = 0);

// 1-based line and column (in characters) of a 0-based byte offset.
struct TextPosition {
  std::size_t line;
  std::size_t column;
};
TextPosition PositionOf(std::string_view text, std::size_t byteOffset);

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_PROJECTREADER_H
