// Large blocks kept between calls, so that a call's temporaries do not cost
// a fresh mapping every time.
//
// Contract
//   * take(bytes) returns storage for `bytes` bytes, aligned for any type
//     (and to 2 MiB in blocks of kHugeBytes and more, which are advised as
//     huge pages when first taken for a request of kHugeBytes or more);
//     give(p, bytes) hands it back, with the same `bytes`.  The contents of
//     a block taken are unspecified.
//   * Blocks below kSmallestBytes come from operator new and go back to it.
//     From kSmallestBytes up, a request is rounded up to its size class (a
//     power of two); a block that comes back is kept for the next request
//     of its class while the blocks kept add up to at most kRetainBytes,
//     and freed otherwise.  Requests beyond kRetainBytes are neither
//     rounded nor kept.
//   * take throws std::bad_alloc when no memory is left (a kept block of
//     the same class is taken first); give never throws.
//   * Safe from any thread (one lock, held only to find or file a block).
//
// Why: the C library maps a block of a few MiB afresh for each call and
// unmaps it when it is freed (or trims it from the top of the heap), so each
// 4 KiB page a call touches costs a page fault and a page clearing by the
// kernel.  100,000 regions over 10^6 positions touch about 4,800 such pages
// a call, about a quarter of the call's time on the machine measured; kept
// blocks are touched again without any fault.  The price is at most
// kRetainBytes held between calls.
#pragma once

#include <cstddef>

namespace capsift::regions {

struct ScratchPool {
  static constexpr std::size_t kSmallestBytes = std::size_t{256} << 10;
  // At most 64 MiB kept: a call over 10^6 positions given as lists (16 MB
  // of converted coordinates, 1 MB of flags) and 10^5 regions (about 20 MB
  // of records and grid) reuses everything it needs.
  static constexpr std::size_t kRetainBytes = std::size_t{64} << 20;
  // Requests from 4 MiB up are advised as transparent huge pages (what
  // numpy does for its own large arrays).
  static constexpr std::size_t kHugeBytes = std::size_t{4} << 20;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  static void* take(std::size_t bytes);
  static void give(void* p, std::size_t bytes) noexcept;
  // The bytes of the blocks kept now, and freeing them all (for tests).
  static std::size_t retained() noexcept;
  static void release() noexcept;
};

}  // namespace capsift::regions
