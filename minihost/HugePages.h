// Memory on transparent huge pages for the large, long-lived blocks of a
// project's build (the arena's blocks, item tables, the line list): a fresh
// 4 KiB page costs a fault of a few microseconds on first touch, a 2 MiB page
// one fault for 512 of them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace minihost {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` rounded up to whole huge pages.
constexpr std::size_t HugePageBytes(std::size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// A block of `size` bytes (a multiple of kHugePage) on a 2 MiB boundary,
// offered to the kernel for transparent huge pages; UnmapHugePages frees it.
inline void* MapHugePages(std::size_t size) {
  // Over-map by one huge page, then trim to an aligned range.
  void* mapped =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size)
    ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint only
  return reinterpret_cast<void*>(aligned);
}

inline void UnmapHugePages(void* block, std::size_t size) { ::munmap(block, size); }

// A standard allocator that maps blocks of 1 MiB and more on huge pages
// (rounded up to 2 MiB: at most half of such a block goes unused) and takes
// smaller ones from the heap, so that small containers stay small.
// Measured for the item tables and the tool's line list (tarnix size on the
// generated 100,000-line project, --brief --format json, CPUs 0-6, 21
// interleaved rounds against heap blocks): page faults 14,930 to 11,975;
// --jobs 1 wall median 0.330 to 0.302 s (quartiles 0.311-0.356 and
// 0.289-0.361; three other sessions 11-20 ms faster), system time 0.068 to
// 0.055 s; default threads 0.219 to 0.207 s; peak resident size unchanged.
// Counted again on the project bench/generate_project.py writes (perf stat,
// --jobs 1, 3 runs each): 5,950 page faults before, 3,950 after.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  HugePageAllocator() = default;
  template <typename U>
  explicit HugePageAllocator(const HugePageAllocator<U>& /*other*/) {}

  T* allocate(std::size_t count) {
    if (count > (static_cast<std::size_t>(-1) - kHugePage) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFrom) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(MapHugePages(HugePageBytes(bytes)));
  }
  void deallocate(T* block, std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFrom) {
      ::operator delete(block);
    } else {
      UnmapHugePages(block, HugePageBytes(bytes));
    }
  }
  template <typename U>
  bool operator==(const HugePageAllocator<U>& /*other*/) const {
    return true;
  }
  template <typename U>
  bool operator!=(const HugePageAllocator<U>& /*other*/) const {
    return false;
  }
};

}  // namespace minihost
