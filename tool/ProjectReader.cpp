// The project-file reader: one content walker, written against a small
// adapter and consuming the document strictly in order, run over simdjson's
// on-demand parser (fast path: no document tree is built) or over a strict
// reader of our own that walks the text once (precise path). Whenever the
// fast path meets any fault, syntax or content, the precise path reads the
// text again: it reports syntax faults first, with their line and column,
// and otherwise the content fault, so both paths answer alike.
#include "tool/ProjectReader.h"

#include <malloc.h>
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "host/vocabulary.h"
#include "tool/FileText.h"
#include "tool/JsonCursor.h"
#include "tool/ReadError.h"
#include "tool/project/Chunks.h"
#include "tool/project/JsonNodes.h"
#include "tool/project/Positions.h"
#include "tool/project/Walker.h"

namespace tarnix::tool {

using project::CursorNode;
using project::FastPathFailed;
using project::Get;
using project::OnDemandNode;
using project::PositionText;
using project::Walker;
namespace ondemand = simdjson::ondemand;

std::size_t JsonReadPadding() { return simdjson::SIMDJSON_PADDING; }

LoadedProject ReadProjectPrecise(std::string_view text, const std::string& file,
                                 std::size_t* bytesScanned) {
  auto positioned = [&](const JsonSyntaxError& error) {
    return ReadError(file, PositionText(text, error.ByteOffset()), error.what());
  };
  JsonCursor cursor(text);
  bool wholeTextRead = false;
  try {
    ProjectBuilder builder(file);
    Walker<CursorNode>(builder).Project(CursorNode(cursor));
    cursor.ExpectEnd();
    wholeTextRead = true;
    if (bytesScanned) *bytesScanned = cursor.BytesScanned();
    return builder.Finish();
  } catch (const JsonSyntaxError& error) {
    throw positioned(error);
  } catch (const ReadError&) {
    // A content fault: a syntax fault anywhere in the text comes first.
    // The walk stopped at the fault; the rest of the text (and, to keep
    // this simple, what came before) is checked in one more pass that
    // keeps nothing.
    if (!wholeTextRead) {
      JsonCursor check(text);
      try {
        check.SkipValue();
        check.ExpectEnd();
      } catch (const JsonSyntaxError& error) {
        throw positioned(error);
      }
      if (bytesScanned) *bytesScanned = cursor.BytesScanned() + check.BytesScanned();
    }
    throw;
  }
}

LoadedProject ReadProject(const std::string& text, const std::string& file) {
  // A string's spare capacity is allocated but not written: the parser
  // must not read it as padding, so the text is copied into a padded one.
  return ReadProject(std::string_view(text), 0, file);
}

LoadedProject ReadProject(std::string_view text, std::size_t readablePadding,
                          const std::string& file) {
  try {
    // The on-demand parser does not recurse, and the walker descends only
    // into the format's own few levels: deeper nesting is met as a value
    // of the wrong kind, and the precise path names it.
    ondemand::parser parser;
    // Parse in place when the text carries the parser's padding, else copy.
    simdjson::padded_string copy;
    simdjson::padded_string_view input;
    if (readablePadding >= simdjson::SIMDJSON_PADDING) {
      input = simdjson::padded_string_view(text.data(), text.size(), text.size() + readablePadding);
    } else {
      copy = simdjson::padded_string(text);
      input = copy;
    }
    ondemand::document document = Get(parser.iterate(input));
    ProjectBuilder builder(file);
    Walker<OnDemandNode>(builder).Project(OnDemandNode(Get(document.get_value())));
    // Anything after the top-level value is a fault.
    project::ExpectDocumentEnd(document);
    return builder.Finish();
  } catch (const FastPathFailed&) {
    // A fault of the text, or a form only the precise reader reads.
  } catch (const ReadError&) {
    // The precise path decides, so that both paths answer alike: a syntax
    // fault anywhere in the text comes first, with its position.
  }
  return ReadProjectPrecise(text, file);
}

LoadedProject ReadProjectFile(const std::string& path, unsigned threads) {
  {
    FileReader reader(path);
    project::ChunkedOptions options;
    options.threads = threads;
    // A small file is read whole. On one thread a large one is read in
    // chunks too: the whole text and simdjson's index of it held 54 MiB
    // more (123 MiB peak against 70), for some 30 ms less on a 40 MB
    // project when the pass that finds the chunks read a byte at a time
    // (0.375 s against 0.405 s with --jobs 1; it now takes under one
    // instruction a byte).
    if (reader.Size() < 2 * options.chunkBytes) {
      MappedFile file(path, JsonReadPadding());
      return ReadProject(file.Text(), file.Padding(), path);
    }
    project::ByteSource source{reader.Size(),
                               [&reader](std::size_t offset, std::size_t count, char* out) {
                                 reader.ReadAt(offset, count, out);
                               }};
    // On several threads the pass that finds the chunks reads the file
    // where the page cache holds it (mapped, its pages mapped by the
    // threads as they read them) instead of copying it out; the chunks
    // are read with pread, once the mapping is gone, so that the mapped
    // pages do not add to the memory the project takes. (On one thread the
    // pass reads each chunk as it finds it, from its own copy.)
    std::optional<MappedFile> mapped;
    project::BytesInPlace inPlace;
    if (threads > 1) {
      try {
        mapped.emplace(path, 0, false);
      } catch (const ReadError&) {
        // Not mapped (the file gone since it was opened, say): copied out.
      }
      if (mapped && mapped->Text().size() == reader.Size()) {
        inPlace.bytes = mapped->Text().data();
        inPlace.drop = [&mapped](std::size_t from, std::size_t to) { mapped->Drop(from, to); };
        inPlace.release = [&mapped] { mapped.reset(); };
      } else {
        mapped.reset();  // or the file changed between the two opens
      }
    }
    LoadedProject loaded;
    switch (project::ReadChunked(source, path, options, loaded, inPlace)) {
      case project::ChunkedOutcome::kRead:
        // The readers' buffers and parsers, freed by now, go back to the
        // system before the sizing takes its own memory.
        ::malloc_trim(0);
        return loaded;
      case project::ChunkedOutcome::kFault:
        break;
      case project::ChunkedOutcome::kUnsuited: {
        MappedFile file(path, JsonReadPadding());
        return ReadProject(file.Text(), file.Padding(), path);
      }
    }
  }
  // The precise reader needs the whole text, mapped only on this path
  // (with padding: an empty file maps to a page of zeros).
  MappedFile file(path, JsonReadPadding());
  return ReadProjectPrecise(file.Text(), path);
}

LoadedProject ReadProjectChunked(std::string_view text, const std::string& file, unsigned threads,
                                 std::size_t chunkBytes, std::size_t segmentBytes,
                                 std::size_t blockBytes) {
  project::ByteSource source{text.size(), [text](std::size_t offset, std::size_t count, char* out) {
                               std::memcpy(out, text.data() + offset, count);
                             }};

  project::ChunkedOptions options{threads, chunkBytes, segmentBytes};
  if (blockBytes != 0) options.blockBytes = blockBytes;
  project::BytesInPlace inPlace;
  inPlace.bytes = text.data();
  LoadedProject loaded;
  switch (project::ReadChunked(source, file, options, loaded, inPlace)) {
    case project::ChunkedOutcome::kRead:
      return loaded;
    case project::ChunkedOutcome::kFault:
      return ReadProjectPrecise(text, file);
    case project::ChunkedOutcome::kUnsuited:
      break;
  }
  return ReadProject(text, 0, file);
}

}  // namespace tarnix::tool
