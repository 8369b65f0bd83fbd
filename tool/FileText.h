// Reading a whole input file into memory in one piece.
#ifndef TARNIX_TOOL_FILETEXT_H
#define TARNIX_TOOL_FILETEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnix::tool {

// Reads a whole file, leaving `padding` spare, zeroed bytes allocated after
// its end (so the JSON parser can read it in place). Throws ReadError.
std::string LoadFileText(const std::string& path, std::size_t padding);

// A whole file mapped read-only, followed by at least `padding` readable
// zero bytes: no copy, and the pages come straight from the page cache.
// Should the file shrink while it is mapped (another program truncating
// it), reading a page past its new end would raise SIGBUS: while a mapping
// lives, that signal ends the tool with status 2 and the message
// "<path>: the file changed while it was read"; nothing is written then,
// as the tool writes its output only after reading. Throws ReadError.
// A regular file open for reading at any offset, from several threads at
// once (pread), so that readers can keep only the part they work on in
// memory. Throws ReadError.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The size when it was opened.
  std::size_t Size() const { return size_; }
  // Copies `count` bytes from `offset` to `out`; a file that has become
  // shorter since it was opened is a ReadError.
  void ReadAt(std::size_t offset, std::size_t count, char* out) const;

 private:
  std::string path_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

class MappedFile {
 public:
  // `populate`: the whole mapping's page tables made at once (one call,
  // for a text read whole); else the pages are mapped as they are first
  // read, by whichever threads read them.
  MappedFile(const std::string& path, std::size_t padding, bool populate = true);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view Text() const { return {data_, size_}; }
  std::size_t Padding() const { return padding_; }
  // The pages wholly within bytes [from, to) of the file are given back;
  // read again, they are read from the file again.
  void Drop(std::size_t from, std::size_t to) const;
  void Release();  // unmaps early

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  std::size_t padding_ = 0;
};

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_FILETEXT_H
