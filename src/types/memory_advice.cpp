#include "types/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace vorpane {
namespace {

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

}  // namespace

void advise_large_pages(void* data, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || bytes < 2 * kLargePage) return;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The buffer is cut out of a plain heap block a large page longer than it, the block's own address kept
// just before the buffer. A block asked for with an alignment would come back a little smaller than
// the next request of the same size, and the heap maps a block of at least its largest size freed so
// far afresh every time instead of reusing the freed one: each load would fault (and clear) every
// page of its buffers again.
void* allocate_large_pages(size_t bytes) {
  if (bytes < kLargePagesFrom) return ::operator new(bytes);
  constexpr size_t kRoom = kLargePage + sizeof(void*);
  if (bytes > std::numeric_limits<size_t>::max() - 2 * kRoom) throw std::bad_alloc();
  const size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
  void* block = ::operator new(rounded + kRoom);
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  void* data = reinterpret_cast<void*>((start + kLargePage - 1) & ~(kLargePage - 1));
  std::memcpy(static_cast<char*>(data) - sizeof(void*), &block, sizeof(void*));
#ifdef MADV_HUGEPAGE
  (void)madvise(data, rounded, MADV_HUGEPAGE);
#endif
  return data;
}

void free_large_pages(void* data, size_t bytes) noexcept {
  if (data == nullptr) return;
  if (bytes < kLargePagesFrom) {
    ::operator delete(data);
    return;
  }
  void* block = nullptr;
  std::memcpy(&block, static_cast<char*>(data) - sizeof(void*), sizeof(void*));
  ::operator delete(block);
}

}  // namespace vorpane
