// Host-side records behind the object model's opaque handles. Private to the
// runtime: neither the module nor the tool includes this.
#ifndef TARNIX_MINIHOST_OBJECTMODEL_H
#define TARNIX_MINIHOST_OBJECTMODEL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "minihost/HugePages.h"
#include "minihost/Internal.h"
#include "minihost/Runtime.h"

namespace minihost {

using internal::SameBytes;
using internal::SameText;

// Memory of one project: its items, their value arrays and its texts come
// from one arena that is released in a few pieces with the project (a
// project of 100,000 items is freed without 100,000 calls of free).
// Each distinct text (value names, units, text values) is kept once.
// A value name as the project store keeps it, and an entry of the
// directory of its chunks.
struct NameEntry {
  const char* data;
  std::size_t size;
};
struct NameChunk {
  NameEntry* entries;
};

class ProjectStore {
 public:
  ProjectStore();
  ~ProjectStore();
  ProjectStore(const ProjectStore&) = delete;
  ProjectStore& operator=(const ProjectStore&) = delete;

  // A new item in the arena, its name copied there; freed with the store.
  OvItem* NewItem(OvItem::Kind kind, std::string_view name, unsigned classId,
                  OvProjectData* project);
  // The bytes an item of `kind` takes (a line has its link and one value
  // beside it), and the item built in such memory, its name a copy
  // already made.
  static std::size_t ItemBytes(OvItem::Kind kind);
  static OvItem* PlaceItem(void* memory, OvItem::Kind kind, std::string_view nameCopy,
                           unsigned classId, OvProjectData* project);
  // Bytes handed out by Allocate that will not be used (a region's end).
  void Unused(std::size_t bytes);
  // A copy of `text` in the arena, followed by a terminator, not shared
  // with other texts (names of items are mostly distinct: a set of them
  // would cost more than it saves). Safe to call from several threads.
  std::string_view Copy(std::string_view text);
  // Memory freed only with the store. Safe to call from several threads.
  void* Allocate(std::size_t bytes, std::size_t alignment);
  // The next block of the arena (when the current one is full) takes at
  // least `bytes`: a project of known size takes its memory in one block
  // of huge pages instead of a run of doubling blocks.
  void ReserveBytes(std::size_t bytes);
  // The stored copy of `text`, valid while the store lives. Safe to call
  // from several threads (the module may size lines of one project on
  // several threads).
  std::string_view Intern(std::string_view text);
  // Value names are numbered in the store (a value keeps 4 bytes for its
  // name). NameId answers the number of `name`, numbering it if new; safe
  // to call from several threads.
  std::uint32_t NameId(std::string_view name);
  // The names by number, read without a lock: a snapshot taken by Names()
  // answers every number handed out before it was taken.
  class NameTable {
   public:
    std::string_view Of(std::uint32_t id) const {
      const NameEntry& entry = chunks_[id / kNamesPerChunk].entries[id % kNamesPerChunk];
      return {entry.data, entry.size};
    }

   private:
    friend class ProjectStore;
    explicit NameTable(const NameChunk* chunks) : chunks_(chunks) {}
    const NameChunk* chunks_;
  };
  NameTable Names() const { return NameTable(nameChunks_.load(std::memory_order_acquire)); }

  // Bytes of the arena handed out or lost to alignment (the unused end of
  // the current block not counted), and the set of distinct texts.
  std::size_t UsedBytes();
  // Never the id of another store of this process, even a destroyed one.
  std::uint64_t Id() const { return id_; }

 private:
  struct Block {
    void* memory;
    std::size_t size;
    bool mapped;  // a mapping of huge pages, else from the heap
  };
  struct Arena {
    ~Arena();
    std::vector<Block> blocks;
    char* next = nullptr;
    char* end = nullptr;
    std::size_t nextSize = 64 * 1024;
  };
  Arena arena_;
  // Names by number: chunks of kNamesPerChunk entries, found through a
  // directory of chunk pointers that is replaced, never changed in place
  // for readers, when it is full (all of them in the arena: a directory a
  // reader still holds stays valid). Written under mutex_.
  static constexpr std::size_t kNamesPerChunk = 256;
  std::atomic<NameChunk*> nameChunks_{nullptr};
  std::size_t nameChunkCapacity_ = 0;
  std::uint32_t nameCount_ = 0;
  std::unordered_map<std::string_view, std::uint32_t, TextHash, std::equal_to<>> nameIds_;
  std::uint32_t NameIdLocked(std::string_view name);               // mutex_ held
  void* AllocateLocked(std::size_t bytes, std::size_t alignment);  // mutex_ held
  std::string_view CopyLocked(std::string_view text);              // mutex_ held

  std::size_t unusedBytes_ = 0;  // under mutex_
  std::mutex mutex_;             // guards arena_ and texts_
  std::unordered_set<std::string_view, TextHash, std::equal_to<>> texts_;
  const std::uint64_t id_;
};

// Items of one owner, looked up by (class id, name), or by name alone when
// the owner's items share one namespace (lines). Open addressing over the
// item pointers; the names are the items' own.
class ItemRegistry {
 public:
  explicit ItemRegistry(bool byNameOnly = false) : byNameOnly_(byNameOnly) {}
  struct Slot {
    std::uint64_t hash;
    OvItem* item;  // null: empty
  };

  // Room for `count` items without growing.
  void Reserve(std::size_t count);
  OvItem* Find(unsigned classId, std::string_view name) const;
  // Asks the processor to fetch the key's first slot: a Find of it a few
  // lookups later then waits less (lookups of a long list overlap).
  void Prefetch(unsigned classId, std::string_view name) const;
  // The same for a terminated name.
  OvItem* Find(unsigned classId, const char* name) const {
    return count_ == 0 ? nullptr : Find(classId, std::string_view(name));
  }
  // The free slot for the key (one probe for the check and the insert), or
  // null when the key is taken. Fill it before the next Claim.
  Slot* Claim(unsigned classId, std::string_view name) {
    return Claim(KeyOf(classId, name), classId, name);
  }
  // The same with the key's hash computed ahead (KeyOf, which reads
  // nothing that changes: any thread may call it).
  Slot* Claim(std::uint64_t key, unsigned classId, std::string_view name);
  std::uint64_t KeyOf(unsigned classId, std::string_view name) const;
  void PrefetchKey(std::uint64_t key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[key & (slots_.size() - 1)]);
  }
  void Fill(Slot* slot, OvItem* item) {
    slot->item = item;
    ++count_;
  }
  std::size_t Bytes() const { return slots_.capacity() * sizeof(Slot); }
  std::size_t Count() const { return count_; }
  // Calls visit(item) for every item, in no particular order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.item) visit(slot.item);
    }
  }

 private:
  static std::uint64_t NameHash(std::string_view name);
  void Rehash(std::size_t slotCount);
  // Grown when more than 4 slots in 5 would be taken: linear probing stays
  // short (2.5 slots on average for a hit) and 100,000 items take 2 MiB.
  static bool TooFull(std::size_t count, std::size_t slots) { return count * 5 > slots * 4; }

  bool byNameOnly_;
  // Size a power of two, or empty. 100,000 lines take 2 MiB: on huge pages.
  std::vector<Slot, HugePageAllocator<Slot>> slots_;
  std::size_t count_ = 0;
};

// Copies a stored text into a host buffer. Stored texts are at most
// kMaxText characters (checked when stored), so they always fit. (Measured
// gain of the inline copy with SameBytes, see minihost/Internal.h.)
[[gnu::always_inline]] inline void CopyOut(char* buffer, std::string_view text) {
  const std::size_t size = text.size();
  const char* from = text.data();
  // Units and short texts by overlapping moves, without a call. An empty
  // view may have no storage at all (a null data()), which memcpy must not
  // be given.
  if (size >= 8 && size <= 16) {
    std::memcpy(buffer, from, 8);
    std::memcpy(buffer + size - 8, from + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(buffer, from, 4);
    std::memcpy(buffer + size - 4, from + size - 4, 4);
  } else if (size > 0 && size < 4) {
    buffer[0] = from[0];
    buffer[size / 2] = from[size / 2];
    buffer[size - 1] = from[size - 1];
  } else if (size > 16) {
    std::memcpy(buffer, from, size);
  }
  buffer[size] = '\0';
}

// A value of the item or, failing that, of its parents (a cycle ends the
// walk at kMaxParentWalk). Inlined into the host calls that read along the
// parent chain.
[[gnu::always_inline]] inline const Value* InheritedValue(const OvItem* item,
                                                          std::string_view valueName) {
  for (int depth = 0; item && depth < kMaxParentWalk; ++depth, item = item->Parent()) {
    if (const Value* value = item->Find(valueName)) return value;
  }
  return nullptr;
}

}  // namespace minihost

struct OvSimCaseData {
  bool valid = true;
  OvProjectData* owner = nullptr;  // the project whose simulation case this is
  minihost::ItemRegistry objects;
};

struct OvProjectData {
  unsigned userInstance = 0;
  bool valid = true;
  // Declared first: destroyed last, after everything that points into it.
  minihost::ProjectStore store;
  minihost::ItemRegistry streams;
  // Lines are one namespace whatever their class.
  minihost::ItemRegistry lines{true};
  OvItem* config = nullptr;
  std::unique_ptr<OvSimCaseData> simCase;
  // Streams and simulation-case objects added so far: a line's stream
  // resolved at an earlier count is looked up again.
  std::uint32_t itemsAdded = 0;
};

#endif  // TARNIX_MINIHOST_OBJECTMODEL_H
