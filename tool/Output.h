// Writing the tool's output: a buffered writer over a file descriptor, and
// an output file that appears whole or not at all (an unnamed temporary
// file in the same folder, flushed to disk, named, then renamed over the
// target).
#ifndef TARNIX_TOOL_OUTPUT_H
#define TARNIX_TOOL_OUTPUT_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tarnix::tool {

class BackgroundSync;

// Text formatted on one thread for another to write. Its memory is kept
// from one use to the next: a writer over it appends, and Clear empties it.
class TextBlock {
 public:
  std::string_view View() const { return {data_.get(), size_}; }
  void Clear() { size_ = 0; }

 private:
  friend class BufferedWriter;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Collects output in a large buffer and writes it in big pieces. Write
// errors throw std::system_error naming `name`.
class BufferedWriter {
 public:
  BufferedWriter(int fd, std::string name);
  // Collects into `sink` instead of a file (appending to what it holds);
  // Flush hands the text back to `sink`, after which nothing more is written.
  explicit BufferedWriter(TextBlock& sink);
  ~BufferedWriter();
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Inline and without a bounds check beyond one comparison: a rated line
  // is some 150 pieces of text.
  void Write(std::string_view text) {
    if (static_cast<std::size_t>(end_ - next_) < text.size()) return WriteSlowly(text);
    std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
  }
  void Put(char c) {
    if (next_ == end_) MakeRoom(1);
    *next_++ = c;
  }
  // A large text (a block formatted elsewhere) written as it is, without
  // passing through the buffer.
  void WriteDirect(std::string_view text);
  // Tells `sync` of every piece written to the file from now on, so that
  // it flushes the file to disk while the rest is made (null: nothing).
  void SyncAsWritten(BackgroundSync* sync) { sync_ = sync; }
  // Shortest text that reads back as the same double.
  void Number(double value);
  // A computed figure to ten significant digits (FormatFigure).
  void Figure(double value);
  void Integer(long long value);
  // A JSON string literal; invalid UTF-8 becomes U+FFFD. `inScript`: also
  // '<', '>' and '&' as \u escapes, so that the literal can stand inside an
  // HTML <script> element ("</script>" and "<!--" cannot appear in it).
  void JsonString(std::string_view text, bool inScript = false);
  // A CSV field, quoted when it holds a comma, quote or line break.
  void CsvField(std::string_view text);
  void Flush();

 private:
  // A figure's text kept for the next time the same double is written.
  struct FigureText {
    std::uint64_t bits = 0;
    std::uint8_t length = 0;  // 0: empty
    char text[23] = {};
  };
  static constexpr std::size_t kCapacity = 1 << 20;
  // Room for a number's text, written in place.
  static constexpr std::size_t kNumberRoom = 48;
  // At least `size` bytes free after next_: the file's buffer drained, a
  // sink's grown.
  void MakeRoom(std::size_t size);
  void WriteSlowly(std::string_view text);
  void Drain();
  void WriteOut(const char* data, std::size_t size);

  int fd_;
  std::string name_;
  // The buffer: [data, next_) written, [next_, end_) free.
  std::unique_ptr<char[]> storage_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  TextBlock* sink_ = nullptr;
  // Figures written lately, by their bits: a rated line writes many twice
  // (each check's value is a figure of the rating, its limit a level of the
  // basis, the governing check one of the checks), and copying the text
  // costs a fifth of making it (a rated line of the benchmark project: 6 of
  // its 20 figures found here).
  std::array<FigureText, 64> figures_{};
  BackgroundSync* sync_ = nullptr;
};

// Flushes a file to disk (fdatasync) on a thread of its own while it is
// written, whenever a step more of it was written since the last flush
// began, so that the fsync closing the file waits for its last step only.
// On this machine's disk an fsync's time follows the bytes it must flush
// (some 0.9 ms a MiB: 11-15 ms for a 12.7 MB output, however early the
// kernel was asked to write them), not the bytes still in memory: starting
// the writes early (sync_file_range) left the fsync as long. The
// flushes add no durability of their own; the closing fsync still decides.
// Measured on `tarnix size` of the generated 100,000-line project (--brief,
// JSON to a file, 20 interleaved rounds, medians, machine loaded 6-7): the
// closing fsync 11-15 ms before, 2-4 ms with it (steps of 1 MiB); the run
// 179 -> 161 ms on 7 CPUs and 220 -> 194 ms on 2 (spread, q1 to q3: 15-25
// and 45-65 ms).
class BackgroundSync {
 public:
  // Throws std::system_error when no thread can be started.
  explicit BackgroundSync(int fd);
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // `bytes` more written to the file.
  void Written(std::size_t bytes);
  // The errno of the first flush that failed so far, or 0.
  int Error() const;
  // No flush begins after this; one under way goes on.
  void Finish();
  // Finish, then waits for the flush under way if any. Returns the errno of
  // the first flush that failed, or 0: the kernel reports a write error to
  // one flush only, so that the closing fsync may not see it again.
  int Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A file that appears whole or not at all. It is written as an unnamed file
// in the target's folder (O_TMPFILE: a run killed at any point leaves
// nothing behind), given a unique hidden name once complete (linkat cannot
// replace an existing file) and renamed over the target by Commit. Where
// the file system has no unnamed files, a hidden temporary sibling is
// written instead and removed should SIGINT, SIGTERM or SIGHUP end the run.
// Destroyed without Commit, the target is left as it was. A symbolic link
// is followed to the file it names (the link stays); a target that exists
// and is not a regular file (a terminal, a pipe, /dev/null) is written
// directly, as renaming over it would replace the device node or the pipe.
class AtomicFile {
 public:
  enum class Temporary { kUnnamedWhenPossible, kNamed };
  // Throws std::system_error when the temporary file cannot be created.
  explicit AtomicFile(std::string path, Temporary temporary = Temporary::kUnnamedWhenPossible);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  int fd() const { return fd_; }
  // A BackgroundSync for the temporary file, made on first use; null when
  // the target is written in place or no thread could be started. Commit
  // finishes it before its own fsync, which a flush under way overlaps.
  BackgroundSync* SyncAsWritten();
  // The temporary file's name, for a writer that opens its output by name
  // (Temporary::kNamed); empty when the target is written in place.
  const std::string& TemporaryName() const { return temporary_; }
  // fsync, name, close, rename over the target, fsync the folder. Throws
  // std::system_error; the temporary file is removed on failure.
  void Commit();

 private:
  void NameUnnamedFile();
  void ForgetTemporary();

  std::string path_;    // as the user gave it, for messages
  std::string target_;  // the file replaced: path_ with symbolic links followed
  std::string folder_;
  std::string temporary_;  // the temporary file's name, while it has one
  int fd_ = -1;
  int signalSlot_ = -1;   // where the signal handler finds temporary_
  bool direct_ = false;   // not a regular file: written in place
  bool unnamed_ = false;  // an O_TMPFILE file not yet linked
  std::unique_ptr<BackgroundSync> sync_;
};

// Length of the valid UTF-8 sequence at text[0], or 0 when it is not one
// (an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8Length(std::string_view text);

// The shortest text that reads back as `value`, as std::to_chars writes it
// (at most kFigureChars characters to `text`; returns their count), most
// numbers without the general algorithm's cost.
std::size_t FormatShortest(double value, char* text);
// The formatted double alone (shortest round-trip form).
std::string FormatNumber(double value);

// Room FormatFigure needs.
inline constexpr std::size_t kFigureChars = 48;
// `value` rounded to ten significant digits as printf's "%.10g" rounds it
// (exactly, ties to even), trailing zeros dropped, in the layout Number uses
// for that rounded value: the shorter of fixed and exponent form, fixed on a
// tie. Writes at most kFigureChars characters to `text`; returns their count.
// For figures computed from the inputs, whose digits beyond the tenth are
// the arithmetic's noise rather than information.
std::size_t FormatFigure(double value, char* text);

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_OUTPUT_H
