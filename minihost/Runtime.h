// The stand-in host runtime: the host-side API that tests, benchmarks and
// the command-line tool use to build projects, set the runtime's settings,
// collect messages and watch what the module calls. The module itself never
// includes this header; it sees only host/*.h.
#ifndef TARNIX_MINIHOST_RUNTIME_H
#define TARNIX_MINIHOST_RUNTIME_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/ovobjects.h"
#include "host/vocabulary.h"

namespace minihost {

class ProjectStore;
class ItemMaker;

// Bad input handed to the runtime (a text that does not fit the host's
// buffers, a duplicate item, an unknown class id). The message names what
// is wrong; callers add where it came from.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Longest texts the host stores: its buffers hold kOvTextSize characters
// with the terminator, kOvConfigUnitsSize for the configuration's units.
inline constexpr std::size_t kMaxText = kOvTextSize - 1;
inline constexpr std::size_t kMaxConfigUnits = kOvConfigUnitsSize - 1;

// A value of an item: a number with its units text, or a text. The texts
// are held by the item's project (each distinct text once) and stay valid
// while the project lives; a value itself is valid until its item is
// written again. 24 bytes: its one text (units of a number, text of a
// text) is a pointer with a short length (no text the host stores is
// longer than kMaxText), its name the number of the name in its project.
class Value {
 public:
  enum class Kind : unsigned char { kNumber, kText };

  double number = 0.0;  // 0 for texts

 private:
  friend struct ::OvItem;
  const char* chars_ = nullptr;  // the units of a number, the text of a text
  std::uint32_t nameId_ = 0;     // ProjectStore::NameOf of the item's project
  std::uint16_t size_ = 0;

 public:
  Kind kind = Kind::kNumber;

  // Empty for a text.
  std::string_view units() const { return kind == Kind::kNumber ? Chars() : std::string_view(); }
  // Empty for a number.
  std::string_view text() const { return kind == Kind::kText ? Chars() : std::string_view(); }

 private:
  // The low byte of the name's length: a lookup passes over most other
  // names by it without reading them.
  std::uint8_t nameSizeLow_ = 0;
  std::string_view Chars() const { return {chars_, size_}; }
};
static_assert(sizeof(Value) == 24);

// Hash for maps keyed by text that accept string_view lookups.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// A value name, or a text (units of a number, a text value), checked
// against the host's limits and kept by one project (Project::KeepValueName,
// Project::KeepText): items of that project store it without looking it up
// again. A reader that meets the same few names and units on every stream
// keeps each once and then stores values by them.
class KeptText {
 public:
  std::string_view text() const { return {chars_, size_}; }

 private:
  friend class Project;
  friend struct ::OvItem;
  const OvProjectData* owner_ = nullptr;
  const char* chars_ = nullptr;
  std::uint16_t size_ = 0;
};
class KeptName {
 public:
  std::string_view text() const { return kept_.text(); }

 private:
  friend class Project;
  friend struct ::OvItem;
  KeptText kept_;
  std::uint32_t id_ = 0;  // the name's number in its project
};

// Class ids the object model knows (host/vocabulary.h).
using ::IsProjectStreamClass;  // 3305, 3105, 3005, 3205
using ::IsSimCaseObjectClass;  // 705, 905

// The most items a lookup along a parent chain visits: the item itself and
// up to 255 parents (the bound keeps a parent cycle from hanging a lookup).
inline constexpr int kMaxParentWalk = 256;

}  // namespace minihost

// One item of a project or simulation case: a stream, a simulation-case
// object, a line or the project configuration. Its name, its values and
// their texts live in its project's arena (a 100,000-line project with its
// streams is a few hundred bytes per line); nothing of it needs a
// destructor.
struct OvItem {
  enum class Kind : unsigned char { kStream, kSimCaseObject, kLine, kConfig };

  // Stores a value; throws minihost::InputError when the value name, the
  // units or the text would not fit the host's buffers.
  void SetNumber(std::string_view valueName, double number, std::string_view units);
  void SetText(std::string_view valueName, std::string_view text);
  // The same for a value the item does not have yet, found in one scan of
  // its values: false, and nothing stored, when it has one of that name
  // (checked before the texts' lengths).
  bool AddNumber(std::string_view valueName, double number, std::string_view units);
  bool AddText(std::string_view valueName, std::string_view text);
  // The same with a name and a text this item's project kept (checked
  // when they were kept); InputError for those of another project.
  bool AddNumber(const minihost::KeptName& valueName, double number,
                 const minihost::KeptText& units);
  bool AddText(const minihost::KeptName& valueName, const minihost::KeptText& text);
  // Room for `count` values in all, so that loading them allocates once.
  void ReserveValues(std::size_t count);
  std::size_t ValueCount() const { return valueCount_; }
  // Values not held by the item itself are looked up along the parent chain.
  void SetParent(OvItem* parent) { parent_ = parent; }
  OvItem* Parent() const { return parent_; }
  // Lines only: the name of the stream the line carries (none: GetLineName
  // fails). The text is copied into the project.
  void SetLineStream(std::optional<std::string_view> streamName);
  std::optional<std::string_view> LineStream() const {
    if (kind != Kind::kLine || !Link().stream) return std::nullopt;
    return std::string_view(Link().stream, Link().streamSize);
  }

  const minihost::Value* Find(std::string_view valueName) const;
  // Own value first, then the parents' (cycles end the walk).
  const minihost::Value* FindInherited(std::string_view valueName) const;
  // The host's reads along the parent chain by a terminated name: a text
  // value into a kOvTextSize buffer, a number with its units (into a
  // kOvTextSize buffer when `units` is not null). 1 when found, else 0 and
  // nothing written.
  int ReadInherited(const char* valueName, char* text) const;
  int ReadInherited(const char* valueName, double& number, char* units) const;

  // Lines only: whether Project::ResolveLineStreams bound the line while
  // the project had gained `itemsAdded` streams and simulation-case
  // objects, and the item found then (null: none of that name).
  // `lookupClass` is the class it was looked up with (3305, 705 or 905).
  bool IsStreamResolved(std::uint32_t itemsAdded) const {
    return kind == Kind::kLine && Link().resolvedAt == itemsAdded && itemsAdded != 0;
  }
  OvItem* ResolvedStream() const { return Link().resolved; }
  unsigned ResolvedClass() const { return Link().lookupClass; }
  void SetResolvedStream(OvItem* stream, unsigned lookupClass, std::uint32_t itemsAdded) {
    Link().resolved = stream;
    Link().resolvedAt = itemsAdded;
    Link().lookupClass = static_cast<std::uint16_t>(lookupClass);
  }

  // Copied into the project, valid while the item lives.
  std::string_view name;
  OvProjectData* project;
  unsigned classId;
  Kind kind;

 private:
  friend class minihost::ProjectStore;
  friend class minihost::ItemMaker;
  // What a line holds beyond the other items, right after it in the
  // project's memory (other items are 24 bytes shorter without it).
  struct LineLink {
    const char* stream = nullptr;  // null: the line names no stream
    OvItem* resolved = nullptr;
    std::uint32_t resolvedAt = 0;  // 0: not resolved
    std::uint16_t streamSize = 0;
    std::uint16_t lookupClass = 0;
  };
  OvItem(Kind kind, std::string_view itemName, unsigned classId, OvProjectData* project);
  LineLink& Link() { return *reinterpret_cast<LineLink*>(this + 1); }
  // The values moved into `grown`, which has room for `count` of them.
  void MoveValues(minihost::Value* grown, std::size_t count);
  const LineLink& Link() const { return *reinterpret_cast<const LineLink*>(this + 1); }
  minihost::Value& Slot(std::string_view valueName);
  // The item's value named `valueName`, or null; a new last value; the
  // value's number or text stored (inlined into their callers).
  minihost::Value* FindSlot(std::string_view valueName) const;
  minihost::Value& Append(std::string_view valueName);
  minihost::Value* FindSlot(std::uint32_t nameId) const;
  minihost::Value& Append(std::uint32_t nameId, std::size_t nameSize);
  void CheckKept(const OvProjectData* owner) const;
  void StoreNumber(minihost::Value& value, double number, std::string_view units);
  void StoreText(minihost::Value& value, std::string_view text);

  // The handful of values an item has, in a flat array held by the
  // project (found by a scan: cheaper than hashing for so few).
  minihost::Value* values_ = nullptr;
  OvItem* parent_ = nullptr;
  std::uint32_t valueCount_ = 0;
  std::uint32_t valueCapacity_ = 0;
};

namespace minihost {

// An item made apart from its project's tables, with the hash of its key
// in its table.
struct MadeItem {
  OvItem* item;
  std::uint64_t key;
};

// A project with its optional simulation case and configuration. Owns its
// items and the host objects handed to the module.
class Project {
 public:
  Project();
  ~Project();
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  COvProject* project();
  // Null until EnableSimulationCase.
  COvSimCase* simCase();
  COvSimCase* EnableSimulationCase();

  // Items. Each throws InputError for a class outside its set, a name that
  // does not fit or a name already held by an item of that class.
  OvItem& AddStream(std::string_view name, unsigned classId);         // 3305 3105 3005 3205
  OvItem& AddSimCaseObject(std::string_view name, unsigned classId);  // 705 905
  OvItem& AddLine(std::string_view name, unsigned classId,
                  std::optional<std::string_view> streamName);
  // The configuration object of class 2105 (created on first call).
  OvItem& Config();

  // Room for about this many items of each kind, so that loading them
  // does not grow the tables (a first estimate: more items are fine).
  void Reserve(std::size_t streams, std::size_t lines, std::size_t simCaseObjects = 0);
  // Binds each line to the item its stream data comes from, as the module
  // resolves it (the simulation-case object of class 705 or 905 for lines
  // of class 3005 or 3205, the project stream of class 3305 otherwise), so
  // that a call binds the stream without a lookup by name. Call after the
  // project is built, while no call runs; a stream or simulation-case
  // object added later makes the calls look the names up again.
  void ResolveLineStreams();
  // The same for one line of this project (anything else is left alone).
  // Lines may be bound on several threads at once, each line by one
  // thread. PrefetchLineStream(line) some lines ahead of binding it lets
  // the lookups of a long list overlap.
  void ResolveLineStream(OvItem& line);
  void PrefetchLineStream(const OvItem& line) const;

  // Names streams or lines that an ItemMaker made for this project in its
  // tables, in order, as AddStream and AddLine would have added them one
  // by one; stops at the first whose name is taken (DuplicateText says
  // how). The answer is the count added. On the thread that builds the
  // project.
  std::size_t AddMade(const MadeItem* items, std::size_t count);
  // Why an item of this kind, name and class could not be added.
  static std::string DuplicateText(OvItem::Kind kind, std::string_view name, unsigned classId);

  // A value name (InputError when empty or longer than kMaxText) or a
  // text (InputError when longer than kMaxText), kept for the project's
  // items; the same text kept twice is the same KeptName or KeptText.
  // Safe to call from several threads.
  KeptName KeepValueName(std::string_view name);
  KeptText KeepText(std::string_view text);

  OvItem* FindStream(std::string_view name, unsigned classId) const;
  OvItem* FindSimCaseObject(std::string_view name, unsigned classId) const;
  OvItem* FindLine(std::string_view name) const;
  OvItem* FindConfig() const;

  // Bytes the project's model holds: the arena's used part (items, their
  // values, names and texts) and the item tables.
  std::size_t ModelBytes() const;

  // For tests: a project (or simulation case) whose IsValid answers 0.
  void SetValid(bool valid);
  void SetSimCaseValid(bool valid);

  OvProjectData* Data() const { return data_.get(); }

 private:
  std::unique_ptr<OvProjectData> data_;
  std::unique_ptr<COvProject> hostProject_;
  std::unique_ptr<COvSimCase> hostSimCase_;
};

// Makes streams and lines of one project on a thread of its own, for a
// project read in parts on several threads: an item and its values take
// the project's memory in regions of a few dozen KiB (one lock for each
// region, not for each item), and the item is in no table until
// Project::AddMade names it there, on the project's thread, in the order
// the items had in the input. A maker is used on one thread at a time and
// ends before its project does.
class ItemMaker {
 public:
  explicit ItemMaker(Project& project);
  ~ItemMaker();
  ItemMaker(const ItemMaker&) = delete;
  ItemMaker& operator=(const ItemMaker&) = delete;

  // The checks of AddStream and AddLine but the one of a name taken,
  // which AddMade makes: InputError.
  MadeItem MakeStream(std::string_view name, unsigned classId);
  MadeItem MakeLine(std::string_view name, unsigned classId,
                    std::optional<std::string_view> streamName);
  // OvItem::ReserveValues for an item of the maker's project.
  void ReserveValues(OvItem& item, std::size_t count);

 private:
  void* Allocate(std::size_t bytes, std::size_t alignment);
  std::string_view Copy(std::string_view text);
  OvItem* Make(OvItem::Kind kind, std::string_view name, unsigned classId);
  OvProjectData* data_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t unused_ = 0;  // ends of regions left behind
};

// ---- Settings of the runtime (process-wide, like the host's registry).

// Directory answered by QenRegGetInstallDir("SystemCacheDir"). Unset: the
// environment variable TARNIX_SYSTEM_CACHE_DIR, else none.
void SetSystemCacheDir(std::optional<std::string> directory);
// Unit system answered by units_get_unit_type: 0 inch-pound, 1 metric.
void SetUnitType(int unitType);

// ---- Messages shown through m_printf. The default sink writes each
// message to stderr on a line of its own. One sink for the process, set
// while no call runs; it is called on the thread that called m_printf, so
// a caller sizing on several threads files messages by thread itself.
using MessageSink = std::function<void(std::string_view message)>;
void SetMessageSink(MessageSink sink);  // empty: back to stderr

// ---- Units (see minihost/units/).
// Diagnostics of failed conversions since the last clear, in order. Per
// thread: both speak of the calling thread's conversions (units_adjust may
// run on several threads; units_open/units_close stay process-wide and are
// called while no other thread converts).
std::vector<std::string> UnitDiagnostics();
void ClearUnitDiagnostics();
// True when the text names a unit the runtime can convert (library open or not).
bool IsKnownUnit(std::string_view units);
// Converts value; false (value unchanged) when either unit is unknown or
// the two are not convertible.
bool ConvertUnits(std::string_view fromUnits, std::string_view toUnits, double& value);
// Reads the units library's unit system now, on any thread, unless it is
// read already: a host may start it early on a thread of its own, and the
// first units_open or unit check then waits for it instead of reading it
// again. A failed read is left for units_open to try again and report.
void LoadUnitSystem();
// For tests: make the next units_open fail to load the unit system.
void SimulateUnitsLoadFailure(bool fail);

// ---- Host calls. A host may declare each of its calls into the module:
// BeginHostCall() right before the call and EndHostCall() right after it
// (or a HostCallScope around it). Within a declared call the table service
// checks each database file for changes once, at the first table access of
// the call, instead of at every access: a change made between two calls is
// seen by the next call, one made during a call from the next call on.
// Outside a declared call every table access checks. Per thread;
// declarations nest (the outermost counts).
void BeginHostCall();
void EndHostCall();
class HostCallScope {
 public:
  HostCallScope() { BeginHostCall(); }
  ~HostCallScope() { EndHostCall(); }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;
};

// ---- Property database.
// Why the table service last answered failure on the calling thread since
// ClearDatabaseProblem: the file and what was wrong with it (missing,
// locked by a writer, damaged, a hot journal or log that needs a writer to
// recover it, with the advice how), in words for the user. Empty when every
// access since succeeded.
std::string DatabaseProblem();
void ClearDatabaseProblem();

// One state of a database file for a run: while it lives, every table
// access to the file at `hostPath` ("<SystemCacheDir>\ZUROZA", as the module
// forms it), on any thread, is served from the tables as they were when it
// was made, and the file is not checked again; the next access after it
// checks the file as usual. Made before the threads that use it start and
// destroyed after they end. When the file cannot be read, nothing is
// pinned and Problem() says why (accesses then behave as without it).
class DatabaseSnapshot {
 public:
  explicit DatabaseSnapshot(const std::string& hostPath);
  ~DatabaseSnapshot();
  DatabaseSnapshot(const DatabaseSnapshot&) = delete;
  DatabaseSnapshot& operator=(const DatabaseSnapshot&) = delete;
  bool Taken() const { return pinned_ != nullptr; }
  const std::string& Problem() const { return problem_; }

 private:
  struct Pinned;
  std::unique_ptr<Pinned> pinned_;
  std::string problem_;
};

// For tests: the next `count` allocations of COvBaseMem answer null.
void FailNextHostAllocations(int count);

// ---- Recorder: the host calls made while it is on, in order, as texts
// such as "units_adjust(kg/h,LB/H)", and the number of host objects alive.
// Not thread-safe while active: record only single-threaded runs (the tool
// never starts it).
namespace recorder {
void Start();  // clears the events
void Stop();
bool Active();
void Note(std::string event);  // used by the runtime itself
const std::vector<std::string>& Events();
long LiveObjects();
void ObjectCreated();
void ObjectDestroyed();
}  // namespace recorder

}  // namespace minihost

#endif  // TARNIX_MINIHOST_RUNTIME_H
