// The units library's side of the runtime: a loaded UDUNITS-2 unit system
// with its parsed units (the catalog), and the resolved conversions by
// (from, to) text pair (the conversion cache). Internal to the runtime.
#ifndef TARNIX_MINIHOST_UNITS_CATALOG_H
#define TARNIX_MINIHOST_UNITS_CATALOG_H

#include <udunits2.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "minihost/Internal.h"
#include "minihost/Runtime.h"
#include "minihost/units/Spelling.h"

#pragma GCC visibility push(hidden)

namespace minihost::units {

using internal::SameBytes;
using internal::SameText;

// The UDUNITS-2 library is documented as not thread-safe: its parser keeps
// global state, and units cache their converters as they are first used.
// Catalogs share one unit system, so every call into the library but the
// conversion of a number (ut_read_xml, ut_parse, ut_get_converter, ut_free)
// runs under this one lock, whichever catalog makes it. Only first uses of
// a text or a pair get here: the caches answer the rest without it.
std::mutex& ParserLock();

// A conversion factor within 4 ulps of a short decimal, as that decimal
// (see Catalog.cpp); false when there is none.
bool SnapToShortDecimal(double factor, double& snapped);

// One resolved (from, to) pair.
struct Conversion {
  enum class Status { kOk, kEmptyFrom, kEmptyTo, kUnknownFrom, kUnknownTo, kIncompatible };
  enum class Operation { kMultiply, kDivide, kConverter };
  Status status = Status::kOk;
  Operation operation = Operation::kMultiply;
  double factor = 1;                  // kMultiply: x * factor; kDivide: x / factor
  cv_converter* converter = nullptr;  // kConverter (offset or non-linear units); owned

  double Apply(double x) const {
    switch (operation) {
      case Operation::kMultiply:
        return x * factor;
      case Operation::kDivide:
        return x / factor;
      case Operation::kConverter:
        return cv_convert_double(converter, x);
    }
    return x;
  }
};

// Conversions by (from, to) text pair: an open-addressing table with a
// power-of-two size, so a hit costs two string hashes, a mask and two short
// compares.
class PairCache {
 public:
  PairCache() = default;
  ~PairCache() { Clear(); }
  PairCache(const PairCache&) = delete;
  PairCache& operator=(const PairCache&) = delete;

  // Both texts read a word at a time (a text of 4 to 16 bytes in two
  // overlapping loads, as SameBytes compares them), each word mixed in by
  // a multiply, the lengths too, so that ("ab", "c") and ("a", "bc")
  // differ. Unit texts are a few bytes: against a byte loop (FNV-1a),
  // and with the resolving out of line (UnitCatalog::Add), a conversion
  // through units_adjust takes some 170 instructions instead of 225
  // (callgrind, the generated 10,000-line project, --jobs 1).
  static std::size_t Hash(std::string_view from, std::string_view to) {
    std::uint64_t hash = Mix(from.size() * 0x10000 + to.size(), 0x9E3779B97F4A7C15ULL);
    hash = Mix(hash, TextWords(from));
    hash = Mix(hash, TextWords(to));
    return static_cast<std::size_t>(hash ^ (hash >> 29));
  }

  Conversion* Find(std::string_view from, std::string_view to, std::size_t hash) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = mask_;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.hash == hash && SameText(slot.from, from) && SameText(slot.to, to))
        return &slot.conversion;
    }
  }

  // The pair must not be present.
  Conversion& Insert(std::string_view from, std::string_view to, std::size_t hash,
                     Conversion conversion) {
    if (2 * (size_ + 1) > slots_.size()) Grow();
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    Slot& slot = slots_[i];
    slot.used = true;
    slot.hash = hash;
    slot.from.assign(from);
    slot.to.assign(to);
    slot.conversion = conversion;
    ++size_;
    return slot.conversion;
  }

  std::size_t size() const { return size_; }

  void Clear() {
    for (Slot& slot : slots_) {
      if (slot.used && slot.conversion.converter) cv_free(slot.conversion.converter);
    }
    slots_.clear();
    size_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    bool used = false;
    std::size_t hash = 0;
    std::string from;
    std::string to;
    Conversion conversion;
  };

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(old.empty() ? 64 : 2 * old.size());
    mask_ = slots_.size() - 1;
    const std::size_t mask = mask_;
    for (Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = std::move(slot);
    }
  }

  static std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
    return (hash ^ word) * 0xFF51AFD7ED558CCDULL;
  }

  // The bytes of a text folded into one word: equal texts give equal words.
  static std::uint64_t TextWords(std::string_view text) {
    const char* bytes = text.data();
    const std::size_t size = text.size();
    if (size >= 8) {
      std::uint64_t folded = 0;
      std::uint64_t word;
      for (std::size_t i = 0; i + 8 < size; i += 8) {
        std::memcpy(&word, bytes + i, 8);
        folded = Mix(folded, word);
      }
      std::memcpy(&word, bytes + size - 8, 8);
      return Mix(folded, word);
    }
    if (size >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, bytes, 4);
      std::memcpy(&tail, bytes + size - 4, 4);
      return (static_cast<std::uint64_t>(head) << 32) | tail;
    }
    // One to three bytes: the first, middle and last (all of them, some
    // twice), without a loop; an empty text is 0.
    if (size == 0) return 0;
    return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[0])) |
           static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size / 2])) << 8 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size - 1])) << 16;
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;  // slots_.size() - 1 (kept: a slot is not a power of two bytes)
  std::size_t size_ = 0;
};

// Caches are dropped when they grow past this many entries, so a caller
// that feeds ever new unit texts cannot grow them without bound.
constexpr std::size_t kMaxCacheEntries = 1024;

// A loaded unit system with its caches.
class UnitCatalog {
 public:
  // The unit system read from the library's XML database; null when it
  // cannot be loaded, and `error` then says why. The caller owns it
  // (ut_free_system).
  static ut_system* LoadSystem(std::string& error) {
    std::lock_guard<std::mutex> guard(ParserLock());
    ut_set_error_message_handler(ut_ignore);
    ut_system* system = ut_read_xml(nullptr);
    if (!system) {
      ut_status status = ut_get_status();
      ut_status pathStatus;
      const char* path = ut_get_path_xml(nullptr, &pathStatus);
      error = std::string("units library could not load its unit system from \"") +
              (path ? path : "") + "\" (UDUNITS-2 status " + std::to_string(status) + ")";
    }
    return system;
  }

  // A catalog over a unit system that outlives it (not freed with it):
  // parsing and resolving read the system and add nothing to it, so
  // several catalogs may share one, each with caches of its own.
  static std::unique_ptr<UnitCatalog> Over(ut_system* system) {
    return std::unique_ptr<UnitCatalog>(new UnitCatalog(system));
  }

  ~UnitCatalog() {
    std::lock_guard<std::mutex> guard(ParserLock());
    ClearUnits();
  }
  UnitCatalog(const UnitCatalog&) = delete;
  UnitCatalog& operator=(const UnitCatalog&) = delete;

  // The conversion of a pair, cached in `pairs` (resolved on first use).
  // `pairs` belongs to the calling thread or is guarded by the caller.
  const Conversion& Find(PairCache& pairs, std::string_view from, std::string_view to) {
    const std::size_t hash = PairCache::Hash(from, to);
    if (Conversion* found = pairs.Find(from, to, hash)) return *found;
    return Add(pairs, from, to, hash);
  }

  bool IsKnown(std::string_view text) {
    std::lock_guard<std::mutex> guard(ParserLock());
    return !Trim(text).empty() && Unit(text) != nullptr;
  }

  // Distinct for every catalog loaded in the process: a thread's pair cache
  // filled from an earlier catalog is dropped.
  std::uint64_t Id() const { return id_; }

 private:
  explicit UnitCatalog(ut_system* system) : system_(system), id_(NextId()) {}

  static std::uint64_t NextId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  // A pair new to `pairs`, resolved and cached there; out of line, so that
  // a hit in Find takes no frame for it.
  [[gnu::noinline]] const Conversion& Add(PairCache& pairs, std::string_view from,
                                          std::string_view to, std::size_t hash) {
    Conversion conversion;
    {
      std::lock_guard<std::mutex> guard(ParserLock());
      conversion = Resolve(from, to);
    }
    if (pairs.size() >= kMaxCacheEntries) pairs.Clear();
    return pairs.Insert(from, to, hash, conversion);
  }

  // The parsed unit of a text, or null when the library does not know it.
  // Caller holds ParserLock().
  const ut_unit* Unit(std::string_view text) {
    auto it = units_.find(text);
    if (it != units_.end()) return it->second;
    if (units_.size() >= kMaxCacheEntries) ClearUnits();  // pairs hold no units
    std::string spelling = LibrarySpelling(text);
    ut_unit* unit = nullptr;
    if (!spelling.empty()) unit = ut_parse(system_, spelling.c_str(), UT_UTF8);
    units_.emplace(std::string(text), unit);
    return unit;
  }

  Conversion Resolve(std::string_view from, std::string_view to) {
    Conversion conversion;
    using Status = Conversion::Status;
    if (Trim(from).empty()) {
      conversion.status = Status::kEmptyFrom;
      return conversion;
    }
    if (Trim(to).empty()) {
      conversion.status = Status::kEmptyTo;
      return conversion;
    }
    const ut_unit* fromUnit = Unit(from);
    if (!fromUnit) {
      conversion.status = Status::kUnknownFrom;
      return conversion;
    }
    const ut_unit* toUnit = Unit(to);
    if (!toUnit) {
      conversion.status = Status::kUnknownTo;
      return conversion;
    }
    cv_converter* converter =
        ut_get_converter(const_cast<ut_unit*>(fromUnit), const_cast<ut_unit*>(toUnit));
    if (!converter) {
      conversion.status = Status::kIncompatible;
      return conversion;
    }
    double offset = cv_convert_double(converter, 0.0);
    double factor = cv_convert_double(converter, 1.0) - offset;
    bool linear = offset == 0 && std::isfinite(factor) && factor != 0 &&
                  cv_convert_double(converter, 2.0) == 2 * factor;
    double shortFactor = 0;
    if (!linear) {
      conversion.operation = Conversion::Operation::kConverter;
      conversion.converter = converter;
      return conversion;
    }
    cv_free(converter);
    if (SnapToShortDecimal(factor, shortFactor)) {
      conversion.operation = Conversion::Operation::kMultiply;
      conversion.factor = shortFactor;
    } else if (SnapToShortDecimal(1 / factor, shortFactor)) {
      // e.g. mm to in: dividing by 25.4 is exact where multiplying by
      // 0.03937... is not.
      conversion.operation = Conversion::Operation::kDivide;
      conversion.factor = shortFactor;
    } else {
      conversion.operation = Conversion::Operation::kMultiply;
      conversion.factor = factor;
    }
    return conversion;
  }

  void ClearUnits() {
    for (auto& [text, unit] : units_) ut_free(unit);
    units_.clear();
  }

  ut_system* system_;  // not owned
  std::uint64_t id_;
  // Owned units, under ParserLock().
  std::unordered_map<std::string, ut_unit*, TextHash, std::equal_to<>> units_;
};

}  // namespace minihost::units

#pragma GCC visibility pop

#endif  // TARNIX_MINIHOST_UNITS_CATALOG_H
