// The object model: projects, simulation cases and their items (the host
// classes over them are in objects/HostObjects.cpp, the memory in
// objects/ProjectStore.cpp, the lookup tables in objects/ItemRegistry.cpp).
#include "minihost/ObjectModel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/ovobjects.h"
#include "minihost/Internal.h"

namespace minihost {

namespace {

unsigned g_nextUserInstance = 1;

[[noreturn]] void ThrowTooLong(std::string_view what, std::size_t length, std::size_t limit) {
  throw InputError(std::string(what) + " of " + std::to_string(length) +
                   " characters is longer than the " + std::to_string(limit) +
                   " characters the host can hold");
}

// Texts are checked where they are stored; the message is built only when
// the check fails, as this runs for every value a project loads.
// The failures are out of line, so that the checks cost a compare each.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowTextTooLong(std::string_view what,
                                                             std::string_view valueName,
                                                             std::size_t length,
                                                             std::size_t limit) {
  ThrowTooLong(std::string(what) + " \"" + std::string(valueName.substr(0, 40)) + "\"", length,
               limit);
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowBadName(std::string_view what,
                                                         std::string_view name) {
  if (name.empty()) throw InputError(std::string(what) + " is empty");
  ThrowTooLong(std::string(what) + " \"" + std::string(name.substr(0, 40)) + "...\"", name.size(),
               kMaxText);
}

void CheckText(std::string_view what, std::string_view valueName, std::string_view text,
               std::size_t limit) {
  if (text.size() > limit) ThrowTextTooLong(what, valueName, text.size(), limit);
}

void CheckName(std::string_view what, std::string_view name) {
  if (name.empty() || name.size() > kMaxText) ThrowBadName(what, name);
}

void CheckStreamClass(unsigned classId) {
  if (!IsProjectStreamClass(classId)) {
    throw InputError("class " + std::to_string(classId) +
                     " is not a stream class (3305, 3105, 3005, 3205)");
  }
}

// The message is built only for a name that fails the check.
void CheckLineStream(std::string_view lineName, std::string_view streamName) {
  if (streamName.empty() || streamName.size() > kMaxText)
    CheckName("stream name of line \"" + std::string(lineName) + "\"", streamName);
}

}  // namespace

// ---- Project builder.

Project::Project() : data_(std::make_unique<OvProjectData>()) {
  data_->userInstance = g_nextUserInstance++;
  hostProject_.reset(new (0) COvProject(data_.get()));
  if (!hostProject_) throw std::bad_alloc();
}

Project::~Project() = default;

COvProject* Project::project() { return hostProject_.get(); }
COvSimCase* Project::simCase() { return hostSimCase_.get(); }

COvSimCase* Project::EnableSimulationCase() {
  if (!hostSimCase_) {
    data_->simCase = std::make_unique<OvSimCaseData>();
    data_->simCase->owner = data_.get();
    hostSimCase_.reset(new (0) COvSimCase(data_->simCase.get()));
    if (!hostSimCase_) throw std::bad_alloc();
  }
  return hostSimCase_.get();
}

std::string Project::DuplicateText(OvItem::Kind kind, std::string_view name, unsigned classId) {
  switch (kind) {
    case OvItem::Kind::kLine:
      return "duplicate line \"" + std::string(name) + "\"";
    case OvItem::Kind::kSimCaseObject:
      return "duplicate simulation-case object \"" + std::string(name) + "\" of class " +
             std::to_string(classId);
    default:
      return "duplicate stream \"" + std::string(name) + "\" of class " + std::to_string(classId);
  }
}

OvItem& Project::AddStream(std::string_view name, unsigned classId) {
  CheckStreamClass(classId);
  CheckName("stream name", name);
  ItemRegistry::Slot* slot = data_->streams.Claim(classId, name);
  if (!slot) throw InputError(DuplicateText(OvItem::Kind::kStream, name, classId));
  OvItem* item = data_->store.NewItem(OvItem::Kind::kStream, name, classId, data_.get());
  data_->streams.Fill(slot, item);
  ++data_->itemsAdded;
  return *item;
}

OvItem& Project::AddSimCaseObject(std::string_view name, unsigned classId) {
  if (!IsSimCaseObjectClass(classId)) {
    throw InputError("class " + std::to_string(classId) +
                     " is not a simulation-case class (705, 905)");
  }
  CheckName("simulation-case object name", name);
  EnableSimulationCase();
  ItemRegistry::Slot* slot = data_->simCase->objects.Claim(classId, name);
  if (!slot) throw InputError(DuplicateText(OvItem::Kind::kSimCaseObject, name, classId));
  OvItem* item = data_->store.NewItem(OvItem::Kind::kSimCaseObject, name, classId, data_.get());
  data_->simCase->objects.Fill(slot, item);
  ++data_->itemsAdded;
  return *item;
}

OvItem& Project::AddLine(std::string_view name, unsigned classId,
                         std::optional<std::string_view> streamName) {
  CheckName("line name", name);
  ItemRegistry::Slot* slot = data_->lines.Claim(classId, name);
  if (!slot) throw InputError(DuplicateText(OvItem::Kind::kLine, name, classId));
  OvItem* item = data_->store.NewItem(OvItem::Kind::kLine, name, classId, data_.get());
  item->SetLineStream(streamName);
  data_->lines.Fill(slot, item);
  return *item;
}

std::size_t Project::AddMade(const MadeItem* items, std::size_t count) {
  if (count == 0) return 0;
  const OvItem::Kind kind = items[0].item->kind;
  ItemRegistry& table = kind == OvItem::Kind::kLine ? data_->lines : data_->streams;
  // The item and its key's first slot fetched eight items ahead: the
  // claims of a long list overlap their cache misses (the items were made
  // on other processors, and the table is a few MiB).
  constexpr std::size_t kAhead = 8;
  auto prefetch = [&](const MadeItem& made) {
    __builtin_prefetch(made.item);
    table.PrefetchKey(made.key);
  };
  for (std::size_t i = 0; i < std::min(kAhead, count); ++i) prefetch(items[i]);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) prefetch(items[i + kAhead]);
    OvItem& item = *items[i].item;
    if (item.project != data_.get() || item.kind != kind ||
        (kind != OvItem::Kind::kLine && kind != OvItem::Kind::kStream))
      throw InputError("items made for another project, or not all streams or all lines");
    ItemRegistry::Slot* slot = table.Claim(items[i].key, item.classId, item.name);
    if (!slot) return i;
    table.Fill(slot, &item);
    if (kind == OvItem::Kind::kStream) ++data_->itemsAdded;
  }
  return count;
}

OvItem& Project::Config() {
  if (!data_->config) {
    data_->config = data_->store.NewItem(OvItem::Kind::kConfig, "configuration",
                                         CLASS_PROJECT_CONFIG, data_.get());
  }
  return *data_->config;
}

void Project::Reserve(std::size_t streams, std::size_t lines, std::size_t simCaseObjects) {
  // The arena's next block sized for the items to come: a stream with its
  // name and some eight values, a line with its link, "Diameter" and two
  // names. The blocks of a 100,000-line project otherwise double from
  // 64 KiB, the first 2 MiB of them on the heap's 4 KiB pages. Measured
  // (tarnix size on the generated 100,000-line project, --jobs 1, perf
  // stat, 3 runs each): page faults 1,797 without, 1,345 with; peak
  // 49.9 / 50.2 MiB.
  auto more = [](std::size_t total, const ItemRegistry& table) {
    return total > table.Count() ? total - table.Count() : 0;
  };
  data_->store.ReserveBytes(
      more(streams, data_->streams) * (sizeof(OvItem) + 8 * sizeof(Value) + 32) +
      more(lines, data_->lines) * (ProjectStore::ItemBytes(OvItem::Kind::kLine) + 32));
  data_->streams.Reserve(streams);
  data_->lines.Reserve(lines);
  if (simCaseObjects > 0) {
    EnableSimulationCase();
    data_->simCase->objects.Reserve(simCaseObjects);
  }
}

namespace {

// Where a line's stream data is looked up: the class and the table.
struct LineStreamKey {
  unsigned classId;
  const ItemRegistry* table;  // null: the line's data has no table (no simulation case)
};

LineStreamKey LineStreamKeyOf(const OvProjectData& data, const OvItem& line) {
  if (line.classId == CLASS_SIMCASE_LINE_705 || line.classId == CLASS_SIMCASE_LINE_905) {
    const unsigned objectClass = line.classId == CLASS_SIMCASE_LINE_705 ? CLASS_SIMCASE_OBJECT_705
                                                                        : CLASS_SIMCASE_OBJECT_905;
    return {objectClass, data.simCase ? &data.simCase->objects : nullptr};
  }
  return {CLASS_PROJECT_STREAM, &data.streams};
}

}  // namespace

void Project::ResolveLineStream(OvItem& line) {
  if (line.kind != OvItem::Kind::kLine || line.project != data_.get()) return;
  const std::optional<std::string_view> stream = line.LineStream();
  if (!stream) return;
  const LineStreamKey key = LineStreamKeyOf(*data_, line);
  OvItem* found = key.table ? key.table->Find(key.classId, *stream) : nullptr;
  line.SetResolvedStream(found, key.classId, data_->itemsAdded);
}

void Project::PrefetchLineStream(const OvItem& line) const {
  if (line.kind != OvItem::Kind::kLine || line.project != data_.get()) return;
  const std::optional<std::string_view> stream = line.LineStream();
  const LineStreamKey key = LineStreamKeyOf(*data_, line);
  if (stream && key.table) key.table->Prefetch(key.classId, *stream);
}

void Project::ResolveLineStreams() {
  data_->lines.ForEach([this](OvItem* line) { ResolveLineStream(*line); });
}

KeptName Project::KeepValueName(std::string_view name) {
  CheckName("value name", name);
  KeptName kept;
  kept.id_ = data_->store.NameId(name);
  const std::string_view stored = data_->store.Names().Of(kept.id_);
  kept.kept_.owner_ = data_.get();
  kept.kept_.chars_ = stored.data();
  kept.kept_.size_ = static_cast<std::uint16_t>(stored.size());
  return kept;
}

KeptText Project::KeepText(std::string_view text) {
  if (text.size() > kMaxText) ThrowTooLong("text", text.size(), kMaxText);
  KeptText kept;
  kept.owner_ = data_.get();
  const std::string_view stored = data_->store.Intern(text);
  kept.chars_ = stored.data();
  kept.size_ = static_cast<std::uint16_t>(stored.size());
  return kept;
}

OvItem* Project::FindStream(std::string_view name, unsigned classId) const {
  return data_->streams.Find(classId, name);
}
OvItem* Project::FindSimCaseObject(std::string_view name, unsigned classId) const {
  return data_->simCase ? data_->simCase->objects.Find(classId, name) : nullptr;
}
OvItem* Project::FindLine(std::string_view name) const { return data_->lines.Find(0, name); }
OvItem* Project::FindConfig() const { return data_->config; }

std::size_t Project::ModelBytes() const {
  std::size_t bytes = data_->store.UsedBytes() + data_->streams.Bytes() + data_->lines.Bytes();
  if (data_->simCase) bytes += data_->simCase->objects.Bytes();
  return bytes;
}

void Project::SetValid(bool valid) { data_->valid = valid; }
void Project::SetSimCaseValid(bool valid) {
  EnableSimulationCase();
  data_->simCase->valid = valid;
}

}  // namespace minihost

// ---- Items made on other threads.

namespace minihost {

namespace {

// A maker takes the project's memory in regions of this size (a few
// hundred items each); anything larger than a quarter of one is taken
// from the project directly.
constexpr std::size_t kMakerRegionBytes = std::size_t{64} << 10;

}  // namespace

ItemMaker::ItemMaker(Project& project) : data_(project.Data()) {}

ItemMaker::~ItemMaker() {
  const std::size_t unused = unused_ + static_cast<std::size_t>(end_ - next_);
  if (unused > 0) data_->store.Unused(unused);
}

void* ItemMaker::Allocate(std::size_t bytes, std::size_t alignment) {
  auto aligned = [alignment](char* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    return (address + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  };
  std::uintptr_t at = aligned(next_);
  if (!next_ || at + bytes > reinterpret_cast<std::uintptr_t>(end_)) {
    if (bytes + alignment > kMakerRegionBytes / 4) return data_->store.Allocate(bytes, alignment);
    unused_ += static_cast<std::size_t>(end_ - next_);
    next_ = static_cast<char*>(data_->store.Allocate(kMakerRegionBytes, alignof(std::max_align_t)));
    end_ = next_ + kMakerRegionBytes;
    at = aligned(next_);
  }
  next_ = reinterpret_cast<char*>(at + bytes);
  return reinterpret_cast<void*>(at);
}

std::string_view ItemMaker::Copy(std::string_view text) {
  char* copy = static_cast<char*>(Allocate(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return {copy, text.size()};
}

OvItem* ItemMaker::Make(OvItem::Kind kind, std::string_view name, unsigned classId) {
  // The name first, as ProjectStore::NewItem lays them out.
  const std::string_view nameCopy = Copy(name);
  return ProjectStore::PlaceItem(Allocate(ProjectStore::ItemBytes(kind), alignof(OvItem)), kind,
                                 nameCopy, classId, data_);
}

MadeItem ItemMaker::MakeStream(std::string_view name, unsigned classId) {
  CheckStreamClass(classId);
  CheckName("stream name", name);
  return {Make(OvItem::Kind::kStream, name, classId), data_->streams.KeyOf(classId, name)};
}

MadeItem ItemMaker::MakeLine(std::string_view name, unsigned classId,
                             std::optional<std::string_view> streamName) {
  CheckName("line name", name);
  if (streamName) CheckLineStream(name, *streamName);
  OvItem* line = Make(OvItem::Kind::kLine, name, classId);
  if (streamName) {
    const std::string_view stored = Copy(*streamName);
    line->Link().stream = stored.data();
    line->Link().streamSize = static_cast<std::uint16_t>(stored.size());
  }
  return {line, data_->lines.KeyOf(classId, name)};
}

void ItemMaker::ReserveValues(OvItem& item, std::size_t count) {
  if (count <= item.valueCapacity_) return;
  if (count > UINT32_MAX) throw std::bad_alloc();
  item.MoveValues(static_cast<Value*>(Allocate(count * sizeof(Value), alignof(Value))), count);
}

}  // namespace minihost

// ---- Items.

OvItem::OvItem(Kind itemKind, std::string_view itemName, unsigned itemClassId, OvProjectData* owner)
    : name(itemName), project(owner), classId(itemClassId), kind(itemKind) {}

namespace {

// Where the texts and value arrays of an item live: its project's store, or
// for an item built outside any project a store of the process.
minihost::ProjectStore& StoreOf(OvProjectData* project) {
  if (project) return project->store;
  static minihost::ProjectStore unowned;
  return unowned;
}

// The names of the store StoreOf answers; for an item outside any project
// out of line, so that a lookup in a project's item makes no call and
// saves two registers fewer: 0.28M fewer instructions for the 66,250
// lookups of the 10,000 calls of the generated 10,000-line project,
// callgrind, --jobs 1).
[[gnu::noinline]] minihost::ProjectStore::NameTable UnownedNames() {
  return StoreOf(nullptr).Names();
}
inline minihost::ProjectStore::NameTable NamesOf(const OvProjectData* project) {
  return project ? project->store.Names() : UnownedNames();
}

}  // namespace

void OvItem::ReserveValues(std::size_t count) {
  if (count <= valueCapacity_) return;
  if (count > UINT32_MAX) throw std::bad_alloc();
  MoveValues(static_cast<minihost::Value*>(StoreOf(project).Allocate(
                 count * sizeof(minihost::Value), alignof(minihost::Value))),
             count);
}

void OvItem::MoveValues(minihost::Value* grown, std::size_t count) {
  // The old array stays in the arena: items grow rarely (a load reserves,
  // the module adds one value to a line).
  std::copy(values_, values_ + valueCount_, grown);
  values_ = grown;
  valueCapacity_ = static_cast<std::uint32_t>(count);
}

[[gnu::always_inline]] inline minihost::Value* OvItem::FindSlot(std::string_view valueName) const {
  if (valueCount_ == 0) return nullptr;
  const minihost::ProjectStore::NameTable names = NamesOf(project);
  const auto sizeLow = static_cast<std::uint8_t>(valueName.size());
  for (std::uint32_t i = 0; i < valueCount_; ++i) {
    if (values_[i].nameSizeLow_ == sizeLow &&
        minihost::SameText(names.Of(values_[i].nameId_), valueName))
      return &values_[i];
  }
  return nullptr;
}

[[gnu::always_inline]] inline minihost::Value& OvItem::Append(std::string_view valueName) {
  if (valueCount_ == valueCapacity_) ReserveValues(valueCapacity_ == 0 ? 1 : valueCapacity_ * 2);
  minihost::Value& added = values_[valueCount_];
  added = minihost::Value{};
  added.nameId_ = StoreOf(project).NameId(valueName);
  added.nameSizeLow_ = static_cast<std::uint8_t>(valueName.size());
  ++valueCount_;
  return added;
}

[[gnu::always_inline]] inline minihost::Value* OvItem::FindSlot(std::uint32_t nameId) const {
  // One number for one name in a project: the ids alone decide.
  for (std::uint32_t i = 0; i < valueCount_; ++i) {
    if (values_[i].nameId_ == nameId) return &values_[i];
  }
  return nullptr;
}

[[gnu::always_inline]] inline minihost::Value& OvItem::Append(std::uint32_t nameId,
                                                              std::size_t nameSize) {
  if (valueCount_ == valueCapacity_) ReserveValues(valueCapacity_ == 0 ? 1 : valueCapacity_ * 2);
  minihost::Value& added = values_[valueCount_];
  added = minihost::Value{};
  added.nameId_ = nameId;
  added.nameSizeLow_ = static_cast<std::uint8_t>(nameSize);
  ++valueCount_;
  return added;
}

minihost::Value& OvItem::Slot(std::string_view valueName) {
  // Rewriting a value (the module's "Diameter" on every call) stores nothing new.
  if (minihost::Value* value = FindSlot(valueName)) return *value;
  return Append(valueName);
}

[[gnu::always_inline]] inline void OvItem::StoreNumber(minihost::Value& value, double number,
                                                       std::string_view units) {
  if (value.kind != minihost::Value::Kind::kNumber || !minihost::SameText(value.Chars(), units)) {
    const std::string_view stored = StoreOf(project).Intern(units);
    value.chars_ = stored.data();
    value.size_ = static_cast<std::uint16_t>(stored.size());
  }
  value.kind = minihost::Value::Kind::kNumber;
  value.number = number;
}

[[gnu::always_inline]] inline void OvItem::StoreText(minihost::Value& value,
                                                     std::string_view text) {
  if (value.kind != minihost::Value::Kind::kText || !minihost::SameText(value.Chars(), text)) {
    const std::string_view stored = StoreOf(project).Intern(text);
    value.chars_ = stored.data();
    value.size_ = static_cast<std::uint16_t>(stored.size());
  }
  value.kind = minihost::Value::Kind::kText;
  value.number = 0;
}

namespace {

void CheckNumber(OvItem::Kind kind, std::string_view valueName, std::string_view units) {
  minihost::CheckName("value name", valueName);
  minihost::CheckText(
      "units text of", valueName, units,
      kind == OvItem::Kind::kConfig ? minihost::kMaxConfigUnits : minihost::kMaxText);
}

void CheckTextValue(std::string_view valueName, std::string_view text) {
  minihost::CheckName("value name", valueName);
  minihost::CheckText("text of", valueName, text, minihost::kMaxText);
}

}  // namespace

namespace {

// The value name and the units text this thread last stored a number by,
// as the store of their project keeps them (valid while that store lives:
// store ids are never reused). A host that writes one result per call (the
// module's diameter) stores it without looking the name and the units up
// in the store again: the 10,000 calls of the generated 10,000-line
// project took 3.3M instructions in SetValue without it, 1.7M with it
// (callgrind, --jobs 1). Trivial, so that the thread-local needs no
// initialisation call.
struct LastStored {
  std::uint64_t nameStore;  // 0: none
  const char* name;
  std::size_t nameSize;
  std::uint32_t nameId;
  std::uint64_t unitsStore;  // 0: none
  const char* units;
  std::size_t unitsSize;
};
__thread LastStored tl_lastStored __attribute__((tls_model("initial-exec")));

}  // namespace

void OvItem::SetNumber(std::string_view valueName, double number, std::string_view units) {
  CheckNumber(kind, valueName, units);
  minihost::ProjectStore& store = StoreOf(project);
  LastStored& last = tl_lastStored;
  minihost::Value* value;
  if (last.nameStore == store.Id() && minihost::SameText({last.name, last.nameSize}, valueName)) {
    value = FindSlot(last.nameId);
    if (!value) value = &Append(last.nameId, last.nameSize);
  } else {
    value = &Slot(valueName);
    const std::string_view kept = store.Names().Of(value->nameId_);
    last.nameStore = store.Id();
    last.name = kept.data();
    last.nameSize = kept.size();
    last.nameId = value->nameId_;
  }
  if (value->kind == minihost::Value::Kind::kNumber && minihost::SameText(value->Chars(), units)) {
    value->number = number;
    return;
  }
  std::string_view stored;
  if (last.unitsStore == store.Id() && minihost::SameText({last.units, last.unitsSize}, units)) {
    stored = {last.units, last.unitsSize};
  } else {
    stored = store.Intern(units);
    last.unitsStore = store.Id();
    last.units = stored.data();
    last.unitsSize = stored.size();
  }
  value->chars_ = stored.data();
  value->size_ = static_cast<std::uint16_t>(stored.size());
  value->kind = minihost::Value::Kind::kNumber;
  value->number = number;
}

void OvItem::SetText(std::string_view valueName, std::string_view text) {
  CheckTextValue(valueName, text);
  StoreText(Slot(valueName), text);
}

bool OvItem::AddNumber(std::string_view valueName, double number, std::string_view units) {
  if (FindSlot(valueName)) return false;
  CheckNumber(kind, valueName, units);
  StoreNumber(Append(valueName), number, units);
  return true;
}

bool OvItem::AddText(std::string_view valueName, std::string_view text) {
  if (FindSlot(valueName)) return false;
  CheckTextValue(valueName, text);
  StoreText(Append(valueName), text);
  return true;
}

void OvItem::CheckKept(const OvProjectData* owner) const {
  if (owner != project || !owner)
    throw minihost::InputError("a value name or text kept by another project");
}

bool OvItem::AddNumber(const minihost::KeptName& valueName, double number,
                       const minihost::KeptText& units) {
  CheckKept(valueName.kept_.owner_);
  CheckKept(units.owner_);
  if (FindSlot(valueName.id_)) return false;
  // Kept texts fit every item but the configuration, whose units are shorter.
  if (kind == Kind::kConfig)
    minihost::CheckText("units text of", valueName.text(), units.text(), minihost::kMaxConfigUnits);
  minihost::Value& value = Append(valueName.id_, valueName.kept_.size_);
  value.chars_ = units.chars_;
  value.size_ = units.size_;
  value.kind = minihost::Value::Kind::kNumber;
  value.number = number;
  return true;
}

bool OvItem::AddText(const minihost::KeptName& valueName, const minihost::KeptText& text) {
  CheckKept(valueName.kept_.owner_);
  CheckKept(text.owner_);
  if (FindSlot(valueName.id_)) return false;
  minihost::Value& value = Append(valueName.id_, valueName.kept_.size_);
  value.chars_ = text.chars_;
  value.size_ = text.size_;
  value.kind = minihost::Value::Kind::kText;
  value.number = 0;
  return true;
}

void OvItem::SetLineStream(std::optional<std::string_view> streamName) {
  if (kind != Kind::kLine) return;  // only lines carry a stream
  if (streamName) minihost::CheckLineStream(name, *streamName);
  LineLink& link = Link();
  link = LineLink{};  // a line named anew is resolved anew
  if (!streamName) return;
  const std::string_view stored = StoreOf(project).Copy(*streamName);
  link.stream = stored.data();
  link.streamSize = static_cast<std::uint16_t>(stored.size());
}

const minihost::Value* OvItem::Find(std::string_view valueName) const {
  return FindSlot(valueName);
}

const minihost::Value* OvItem::FindInherited(std::string_view valueName) const {
  return minihost::InheritedValue(this, valueName);
}

// One frame for the measuring of the name, the walk with each item's scan
// inlined, and the copy: the host objects reach these by a tail call. The
// 55,000 reads of the 10,000 calls of the generated 10,000-line project
// took 7.4M instructions through the host object's frame and a call of
// Find per item, 6.5M so (callgrind, --jobs 1).
int OvItem::ReadInherited(const char* valueName, char* text) const {
  const std::string_view wanted(valueName);
  const OvItem* item = this;
  for (int depth = 0; item && depth < minihost::kMaxParentWalk; ++depth, item = item->parent_) {
    if (const minihost::Value* value = item->FindSlot(wanted)) {
      if (value->kind != minihost::Value::Kind::kText) return 0;
      minihost::CopyOut(text, value->Chars());
      return 1;
    }
  }
  return 0;
}

int OvItem::ReadInherited(const char* valueName, double& number, char* units) const {
  const std::string_view wanted(valueName);
  const OvItem* item = this;
  for (int depth = 0; item && depth < minihost::kMaxParentWalk; ++depth, item = item->parent_) {
    if (const minihost::Value* value = item->FindSlot(wanted)) {
      if (value->kind != minihost::Value::Kind::kNumber) return 0;
      number = value->number;
      if (units) minihost::CopyOut(units, value->Chars());
      return 1;
    }
  }
  return 0;
}
