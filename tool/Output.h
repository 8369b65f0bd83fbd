// Writing the tool's output: a buffered writer over a file descriptor, and
// an output file that appears whole or not at all (a temporary file in the
// same folder, flushed to disk, then renamed over the target).
#ifndef TARNIX_TOOL_OUTPUT_H
#define TARNIX_TOOL_OUTPUT_H

#include <string>
#include <string_view>

namespace tarnix::tool {

// Collects output in a large buffer and writes it in big pieces. Write
// errors throw std::system_error naming `name`.
class BufferedWriter {
 public:
  BufferedWriter(int fd, std::string name);
  ~BufferedWriter();
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  void Write(std::string_view text) {
    if (buffer_.size() + text.size() > kCapacity) Drain();
    buffer_.append(text);
  }
  void Put(char c) {
    if (buffer_.size() + 1 > kCapacity) Drain();
    buffer_.push_back(c);
  }
  // Shortest text that reads back as the same double.
  void Number(double value);
  void Integer(long long value);
  // A JSON string literal; invalid UTF-8 becomes U+FFFD.
  void JsonString(std::string_view text);
  // A CSV field, quoted when it holds a comma, quote or line break.
  void CsvField(std::string_view text);
  void Flush();

 private:
  static constexpr std::size_t kCapacity = 1 << 20;
  void Drain();

  int fd_;
  std::string name_;
  std::string buffer_;
};

// A file written through a temporary sibling and renamed into place by
// Commit. Destroyed without Commit, it removes the temporary file and the
// target is left as it was. A symbolic link is followed to the file it
// names (the link stays); a target that exists and is not a regular file
// (a terminal, a pipe, /dev/null) is written directly, as renaming over it
// would replace the device node or the pipe itself.
class AtomicFile {
 public:
  // Throws std::system_error when the temporary file cannot be created.
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  int fd() const { return fd_; }
  // fsync, close, rename over the target, fsync the folder. Throws
  // std::system_error; the temporary file is removed on failure.
  void Commit();

 private:
  std::string path_;    // as the user gave it, for messages
  std::string target_;  // the file replaced: path_ with symbolic links followed
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;  // not a regular file: written in place
};

// The formatted double alone (shortest round-trip form).
std::string FormatNumber(double value);

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_OUTPUT_H
