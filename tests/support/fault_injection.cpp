// Test-only: a global operator new that fails on demand.  Compiled only with
// -DCAPSIFT_FAULT_INJECTION=ON; the normal build and the wheel never contain
// it.  The reliability tests reach it through ctypes on the loaded module:
//
//   capsift_fault_arm(k, sticky)  from now on, the k-th allocation (k >= 1)
//                                 throws std::bad_alloc (the nothrow forms
//                                 return null); with sticky != 0 every later
//                                 one fails as well, until disarmed.
//   capsift_fault_disarm()        stops failing; returns how many allocations
//                                 were counted since arming.
//
// A sweep arms k = 1, 2, ... around one call until the call makes fewer than
// k allocations, so every allocation index of the call fails once.  The
// counters are atomics, so a sweep may run while other threads allocate.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> g_countdown{0};  // allocations left before the failure; 0 = disarmed
std::atomic<long long> g_seen{0};       // allocations counted since arming
std::atomic<bool> g_sticky{false};
std::atomic<bool> g_failing{false};  // sticky mode, once the k-th allocation has failed

bool should_fail() noexcept {
  if (g_failing.load(std::memory_order_relaxed)) {
    g_seen.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (g_countdown.load(std::memory_order_relaxed) <= 0) return false;
  g_seen.fetch_add(1, std::memory_order_relaxed);
  if (g_countdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
  if (g_sticky.load(std::memory_order_relaxed)) g_failing.store(true, std::memory_order_relaxed);
  return true;
}

void* allocate(std::size_t size) noexcept {
  if (should_fail()) return nullptr;
  return std::malloc(size ? size : 1);
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
  if (should_fail()) return nullptr;
  const auto a = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + a - 1) / a * a;  // aligned_alloc wants a multiple
  return std::aligned_alloc(a, rounded ? rounded : a);
}

void* allocate_or_throw(std::size_t size) {
  void* p = allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t align) {
  void* p = allocate_aligned(size, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void capsift_fault_arm(long long k, int sticky) {
  g_failing.store(false);
  g_sticky.store(sticky != 0);
  g_seen.store(0);
  g_countdown.store(k);
}

extern "C" __attribute__((visibility("default"))) long long capsift_fault_disarm() {
  g_countdown.store(0);
  g_failing.store(false);
  return g_seen.load();
}

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
