// Reading a line list (CSV) into a LoadedProject: a header row, then one
// line per row. Columns "line" (required), "method" and "class" (default
// 3305) describe the line; every other column is a value of the stream the
// line carries: "NAME [UNITS]" for a number, plain "NAME" for a text.
#ifndef TARNIX_TOOL_LINELISTREADER_H
#define TARNIX_TOOL_LINELISTREADER_H

#include <string>

#include "tool/ProjectModel.h"

namespace tarnix::tool {

// `text` is the whole file, `file` names it in errors. Each row makes a
// stream named after its line: a project stream of class 3305, or for lines
// of class 3005 and 3205 the simulation-case object (705, 905) where the
// module looks for their data. An empty cell leaves the value unset.
// Throws ReadError naming the file line, the row or column and the fault.
LoadedProject ReadLineList(const std::string& text, const std::string& file);

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_LINELISTREADER_H
