// The project store: one arena per project for its items, value arrays and
// texts, each distinct text kept once.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

#include "host/ovobjects.h"
#include "minihost/HugePages.h"
#include "minihost/Internal.h"
#include "minihost/ObjectModel.h"

namespace minihost {

ProjectStore::Arena::~Arena() {
  for (const Block& block : blocks) {
    if (block.mapped) {
      UnmapHugePages(block.memory, block.size);
    } else {
      ::operator delete(block.memory);
    }
  }
}

void* ProjectStore::Allocate(std::size_t bytes, std::size_t alignment) {
  // The module may write values of different items of one project on
  // several threads: a value array that grows takes arena memory.
  std::lock_guard<std::mutex> lock(mutex_);
  return AllocateLocked(bytes, alignment);
}

void* ProjectStore::AllocateLocked(std::size_t bytes, std::size_t alignment) {
  auto at = reinterpret_cast<std::uintptr_t>(arena_.next);
  std::uintptr_t aligned = (at + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  if (!arena_.next || aligned + bytes > reinterpret_cast<std::uintptr_t>(arena_.end)) {
    // Blocks double from 64 KiB (a small project stays small) up to 8 MiB;
    // from 2 MiB on they are whole huge pages.
    std::size_t size = arena_.nextSize;
    while (size < bytes + alignment) size *= 2;
    arena_.nextSize = std::min<std::size_t>(arena_.nextSize * 2, 4 * kHugePage);
    arena_.blocks.reserve(arena_.blocks.size() + 1);
    // Whole 2 MiB pages on a 2 MiB boundary: a project of 100,000 items
    // then takes a few dozen page faults instead of tens of thousands.
    // Measured (tarnix size on the generated 100,000-line project, medians
    // of 21 interleaved runs against a build with heap blocks only): one
    // thread 0.501 to 0.528 s with, 0.560 s without (two runs of one build
    // differed by 0.027 s); 8 threads within the spread.
    const bool mapped = size >= kHugePage;
    if (mapped) size = HugePageBytes(size);
    void* memory = mapped ? MapHugePages(size) : ::operator new(size);
    arena_.blocks.push_back(Block{memory, size, mapped});
    arena_.next = static_cast<char*>(memory);
    arena_.end = arena_.next + size;
    at = reinterpret_cast<std::uintptr_t>(arena_.next);
    aligned = (at + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  }
  arena_.next = reinterpret_cast<char*>(aligned + bytes);
  return reinterpret_cast<void*>(aligned);
}

void ProjectStore::ReserveBytes(std::size_t bytes) {
  // The mapping is only address space until its pages are touched: an
  // estimate on the high side costs no memory, one on the low side leaves
  // the doubling to go on from there. A small project keeps its blocks
  // on the heap (a huge page is 2 MiB of memory once touched).
  if (bytes < kHugePage / 2) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > arena_.nextSize) arena_.nextSize = HugePageBytes(bytes);
}

ProjectStore::~ProjectStore() = default;  // items need no destructor: the arena frees all

std::size_t ProjectStore::ItemBytes(OvItem::Kind kind) {
  // A line comes with room for the one value it receives, its "Diameter":
  // beside it, and without a second allocation (nor one at the first call).
  return sizeof(OvItem) +
         (kind == OvItem::Kind::kLine ? sizeof(OvItem::LineLink) + sizeof(Value) : 0);
}

OvItem* ProjectStore::PlaceItem(void* memory, OvItem::Kind kind, std::string_view nameCopy,
                                unsigned classId, OvProjectData* project) {
  static_assert(std::is_trivially_destructible_v<OvItem>);
  static_assert(std::is_trivially_destructible_v<OvItem::LineLink>);
  static_assert(alignof(OvItem::LineLink) <= alignof(OvItem) &&
                sizeof(OvItem) % alignof(OvItem::LineLink) == 0);
  static_assert(sizeof(OvItem::LineLink) % alignof(Value) == 0 &&
                alignof(Value) <= alignof(OvItem));
  auto* item = new (memory) OvItem(kind, nameCopy, classId, project);
  if (kind == OvItem::Kind::kLine) {
    auto* link = new (item + 1) OvItem::LineLink();
    item->values_ = new (link + 1) Value();
    item->valueCapacity_ = 1;
  }
  return item;
}

OvItem* ProjectStore::NewItem(OvItem::Kind kind, std::string_view name, unsigned classId,
                              OvProjectData* project) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The name first: the item right after it starts on its own alignment.
  const std::string_view nameCopy = CopyLocked(name);
  return PlaceItem(AllocateLocked(ItemBytes(kind), alignof(OvItem)), kind, nameCopy, classId,
                   project);
}

void ProjectStore::Unused(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  unusedBytes_ += bytes;
}

std::size_t ProjectStore::UsedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t bytes = 0;
  for (const Block& block : arena_.blocks) bytes += block.size;
  if (arena_.next) bytes -= static_cast<std::size_t>(arena_.end - arena_.next);
  bytes -= std::min(bytes, unusedBytes_);
  // A node of the text set: the view, its hash and the link, and the bucket.
  return bytes + texts_.size() * (sizeof(std::string_view) + 2 * sizeof(void*)) +
         texts_.bucket_count() * sizeof(void*);
}

std::string_view ProjectStore::Copy(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  return CopyLocked(text);
}

std::string_view ProjectStore::CopyLocked(std::string_view text) {
  char* copy = static_cast<char*>(AllocateLocked(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return {copy, text.size()};
}

namespace {

std::atomic<std::uint64_t> g_nextStoreId{1};

// The texts this thread interned last, in a small two-way cache (a text
// and the one it displaced last in its set), for the store `store`. Most
// texts repeat from item to item, and the module writes the same value
// name and units on every call: a hit here takes no lock, so threads
// sizing lines of one project at once do not queue for the store. The
// entries point into that store's arena; a store id is never reused, so
// entries left by a destroyed store never match.
// Measured (tarnix size on the generated 100,000-line project, medians of
// interleaved runs, against a build without it; the spread of two runs of
// one build was up to 0.005 s on one thread and 0.05 s on 8 threads):
// one thread 0.389 s with, 0.427 s without; 8 threads 0.296 / 0.340 s. Per
// call within the spread. Direct-mapped, a stream's value name and its
// units could share a slot ("TOTAL MASS DENSITY" and "PCF" did), and then
// took the lock at every stream of a load.
struct RecentTexts {
  static constexpr std::uint32_t kNoName = UINT32_MAX;
  std::uint64_t store = 0;
  struct Entry {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t nameId = kNoName;  // the text's number as a value name, if known
  };
  static constexpr std::size_t kSets = 64;
  Entry entries[kSets][2];  // [set][0] the newer
};
using ThreadRecentTexts = internal::PerThread<RecentTexts>;

std::size_t SetOf(std::string_view text) {
  const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  return (text.size() * 31 + at(0) * 7 + at(text.size() / 2) * 13 + at(text.size() - 1)) %
         RecentTexts::kSets;
}

}  // namespace

ProjectStore::ProjectStore() : id_(g_nextStoreId.fetch_add(1, std::memory_order_relaxed)) {}

namespace {

// The thread's cache set for `text` in the store `storeId` (emptied when
// the thread last interned for another store); null when memory is short.
RecentTexts::Entry* RecentSet(std::uint64_t storeId, std::string_view text) {
  RecentTexts* recent = ThreadRecentTexts::Get();
  if (!recent) recent = ThreadRecentTexts::Make();
  if (!recent) return nullptr;
  if (recent->store != storeId) *recent = RecentTexts{storeId, {}};
  return recent->entries[SetOf(text)];
}

// The entry of `set` holding `text` (one with a name number when
// `asName`), or null.
const RecentTexts::Entry* Match(const RecentTexts::Entry* set, std::string_view text, bool asName) {
  for (int way = 0; way < 2; ++way) {
    const RecentTexts::Entry& entry = set[way];
    if ((!asName || entry.nameId != RecentTexts::kNoName) && entry.size == text.size() &&
        SameBytes(entry.data, text.data(), text.size()))
      return &entry;
  }
  return nullptr;
}

void Remember(RecentTexts::Entry* set, std::string_view stored, std::uint32_t nameId) {
  set[1] = set[0];
  set[0] = {stored.data(), static_cast<std::uint32_t>(stored.size()), nameId};
}

}  // namespace

std::string_view ProjectStore::Intern(std::string_view text) {
  if (text.empty()) return {};
  RecentTexts::Entry* set = RecentSet(id_, text);  // null: served by the locked set alone
  if (set) {
    if (const RecentTexts::Entry* hit = Match(set, text, false)) return {hit->data, hit->size};
  }
  std::string_view stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = texts_.find(text);
    if (it == texts_.end()) it = texts_.insert(CopyLocked(text)).first;
    stored = *it;
  }
  if (set) Remember(set, stored, RecentTexts::kNoName);
  return stored;
}

std::uint32_t ProjectStore::NameId(std::string_view name) {
  RecentTexts::Entry* set = RecentSet(id_, name);  // null: served by the locked table alone
  if (set) {
    if (const RecentTexts::Entry* hit = Match(set, name, true)) return hit->nameId;
  }
  std::uint32_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = NameIdLocked(name);
  }
  if (set) Remember(set, Names().Of(id), id);
  return id;
}

std::uint32_t ProjectStore::NameIdLocked(std::string_view name) {
  if (auto it = nameIds_.find(name); it != nameIds_.end()) return it->second;
  if (nameCount_ == UINT32_MAX - 1) throw std::bad_alloc();
  const std::size_t chunk = nameCount_ / kNamesPerChunk;
  NameChunk* chunks = nameChunks_.load(std::memory_order_relaxed);
  if (chunk == nameChunkCapacity_) {
    // A new directory, published whole; the old one stays for its readers.
    const std::size_t capacity = nameChunkCapacity_ == 0 ? 4 : nameChunkCapacity_ * 2;
    auto* grown =
        static_cast<NameChunk*>(AllocateLocked(capacity * sizeof(NameChunk), alignof(NameChunk)));
    std::copy(chunks, chunks + nameChunkCapacity_, grown);
    std::fill(grown + nameChunkCapacity_, grown + capacity, NameChunk{nullptr});
    chunks = grown;
    nameChunkCapacity_ = capacity;
    nameChunks_.store(chunks, std::memory_order_release);
  }
  if (nameCount_ % kNamesPerChunk == 0) {
    // Written before any number in it is handed out.
    chunks[chunk].entries = static_cast<NameEntry*>(
        AllocateLocked(kNamesPerChunk * sizeof(NameEntry), alignof(NameEntry)));
  }
  const std::string_view copy = CopyLocked(name);
  const std::uint32_t id = nameCount_++;
  chunks[chunk].entries[id % kNamesPerChunk] = NameEntry{copy.data(), copy.size()};
  nameIds_.emplace(copy, id);
  return id;
}

}  // namespace minihost
