// A reader of the plainest JSON, for the chunks of a project file: texts of
// printable ASCII without escapes, numbers, null, and the arrays and
// objects the project format nests. It reads the text once, in order, with
// no index built ahead (simdjson's first stage took a fifth of the
// reading's instructions), and takes nothing it is unsure of: any other
// form, an escape, a byte outside printable ASCII in a text, a value the
// walker leaves unread, throws FastPathFailed, and the chunk is read again
// by simdjson's on-demand parser (tool/project/Chunks.cpp). What it
// accepts is valid JSON, read as both other readers read it.
#ifndef TARNIX_TOOL_PROJECT_PLAINJSON_H_
#define TARNIX_TOOL_PROJECT_PLAINJSON_H_

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "tool/JsonCursor.h"
#include "tool/project/JsonNodes.h"

namespace tarnix::tool::project {

class PlainCursor {
 public:
  // The text from `begin` to `end`, which ends in "]" (the last byte of a
  // chunk's text): a run of digits, spaces or text stops before it, so the
  // loops over them test no bounds. At least 16 readable bytes must follow
  // `end` (what they hold does not matter).
  PlainCursor(const char* begin, const char* end) : at_(begin), end_(end) {
    if (begin == end || end[-1] != ']') throw FastPathFailed{};
    SkipSpace();
  }

  // The next byte of the text (white space skipped), or 0 at its end.
  char Peek() const { return at_ < end_ ? *at_ : '\0'; }
  const char* At() const { return at_; }
  bool AtEnd() const { return at_ == end_; }

  // Past `c`, or FastPathFailed.
  void Expect(char c) {
    if (at_ >= end_ || *at_ != c) throw FastPathFailed{};
    ++at_;
    SkipSpace();
  }
  // Past `c` when it is next.
  bool Take(char c) {
    if (at_ >= end_ || *at_ != c) return false;
    ++at_;
    SkipSpace();
    return true;
  }
  // The same for a separator (":" or ","), which writers mostly follow
  // with one space: that space is taken at once. (A separator is never the
  // text's last byte, "]", so the byte after it lies before `end`.)
  void ExpectSeparator(char c) {
    if (at_ >= end_ || *at_ != c) throw FastPathFailed{};
    at_ += at_[1] == ' ' ? 2 : 1;
    SkipSpace();
  }
  bool TakeSeparator(char c) {
    if (at_ >= end_ || *at_ != c) return false;
    at_ += at_[1] == ' ' ? 2 : 1;
    SkipSpace();
    return true;
  }

  // A text of printable ASCII without escapes, in place in the text.
  [[gnu::always_inline]] std::string_view String() {
    if (at_ >= end_ || *at_ != '"') throw FastPathFailed{};
    const char* start = at_ + 1;
    const char* close = start;
#ifdef __SSE2__
    // 16 bytes at a time: the first quote, backslash, control byte or
    // byte from 0x80 on (the last two are the bytes below 0x20 as signed).
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  space = _mm_set1_epi8(0x20);
    for (;; close += 16) {
      if (close >= end_) throw FastPathFailed{};
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(close));
      const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                       _mm_cmplt_epi8(bytes, space))));
      if (hits != 0) {
        close += __builtin_ctz(hits);
        break;
      }
    }
#else
    while (close < end_ && *close != '"' && *close != '\\' &&
           static_cast<unsigned char>(*close) >= 0x20 && static_cast<unsigned char>(*close) < 0x80)
      ++close;
#endif
    if (close >= end_ || *close != '"') throw FastPathFailed{};
    at_ = close + 1;
    SkipSpace();
    return {start, static_cast<std::size_t>(close - start)};
  }

  // A number of the JSON grammar, -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?,
  // as the nearest double. Up to 19 significant digits worth at most 2^53,
  // scaled by a power of ten up to 10^22, it is one correctly rounded
  // product or quotient of two exact doubles (W. D. Clinger, "How to Read
  // Floating Point Numbers Accurately", PLDI 1990, the fast path); any
  // other is left to std::from_chars, which rounds correctly too. A number
  // beyond a double's range throws FastPathFailed.
  double Number() {
    // Most numbers of a project: up to 7 digits, a point and up to 7
    // more, at most 14 significant digits scaled by at most 10^-7 (the
    // fast path below), in two runs of digits.
    const char* p = at_;
    if (*p >= '1' && *p <= '9') {
      std::uint64_t value = 0;
      const int whole = DigitRun(p, value);
      if (whole < 8 && p[whole] == '.') {
        const char* fraction = p + whole + 1;
        const int digits = DigitRun(fraction, value);
        const char after = fraction[digits];
        if (digits > 0 && digits < 8 && after != 'e' && after != 'E') {
          at_ = fraction + digits;
          SkipSpace();
          return static_cast<double>(value) / kPowers[digits];
        }
      }
    }
    bool integral = false;
    std::uint64_t significand = 0;
    std::int64_t digits = 0;
    return ReadNumber(integral, significand, digits);
  }
  // A whole number of up to 8 digits (a class id) read at once; any
  // other number is read as a number and must be whole, of up to 18
  // digits, or it throws.
  long long Integer() {
    std::uint64_t significand = 0;
    if (at_ < end_ && *at_ != '-' && *at_ != '0') {
      const int run = DigitRun(at_, significand);
      const char after = at_[run];
      if (run > 0 && run < 8 && after != '.' && after != 'e' && after != 'E') {
        at_ += run;
        SkipSpace();
        return static_cast<long long>(significand);
      }
      significand = 0;
    }
    bool integral = false;
    std::int64_t digits = 0;
    const bool negative = Peek() == '-';
    ReadNumber(integral, significand, digits);
    if (!integral || digits > 18) throw FastPathFailed{};
    const auto magnitude = static_cast<long long>(significand);
    return negative ? -magnitude : magnitude;
  }
  // The literal null.
  void Null() {
    if (end_ - at_ < 4 || at_[0] != 'n' || at_[1] != 'u' || at_[2] != 'l' || at_[3] != 'l')
      throw FastPathFailed{};
    at_ += 4;
    SkipSpace();
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  // The byte at `end` is readable: most tokens are followed by a byte
  // above the space, one compare (the white space itself out of line).
  void SkipSpace() {
    if (static_cast<unsigned char>(*at_) <= ' ') SkipSpaceRun();
  }
  [[gnu::noinline]] void SkipSpaceRun() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  // The run of up to eight digits at `p`, read from one word (loaded
  // little-endian: the first digit in its low byte) and added to `value`;
  // answers how many. A byte is a digit when its high nibble is 3 and
  // stays 3 with 6 added (a carry out of a byte past the run does not
  // matter). The digits, moved to the word's high bytes behind zeros, are
  // summed in three multiplications, as in D. Lemire, "Number Parsing at
  // a Gigabyte per Second", Software: Practice and Experience 51(8), 2021.
  [[gnu::always_inline]] static int DigitRun(const char* p, std::uint64_t& value) {
    static constexpr std::uint64_t kScales[] = {1,      10,      100,      1000,     10000,
                                                100000, 1000000, 10000000, 100000000};
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kThrees = 0x3030303030303030;
    const std::uint64_t notDigits =
        ((word & kHigh) ^ kThrees) | (((word + 0x0606060606060606) & kHigh) ^ kThrees);
    const int count = notDigits == 0 ? 8 : __builtin_ctzll(notDigits) / 8;
    if (count == 0) return 0;
    // No borrow reaches the run: its bytes are from '0' on.
    std::uint64_t digits = (word - kThrees) << (8 * (8 - count));
    constexpr std::uint64_t kMask = 0x000000FF000000FF;
    constexpr std::uint64_t kMul1 = 100 + (std::uint64_t{1000000} << 32);
    constexpr std::uint64_t kMul2 = 1 + (std::uint64_t{10000} << 32);
    digits = (digits * 10) + (digits >> 8);
    digits = (((digits & kMask) * kMul1) + (((digits >> 16) & kMask) * kMul2)) >> 32;
    value = value * kScales[count] + digits;
    return count;
  }

  // The number at the cursor; `integral` when it has neither fraction nor
  // exponent, then `significand` its magnitude when it has at most 19
  // `digits` (significant ones).
  // The powers of ten a double holds exactly.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

  double ReadNumber(bool& integral, std::uint64_t& significand, std::int64_t& digits) {
    // The number lies before the text's last byte, "]": no digit loop
    // runs past it.
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::uint64_t value = 0;
    // Counts as wide as the text: a number may be a chunk's whole element.
    std::int64_t count = 0;  // significant digits read into `value`
    std::int64_t scale = 0;  // the power of ten `value` is multiplied by
    int run = 0;
    if (*p == '0') {
      ++p;
    } else if (IsDigit(*p)) {
      do {
        run = DigitRun(p, value);
        p += run;
        count += run;
      } while (run == 8);
    } else {
      throw FastPathFailed{};
    }
    integral = true;
    if (*p == '.') {
      integral = false;
      const char* first = ++p;
      // Leading zeros of a fraction of a zero are not significant.
      for (; value == 0 && *p == '0'; ++p) {
      }
      do {
        run = DigitRun(p, value);
        p += run;
        count += run;
      } while (run == 8);
      if (p == first) throw FastPathFailed{};
      scale = -(p - first);
    }
    if (*p == 'e' || *p == 'E') {
      integral = false;
      ++p;
      const bool down = *p == '-';
      if (*p == '-' || *p == '+') ++p;
      const char* first = p;
      std::int64_t exponent = 0;
      for (; IsDigit(*p); ++p)
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
      if (p == first) throw FastPathFailed{};
      scale += down ? -exponent : exponent;
    }
    // A digit right after a leading zero ("01") is no number.
    if (IsDigit(*p)) throw FastPathFailed{};
    const char* start = at_;
    at_ = p;
    SkipSpace();
    significand = value;
    digits = count;
    constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
    if (count <= 19 && value <= kExact && scale >= -22 && scale <= 22) {
      const auto exact = static_cast<double>(value);
      const double magnitude = scale < 0 ? exact / kPowers[-scale] : exact * kPowers[scale];
      return negative ? -magnitude : magnitude;
    }
    double result = 0.0;
    const std::from_chars_result read = std::from_chars(start, p, result);
    if (read.ec != std::errc() || read.ptr != p) throw FastPathFailed{};
    return result;
  }

  const char* at_;
  const char* end_;
};

// The walker's adapter over a PlainCursor. A value is looked at (Kind) and
// then read once, in order; the walker reads every value of a text it
// accepts, so one left unread is a fault or a form for the other readers.
class PlainNode {
 public:
  explicit PlainNode(PlainCursor& cursor) : cursor_(&cursor) {}
  // Whole or not matters to a message only, and messages are the precise
  // reader's: a number is kFloat.
  JsonKind Kind() const {
    JsonKind kind = JsonKind::kNull;
    if (!AnnouncedKind(cursor_->Peek(), kind)) throw FastPathFailed{};
    return kind;
  }
  bool TryString(std::string_view& text) const {
    if (cursor_->Peek() != '"') return false;
    text = cursor_->String();
    return true;
  }
  bool TryInteger(long long& number) const {
    if (!IsNumber(Kind())) return false;
    number = cursor_->Integer();
    return true;
  }
  bool TryNumber(double& number) const {
    if (!IsNumber(Kind())) return false;
    number = cursor_->Number();
    return true;
  }
  bool TryNull() const {
    if (cursor_->Peek() != 'n') return false;
    cursor_->Null();
    return true;
  }
  // {"value": NUMBER, "units": "TEXT"}, or its two keys the other way
  // round; any other form throws FastPathFailed.
  void NumberObject(double& number, std::string_view& units) const {
    cursor_->Expect('{');
    bool haveNumber = false, haveUnits = false;
    do {
      const std::string_view key = cursor_->String();
      cursor_->ExpectSeparator(':');
      if (!haveNumber && Is(key, "value")) {
        number = cursor_->Number();
        haveNumber = true;
      } else if (!haveUnits && Is(key, "units")) {
        units = cursor_->String();
        haveUnits = true;
      } else {
        throw FastPathFailed{};
      }
    } while (cursor_->TakeSeparator(','));
    cursor_->Expect('}');
    if (!haveNumber || !haveUnits) throw FastPathFailed{};
  }
  // The members of an object of values, each a text or a number object,
  // handed to take(name, isText, text or units, number): the walker's
  // Members with its visit, in one loop.
  template <class F>
  void ValueMembers(F&& take) const {
    PlainCursor& cursor = *cursor_;
    cursor.Expect('{');
    if (cursor.Take('}')) return;
    do {
      const std::string_view name = cursor.String();
      cursor.ExpectSeparator(':');
      if (cursor.Peek() == '"') {
        take(name, true, cursor.String(), 0.0);
      } else {
        double number = 0.0;
        std::string_view units;
        NumberObject(number, units);
        take(name, false, units, number);
      }
    } while (cursor.TakeSeparator(','));
    cursor.Expect('}');
  }
  template <class F>
  void Members(F&& visit) const {
    cursor_->Expect('{');
    if (cursor_->Take('}')) return;
    do {
      const std::string_view key = cursor_->String();
      cursor_->ExpectSeparator(':');
      const char* value = cursor_->At();
      visit(key, PlainNode(*cursor_));
      if (cursor_->At() == value) throw FastPathFailed{};
    } while (cursor_->TakeSeparator(','));
    cursor_->Expect('}');
  }
  template <class F>
  void Elements(F&& visit) const {
    cursor_->Expect('[');
    if (cursor_->Take(']')) return;
    std::size_t index = 0;
    do {
      const char* element = cursor_->At();
      visit(index++, PlainNode(*cursor_));
      if (cursor_->At() == element) throw FastPathFailed{};
    } while (cursor_->TakeSeparator(','));
    cursor_->Expect(']');
  }

 private:
  PlainCursor* cursor_;
};

}  // namespace tarnix::tool::project

#endif  // TARNIX_TOOL_PROJECT_PLAINJSON_H_
