// Reading a whole input file into memory in one piece.
#ifndef TARNIX_TOOL_FILETEXT_H
#define TARNIX_TOOL_FILETEXT_H

#include <cstddef>
#include <string>

namespace tarnix::tool {

// Reads a whole file, leaving `padding` spare, zeroed bytes allocated after
// its end (so the JSON parser can read it in place). Throws ReadError.
std::string LoadFileText(const std::string& path, std::size_t padding);

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_FILETEXT_H
