// Reading a project in chunks on several threads. One pass over the bytes
// finds the elements of the top-level "streams" and "lines" arrays and cuts
// them into chunks at element boundaries; worker threads read each chunk
// with their own reused simdjson parser into a part of the project (its
// items made and checked there, in the project's memory); the calling
// thread then walks what is left of the file (the skeleton, with those
// arrays empty) and joins the parts into the builder at the place of their
// array, in file order: names into the tables, lines into their list. On
// one thread the pass reads each chunk as soon as it has found it.
//
// A chunk boundary is a comma the pass found at the arrays' element level;
// it is proven, not trusted: a chunk is read as "[" + its bytes + "]" and
// must parse whole, so each boundary after the first (the array's own "[")
// is a real one, and the skeleton must parse too, so the whole text is
// valid JSON exactly when every part is. Any fault at all is left to the
// precise reader, which gives today's message.
#ifndef TARNIX_TOOL_PROJECT_CHUNKS_H_
#define TARNIX_TOOL_PROJECT_CHUNKS_H_

#include <cstddef>
#include <functional>
#include <string>

#include "tool/ProjectModel.h"

namespace tarnix::tool::project {

// The bytes of a project: `size` of them, copied out by `read(offset,
// count, out)` (a pread of a file, or a copy from a text in memory), which
// may be called from several threads at once and throws ReadError.
struct ByteSource {
  std::size_t size = 0;
  std::function<void(std::size_t offset, std::size_t count, char* out)> read;
};

// The same bytes where they can be read in place (a mapped file, a text in
// memory): the pass that finds the chunks on several threads reads them
// there instead of copying them out, calling `drop(from, to)` (from any of
// its threads) when it is done with a range of them. `release`, when set,
// is called once that pass is over; `bytes` is not read after it.
struct BytesInPlace {
  const char* bytes = nullptr;
  std::function<void(std::size_t from, std::size_t to)> drop;
  std::function<void()> release;
};

struct ChunkedOptions {
  unsigned threads = 1;              // the calling thread and threads - 1 workers
  std::size_t chunkBytes = 1 << 18;  // a chunk ends at the first boundary past this
  // The pass that finds the chunks runs in segments of about this many
  // bytes on the threads (0: the file's size over the threads).
  std::size_t segmentBytes = 0;
  // The pass reads the file in blocks of this size into one reused buffer
  // per thread. The buffers are freed before the model is built, but a
  // thread's free memory stays with the process: with 1 MiB blocks the run
  // on 7 CPUs peaked some 4 MiB higher (the generated 100,000-line project:
  // 61.2 to 64.1 MiB against 56.8 to 58.8 with 256 KiB and the trim after
  // the reading, 5 runs each).
  std::size_t blockBytes = 1 << 18;
};

enum class ChunkedOutcome {
  kRead,      // `loaded` holds the project
  kFault,     // the text has a fault, of syntax or content: the precise reader names it
  kUnsuited,  // a form this reader does not split (a large skeleton, an escaped top-level key)
};

ChunkedOutcome ReadChunked(const ByteSource& source, const std::string& file,
                           const ChunkedOptions& options, LoadedProject& loaded,
                           const BytesInPlace& inPlace = {});

}  // namespace tarnix::tool::project

#endif  // TARNIX_TOOL_PROJECT_CHUNKS_H_
