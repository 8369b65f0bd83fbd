// A strict JSON reader that walks a text once, in order.
#include "tool/JsonCursor.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tool/Output.h"  // Utf8Length

namespace tarnix::tool {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':' || c == '[' ||
         c == ']' || c == '{' || c == '}';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at text[at], or -1.
long HexQuad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int digit = HexDigit(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A few characters of the text at `at`, for a message: a whole token when
// short, control characters and invalid UTF-8 written as escapes.
std::string Excerpt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return "the end of the file";
  constexpr std::size_t kShown = 16;
  std::string out = "'";
  std::size_t i = at;
  while (i < text.size() && i - at < kShown && (i == at || !IsDelimiter(text[i]))) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = Utf8Length(text.substr(i));
      if (length > 0) {
        out += text.substr(i, length);
        i += length;
        continue;
      }
    }
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '\'';
  if (i < text.size() && i - at >= kShown && !IsDelimiter(text[i])) out += "...";
  return out;
}

}  // namespace

JsonCursor::JsonCursor(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;  // a byte-order mark
  SkipSpace();
}

void JsonCursor::Fail(std::size_t at, const std::string& what) const {
  throw JsonSyntaxError(at, what);
}

void JsonCursor::FailUnexpected(std::size_t at, const char* expected) const {
  if (at >= text_.size()) Fail(at, std::string("the file ends where ") + expected + " should be");
  Fail(at, std::string("expected ") + expected + ", not " + Excerpt(text_, at));
}

void JsonCursor::SkipSpace() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

char JsonCursor::Peek() { return at_ < text_.size() ? text_[at_] : '\0'; }

void JsonCursor::Enter(std::size_t at) {
  if (depth_ == kMaxJsonNesting) {
    Fail(at, "arrays and objects nest deeper than " + std::to_string(kMaxJsonNesting) +
                 " levels here (a project needs a few)");
  }
  open_[depth_++] = text_[at];
}

JsonKind JsonCursor::Kind() {
  JsonKind kind = JsonKind::kNull;
  if (!AnnouncedKind(Peek(), kind)) FailUnexpected(at_, "a value");
  return kind == JsonKind::kFloat ? ScanNumber().kind : kind;
}

std::size_t JsonCursor::ScanString(std::size_t at, bool& escaped) const {
  escaped = false;
  std::size_t p = at + 1;
  while (true) {
    if (p >= text_.size()) Fail(at, "the text in quotes that starts here is not closed");
    const auto c = static_cast<unsigned char>(text_[p]);
    if (c == '"') return p + 1;
    if (c == '\\') {
      escaped = true;
      const char e = p + 1 < text_.size() ? text_[p + 1] : '\0';
      if (e == 'u') {
        const long code = HexQuad(text_, p + 2);
        if (code < 0) Fail(p, "\\u must be followed by four hex digits");
        if (code >= 0xDC00 && code <= 0xDFFF) {
          Fail(p, "\\u escape of a low surrogate without the high surrogate before it");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
          const long low = text_.substr(p + 6, 2) == "\\u" ? HexQuad(text_, p + 8) : -1;
          if (low < 0xDC00 || low > 0xDFFF) {
            Fail(p, "\\u escape of a high surrogate without the low surrogate after it");
          }
          p += 12;
        } else {
          p += 6;
        }
        continue;
      }
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
          e != 't') {
        Fail(p, "invalid escape " + Excerpt(text_, p) +
                    " in a text (escapes: \\\" \\\\ \\/ "
                    "\\b \\f \\n \\r \\t \\uXXXX)");
      }
      p += 2;
      continue;
    }
    if (c < 0x20) {
      std::string what = "control character U+00";
      what += kHex[c >> 4];
      what += kHex[c & 0xF];
      Fail(p, what + " in a text (write it as an escape, such as \\n or \\t)");
    }
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text_.substr(p));
      if (length == 0) Fail(p, "invalid UTF-8 in a text");
      p += length;
      continue;
    }
    ++p;
  }
}

std::string_view JsonCursor::ReadString() {
  const std::size_t start = at_;
  bool escaped = false;
  const std::size_t end = ScanString(start, escaped);
  at_ = end;
  if (!escaped) return text_.substr(start + 1, end - start - 2);
  std::string& out = unescaped_.emplace_back();
  for (std::size_t p = start + 1; p < end - 1;) {
    const char c = text_[p];
    if (c != '\\') {
      out += c;
      ++p;
      continue;
    }
    const char e = text_[p + 1];
    if (e == 'u') {
      unsigned long code = static_cast<unsigned long>(HexQuad(text_, p + 2));
      p += 6;
      if (code >= 0xD800 && code <= 0xDBFF) {
        const auto low = static_cast<unsigned long>(HexQuad(text_, p + 2));
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        p += 6;
      }
      AppendUtf8(out, code);
      continue;
    }
    out += e == 'b'   ? '\b'
           : e == 'f' ? '\f'
           : e == 'n' ? '\n'
           : e == 'r' ? '\r'
           : e == 't' ? '\t'
                      : e;
    p += 2;
  }
  return out;
}

std::string_view JsonCursor::String() {
  if (Peek() != '"') FailUnexpected(at_, "a text in quotes");
  std::string_view text = ReadString();
  SkipSpace();
  return text;
}

const JsonCursor::ScannedNumber& JsonCursor::ScanNumber() {
  if (numberAt_ == at_) return number_;
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  std::size_t p = at_;
  auto digits = [&] {
    const std::size_t first = p;
    while (p < text_.size() && IsDigit(text_[p])) ++p;
    if (p == first) Fail(at_, "invalid number " + Excerpt(text_, at_));
  };
  if (text_[p] == '-') ++p;
  if (p < text_.size() && text_[p] == '0') {
    ++p;
    if (p < text_.size() && IsDigit(text_[p])) {
      Fail(at_, "invalid number " + Excerpt(text_, at_) + " (no leading zeros)");
    }
  } else {
    digits();
  }
  bool integral = true;
  if (p < text_.size() && text_[p] == '.') {
    ++p;
    digits();
    integral = false;
  }
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    ++p;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    digits();
    integral = false;
  }
  const char* begin = text_.data() + at_;
  const char* end = text_.data() + p;
  ScannedNumber number{p, JsonKind::kFloat, 0, 0.0};
  auto [doubleEnd, doubleError] = std::from_chars(begin, end, number.value);
  if (doubleError == std::errc::result_out_of_range) {
    // Beyond a double's range: strtod tells an overflow (infinite) from an
    // underflow (zero or a subnormal number, as any reader takes it).
    number.value = std::strtod(std::string(begin, end).c_str(), nullptr);
    if (!std::isfinite(number.value)) {
      Fail(at_, "the number is not finite (too large for a double)");
    }
  }
  if (integral) {
    unsigned long long big = 0;
    if (std::from_chars(begin, end, number.integer).ec == std::errc()) {
      number.kind = JsonKind::kInteger;
    } else if (*begin != '-' && std::from_chars(begin, end, big).ec == std::errc()) {
      number.kind = JsonKind::kBigInteger;
    }
  }
  numberAt_ = at_;
  number_ = number;
  return number_;
}

long long JsonCursor::Integer() {
  const ScannedNumber& number = ScanNumber();
  at_ = number.end;
  SkipSpace();
  return number.integer;
}

double JsonCursor::Number() {
  if (Peek() != '-' && !IsDigit(Peek())) FailUnexpected(at_, "a number");
  const ScannedNumber& number = ScanNumber();
  at_ = number.end;
  SkipSpace();
  return number.value;
}

void JsonCursor::Literal(std::string_view word) {
  if (text_.substr(at_, word.size()) != word) {
    Fail(at_, "invalid literal " + Excerpt(text_, at_) + " (expected true, false or null)");
  }
  at_ += word.size();
}

bool JsonCursor::Boolean() {
  const bool value = Peek() == 't';
  Literal(value ? "true" : "false");
  SkipSpace();
  return value;
}

void JsonCursor::OpenArray() {
  Enter(at_);
  ++at_;
  SkipSpace();
  first_ = true;
}

void JsonCursor::OpenObject() {
  Enter(at_);
  ++at_;
  SkipSpace();
  first_ = true;
}

bool JsonCursor::AfterValue(char close, const char* expected) {
  SkipSpace();
  if (first_) {
    first_ = false;
    if (Peek() != close) return true;
  } else if (Peek() == ',') {
    ++at_;
    SkipSpace();
    return true;
  } else if (Peek() != close) {
    FailUnexpected(at_, expected);
  }
  ++at_;
  --depth_;
  SkipSpace();
  return false;
}

bool JsonCursor::NextElement() { return AfterValue(']', "',' or ']' after an array element"); }

bool JsonCursor::NextMember(std::string_view& key) {
  if (!AfterValue('}', "',' or '}' after an object member")) return false;
  key = Key(true);
  return true;
}

std::string_view JsonCursor::Key(bool keep) {
  if (Peek() != '"') FailUnexpected(at_, "a key (a text in quotes)");
  std::string_view key;
  if (keep) {
    key = ReadString();
  } else {
    bool escaped = false;
    at_ = ScanString(at_, escaped);
  }
  SkipSpace();
  if (Peek() != ':') FailUnexpected(at_, "':' after the key");
  ++at_;
  SkipSpace();
  return key;
}

void JsonCursor::SkipValue() {
  // Iterative: a hostile text nests as deep as it likes, the stack here
  // stays flat (and open_ holds at most kMaxJsonNesting brackets).
  const std::size_t base = depth_;
  bool escaped = false;
  while (true) {
    const char c = Peek();
    if (c == '{' || c == '[') {
      Enter(at_);
      ++at_;
      SkipSpace();
      if (Peek() == (c == '{' ? '}' : ']')) {
        ++at_;
        --depth_;
        SkipSpace();
      } else {
        if (c == '{') Key(false);
        continue;  // to the first value inside
      }
    } else if (c == '"') {
      at_ = ScanString(at_, escaped);
      SkipSpace();
    } else if (c == 't' || c == 'f') {
      Boolean();
    } else if (c == 'n') {
      Literal("null");
      SkipSpace();
    } else if (c == '-' || IsDigit(c)) {
      Number();
    } else {
      FailUnexpected(at_, "a value");
    }
    // After a value: close what it ends, or move to the next value.
    while (depth_ > base) {
      const bool object = open_[depth_ - 1] == '{';
      if (Peek() == ',') {
        ++at_;
        SkipSpace();
        if (object) {
          Key(false);
        }
        break;
      }
      if (Peek() != (object ? '}' : ']')) {
        FailUnexpected(at_, object ? "',' or '}' after an object member"
                                   : "',' or ']' after an array element");
      }
      ++at_;
      --depth_;
      SkipSpace();
    }
    if (depth_ == base) return;
  }
}

void JsonCursor::ExpectEnd() {
  SkipSpace();
  if (at_ < text_.size())
    Fail(at_, "more text after the end of the JSON value: " + Excerpt(text_, at_));
}

}  // namespace tarnix::tool
