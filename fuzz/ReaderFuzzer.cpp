// libFuzzer target: the tool's project-file (JSON) and line-list (CSV)
// readers on arbitrary text. Bad input must end in a ReadError; anything
// else escaping a reader (another exception, a crash, a sanitizer report)
// is a fault. The JSON text is read by both parsing paths and by the
// chunked reader, which must agree on the outcome: the same error text, or
// projects with the same lines. The plain reader's numbers are checked on
// their own against the JSON grammar and std::from_chars.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "host/unit32.h"
#include "tool/LineListReader.h"
#include "tool/ProjectReader.h"
#include "tool/ReadError.h"
#include "tool/project/Chunks.h"
#include "tool/project/PlainJson.h"

namespace {

using tarnix::tool::LoadedProject;

struct Outcome {
  bool ok = false;
  std::string error;
  std::size_t lines = 0;
  std::string names;
};

Outcome Summarise(LoadedProject project) {
  Outcome outcome;
  outcome.ok = true;
  outcome.lines = project.lines.size();
  for (const auto& job : project.lines)
    outcome.names += std::string(job.item->name) + '\n' + std::string(job.method) + '\n';
  if (project.unitType) outcome.names += "unit type " + std::to_string(*project.unitType) + '\n';
  if (project.systemCacheDir) outcome.names += "cache " + *project.systemCacheDir + '\n';
  return outcome;
}

template <class Read>
Outcome Run(Read&& read) {
  try {
    return Summarise(read());
  } catch (const tarnix::tool::ReadError& error) {
    Outcome outcome;
    outcome.error = error.what();
    return outcome;
  }
}

void ExpectAgreement(const char* path, const Outcome& read, const Outcome& precise) {
  if (read.ok == precise.ok && read.error == precise.error && read.names == precise.names) return;
  std::fprintf(
      stderr, "ReaderFuzzer: the %s and precise JSON paths disagree\n %s: %s%s\n precise: %s%s\n",
      path, path, read.ok ? "ok\n" : "", read.ok ? read.names.c_str() : read.error.c_str(),
      precise.ok ? "ok\n" : "", precise.ok ? precise.names.c_str() : precise.error.c_str());
  std::abort();
}

// Whether `text` is one number of the JSON grammar (RFC 8259, section 6):
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && text[at] == '-') ++at;
  if (at < text.size() && text[at] == '0') {
    ++at;
  } else if (at == text.size() || text[at] < '1' || text[at] > '9' || digits() == 0) {
    return false;
  }
  if (at < text.size() && text[at] == '.' && (++at, digits() == 0)) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

// The plain reader on "[" + `number` + "]": what it takes must be a JSON
// number, read as std::from_chars reads it (the nearest double); what it
// leaves goes to the other readers and is not its concern.
void CheckPlainNumber(std::string_view number) {
  std::string text = "[" + std::string(number) + "]";
  const std::size_t end = text.size();
  text.append(64, '7');  // readable bytes past the end, as in a chunk
  double read = 0.0;
  try {
    tarnix::tool::project::PlainCursor cursor(text.data(), text.data() + end);
    cursor.Expect('[');
    read = cursor.Number();
    cursor.Expect(']');
    if (!cursor.AtEnd()) return;
  } catch (const tarnix::tool::project::FastPathFailed&) {
    return;
  }
  double expected = 0.0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), expected);
  if (IsJsonNumber(number) && parsed.ec == std::errc() &&
      parsed.ptr == number.data() + number.size() &&
      std::memcmp(&read, &expected, sizeof read) == 0)
    return;
  std::fprintf(stderr, "ReaderFuzzer: the plain reader took \"%.*s\" as %.17g\n",
               static_cast<int>(number.size()), number.data(), read);
  std::abort();
}

// Every run of number-like bytes in the input (up to 40 of them), so that
// the project texts of the corpus hand the check their numbers.
void CheckPlainNumbers(std::string_view input) {
  const auto numberLike = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  for (std::size_t at = 0; at < input.size();) {
    if (!numberLike(input[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < input.size() && end - at < 40 && numberLike(input[end])) ++end;
    CheckPlainNumber(input.substr(at, end - at));
    at = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  units_open();  // the readers check units against the runtime's catalogue
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The tool hands the readers the file text with the JSON parser's
  // padding allocated after its end.
  std::string text;
  text.reserve(size + tarnix::tool::JsonReadPadding());
  text.assign(reinterpret_cast<const char*>(data), size);

  Outcome fast = Run([&] { return tarnix::tool::ReadProject(text, "fuzz.json"); });
  Outcome precise = Run([&] { return tarnix::tool::ReadProjectPrecise(text, "fuzz.json"); });
  ExpectAgreement("fast", fast, precise);
  // The chunked reader itself, without the fallbacks the tool wraps it in
  // (a fault or an unsuited text goes to the readers above): when it reads
  // the text, it must give the precise reader's project. Chunks of one
  // element each, the pass in some eight segments (each cut looks ahead up
  // to 64 KiB for a boundary: a cut at every byte would make a large input
  // quadratic), on the calling thread (a thread per input would cost more
  // than the reading).
  namespace project = tarnix::tool::project;
  const project::ByteSource source{size, [&text](std::size_t offset, std::size_t count, char* out) {
                                     std::memcpy(out, text.data() + offset, count);
                                   }};
  const std::size_t segmentBytes = std::max<std::size_t>(size / 8, 16);
  LoadedProject loaded;
  if (project::ReadChunked(source, "fuzz.json", {1, 1, segmentBytes}, loaded) ==
      project::ChunkedOutcome::kRead) {
    ExpectAgreement("chunked", Summarise(std::move(loaded)), precise);
  }
  // The pass in one segment, as the tool runs it on one thread: each chunk
  // read as soon as the pass finds it, in 64-byte blocks (so that the
  // window moves under the chunk under way), and joined at once, ahead of
  // the skeleton's walk.
  LoadedProject inPass;
  if (project::ReadChunked(source, "fuzz.json", {1, 1, 0, 64}, inPass) ==
      project::ChunkedOutcome::kRead) {
    ExpectAgreement("chunked in the pass", Summarise(std::move(inPass)), precise);
  }
  Run([&] { return tarnix::tool::ReadLineList(text, "fuzz.csv"); });
  CheckPlainNumbers(text);
  return 0;
}
