// Internal to stream/: where the data of a stream class lives, and the text
// comparison the stream operations share.
#ifndef TARNIX_STREAM_STREAMCLASSES_H
#define TARNIX_STREAM_STREAMCLASSES_H

#include "entry/LineSizer.h"

namespace stream_classes {

// The simulation-case class that holds the data of a project stream class:
// 705 for 3005, 905 for 3205, and 0 for classes whose data is the project
// item's own (3305, 3105 and any other).
inline unsigned SimCaseCounterpart(unsigned streamClass) {
  if (streamClass == kClassSimCaseLine705) {
    return kClassSimCaseObject705;
  }
  if (streamClass == kClassSimCaseLine905) {
    return kClassSimCaseObject905;
  }
  return 0;
}

// Whole-text equality where the ASCII letters A-Z equal a-z; nothing else is
// folded and nothing is trimmed. Independent of the C locale, so a host that
// changed it cannot change what matches.
inline bool EqualsIgnoreAsciiCase(const char* left, const char* right) {
  if (left == nullptr || right == nullptr) {
    return false;
  }
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *left != '\0' && *right != '\0'; ++left, ++right) {
    if (fold(*left) != fold(*right)) {
      return false;
    }
  }
  return *left == *right;
}

}  // namespace stream_classes

#endif  // TARNIX_STREAM_STREAMCLASSES_H
