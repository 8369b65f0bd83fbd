// The host's units of measure (unit32) on UDUNITS-2: opening and closing the
// unit system, the unit-type setting, conversions between the host's
// upper-case codes and the spellings simulator exports use, and the
// runtime's own unit checks (IsKnownUnit, ConvertUnits).
//
// The library's unit system is read once per process and shared by two
// catalogs: the host's (between units_open and units_close) and the
// runtime's own behind its unit checks. Unit texts are mapped to UDUNITS-2
// spellings (Spelling.cpp), parsed once per catalog and converted through
// a cache keyed by the (from, to) pair (Catalog.h), so a repeated
// conversion costs one hash lookup and a multiplication. Opening and
// closing the unit system is process-wide and done on one thread while no
// other converts; units_adjust may be called from several threads at once:
// each thread keeps its own pair cache and diagnostics, and parsing a unit
// text (the library's parser is not reentrant) and resolving a new pair
// are serialised. Every cache is bounded (kMaxCacheEntries).
#include <udunits2.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/unit32.h"
#include "minihost/Internal.h"
#include "minihost/Runtime.h"
#include "minihost/units/Catalog.h"

namespace minihost {
namespace {

using units::Conversion;
using units::kMaxCacheEntries;
using units::PairCache;
using units::UnitCatalog;

// Diagnostics kept between two ClearUnitDiagnostics.
constexpr std::size_t kMaxDiagnostics = 1000;

// A linear conversion this thread made before, by the texts of its pair
// (each terminated; a text too long for the entry is not kept). A pair
// sits in one of the two ways of the set its texts' first four bytes
// choose; a new pair takes the first way, and the one there moves over.
//
// A hit compares the first four bytes of both texts at once (most unit
// texts are no longer), then reads the rest of each text once, byte by
// byte, against the entry's copy, without measuring it, hashing it whole
// or probing the pair cache. The 52,500 conversions of the 10,000 calls of
// the generated 10,000-line project took 10.5M instructions with the pair
// cache alone, 6.6M with these in front matched by two bytes of each text;
// with their common case answered without a frame (units_adjust below),
// 5.4M matched by two bytes and 4.7M by four (callgrind, --jobs 1). Only successful linear
// conversions are kept, so failures and converters take the pair cache's path as before.
constexpr std::size_t kRecentTextSize = 24;
constexpr std::size_t kRecentSets = 128;  // a power of two
constexpr int kRecentWays = 2;
// An unused entry's heads: a text's head never has a byte after a zero.
constexpr std::uint64_t kUnusedHeads = 0x100;
struct RecentPair {
  char from[kRecentTextSize];
  char to[kRecentTextSize];
  std::uint64_t heads = kUnusedHeads;  // PairHeads of the texts
  double factor = 0;
  std::uint8_t fromSize = 0;
  std::uint8_t toSize = 0;
  bool divide = false;  // x / factor, else x * factor
};

// The first four bytes of a text, those after its terminator zero (a
// byte, or a word within the text and its terminator, is read only after
// a non-zero byte before it, so never past the terminator).
inline std::uint32_t HeadBytes(const char* text) {
  if (text[0] == '\0') return 0;
  if (text[1] == '\0') return static_cast<unsigned char>(text[0]);
  if (text[2] == '\0') {
    std::uint16_t two;
    std::memcpy(&two, text, 2);
    return two;
  }
  std::uint32_t four;
  std::memcpy(&four, text, 4);
  return four;
}

// The first four bytes of both texts.
inline std::uint64_t PairHeads(const char* from, const char* to) {
  return HeadBytes(from) | static_cast<std::uint64_t>(HeadBytes(to)) << 32;
}

// The set a pair may sit in.
inline std::size_t RecentSet(std::uint64_t heads) {
  const auto key = static_cast<std::uint32_t>(heads ^ heads >> 29) * 0x9E3779B1u;
  return (key >> 16) & (kRecentSets - 1);
}

// Whether a terminated text whose first four bytes are the kept text's is
// the kept one: stops at the first difference or at the kept text's
// terminator, so the text is not read past its own.
inline bool RestIsKept(const char* text, const char* kept, std::size_t keptSize) {
  if (keptSize < 4) return true;  // all of it in the heads
  for (std::size_t i = 4;; ++i) {
    if (text[i] != kept[i]) return false;
    if (kept[i] == '\0') return true;
  }
}

// The calling thread's conversions through the host's open catalog, made
// on the thread's first conversion.
struct ThreadPairs {
  std::uint64_t catalogId = 0;
  PairCache pairs;
  RecentPair recent[kRecentSets][kRecentWays];
};
using HostPairs = internal::PerThread<ThreadPairs>;

// The open host catalog, mirrored from UnitsState::hostCatalog for the
// conversion path (one load instead of a guarded static's call).
std::atomic<UnitCatalog*> g_openCatalog{nullptr};

// The host's unit system (units_get_unit_type), set by SetUnitType.
std::atomic<int> g_unitType{0};

// Conversion failures reported since the calling thread last cleared them.
thread_local std::vector<std::string> t_diagnostics;

// Frees a unit system at exit.
struct SystemDeleter {
  void operator()(ut_system* system) const { ut_free_system(system); }
};

struct UnitsState {
  // The unit system, read once for the process and shared by the host's
  // catalog and the private one: ut_free_system leaves the prefix search
  // trees that ut_read_xml builds (some 7.5 KB a load, in libudunits2
  // 2.2.28), so reading it anew at every open would grow a host that opens
  // and closes the library per call without bound; and a read costs 5 to
  // 8 ms, a third of a small project's run. Each catalog over it starts
  // with caches of its own, so a reopened library starts afresh all the
  // same. A load that fails is tried again by the next units_open.
  std::mutex systemLock;  // over `system` while it is loaded
  std::unique_ptr<ut_system, SystemDeleter> system;
  std::unique_ptr<UnitCatalog> hostCatalog;  // open between units_open and units_close
  bool failNextLoad = false;

  // Behind IsKnownUnit/ConvertUnits: made on first use, kept for the
  // process, independent of the host's open state.
  std::mutex privateLock;
  std::unique_ptr<UnitCatalog> privateCatalog;
  PairCache privatePairs;  // the private catalog's conversions
  bool privateLoadFailed = false;
};

// Never destroyed: freeing the unit system at exit (ut_free_system walks
// every unit and name tree of it) cost 0.5 ms of every run's end for
// memory the process returns at once anyway. It stays reachable from here.
UnitsState& State() {
  static UnitsState* state = new UnitsState();
  return *state;
}

void AddDiagnostic(std::string text) {
  std::vector<std::string>& diagnostics = t_diagnostics;
  if (diagnostics.size() < kMaxDiagnostics) diagnostics.push_back(std::move(text));
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "\"" + string.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string DescribeFailure(const Conversion& conversion, std::string_view from,
                            std::string_view to) {
  using Status = Conversion::Status;
  switch (conversion.status) {
    case Status::kEmptyFrom:
      return "no units given for a value to convert to " + Quoted(to);
    case Status::kEmptyTo:
      return "no units given to convert " + Quoted(from) + " to";
    case Status::kUnknownFrom:
      return "unknown unit " + Quoted(from);
    case Status::kUnknownTo:
      return "unknown unit " + Quoted(to);
    case Status::kIncompatible:
      return "cannot convert " + Quoted(from) + " to " + Quoted(to);
    case Status::kOk:
      break;
  }
  return {};
}

// Host message buffers may be 256 characters.
constexpr std::size_t kMessageLimit = 255;

void WriteMessage(char* message, const std::string& text) {
  if (!message) return;
  std::size_t length = text.size() < kMessageLimit ? text.size() : kMessageLimit - 1;
  std::memcpy(message, text.data(), length);
  message[length] = '\0';
}

// The process's unit system, read on first use; null when it cannot be
// loaded, and `error` then says why.
ut_system* SharedSystem(UnitsState& state, std::string& error) {
  std::lock_guard<std::mutex> guard(state.systemLock);
  if (!state.system) state.system.reset(UnitCatalog::LoadSystem(error));
  return state.system.get();
}

UnitCatalog* PrivateCatalog(UnitsState& state) {
  if (!state.privateCatalog && !state.privateLoadFailed) {
    std::string error;
    if (ut_system* system = SharedSystem(state, error))
      state.privateCatalog = UnitCatalog::Over(system);
    state.privateLoadFailed = !state.privateCatalog;
  }
  return state.privateCatalog.get();
}

}  // namespace

void SetUnitType(int unitType) {
  if (unitType != 0 && unitType != 1) {
    throw InputError("unit type " + std::to_string(unitType) +
                     " is neither 0 (inch-pound) nor 1 (metric)");
  }
  g_unitType.store(unitType, std::memory_order_relaxed);
}

std::vector<std::string> UnitDiagnostics() { return t_diagnostics; }

void ClearUnitDiagnostics() { t_diagnostics.clear(); }

bool IsKnownUnit(std::string_view units) {
  UnitsState& state = State();
  std::lock_guard<std::mutex> guard(state.privateLock);
  UnitCatalog* catalog = PrivateCatalog(state);
  return catalog && catalog->IsKnown(units);
}

bool ConvertUnits(std::string_view fromUnits, std::string_view toUnits, double& value) {
  UnitsState& state = State();
  std::lock_guard<std::mutex> guard(state.privateLock);
  UnitCatalog* catalog = PrivateCatalog(state);
  if (!catalog) return false;
  const Conversion& conversion = catalog->Find(state.privatePairs, fromUnits, toUnits);
  if (conversion.status != Conversion::Status::kOk) return false;
  value = conversion.Apply(value);
  return true;
}

void LoadUnitSystem() {
  std::string error;
  SharedSystem(State(), error);
}

void SimulateUnitsLoadFailure(bool fail) { State().failNextLoad = fail; }

}  // namespace minihost

int units_is_open() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("units_is_open");
  return minihost::g_openCatalog.load(std::memory_order_acquire) ? 1 : 0;
}

int units_open() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("units_open");
  minihost::UnitsState& state = minihost::State();
  if (state.hostCatalog) return 1;
  std::string error;
  if (state.failNextLoad) {
    state.failNextLoad = false;
    error = "units library could not load its unit system (simulated failure)";
  } else {
    if (ut_system* system = minihost::SharedSystem(state, error)) {
      state.hostCatalog = minihost::UnitCatalog::Over(system);
      minihost::g_openCatalog.store(state.hostCatalog.get(), std::memory_order_release);
    }
  }
  if (!state.hostCatalog) {
    minihost::AddDiagnostic(std::move(error));
    return 0;
  }
  return 1;
}

int units_close() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("units_close");
  minihost::UnitsState& state = minihost::State();
  if (!state.hostCatalog) return 0;
  minihost::g_openCatalog.store(nullptr, std::memory_order_release);
  state.hostCatalog.reset();
  return 1;
}

int units_get_unit_type() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("units_get_unit_type");
  return minihost::g_unitType.load(std::memory_order_relaxed);
}

namespace minihost {
namespace {

[[gnu::noinline, gnu::cold]] void NoteAdjust(const char* from, const char* to) {
  recorder::Note("units_adjust(" + std::string(from) + "," + std::string(to) + ")");
}

[[gnu::noinline, gnu::cold]] int AdjustNotOpen(const char* from, const char* to, char* message) {
  std::string text =
      "units library is not open: " + Quoted(from) + " to " + Quoted(to) + " not converted";
  WriteMessage(message, text);
  AddDiagnostic(std::move(text));
  return 0;
}

[[gnu::noinline, gnu::cold]] int AdjustFailed(const Conversion& conversion, const char* from,
                                              const char* to, char* message) {
  std::string text = DescribeFailure(conversion, from, to);
  WriteMessage(message, text);
  AddDiagnostic(std::move(text));
  return 0;
}

[[gnu::noinline]] int AdjustByPair(ThreadPairs& cache, RecentPair* set, const char* fromUnits,
                                   const char* toUnits, double input, double& output,
                                   char* message);

// Every conversion but a recent pair's on a thread whose pairs are current.
[[gnu::noinline]] int Adjust(const char* fromUnits, const char* toUnits, double input,
                             double& output, char* message) {
  if (!fromUnits) fromUnits = "";
  if (!toUnits) toUnits = "";
  if (recorder::internal::On()) NoteAdjust(fromUnits, toUnits);
  UnitCatalog* catalog = g_openCatalog.load(std::memory_order_acquire);
  if (!catalog) {
    output = input;
    return AdjustNotOpen(fromUnits, toUnits, message);
  }
  ThreadPairs* cache = HostPairs::Get();
  if (!cache && !(cache = HostPairs::Make())) throw std::bad_alloc();
  if (cache->catalogId != catalog->Id()) {
    cache->pairs.Clear();
    for (auto& set : cache->recent)
      for (RecentPair& recent : set) recent.heads = kUnusedHeads;
    cache->catalogId = catalog->Id();
  }
  const std::uint64_t heads = PairHeads(fromUnits, toUnits);
  RecentPair* set = cache->recent[RecentSet(heads)];
  for (int way = 0; way < kRecentWays; ++way) {
    const RecentPair& recent = set[way];
    if (recent.heads == heads && RestIsKept(fromUnits, recent.from, recent.fromSize) &&
        RestIsKept(toUnits, recent.to, recent.toSize)) {
      output = recent.divide ? input / recent.factor : input * recent.factor;
      if (message) message[0] = '\0';
      return 1;
    }
  }
  return AdjustByPair(*cache, set, fromUnits, toUnits, input, output, message);
}

// A pair not among the recent ones: through the pair cache, kept among the
// recent ones when it is a successful linear conversion.
int AdjustByPair(ThreadPairs& cache, RecentPair* set, const char* fromUnits, const char* toUnits,
                 double input, double& output, char* message) {
  const std::string_view from = fromUnits;
  const std::string_view to = toUnits;
  // The catalog Adjust found open (opened and closed only while no thread
  // converts).
  UnitCatalog& catalog = *g_openCatalog.load(std::memory_order_acquire);
  const Conversion& conversion = catalog.Find(cache.pairs, from, to);
  if (conversion.status == Conversion::Status::kOk) {
    using Operation = Conversion::Operation;
    if (conversion.operation != Operation::kConverter && from.size() < kRecentTextSize &&
        to.size() < kRecentTextSize) {
      set[1] = set[0];
      RecentPair& recent = set[0];
      std::memcpy(recent.from, from.data(), from.size() + 1);
      std::memcpy(recent.to, to.data(), to.size() + 1);
      recent.heads = PairHeads(fromUnits, toUnits);
      recent.fromSize = static_cast<std::uint8_t>(from.size());
      recent.toSize = static_cast<std::uint8_t>(to.size());
      recent.divide = conversion.operation == Operation::kDivide;
      recent.factor = conversion.factor;
    }
    output = conversion.Apply(input);
    if (message) message[0] = '\0';
    return 1;
  }
  output = input;
  return AdjustFailed(conversion, fromUnits, toUnits, message);
}

}  // namespace
}  // namespace minihost

// The common case inline: a recent pair of a thread whose pairs are those
// of the open catalog, in so few registers that it saves none (the rest
// is a tail call of Adjust, which checks again): 126 instructions a
// conversion before, 103 after (callgrind, the generated 10,000-line
// project, --jobs 1).
int units_adjust(const char* fromUnits, const char* toUnits, double input, double& output,
                 char* message, const char* /*options*/, const char* /*mode*/) {
  using minihost::RecentPair;
  const minihost::units::UnitCatalog* catalog =
      minihost::g_openCatalog.load(std::memory_order_acquire);
  const minihost::ThreadPairs* cache = minihost::HostPairs::Get();
  if (fromUnits && toUnits && catalog && cache && !minihost::recorder::internal::On() &&
      cache->catalogId == catalog->Id()) {
    const std::uint64_t heads = minihost::PairHeads(fromUnits, toUnits);
    const RecentPair* set = cache->recent[minihost::RecentSet(heads)];
    for (int way = 0; way < minihost::kRecentWays; ++way) {
      const RecentPair& recent = set[way];
      if (recent.heads == heads && minihost::RestIsKept(fromUnits, recent.from, recent.fromSize) &&
          minihost::RestIsKept(toUnits, recent.to, recent.toSize)) {
        output = recent.divide ? input / recent.factor : input * recent.factor;
        if (message) message[0] = '\0';
        return 1;
      }
    }
  }
  return minihost::Adjust(fromUnits, toUnits, input, output, message);
}
