// Sizing a project's lines on one or several threads: each line handed to
// the module as the host does, then described and rated.
#ifndef TARNIX_TOOL_PARALLELSIZING_H_
#define TARNIX_TOOL_PARALLELSIZING_H_

#include <cstddef>

#include "tool/LineInputs.h"
#include "tool/Module.h"
#include "tool/ProjectReader.h"
#include "tool/Rating.h"
#include "tool/Report.h"
#include "tool/Sizing.h"

namespace tarnix::tool {

// The rated run's work on a line beyond the module's (null under --brief).
struct LineExtras {
  const InputsContext& inputs;
  const RatingSetup& rating;
};

// The number of threads to size `lines` lines on: `jobs` when positive,
// else the usable processors (at most a few); one for a short project.
unsigned ThreadCount(int jobs, std::size_t lines);

// Room for the "Diameter" each line receives, made before the threads
// start: made by each line's first call, it would have the threads queue
// for the project store's lock. A line comes with room for one value; only
// lines that were given values of their own take more here. Touches only
// the lines' items (their value arrays); SizeLines and SizeAndWriteLines
// make it unless told it was made.
void ReserveDiameters(const LoadedProject& loaded);

// What the reader did with the line's input (converted flows, method
// names, empty units), after the notes the line has.
void AddReaderNotes(const LoadedProject& loaded, std::size_t index, LineResult& result);

// Sizes every line, on `threads` threads each taking one contiguous run of
// lines. The module keeps no state between calls and the runtime's per-call
// state (unit caches and diagnostics, the table service's lists, the current
// line's messages) is per thread, so the results, stored by line index, are
// the same as those of one thread. Items of different lines are distinct
// objects; the project store's shared arena is locked.
SizingResults SizeLines(const LoadedProject& loaded, DoTarnixFunction doTarnix,
                        const LineExtras* extras, unsigned threads, const SizeHooks& hooks,
                        bool diametersReserved = false);

// Sizes every line as SizeLines does and writes the results to `out` with
// `writer` while it goes: the threads take blocks of lines in line order,
// format each block on the thread that sized it, and the calling thread
// writes the blocks in line order. `shape` gives what the lines share
// (rated, metric, the run). The lines' results are released once their
// block is formatted; returns how many lines were sized.
std::size_t SizeAndWriteLines(const LoadedProject& loaded, DoTarnixFunction doTarnix,
                              const LineExtras* extras, unsigned threads, const SizeHooks& hooks,
                              const SizingResults& shape, const LineWriter& writer,
                              BufferedWriter& out, bool diametersReserved = false);

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_PARALLELSIZING_H_
