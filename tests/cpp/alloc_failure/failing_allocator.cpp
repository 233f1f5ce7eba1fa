// The replacement of the global allocation functions for this test binary: every form of operator
// new counts down while armed and throws std::bad_alloc on the n-th allocation of the thread that
// armed it.
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

// Makes one chosen allocation of a thread fail while the rest get memory from the C heap. arm()
// loads the counter, the replaced operators pass through count_or_fail() before they ask for
// memory, and disarm() reports whether the count ran out. Both variables are per thread, so
// allocations of other threads neither count nor fail.
thread_local long countdown = 0;  // 0: disarmed
thread_local bool failed = false;

void count_or_fail() {
  if (countdown == 0) return;
  // After arm(3) the count goes 2, 1, 0 and the third allocation throws. Zero also means disarmed,
  // so allocations made while the exception is handled succeed.
  if (--countdown == 0) {
    failed = true;
    throw std::bad_alloc();
  }
}

void* plain(std::size_t n) {
  count_or_fail();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* aligned(std::size_t n, std::align_val_t al) {
  count_or_fail();
  const auto a = static_cast<std::size_t>(al);
  // std::aligned_alloc expects a multiple of the alignment: with a = 16, 40 bytes become 48, and 0
  // counts as 1 and becomes 16.
  const std::size_t rounded = ((n == 0 ? 1 : n) + a - 1) / a * a;
  if (void* p = std::aligned_alloc(a, rounded)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace alloc_failure {

void arm(long n) {
  failed = false;
  countdown = n;
}
bool disarm() {
  countdown = 0;
  return failed;
}

}  // namespace alloc_failure

void* operator new(std::size_t n) { return plain(n); }
void* operator new[](std::size_t n) { return plain(n); }
void* operator new(std::size_t n, std::align_val_t al) { return aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return aligned(n, al); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    // failed is set before the throw, so a failure turned into nullptr here still shows in
    // disarm().
    return plain(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return plain(n);
  } catch (...) {
    return nullptr;
  }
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
