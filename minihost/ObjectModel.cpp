// The object model: projects, simulation cases and their items, and the
// host classes (COvStream, COvSimCaseObject, COvProject, ...) the module
// uses to read and write item values.
#include "minihost/ObjectModel.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/ovobjects.h"
#include "minihost/Internal.h"

namespace minihost {
namespace {

int g_failAllocations = 0;
unsigned g_nextUserInstance = 1;

// Copies a stored text into a host buffer. Stored texts are at most
// kMaxText characters (checked when stored), so they always fit.
void CopyOut(char* buffer, const std::string& text) {
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

[[noreturn]] void ThrowTooLong(std::string_view what, std::size_t length, std::size_t limit) {
  throw InputError(std::string(what) + " of " + std::to_string(length) +
                   " characters is longer than the " + std::to_string(limit) +
                   " characters the host can hold");
}

// Texts are checked where they are stored; the message is built only when
// the check fails, as this runs for every value a project loads.
void CheckText(std::string_view what, std::string_view valueName, std::string_view text,
               std::size_t limit) {
  if (text.size() > limit) {
    ThrowTooLong(std::string(what) + " \"" + std::string(valueName.substr(0, 40)) + "\"",
                 text.size(), limit);
  }
}

void CheckName(std::string_view what, std::string_view name) {
  if (name.empty()) throw InputError(std::string(what) + " is empty");
  if (name.size() > kMaxText) {
    ThrowTooLong(std::string(what) + " \"" + std::string(name.substr(0, 40)) + "...\"", name.size(),
                 kMaxText);
  }
}

std::string ItemLabel(const OvItem* item) { return item ? item->name : "<unbound>"; }

// Recorder events: the check inline, the formatting out of line.
[[gnu::noinline, gnu::cold]] void NoteNow(const char* operation, const OvItem* item) {
  recorder::Note(std::string(operation) + "(" + ItemLabel(item) + ")");
}
[[gnu::noinline, gnu::cold]] void NoteNow(const char* operation, const OvItem* item,
                                          const char* valueName) {
  recorder::Note(std::string(operation) + "(" + ItemLabel(item) + "," +
                 (valueName ? valueName : "") + ")");
}
inline void Note(const char* operation, const OvItem* item) {
  if (recorder::internal::On()) NoteNow(operation, item);
}
inline void Note(const char* operation, const OvItem* item, const char* valueName) {
  if (recorder::internal::On()) NoteNow(operation, item, valueName);
}

}  // namespace

bool IsProjectStreamClass(unsigned classId) {
  return classId == 3305 || classId == 3105 || classId == 3005 || classId == 3205;
}
bool IsSimCaseClass(unsigned classId) { return classId == 705 || classId == 905; }

void FailNextHostAllocations(int count) { g_failAllocations = count; }

OvItem* ItemRegistry::Find(unsigned classId, std::string_view name) const {
  for (const auto& [id, byName] : classes_) {
    if (id != classId) continue;
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second.get();
  }
  return nullptr;
}

OvItem* ItemRegistry::Insert(std::unique_ptr<OvItem> item) {
  ByName* byName = nullptr;
  for (auto& [id, map] : classes_) {
    if (id == item->classId) byName = &map;
  }
  if (!byName) byName = &classes_.emplace_back(item->classId, ByName{}).second;
  auto [it, inserted] = byName->try_emplace(item->name, nullptr);
  if (!inserted) return nullptr;
  it->second = std::move(item);
  return it->second.get();
}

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
    hostSimCase_.reset(new (0) COvSimCase(data_->simCase.get()));
    if (!hostSimCase_) throw std::bad_alloc();
  }
  return hostSimCase_.get();
}

OvItem& Project::AddStream(std::string_view name, unsigned classId) {
  if (!IsProjectStreamClass(classId)) {
    throw InputError("class " + std::to_string(classId) +
                     " is not a stream class (3305, 3105, 3005, 3205)");
  }
  CheckName("stream name", name);
  auto* item = data_->streams.Insert(
      std::make_unique<OvItem>(OvItem::Kind::kStream, std::string(name), classId, data_.get()));
  if (!item) {
    throw InputError("duplicate stream \"" + std::string(name) + "\" of class " +
                     std::to_string(classId));
  }
  return *item;
}

OvItem& Project::AddSimCaseObject(std::string_view name, unsigned classId) {
  if (!IsSimCaseClass(classId)) {
    throw InputError("class " + std::to_string(classId) +
                     " is not a simulation-case class (705, 905)");
  }
  CheckName("simulation-case object name", name);
  EnableSimulationCase();
  auto* item = data_->simCase->objects.Insert(std::make_unique<OvItem>(
      OvItem::Kind::kSimCaseObject, std::string(name), classId, data_.get()));
  if (!item) {
    throw InputError("duplicate simulation-case object \"" + std::string(name) + "\" of class " +
                     std::to_string(classId));
  }
  return *item;
}

OvItem& Project::AddLine(std::string_view name, unsigned classId,
                         std::optional<std::string> streamName) {
  CheckName("line name", name);
  auto [it, inserted] = data_->lines.try_emplace(std::string(name), nullptr);
  if (!inserted) throw InputError("duplicate line \"" + std::string(name) + "\"");
  auto item =
      std::make_unique<OvItem>(OvItem::Kind::kLine, std::string(name), classId, data_.get());
  try {
    item->SetLineStream(std::move(streamName));
  } catch (...) {
    data_->lines.erase(it);
    throw;
  }
  it->second = std::move(item);
  return *it->second;
}

OvItem& Project::Config() {
  if (!data_->config) {
    data_->config = std::make_unique<OvItem>(OvItem::Kind::kConfig, std::string("configuration"),
                                             2105u, data_.get());
  }
  return *data_->config;
}

OvItem* Project::FindStream(std::string_view name, unsigned classId) const {
  return data_->streams.Find(classId, name);
}
OvItem* Project::FindSimCaseObject(std::string_view name, unsigned classId) const {
  return data_->simCase ? data_->simCase->objects.Find(classId, name) : nullptr;
}
OvItem* Project::FindLine(std::string_view name) const {
  auto it = data_->lines.find(name);
  return it == data_->lines.end() ? nullptr : it->second.get();
}
OvItem* Project::FindConfig() const { return data_->config.get(); }

void Project::SetValid(bool valid) { data_->valid = valid; }
void Project::SetSimCaseValid(bool valid) {
  EnableSimulationCase();
  data_->simCase->valid = valid;
}

}  // namespace minihost

// ---- Items.

OvItem::OvItem(Kind itemKind, std::string itemName, unsigned itemClassId, OvProjectData* owner)
    : kind(itemKind), name(std::move(itemName)), classId(itemClassId), project(owner) {}

void OvItem::SetNumber(std::string_view valueName, double number, std::string_view units) {
  minihost::CheckName("value name", valueName);
  minihost::CheckText("units text of", valueName, units,
                      kind == Kind::kConfig ? minihost::kMaxConfigUnits : minihost::kMaxText);
  // Found by the view first: rewriting a value (the module's "Diameter" on
  // every call) builds no key.
  auto it = values_.find(valueName);
  if (it == values_.end()) it = values_.try_emplace(std::string(valueName)).first;
  minihost::Value& value = it->second;
  value.kind = minihost::Value::Kind::kNumber;
  value.number = number;
  value.units.assign(units);
  value.text.clear();
}

void OvItem::SetText(std::string_view valueName, std::string_view text) {
  minihost::CheckName("value name", valueName);
  minihost::CheckText("text of", valueName, text, minihost::kMaxText);
  minihost::Value& value = values_[std::string(valueName)];
  value.kind = minihost::Value::Kind::kText;
  value.number = 0;
  value.units.clear();
  value.text.assign(text);
}

void OvItem::SetLineStream(std::optional<std::string> streamName) {
  if (streamName) minihost::CheckName("stream name of line \"" + name + "\"", *streamName);
  lineStream_ = std::move(streamName);
}

const minihost::Value* OvItem::Find(std::string_view valueName) const {
  auto it = values_.find(valueName);
  return it == values_.end() ? nullptr : &it->second;
}

const minihost::Value* OvItem::FindInherited(std::string_view valueName) const {
  // The walk is bounded so that a parent cycle cannot hang a lookup.
  constexpr int kMaxDepth = 256;
  const OvItem* item = this;
  for (int depth = 0; item && depth < kMaxDepth; ++depth, item = item->parent_) {
    if (const minihost::Value* value = item->Find(valueName)) return value;
  }
  return nullptr;
}

// ---- Host classes.

void* COvBaseMem::operator new(std::size_t size, int) noexcept {
  if (minihost::g_failAllocations > 0) {
    --minihost::g_failAllocations;
    return nullptr;
  }
  return std::malloc(size);
}
void COvBaseMem::operator delete(void* memory) noexcept { std::free(memory); }
void COvBaseMem::operator delete(void* memory, int) noexcept { std::free(memory); }

COvBase::COvBase() { minihost::recorder::ObjectCreated(); }
COvBase::~COvBase() { minihost::recorder::ObjectDestroyed(); }
int COvBase::IsValid() { return 0; }
unsigned COvBase::UserInstance() { return 0; }

int COvValueObject::GetValue(const char*, char*, int) { return 0; }
int COvValueObject::SetValue(const char*, double, const char*, int) { return 0; }
int COvValueObject::GetValueWithInheritance(const char*, char*, int) { return 0; }
int COvValueObject::GetValueWithInheritance(const char*, double&, char*, int) { return 0; }

int COvObject::IsValid() {
  minihost::Note("IsValid", item_);
  return item_ != nullptr;
}

unsigned COvObject::UserInstance() {
  return item_ && item_->project ? item_->project->userInstance : 0;
}

unsigned COvObject::ClassId() const {
  minihost::Note("ClassId", item_);
  return item_ ? item_->classId : 0;
}

int COvObject::GetValue(const char* name, char* text, int) {
  minihost::Note("GetValue", item_, name);
  if (!item_ || !name || !text) return 0;
  const minihost::Value* value = item_->Find(name);
  if (!value || value->kind != minihost::Value::Kind::kText) return 0;
  minihost::CopyOut(text, value->text);
  return 1;
}

int COvObject::SetValue(const char* name, double value, const char* units, int) {
  minihost::Note("SetValue", item_, name);
  if (!item_ || !name) return 0;
  try {
    item_->SetNumber(name, value, units ? units : "");
  } catch (...) {
    return 0;  // a text that does not fit is refused, never truncated
  }
  return 1;
}

int COvObject::GetValueWithInheritance(const char* name, char* text, int) {
  minihost::Note("GetValueWithInheritance", item_, name);
  if (!item_ || !name || !text) return 0;
  const minihost::Value* value = item_->FindInherited(name);
  if (!value || value->kind != minihost::Value::Kind::kText) return 0;
  minihost::CopyOut(text, value->text);
  return 1;
}

int COvObject::GetValueWithInheritance(const char* name, double& number, char* units, int) {
  minihost::Note("GetValueWithInheritance", item_, name);
  if (!item_ || !name) return 0;
  const minihost::Value* value = item_->FindInherited(name);
  if (!value || value->kind != minihost::Value::Kind::kNumber) return 0;
  number = value->number;
  if (units) minihost::CopyOut(units, value->units);
  return 1;
}

COvStream::COvStream(const char* name, unsigned classId, COvProject* project, int) {
  if (minihost::recorder::internal::On()) {
    minihost::recorder::Note("COvStream(" + std::string(name ? name : "") + "," +
                             std::to_string(classId) + ")");
  }
  if (name && project && project->Data()) item_ = project->Data()->streams.Find(classId, name);
}

COvStream::COvStream(OvItem* item) { item_ = item; }

COvStream::~COvStream() { minihost::Note("~COvStream", item_); }

int COvStream::GetLineName(char* name) {
  minihost::Note("GetLineName", item_);
  if (!item_ || !name || item_->kind != OvItem::Kind::kLine || !item_->LineStream()) return 0;
  minihost::CopyOut(name, *item_->LineStream());
  return 1;
}

COvSimCaseObject::COvSimCaseObject(const char* name, unsigned classId, COvSimCase* simCase, int) {
  if (minihost::recorder::internal::On()) {
    minihost::recorder::Note("COvSimCaseObject(" + std::string(name ? name : "") + "," +
                             std::to_string(classId) + ")");
  }
  if (name && simCase && simCase->Data()) item_ = simCase->Data()->objects.Find(classId, name);
}

COvSimCaseObject::~COvSimCaseObject() { minihost::Note("~COvSimCaseObject", item_); }

COvProject::COvProject(OvProjectData* data) : data_(data) {}
COvProject::~COvProject() = default;
int COvProject::IsValid() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("IsValid(project)");
  return data_ && data_->valid;
}
unsigned COvProject::UserInstance() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("UserInstance(project)");
  return data_ ? data_->userInstance : 0;
}

COvSimCase::COvSimCase(OvSimCaseData* data) : data_(data) {}
COvSimCase::~COvSimCase() = default;
int COvSimCase::IsValid() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("IsValid(simcase)");
  return data_ && data_->valid;
}
unsigned COvSimCase::UserInstance() { return 0; }

COvProjectConfig::COvProjectConfig(COvProject* project, unsigned classId, const char*, int) {
  minihost::recorder::ObjectCreated();
  if (minihost::recorder::internal::On()) {
    minihost::recorder::Note("COvProjectConfig(" + std::to_string(classId) + ")");
  }
  if (project && project->Data() && classId == 2105) item_ = project->Data()->config.get();
}

COvProjectConfig::~COvProjectConfig() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("~COvProjectConfig");
  minihost::recorder::ObjectDestroyed();
}

int COvProjectConfig::IsValid() {
  if (minihost::recorder::internal::On()) minihost::recorder::Note("COvProjectConfig::IsValid");
  return item_ != nullptr;
}

int COvProjectConfig::GetValue(const char* name, double& number, char* units) {
  if (minihost::recorder::internal::On()) {
    minihost::recorder::Note(std::string("COvProjectConfig::GetValue(") + (name ? name : "") + ")");
  }
  if (!item_ || !name) return 0;
  const minihost::Value* value = item_->Find(name);
  if (!value || value->kind != minihost::Value::Kind::kNumber) return 0;
  number = value->number;
  // Configuration units are stored at most kMaxConfigUnits long.
  if (units) minihost::CopyOut(units, value->units);
  return 1;
}
