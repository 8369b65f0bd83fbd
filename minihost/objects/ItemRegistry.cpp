// Item tables: items of one owner by (class id, name), open addressing.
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

// A word at a time with a multiply-xorshift mix: item names are short, and
// this inline loop costs a fraction of a call of the library's string hash
// (measured gain with SameBytes, see minihost/Internal.h).
inline std::uint64_t ItemRegistry::NameHash(std::string_view name) {
  constexpr std::uint64_t kMul = 0xBF58476D1CE4E5B9ull;
  const char* at = name.data();
  std::size_t left = name.size();
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ (left * kMul);
  std::uint64_t word;
  for (; left >= 8; at += 8, left -= 8) {
    std::memcpy(&word, at, 8);
    hash = (hash ^ word) * kMul;
    hash ^= hash >> 29;
  }
  if (left >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, at, 4);
    std::memcpy(&high, at + left - 4, 4);
    word = low | (std::uint64_t{high} << 32);
  } else if (left > 0) {
    word = static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[left / 2]) << 8) |
           (static_cast<std::uint64_t>(static_cast<unsigned char>(at[left - 1])) << 16);
  } else {
    word = 0;
  }
  hash = (hash ^ word) * kMul;
  hash ^= hash >> 32;
  hash *= 0x94D049BB133111EBull;
  return hash ^ (hash >> 29);
}

std::uint64_t ItemRegistry::KeyOf(unsigned classId, std::string_view name) const {
  std::uint64_t hash = NameHash(name);
  if (!byNameOnly_) hash ^= (classId + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  return hash;
}

OvItem* ItemRegistry::Find(unsigned classId, std::string_view name) const {
  if (count_ == 0) return nullptr;
  const std::uint64_t hash = KeyOf(classId, name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.item) return nullptr;
    if (slot.hash == hash && SameText(slot.item->name, name) &&
        (byNameOnly_ || slot.item->classId == classId))
      return slot.item;
  }
}

void ItemRegistry::Prefetch(unsigned classId, std::string_view name) const {
  if (count_ != 0) __builtin_prefetch(&slots_[KeyOf(classId, name) & (slots_.size() - 1)]);
}

void ItemRegistry::Rehash(std::size_t slotCount) {
  const std::vector<Slot, HugePageAllocator<Slot>> old = std::move(slots_);
  slots_.assign(slotCount, Slot{0, nullptr});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.item) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].item) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void ItemRegistry::Reserve(std::size_t count) {
  std::size_t slots = slots_.empty() ? 16 : slots_.size();
  while (TooFull(count, slots)) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

ItemRegistry::Slot* ItemRegistry::Claim(std::uint64_t hash, unsigned classId,
                                        std::string_view name) {
  if (slots_.empty() || TooFull(count_ + 1, slots_.size()))
    Rehash(slots_.empty() ? 16 : slots_.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (; slots_[i].item; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.hash == hash && SameText(slot.item->name, name) &&
        (byNameOnly_ || slot.item->classId == classId))
      return nullptr;
  }
  slots_[i].hash = hash;
  return &slots_[i];
}

}  // namespace minihost
