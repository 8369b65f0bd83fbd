// A strict JSON reader (RFC 8259) that walks a text once, in order, without
// building a document: the project reader's precise path. Values not read
// are skipped as the walk moves on; every fault is a JsonSyntaxError at the
// byte where it is found, with a short excerpt of the text there. Nesting
// is limited to kMaxJsonNesting arrays and objects, checked before any
// nested value is read, and nothing is kept per value but the texts that
// had escapes to undo, so time and memory stay linear in the text.
#ifndef TARNIX_TOOL_JSONCURSOR_H
#define TARNIX_TOOL_JSONCURSOR_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnix::tool {

// No project nests deeper than a handful of levels.
inline constexpr std::size_t kMaxJsonNesting = 64;

enum class JsonKind { kNull, kBool, kInteger, kBigInteger, kFloat, kString, kArray, kObject };

// The kind of value a JSON value's first byte announces, false for a byte
// no value starts with. A number answers kFloat: which kind of number it
// is takes reading it.
inline bool AnnouncedKind(char first, JsonKind& kind) {
  switch (first) {
    case '{':
      kind = JsonKind::kObject;
      return true;
    case '[':
      kind = JsonKind::kArray;
      return true;
    case '"':
      kind = JsonKind::kString;
      return true;
    case 't':
    case 'f':
      kind = JsonKind::kBool;
      return true;
    case 'n':
      kind = JsonKind::kNull;
      return true;
    default:
      kind = JsonKind::kFloat;
      return first == '-' || (first >= '0' && first <= '9');
  }
}

class JsonSyntaxError : public std::runtime_error {
 public:
  JsonSyntaxError(std::size_t byteOffset, const std::string& what)
      : std::runtime_error(what), byteOffset_(byteOffset) {}
  std::size_t ByteOffset() const { return byteOffset_; }

 private:
  std::size_t byteOffset_;
};

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text);

  // The value at the cursor, looked at without moving.
  JsonKind Kind();
  // Read the value at the cursor (of that kind) and move past it. Texts
  // stay valid as long as the cursor.
  std::string_view String();
  long long Integer();
  double Number();
  bool Boolean();
  // Skips the value at the cursor, whatever it is (without recursion).
  void SkipValue();

  // Containers: Open* moves past the bracket; Next* moves to the next
  // element or member (false at the closing bracket, which it passes),
  // skipping the previous one when it was not read.
  void OpenArray();
  bool NextElement();
  void OpenObject();
  bool NextMember(std::string_view& key);

  // The start of the value at the cursor: a visitor that leaves the cursor
  // there has not read it.
  std::size_t At() const { return at_; }
  // After the top-level value: only white space may follow.
  void ExpectEnd();
  // Bytes of the text the cursor has moved over, for checks of the cost.
  std::size_t BytesScanned() const { return at_; }

 private:
  struct ScannedNumber {
    std::size_t end;
    JsonKind kind;
    long long integer;
    double value;
  };

  [[noreturn]] void Fail(std::size_t at, const std::string& what) const;
  [[noreturn]] void FailUnexpected(std::size_t at, const char* expected) const;
  void SkipSpace();
  char Peek();
  void Enter(std::size_t at);
  // From an opening quote: the end of the text token and whether it has
  // escapes; validates UTF-8, control characters and escapes.
  std::size_t ScanString(std::size_t at, bool& escaped) const;
  std::string_view ReadString();
  const ScannedNumber& ScanNumber();
  // At a key: the key (empty when not `keep`), past the colon after it.
  std::string_view Key(bool keep);
  void Literal(std::string_view word);
  // After a value inside a container: past the comma, or past the closing
  // bracket (then false).
  bool AfterValue(char close, const char* expected);

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
  char open_[kMaxJsonNesting];  // '[' or '{' of each open container
  bool first_ = false;          // the container just opened: no comma yet
  std::size_t numberAt_ = SIZE_MAX;
  ScannedNumber number_{};
  // Texts whose escapes were undone; a deque keeps them in place.
  std::deque<std::string> unescaped_;
};

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_JSONCURSOR_H
