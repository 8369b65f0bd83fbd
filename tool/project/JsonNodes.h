// The JSON node adapters the project walker reads through: simdjson's
// on-demand value (fast path) and the strict cursor (precise path).
#ifndef TARNIX_TOOL_PROJECT_JSONNODES_H_
#define TARNIX_TOOL_PROJECT_JSONNODES_H_

#include <simdjson.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "tool/JsonCursor.h"

namespace tarnix::tool::project {

namespace ondemand = simdjson::ondemand;

inline const char* KindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::kNull:
      return "null";
    case JsonKind::kBool:
      return "a true/false value";
    case JsonKind::kInteger:
    case JsonKind::kBigInteger:
    case JsonKind::kFloat:
      return "a number";
    case JsonKind::kString:
      return "a text";
    case JsonKind::kArray:
      return "an array";
    case JsonKind::kObject:
      return "an object";
  }
  return "a value";
}

inline bool IsNumber(JsonKind kind) {
  return kind == JsonKind::kInteger || kind == JsonKind::kBigInteger || kind == JsonKind::kFloat;
}

// A key against one of the format's words: the length first, then a
// comparison of known size the compiler does inline (this runs for every
// key of a project file).
template <std::size_t N>
inline bool Is(std::string_view key, const char (&word)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// ---- Adapters: the few operations the walker needs. A value is looked at
// (Kind) and then read once, in document order.

// Any fault the on-demand parser reports; the precise path takes over.
struct FastPathFailed {};

template <class T>
T Get(simdjson::simdjson_result<T>&& result) {
  T value{};
  if (std::move(result).get(value) != simdjson::SUCCESS) throw FastPathFailed{};
  return value;
}

// Throws FastPathFailed when anything follows the document's one value.
inline void ExpectDocumentEnd(ondemand::document& document) {
  const char* trailing = nullptr;
  if (document.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) throw FastPathFailed{};
}

class OnDemandNode {
 public:
  explicit OnDemandNode(ondemand::value value) : value_(value) {}
  JsonKind Kind() {
    switch (Get(value_.type())) {
      case ondemand::json_type::array:
        return JsonKind::kArray;
      case ondemand::json_type::object:
        return JsonKind::kObject;
      case ondemand::json_type::string:
        return JsonKind::kString;
      case ondemand::json_type::boolean:
        Get(value_.get_bool());  // validates the literal
        return JsonKind::kBool;
      case ondemand::json_type::null:
        // A null is never read further: validate (and so consume) it here,
        // or a damaged literal after it would go unnoticed.
        if (!Get(value_.is_null())) throw FastPathFailed{};
        return JsonKind::kNull;
      case ondemand::json_type::number:
        switch (Get(value_.get_number_type())) {
          case ondemand::number_type::signed_integer:
            return JsonKind::kInteger;
          case ondemand::number_type::unsigned_integer:
            return JsonKind::kBigInteger;
          default:
            return JsonKind::kFloat;
        }
    }
    throw FastPathFailed{};
  }
  // Valid while the parser and the text live: a string without escapes is
  // read in place in the text, others are unescaped into the parser's
  // buffer. (The parser's first stage has already refused control
  // characters and invalid UTF-8 anywhere in strings.)
  std::string_view String() {
    std::string_view text;
    if (InPlace(Get(value_.get_raw_json_string()), text)) return text;
    return Get(value_.get_string());
  }
  long long Integer() { return Get(value_.get_int64()); }
  double Number() { return Get(value_.get_double()); }
  // The text, or the whole number, when the value is one; false, with the
  // value unread, when it is of another type (its Kind then says which):
  // one look at the value instead of Kind's and then the read's.
  bool TryString(std::string_view& text) {
    auto raw = value_.get_raw_json_string();
    if (raw.error() == simdjson::INCORRECT_TYPE) return false;
    if (!InPlace(Get(std::move(raw)), text)) text = Get(value_.get_string());
    return true;
  }
  bool TryInteger(long long& number) {
    auto result = value_.get_int64();
    if (result.error() != simdjson::SUCCESS) return false;
    number = result.value_unsafe();
    return true;
  }
  // True, with the null read, when the value is null.
  bool TryNull() { return Get(value_.is_null()); }
  // {"value": NUMBER, "units": "TEXT"}, or its two keys the other way
  // round, read in one pass with the keys compared in place. Any other
  // form is a fault or a spelling only the precise reader reads (an
  // escaped key): FastPathFailed.
  void NumberObject(double& number, std::string_view& units) {
    ondemand::object object = Get(value_.get_object());
    bool haveNumber = false, haveUnits = false;
    for (auto field : object) {
      ondemand::field member = Get(std::move(field));
      const ondemand::raw_json_string key = member.key();
      if (!haveNumber && key.unsafe_is_equal(std::string_view("value"))) {
        number = Get(member.value().get_double());
        haveNumber = true;
      } else if (!haveUnits && key.unsafe_is_equal(std::string_view("units")) &&
                 OnDemandNode(member.value()).TryString(units)) {
        haveUnits = true;
      } else {
        throw FastPathFailed{};
      }
    }
    if (!haveNumber || !haveUnits) throw FastPathFailed{};
  }
  // The number when the value is one; false, with the value unread, when
  // it is of another type. A malformed number is a fault of the text.
  bool TryNumber(double& number) {
    auto result = value_.get_double();
    if (result.error() == simdjson::SUCCESS) {
      number = result.value_unsafe();
      return true;
    }
    if (result.error() == simdjson::INCORRECT_TYPE) return false;
    throw FastPathFailed{};
  }
  template <class F>
  void Members(F&& visit) {
    ondemand::object object = Get(value_.get_object());
    for (auto field : object) {
      ondemand::field member = Get(std::move(field));
      std::string_view key;
      if (!InPlace(member.key(), key)) key = Get(member.unescaped_key());
      visit(key, OnDemandNode(member.value()));
    }
  }
  template <class F>
  void Elements(F&& visit) {
    ondemand::array array = Get(value_.get_array());
    std::size_t index = 0;
    for (auto item : array) visit(index++, OnDemandNode(Get(std::move(item))));
  }

 private:
  // The text of a string token up to its closing quote, when it holds no
  // escape. Most keys and texts of a project have none: reading them in
  // place keeps them out of the parser's string buffer (a third of the
  // memory the parse touches).
  static bool InPlace(ondemand::raw_json_string raw, std::string_view& text) {
    const char* start = raw.raw();
    const char* end = start;
#ifdef __SSE2__
    // 16 bytes at a time (the scan a byte at a time was the largest single
    // cost of walking a stream). The parser's first stage has found the
    // closing quote, and the text carries SIMDJSON_PADDING bytes of
    // zeroed padding after it, so the loads past the string stay inside.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (;; end += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end));
      const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
      if (hits != 0) {
        end += __builtin_ctz(hits);
        break;
      }
    }
#else
    while (*end != '"' && *end != '\\') ++end;
#endif
    if (*end == '\\') return false;
    text = std::string_view(start, static_cast<std::size_t>(end - start));
    return true;
  }

  ondemand::value value_;
};

// The precise path's adapter. A value the walker leaves unread is skipped
// when the walk moves to the next one.
class CursorNode {
 public:
  explicit CursorNode(JsonCursor& cursor) : cursor_(&cursor) {}
  JsonKind Kind() const { return cursor_->Kind(); }
  std::string_view String() const { return cursor_->String(); }
  long long Integer() const { return cursor_->Integer(); }
  double Number() const { return cursor_->Number(); }
  bool TryNumber(double& number) const {
    if (!IsNumber(Kind())) return false;
    number = cursor_->Number();
    return true;
  }
  bool TryString(std::string_view& text) const {
    if (Kind() != JsonKind::kString) return false;
    text = cursor_->String();
    return true;
  }
  bool TryInteger(long long& number) const {
    if (Kind() != JsonKind::kInteger) return false;
    number = cursor_->Integer();
    return true;
  }
  bool TryNull() const { return Kind() == JsonKind::kNull; }
  template <class F>
  void Members(F&& visit) const {
    cursor_->OpenObject();
    std::string_view key;
    while (cursor_->NextMember(key)) {
      const std::size_t start = cursor_->At();
      visit(key, CursorNode(*cursor_));
      if (cursor_->At() == start) cursor_->SkipValue();
    }
  }
  template <class F>
  void Elements(F&& visit) const {
    cursor_->OpenArray();
    std::size_t index = 0;
    while (cursor_->NextElement()) {
      const std::size_t start = cursor_->At();
      visit(index++, CursorNode(*cursor_));
      if (cursor_->At() == start) cursor_->SkipValue();
    }
  }

 private:
  JsonCursor* cursor_;
};

}  // namespace tarnix::tool::project

#endif  // TARNIX_TOOL_PROJECT_JSONNODES_H_
