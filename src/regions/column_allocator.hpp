// The allocator of the large temporaries of a call: the converted
// coordinates (16 bytes per position), the flags, the regions' records and
// the grid's arrays.
//
// Storage comes from the ScratchPool (scratch_pool.hpp): blocks of 256 KiB
// and more are kept between calls, up to 64 MiB, so that a call does not pay
// a page fault and a page clearing for each 4 KiB it touches, and blocks of
// 4 MiB and more are advised as transparent huge pages.  The values are not
// touched here: std::vector still writes every element it holds.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "regions/scratch_pool.hpp"

namespace capsift::regions {

template <class T>
struct ColumnAllocator {
  using value_type = T;

  ColumnAllocator() = default;
  template <class U>
  ColumnAllocator(const ColumnAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T) / 2) throw std::bad_alloc();
    return static_cast<T*>(ScratchPool::take(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { ScratchPool::give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ColumnAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using ScratchVector = std::vector<T, ColumnAllocator<T>>;
using ColumnValues = ScratchVector<double>;

}  // namespace capsift::regions
