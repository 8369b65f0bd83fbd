// The host classes the module holds (COvStream, COvSimCaseObject,
// COvProject, ...), their allocator, and how they read and write the items
// behind them.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/ovobjects.h"
#include "minihost/Internal.h"
#include "minihost/ObjectModel.h"

namespace minihost {

int g_failAllocations = 0;

namespace {

std::string ItemLabel(const OvItem* item) { return item ? std::string(item->name) : "<unbound>"; }

// The line whose stream name this thread's last GetLineName wrote, and
// where: the module binds the stream by that name right after, and a line
// resolved at load (Project::ResolveLineStreams) answers it without a
// lookup in a table of all the project's streams. The store id is checked
// before the line is touched: a line of a destroyed project is never read.
// Trivial, so that the thread-local needs no initialisation call.
struct LineHint {
  const char* buffer;
  const OvItem* line;
  std::uint64_t store;
};
__thread LineHint tl_lineHint __attribute__((tls_model("initial-exec")));

// The item `name` of class `classId` binds to, when the line of this
// thread's last GetLineName was resolved for that name and class and the
// project has gained no stream or object since; else `fallback` (a lookup
// by name). The answer is the lookup's own: the hint only spares it.
template <typename Lookup>
[[gnu::always_inline]] inline OvItem* BindByName(const char* name, unsigned classId,
                                                 OvProjectData* project, Lookup&& lookup) {
  const LineHint& hint = tl_lineHint;
  if (hint.buffer == name && hint.line && hint.store == project->store.Id()) {
    const OvItem* line = hint.line;
    if (line->IsStreamResolved(project->itemsAdded) && line->ResolvedClass() == classId) {
      const std::string_view stream = *line->LineStream();
      // The buffer must still hold the name (a terminator no further than
      // the name's length, so that nothing past the caller's text is read).
      if (::strnlen(name, stream.size() + 1) == stream.size() &&
          SameBytes(name, stream.data(), stream.size()))
        return line->ResolvedStream();
    }
  }
  return lookup();
}

// Recorder events: the check inline, the formatting out of line.
[[gnu::noinline, gnu::cold]] void NoteNow(const char* operation, const OvItem* item) {
  recorder::Note(std::string(operation) + "(" + ItemLabel(item) + ")");
}
[[gnu::noinline, gnu::cold]] void NoteNow(const char* operation, const OvItem* item,
                                          const char* valueName) {
  recorder::Note(std::string(operation) + "(" + ItemLabel(item) + "," +
                 (valueName ? valueName : "") + ")");
}
[[gnu::noinline, gnu::cold]] void NoteText(const char* event) { recorder::Note(event); }
[[gnu::noinline, gnu::cold]] void NoteBinding(const char* operation, const char* name,
                                              unsigned classId) {
  recorder::Note(std::string(operation) + "(" + (name ? name : "") + "," + std::to_string(classId) +
                 ")");
}
inline void Note(const char* event) {
  if (recorder::internal::On()) NoteText(event);
}
// The small queries note their event by a tail call that answers for
// them, so that their common path takes no frame (3 to 4 instructions a
// call fewer: 0.45M of the 10,000 calls of the generated 10,000-line
// project, with the table API's, callgrind, --jobs 1).
template <typename T>
[[gnu::noinline, gnu::cold]] T Answered(const char* operation, const OvItem* item, T answer) {
  NoteNow(operation, item);
  return answer;
}
template <typename T>
[[gnu::noinline, gnu::cold]] T Answered(const char* event, T answer) {
  NoteText(event);
  return answer;
}
inline void Note(const char* operation, const OvItem* item) {
  if (recorder::internal::On()) NoteNow(operation, item);
}
inline void Note(const char* operation, const OvItem* item, const char* valueName) {
  if (recorder::internal::On()) NoteNow(operation, item, valueName);
}

}  // namespace

void FailNextHostAllocations(int count) { g_failAllocations = count; }

}  // namespace minihost

void* COvBaseMem::operator new(std::size_t size, int) noexcept {
  if (minihost::g_failAllocations > 0) {
    --minihost::g_failAllocations;
    return nullptr;
  }
  return std::malloc(size);
}
void COvBaseMem::operator delete(void* memory) noexcept { std::free(memory); }
void COvBaseMem::operator delete(void* memory, int) noexcept { std::free(memory); }

COvBase::COvBase() { minihost::recorder::internal::Created(); }
COvBase::~COvBase() { minihost::recorder::internal::Destroyed(); }
int COvBase::IsValid() { return 0; }
unsigned COvBase::UserInstance() { return 0; }

int COvValueObject::GetValue(const char*, char*, int) { return 0; }
int COvValueObject::SetValue(const char*, double, const char*, int) { return 0; }
int COvValueObject::GetValueWithInheritance(const char*, char*, int) { return 0; }
int COvValueObject::GetValueWithInheritance(const char*, double&, char*, int) { return 0; }

int COvObject::IsValid() {
  if (minihost::recorder::internal::On())
    return minihost::Answered("IsValid", item_, static_cast<int>(item_ != nullptr));
  return item_ != nullptr;
}

unsigned COvObject::UserInstance() {
  return item_ && item_->project ? item_->project->userInstance : 0;
}

unsigned COvObject::ClassId() const {
  if (minihost::recorder::internal::On())
    return minihost::Answered("ClassId", item_, item_ ? item_->classId : 0u);
  return item_ ? item_->classId : 0;
}

int COvObject::GetValue(const char* name, char* text, int) {
  minihost::Note("GetValue", item_, name);
  if (!item_ || !name || !text) return 0;
  const minihost::Value* value = item_->Find(name);
  if (!value || value->kind != minihost::Value::Kind::kText) return 0;
  minihost::CopyOut(text, value->text());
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

// The reads along the parent chain are the item's own (OvItem::ReadInherited),
// reached by a tail call; the recorder's event too goes by one, so that
// these take no frame.
namespace minihost {
namespace {
[[gnu::noinline, gnu::cold]] int NotedRead(const OvItem* item, const char* name, char* text) {
  NoteNow("GetValueWithInheritance", item, name);
  if (!item || !name || !text) return 0;
  return item->ReadInherited(name, text);
}
[[gnu::noinline, gnu::cold]] int NotedRead(const OvItem* item, const char* name, double& number,
                                           char* units) {
  NoteNow("GetValueWithInheritance", item, name);
  if (!item || !name) return 0;
  return item->ReadInherited(name, number, units);
}
}  // namespace
}  // namespace minihost

int COvObject::GetValueWithInheritance(const char* name, char* text, int) {
  if (minihost::recorder::internal::On()) return minihost::NotedRead(item_, name, text);
  if (!item_ || !name || !text) return 0;
  return item_->ReadInherited(name, text);
}

int COvObject::GetValueWithInheritance(const char* name, double& number, char* units, int) {
  if (minihost::recorder::internal::On()) return minihost::NotedRead(item_, name, number, units);
  if (!item_ || !name) return 0;
  return item_->ReadInherited(name, number, units);
}

COvStream::COvStream(const char* name, unsigned classId, COvProject* project, int) {
  if (minihost::recorder::internal::On()) minihost::NoteBinding("COvStream", name, classId);
  if (name && project && project->Data()) {
    OvProjectData* data = project->Data();
    // Simulation-case classes are never resolved into the project's streams.
    item_ = IsSimCaseObjectClass(classId) ? data->streams.Find(classId, name)
                                          : minihost::BindByName(name, classId, data, [&] {
                                              return data->streams.Find(classId, name);
                                            });
  }
}

COvStream::COvStream(OvItem* item) { item_ = item; }

COvStream::~COvStream() { minihost::Note("~COvStream", item_); }

namespace minihost {
namespace {
int WriteLineName(OvItem* item, char* name) {
  if (!item || !name || item->kind != OvItem::Kind::kLine || !item->LineStream()) return 0;
  CopyOut(name, *item->LineStream());
  if (item->project) tl_lineHint = {name, item, item->project->store.Id()};
  return 1;
}
[[gnu::noinline, gnu::cold]] int NotedLineName(OvItem* item, char* name) {
  NoteNow("GetLineName", item);
  return WriteLineName(item, name);
}
}  // namespace
}  // namespace minihost

int COvStream::GetLineName(char* name) {
  if (minihost::recorder::internal::On()) return minihost::NotedLineName(item_, name);
  return minihost::WriteLineName(item_, name);
}

COvSimCaseObject::COvSimCaseObject(const char* name, unsigned classId, COvSimCase* simCase, int) {
  if (minihost::recorder::internal::On()) {
    minihost::NoteBinding("COvSimCaseObject", name, classId);
  }
  if (name && simCase && simCase->Data()) {
    OvSimCaseData* data = simCase->Data();
    item_ = data->owner && IsSimCaseObjectClass(classId)
                ? minihost::BindByName(name, classId, data->owner,
                                       [&] { return data->objects.Find(classId, name); })
                : data->objects.Find(classId, name);
  }
}

COvSimCaseObject::~COvSimCaseObject() { minihost::Note("~COvSimCaseObject", item_); }

COvProject::COvProject(OvProjectData* data) : data_(data) {}
COvProject::~COvProject() = default;
int COvProject::IsValid() {
  if (minihost::recorder::internal::On())
    return minihost::Answered("IsValid(project)", static_cast<int>(data_ && data_->valid));
  return data_ && data_->valid;
}
unsigned COvProject::UserInstance() {
  if (minihost::recorder::internal::On())
    return minihost::Answered("UserInstance(project)", data_ ? data_->userInstance : 0u);
  return data_ ? data_->userInstance : 0;
}

COvSimCase::COvSimCase(OvSimCaseData* data) : data_(data) {}
COvSimCase::~COvSimCase() = default;
int COvSimCase::IsValid() {
  minihost::Note("IsValid(simcase)");
  return data_ && data_->valid;
}
unsigned COvSimCase::UserInstance() { return 0; }

COvProjectConfig::COvProjectConfig(COvProject* project, unsigned classId, const char*, int) {
  minihost::recorder::internal::Created();
  if (minihost::recorder::internal::On()) {
    minihost::recorder::Note("COvProjectConfig(" + std::to_string(classId) + ")");
  }
  if (project && project->Data() && classId == CLASS_PROJECT_CONFIG)
    item_ = project->Data()->config;
}

COvProjectConfig::~COvProjectConfig() {
  minihost::Note("~COvProjectConfig");
  minihost::recorder::internal::Destroyed();
}

int COvProjectConfig::IsValid() {
  minihost::Note("COvProjectConfig::IsValid");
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
  if (units) minihost::CopyOut(units, value->units());
  return 1;
}
