// Buffered, atomic output for the tool.
#include "tool/Output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "textio/Csv.h"

namespace tarnix::tool {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot write " + name);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

std::size_t Utf8Length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(0);
  std::size_t length = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if (c == 0xE0 && byte(1) < 0xA0) return 0;
  if (c == 0xED && byte(1) > 0x9F) return 0;
  if (c == 0xF0 && byte(1) < 0x90) return 0;
  if (c == 0xF4 && byte(1) > 0x8F) return 0;
  return length;
}

namespace {

// Powers of ten exactly representable as doubles (5^22 < 2^53).
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr int kFigureDigits = 10;
// A digit buffer's size: digits, then '0' padding that LayOutDigits copies
// past their end.
constexpr std::size_t kDigitRoom = 32;

// The eight decimal digits of `v` (below 10^8) as text, the first in the
// word's lowest byte: the halves by 10^4, the quarters by 100 and the digits
// by 10, each split in every lane of the word at once, divisions by
// multiplication: x / 100 = (x * 10486) >> 20 for x < 10^4 and x / 10 =
// (x * 103) >> 10 for x < 100 (checked for every v below 10^8). A few
// operations where a digit pair at a time takes four dependent divisions.
std::uint64_t EightDigits(std::uint32_t v) {
  const std::uint64_t halves = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t quarters = ((halves - hundreds * 100) << 16) | hundreds;
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = ((quarters - tens * 10) << 8) | tens;
  std::uint64_t text = digits + 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
  return text;
}

// How many of the eight digits of EightDigits' text are trailing zeros
// (the last digits, the word's high bytes in memory order).
int TrailingZeroDigits(std::uint64_t text) {
  std::uint64_t values = text - 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::big) values = __builtin_bswap64(values);
  return values == 0 ? 8 : __builtin_clzll(values) / 8;
}

// The exact rounding by the C library, for the values the fast path leaves:
// those within a rounding error of a tie, and those beyond the exact powers.
std::size_t FigureBySnprintf(double value, char* text) {
  char rounded[kFigureChars];
  std::snprintf(rounded, sizeof rounded, "%.*g", kFigureDigits, value);
  const double back = std::strtod(rounded, nullptr);
  return static_cast<std::size_t>(std::to_chars(text, text + kFigureChars, back).ptr - text);
}

// The digits `digits` (no trailing zeros, first not zero) times 10^exponent
// as the first digit's power, laid out as std::to_chars lays out a double
// whose shortest digits they are.
std::size_t LayOutDigits(bool negative, const char* digits, int count, int exponent, char* text) {
  // Pieces are copied 16 bytes at a time, whatever their length, and the
  // end moved by their length: `digits` holds '0' from `count` to
  // kDigitRoom, `text` has kFigureChars of room, and no piece (at most 15
  // digits, at most 14 zeros) runs past either.
  static_assert(kDigitRoom >= 32 && kFigureChars >= 48);
  char* out = text;
  if (negative) *out++ = '-';
  // Lengths without the sign: fixed "123.45", "0.00123", "1200"; exponent
  // "1.2345e+02" (at least two exponent digits).
  const int fixedLength =
      exponent >= 0 ? std::max(count, exponent + 1) + (count > exponent + 1) : count + 1 - exponent;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int exponentDigits = magnitude >= 100 ? 3 : 2;
  const int scientificLength = count + (count > 1) + 2 + exponentDigits;
  if (scientificLength < fixedLength) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, 16);
      out += count - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    if (exponentDigits == 3) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  } else if (exponent < 0) {
    // Fixed only while no longer than the exponent form: at most 3 zeros.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a text piece, not a C string
    std::memcpy(out, "0.0000", 6);
    out += 1 - exponent;
    std::memcpy(out, digits, 16);
    out += count;
  } else {
    // The whole part, zeros from the padding where the digits end before
    // the point (fixed only up to 16 places), then the fraction if any.
    std::memcpy(out, digits, 16);
    out += exponent + 1;
    if (count > exponent + 1) {
      *out++ = '.';
      std::memcpy(out, digits + exponent + 1, 16);
      out += count - exponent - 1;
    }
  }
  return static_cast<std::size_t>(out - text);
}

// A whole number below 10^15 in the layout of LayOutDigits: its shortest
// round-trip digits are its own, trailing zeros dropped (no decimal of
// fewer digits lies within half a unit in the last place, 1/16 at most).
std::size_t FormatWhole(bool negative, std::uint64_t whole, char* text) {
  char backwards[kDigitRoom];
  char* first = backwards + kDigitRoom;
  while (whole >= 100) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * (whole % 100), 2);
    whole /= 100;
  }
  if (whole >= 10) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * whole, 2);
  } else {
    *--first = static_cast<char>('0' + whole);
  }
  const int length = static_cast<int>(backwards + kDigitRoom - first);
  int count = length;
  while (first[count - 1] == '0') --count;
  char digits[kDigitRoom];
  std::memset(digits, '0', sizeof digits);
  std::memcpy(digits, first, static_cast<std::size_t>(length));
  return LayOutDigits(negative, digits, count, length - 1, text);
}

}  // namespace

std::size_t FormatFigure(double value, char* text) {
  if (value == 0.0 || !std::isfinite(value)) {
    return static_cast<std::size_t>(std::to_chars(text, text + kFigureChars, value).ptr - text);
  }
  const bool negative = value < 0;
  const double magnitude = negative ? -value : value;
  // A whole number of at most ten digits is its own rounding.
  if (magnitude < 1e10) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) return FormatWhole(negative, whole, text);
  }
  // The decimal exponent of the first digit, estimated from the binary one
  // (floor(e * log10(2)) with log10(2) ~ 78913 / 2^18, exact for |e| < 2620)
  // and put right once the value is scaled. Subnormals go the exact way.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int binary = static_cast<int>(bits >> 52) - 1023;
  if (binary == -1023) return FigureBySnprintf(value, text);
  int decimal = (binary * 78913) >> 18;  // arithmetic shift: floor for negatives too
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int scale = kFigureDigits - 1 - decimal;  // magnitude * 10^scale in [1e9, 1e10)
    if (scale > kMaxExactPower || scale < -kMaxExactPower) break;
    // One correctly rounded product or quotient by an exact power: within
    // half a unit in the last place (2^-53 relative, 1.2e-6 absolute below
    // 1e10) of the exact scaled value.
    const double scaled =
        scale >= 0 ? magnitude * kExactPowersOfTen[scale] : magnitude / kExactPowersOfTen[-scale];
    if (scaled >= 1e10) {
      ++decimal;
      continue;
    }
    if (scaled < 1e9) {
      --decimal;
      continue;
    }
    const auto whole = static_cast<std::uint64_t>(scaled);        // floor: positive
    const double fraction = scaled - static_cast<double>(whole);  // exact: same binade
    // Near a tie the product's error could decide the rounding: leave it to
    // the exact path. 4e-6 is over three times the worst error.
    if (fraction > 0.5 - 4e-6 && fraction < 0.5 + 4e-6) break;
    std::uint64_t digits = whole + (fraction > 0.5 ? 1 : 0);
    if (digits == 10'000'000'000ULL) {  // 9.9999999996 rounds up to 10
      digits = 1'000'000'000ULL;
      ++decimal;
    }
    // Ten digits: a pair (10 to 99), then eight at once.
    char text10[kDigitRoom];
    std::memset(text10, '0', sizeof text10);
    const auto high = static_cast<std::uint32_t>(digits / 100'000'000U);
    const std::uint64_t low = EightDigits(static_cast<std::uint32_t>(digits % 100'000'000U));
    std::memcpy(text10, kDigitPairs + 2 * high, 2);
    std::memcpy(text10 + 2, &low, 8);
    int count = kFigureDigits - TrailingZeroDigits(low);
    while (text10[count - 1] == '0') --count;  // the eight were zeros: the pair's
    return LayOutDigits(negative, text10, count, decimal, text);
  }
  return FigureBySnprintf(value, text);
}

std::size_t FormatShortest(double value, char* text) {
  auto byLibrary = [&] {
    return static_cast<std::size_t>(std::to_chars(text, text + kFigureChars, value).ptr - text);
  };
  if (value == 0.0 || !std::isfinite(value)) return byLibrary();
  const bool negative = value < 0;
  const double magnitude = negative ? -value : value;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int binary = static_cast<int>(bits >> 52) - 1023;
  // From 2^53 up the fixed form spells a whole number's exact value
  // ("84288200164453696", not "...700"): left to the library.
  if (binary == -1023 || binary >= 53) return byLibrary();
  // Whole numbers (sizes, a basis's levels) without the scaling below.
  if (magnitude < 1e15) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) return FormatWhole(negative, whole, text);
  }
  // Most numbers written (sizes, the project's own inputs) have at most 15
  // significant digits. Such a number's digits are the integer nearest to
  // magnitude * 10^scale for the scale that puts 15 digits before the point,
  // if that integer divided back by 10^scale (one correct rounding, as a
  // reader's) gives the same double: no two decimals of 15 digits read back
  // as the same double, so they are then the shortest digits too.
  constexpr int kDigits = 15;
  int decimal = (binary * 78913) >> 18;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int scale = kDigits - 1 - decimal;
    if (scale > kMaxExactPower || scale < -kMaxExactPower) break;
    const double power = kExactPowersOfTen[scale >= 0 ? scale : -scale];
    const double scaled = scale >= 0 ? magnitude * power : magnitude / power;
    if (scaled >= 1e15) {
      ++decimal;
      continue;
    }
    if (scaled < 1e14) {
      --decimal;
      continue;
    }
    // scaled lies in [1e14, 1e15), where 0.5 is a multiple of the spacing
    // of doubles: adding it is exact, so this truncation rounds correctly.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    auto digits = static_cast<std::uint64_t>(scaled + 0.5);
    const auto exact = static_cast<double>(digits);
    if ((scale >= 0 ? exact / power : exact * power) != magnitude ||
        digits >= 1'000'000'000'000'000ULL)
      break;
    // Fifteen digits: the first seven (the eight of a number below 10^7
    // without their leading zero), then eight.
    char text15[kDigitRoom];
    std::memset(text15, '0', sizeof text15);
    const std::uint64_t high = EightDigits(static_cast<std::uint32_t>(digits / 100'000'000U));
    const std::uint64_t low = EightDigits(static_cast<std::uint32_t>(digits % 100'000'000U));
    char sixteen[16];
    std::memcpy(sixteen, &high, 8);
    std::memcpy(sixteen + 8, &low, 8);
    std::memcpy(text15, sixteen + 1, kDigits);
    int count = kDigits - TrailingZeroDigits(low);
    while (text15[count - 1] == '0') --count;  // the eight were zeros
    return LayOutDigits(negative, text15, count, decimal, text);
  }
  return byLibrary();
}

std::string FormatNumber(double value) {
  char text[kFigureChars];
  return std::string(text, FormatShortest(value, text));
}

BufferedWriter::BufferedWriter(int fd, std::string name)
    : fd_(fd),
      name_(std::move(name)),
      storage_(std::make_unique_for_overwrite<char[]>(kCapacity)),
      next_(storage_.get()),
      end_(storage_.get() + kCapacity) {}

// The sink's memory is the buffer itself (kept from one use to the next):
// it is never drained, and Flush hands it back.
BufferedWriter::BufferedWriter(TextBlock& sink) : fd_(-1), sink_(&sink) {
  if (!sink.data_) {  // never a null buffer: memcpy's arguments may not be null
    sink.capacity_ = std::size_t{64} << 10;
    sink.data_ = std::make_unique_for_overwrite<char[]>(sink.capacity_);
  }
  storage_ = std::move(sink.data_);
  next_ = storage_.get() + sink.size_;
  end_ = storage_.get() + sink.capacity_;
  sink.size_ = sink.capacity_ = 0;
}

BufferedWriter::~BufferedWriter() = default;

void BufferedWriter::MakeRoom(std::size_t size) {
  if (static_cast<std::size_t>(end_ - next_) >= size) return;
  if (!sink_) {
    Drain();
    if (static_cast<std::size_t>(end_ - next_) >= size) return;
  }
  // A sink grows (doubling, from 64 KiB); so does a file's buffer asked for
  // more than it holds, which only WriteSlowly avoids.
  const std::size_t capacity = static_cast<std::size_t>(end_ - storage_.get());
  const std::size_t kept = static_cast<std::size_t>(next_ - storage_.get());
  const std::size_t grown = std::max({capacity * 2, kept + size, std::size_t{64} << 10});
  auto larger = std::make_unique_for_overwrite<char[]>(grown);
  if (kept > 0) std::memcpy(larger.get(), storage_.get(), kept);
  storage_ = std::move(larger);
  next_ = storage_.get() + kept;
  end_ = storage_.get() + grown;
}

void BufferedWriter::WriteSlowly(std::string_view text) {
  if (!sink_ && text.size() > kCapacity / 4) {
    Drain();
    WriteOut(text.data(), text.size());
    return;
  }
  MakeRoom(text.size());
  std::memcpy(next_, text.data(), text.size());
  next_ += text.size();
}

void BufferedWriter::WriteOut(const char* data, std::size_t size) {
  WriteAll(fd_, data, size, name_);
  if (sync_ != nullptr) sync_->Written(size);
}

void BufferedWriter::Drain() {
  if (sink_) return;
  const std::size_t used = static_cast<std::size_t>(next_ - storage_.get());
  next_ = storage_.get();  // emptied even when the write fails
  WriteOut(storage_.get(), used);
}

void BufferedWriter::WriteDirect(std::string_view text) {
  if (sink_ || text.size() < kCapacity / 4) {
    Write(text);
    return;
  }
  Drain();
  WriteOut(text.data(), text.size());
}

void BufferedWriter::Flush() {
  if (sink_) {
    sink_->size_ = static_cast<std::size_t>(next_ - storage_.get());
    sink_->capacity_ = static_cast<std::size_t>(end_ - storage_.get());
    sink_->data_ = std::move(storage_);
    next_ = end_ = nullptr;
    return;
  }
  Drain();
}

void BufferedWriter::Number(double value) {
  if (static_cast<std::size_t>(end_ - next_) < kNumberRoom) MakeRoom(kNumberRoom);
  next_ += FormatShortest(value, next_);
}

void BufferedWriter::Figure(double value) {
  static_assert(kNumberRoom >= kFigureChars && kNumberRoom >= sizeof(FigureText::text));
  if (static_cast<std::size_t>(end_ - next_) < kNumberRoom) MakeRoom(kNumberRoom);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // Fibonacci hashing of the bits to one of the 64 slots.
  FigureText& kept = figures_[(bits * 0x9E3779B97F4A7C15ULL) >> 58];
  if (kept.length != 0 && kept.bits == bits) {
    std::memcpy(next_, kept.text, sizeof kept.text);  // whole: the room is there
    next_ += kept.length;
    return;
  }
  const std::size_t length = FormatFigure(value, next_);
  if (length <= sizeof kept.text) {
    kept.bits = bits;
    kept.length = static_cast<std::uint8_t>(length);
    std::memcpy(kept.text, next_, sizeof kept.text);
  }
  next_ += length;
}

void BufferedWriter::Integer(long long value) {
  if (static_cast<std::size_t>(end_ - next_) < kNumberRoom) MakeRoom(kNumberRoom);
  next_ = std::to_chars(next_, next_ + kNumberRoom, value).ptr;
}

namespace {

// True when no byte of `text` needs a JSON escape (a control character, a
// quote, a backslash) or a UTF-8 check (0x80 and above): eight bytes at a
// time, the tail padded with spaces. With x a word, (x - 0x01..) & ~x &
// 0x80.. is nonzero exactly when a byte of x is zero, and (x - 0x20..) & ~x
// & 0x80.. when a byte is below 0x20 (S. E. Anderson, "Bit Twiddling
// Hacks", haszero and hasless).
bool IsPlainJsonText(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  auto flagged = [](std::uint64_t word) {
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    return (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
            ((backslash - kOnes) & ~backslash) | word) &
           kHighBits;
  };
  const char* at = text.data();
  std::size_t left = text.size();
  std::uint64_t found = 0;
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    found |= flagged(word);
  }
  std::uint64_t tail = kOnes * ' ';
  if (left > 0) std::memcpy(&tail, at, left);
  return (found | flagged(tail)) == 0;
}

}  // namespace

void BufferedWriter::JsonString(std::string_view text, bool inScript) {
  // Short texts only: a long one goes through WriteSlowly's path.
  if (!inScript && text.size() <= 4096 && IsPlainJsonText(text)) {
    if (static_cast<std::size_t>(end_ - next_) < text.size() + 2) MakeRoom(text.size() + 2);
    *next_++ = '"';
    if (!text.empty()) std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
    *next_++ = '"';
    return;
  }
  Put('"');
  // Printable ASCII that needs no escape, in runs: most of any text. One
  // table lookup a byte: bit 0 plain in JSON, bit 1 plain in a script too.
  static constexpr auto kPlain = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) {
      if (c == '"' || c == '\\') continue;
      table[c] = (c == '<' || c == '>' || c == '&') ? 1 : 3;
    }
    return table;
  }();
  const unsigned char wanted = inScript ? 2 : 1;
  auto plain = [wanted](unsigned char c) { return (kPlain[c] & wanted) != 0; };
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && plain(static_cast<unsigned char>(text[end]))) ++end;
    if (end > i) {
      Write(text.substr(i, end - i));
      i = end;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        Write("\xEF\xBF\xBD");
        ++i;
      } else {
        Write(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        Write("\\\"");
        break;
      case '\\':
        Write("\\\\");
        break;
      case '\n':
        Write("\\n");
        break;
      case '\r':
        Write("\\r");
        break;
      case '\t':
        Write("\\t");
        break;
      default:
        if (c < 0x20 || (inScript && (c == '<' || c == '>' || c == '&'))) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          Write(escape);
        } else {
          Put(static_cast<char>(c));
        }
    }
    ++i;
  }
  Put('"');
}

void BufferedWriter::CsvField(std::string_view text) {
  if (!textio::CsvNeedsQuotes(text)) {
    Write(text);
    return;
  }
  Put('"');
  for (char c : text) {
    if (c == '"') Put('"');
    Put(c);
  }
  Put('"');
}

// The flushing thread's side: it flushes once kSyncStep bytes were written
// since its last flush began, and ends when stopped.
struct BackgroundSync::State {
  // 512 KiB: the closing fsync of the 12.7 MB output of the generated
  // 100,000-line project waited 2.0 ms (2 CPUs) and 2.7 ms (7 CPUs), medians
  // of 12 runs, against 3.4 and 4.3 ms with steps of 1 MiB; some 25 flushes.
  static constexpr std::size_t kSyncStep = std::size_t{512} << 10;
  int fd;
  std::mutex mutex;
  std::condition_variable wake;
  std::size_t unsynced = 0;  // bytes written since the last flush began
  bool stop = false;
  int error = 0;
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || unsynced >= kSyncStep; });
      if (stop) return;
      unsynced = 0;
      lock.unlock();
      const int failed = ::fdatasync(fd) != 0 ? errno : 0;
      lock.lock();
      if (failed != 0) {
        error = failed;
        return;  // the closing fsync flushes the rest
      }
    }
  }
};

BackgroundSync::BackgroundSync(int fd) : state_(std::make_unique<State>()) {
  state_->fd = fd;
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

BackgroundSync::~BackgroundSync() { Stop(); }

void BackgroundSync::Written(std::size_t bytes) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const bool below = state_->unsynced < State::kSyncStep;
    state_->unsynced += bytes;
    wake = below && state_->unsynced >= State::kSyncStep;
  }
  if (wake) state_->wake.notify_one();
}

int BackgroundSync::Error() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->error;
}

void BackgroundSync::Finish() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_one();
}

int BackgroundSync::Stop() {
  if (state_->thread.joinable()) {
    Finish();
    state_->thread.join();
  }
  return state_->error;
}

namespace {

// Names of temporary files that a signal ending the run must remove: fixed
// slots the handler reads without allocating. Written by the thread that
// owns the file, with the signals blocked.
constexpr int kSignalSlots = 8;
constexpr std::size_t kSlotPath = 4096;
char g_temporaryNames[kSignalSlots][kSlotPath];
volatile std::sig_atomic_t g_slotUsed[kSignalSlots];
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporariesAndDie(int signal) {
  // Only async-signal-safe calls here.
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    if (g_slotUsed[slot]) ::unlink(g_temporaryNames[slot]);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Looked at for each temporary file rather than once per process: a signal
// ignored when the first file was made (a background job's SIGINT) may have
// its default action back by the next, in a forked child say.
void InstallCleanupHandlers() {
  for (int signal : kCleanedSignals) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == RemoveTemporariesAndDie) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup: still ignored
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanedSignals) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// -1 when every slot is taken or the name is too long (then only a signal
// during the write leaves the file behind, as before).
int RegisterTemporary(const std::string& name) {
  if (name.size() >= kSlotPath) return -1;
  SignalsBlocked blocked;
  InstallCleanupHandlers();
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    if (g_slotUsed[slot]) continue;
    std::memcpy(g_temporaryNames[slot], name.c_str(), name.size() + 1);
    g_slotUsed[slot] = 1;
    return slot;
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot < 0) return;
  SignalsBlocked blocked;
  g_slotUsed[slot] = 0;
}

// ".NAME.tmp-" and six random letters and digits.
std::string HiddenName(const std::string& folder, const std::string& fileName) {
  static std::mt19937_64 random{std::random_device{}()};
  constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = "." + fileName + ".tmp-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace

AtomicFile::AtomicFile(std::string path, Temporary temporary)
    : path_(std::move(path)), target_(path_) {
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target_, error))) {
    std::filesystem::path resolved = std::filesystem::canonical(target_, error);
    if (!error) target_ = resolved.string();  // a dangling link is replaced
  }
  std::filesystem::file_status status = std::filesystem::status(target_, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    if (std::filesystem::is_directory(status)) {
      throw std::system_error(EISDIR, std::generic_category(), "cannot write " + path_);
    }
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) ThrowErrno("cannot open " + path_);
    direct_ = true;
    return;
  }
  std::filesystem::path target(target_);
  folder_ = target.parent_path().string();
  if (folder_.empty()) folder_ = ".";
  if (temporary == Temporary::kUnnamedWhenPossible) {
    // The kernel applies the umask to the mode, as for any new file.
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return;
    }
    // Any failure here (no O_TMPFILE on this file system, no such folder,
    // no permission) is met again, and reported, by the named file below.
  }
  temporary_ = (std::filesystem::path(folder_) / ("." + target.filename().string() + ".tmp-XXXXXX"))
                   .string();
  {
    SignalsBlocked blocked;  // no signal between the file's creation and its registration
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
      temporary_.clear();
      ThrowErrno("cannot create a temporary file next to " + path_);
    }
    signalSlot_ = RegisterTemporary(temporary_);
  }
  // mkstemp makes the file private; give it the usual mode of a new file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

AtomicFile::~AtomicFile() {
  sync_.reset();  // its thread may be flushing fd_
  if (fd_ >= 0) ::close(fd_);
  ForgetTemporary();
}

void AtomicFile::ForgetTemporary() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  ReleaseSlot(signalSlot_);
  signalSlot_ = -1;
}

void AtomicFile::NameUnnamedFile() {
  // linkat through /proc needs no privilege; AT_EMPTY_PATH is the way
  // without /proc mounted (it needs CAP_DAC_READ_SEARCH).
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const std::string fileName = std::filesystem::path(target_).filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName(folder_, fileName);
    SignalsBlocked blocked;
    int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT)
      linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    if (linked == 0) {
      temporary_ = name;
      signalSlot_ = RegisterTemporary(temporary_);
      unnamed_ = false;
      return;
    }
    if (errno != EEXIST) ThrowErrno("cannot create a temporary file next to " + path_);
  }
  throw std::system_error(EEXIST, std::generic_category(),
                          "cannot create a temporary file next to " + path_);
}

BackgroundSync* AtomicFile::SyncAsWritten() {
  if (direct_ || fd_ < 0) return nullptr;
  if (!sync_) {
    try {
      sync_ = std::make_unique<BackgroundSync>(fd_);
    } catch (const std::system_error&) {
      return nullptr;  // no thread to be had: the closing fsync does it all
    }
  }
  return sync_.get();
}

void AtomicFile::Commit() {
  if (direct_) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowErrno("cannot write " + path_);
    return;
  }
  if (sync_) sync_->Finish();
  const int synced = ::fsync(fd_) == 0 ? 0 : errno;
  const int earlyError = sync_ ? sync_->Stop() : 0;
  if (synced != 0) {
    errno = synced;
    ThrowErrno("cannot write " + path_);
  }
  // A write error an early flush was told of is not told again.
  if (earlyError != 0) {
    errno = earlyError;
    ThrowErrno("cannot write " + path_);
  }
  if (unnamed_) NameUnnamedFile();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) ThrowErrno("cannot write " + path_);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) ThrowErrno("cannot replace " + path_);
  temporary_.clear();
  ReleaseSlot(signalSlot_);
  signalSlot_ = -1;
  // Make the rename itself durable.
  int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace tarnix::tool
