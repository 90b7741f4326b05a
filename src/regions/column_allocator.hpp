// Storage for the converted coordinates of a batch, the largest temporaries
// of a call (16 bytes per position).
//
// Each call converts its lists into fresh memory that the C library maps
// and, once freed, unmaps again, so every call pays one page fault and one
// page clearing per 4 KiB touched: about 4,000 faults for 10^6 positions.
// Blocks of kHugeBytes or more are therefore allocated aligned to 2 MiB and
// advised as transparent huge pages (what numpy does for its own large
// arrays), which turns those faults into a few dozen.  Smaller blocks, and
// systems without madvise, use plain operator new.  The values are not
// touched here: std::vector still writes every element it holds.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace capsift::regions {

template <class T>
struct ColumnAllocator {
  using value_type = T;
  static constexpr std::size_t kHugeBytes = std::size_t{4} << 20;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  ColumnAllocator() = default;
  template <class U>
  ColumnAllocator(const ColumnAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T) / 2) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugeBytes) return static_cast<T*>(::operator new(bytes));
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kHugeBytes) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  template <class U>
  bool operator==(const ColumnAllocator<U>&) const noexcept {
    return true;
  }
};

using ColumnValues = std::vector<double, ColumnAllocator<double>>;

}  // namespace capsift::regions
