#include "scratch_pool.hpp"

#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace capsift::regions {
namespace {

// The size of the block that serves a request of `bytes` (at least
// kSmallestBytes): its power-of-two class while such blocks may be kept,
// else the request rounded up to whole huge pages.
std::size_t block_bytes(std::size_t bytes) noexcept {
  if (bytes <= ScratchPool::kRetainBytes) return std::bit_ceil(bytes);
  constexpr std::size_t page = ScratchPool::kHugePage;
  return (bytes + page - 1) / page * page;
}

// A new block for a request of `bytes`.  Huge pages are advised only for
// requests of kHugeBytes and more: a huge page is cleared whole at its first
// touch, so a request of 2.1 MB in a block of 4 MiB would cost 4 MiB.
void* fresh(std::size_t block, std::size_t bytes) {
  if (block < ScratchPool::kHugeBytes) return ::operator new(block);
  void* p = std::aligned_alloc(ScratchPool::kHugePage, block);
  if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  if (bytes >= ScratchPool::kHugeBytes) ::madvise(p, block, MADV_HUGEPAGE);  // advice only: failure changes nothing
#else
  (void)bytes;
#endif
  return p;
}

void discard(void* p, std::size_t block) noexcept {
  if (block < ScratchPool::kHugeBytes) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

// The kept blocks, oldest first: a block that does not fit pushes out the
// oldest, so blocks of sizes no longer asked for do not hold the room.
class Kept {
 public:
  void* take(std::size_t block) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = count_; k-- > 0;) {  // the newest of its class
      if (slots_[k].bytes != block) continue;
      void* p = slots_[k].p;
      remove(k);
      return p;
    }
    return nullptr;
  }
  void give(void* p, std::size_t block) noexcept {
    Slot out[kSlots];
    std::size_t n_out = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (count_ > 0 && (count_ == kSlots || bytes_ + block > ScratchPool::kRetainBytes)) {
        out[n_out++] = slots_[0];
        remove(0);
      }
      slots_[count_++] = Slot{p, block};
      bytes_ += block;
    }
    for (std::size_t k = 0; k < n_out; ++k) discard(out[k].p, out[k].bytes);
  }
  std::size_t bytes() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  void release() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = 0; k < count_; ++k) discard(slots_[k].p, slots_[k].bytes);
    count_ = 0;
    bytes_ = 0;
  }

 private:
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    void* p;
    std::size_t bytes;
  };
  void remove(std::size_t k) noexcept {
    bytes_ -= slots_[k].bytes;
    for (std::size_t j = k + 1; j < count_; ++j) slots_[j - 1] = slots_[j];
    --count_;
  }

  std::mutex mutex_;
  Slot slots_[kSlots];
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

// Never destroyed: blocks given back while the interpreter tears down, after
// the library's static objects are gone, still find it.
Kept& kept() {
  static Kept* const k = new Kept;
  return *k;
}

}  // namespace

void* ScratchPool::take(std::size_t bytes) {
  if (bytes < kSmallestBytes) return ::operator new(bytes);
  const std::size_t block = block_bytes(bytes);
  if (block <= kRetainBytes)
    if (void* p = kept().take(block)) return p;
  return fresh(block, bytes);
}

void ScratchPool::give(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kSmallestBytes) return ::operator delete(p);
  const std::size_t block = block_bytes(bytes);
  if (block > kRetainBytes) return discard(p, block);
  kept().give(p, block);
}

std::size_t ScratchPool::retained() noexcept { return kept().bytes(); }

void ScratchPool::release() noexcept { kept().release(); }

}  // namespace capsift::regions
