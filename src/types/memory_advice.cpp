#include "types/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>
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

void* allocate_large_pages(size_t bytes) {
  if (bytes < kLargePagesFrom) return ::operator new(bytes);
  if (bytes > std::numeric_limits<size_t>::max() - kLargePage) throw std::bad_alloc();
  const size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
  void* data = ::operator new(rounded, std::align_val_t{kLargePage});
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
  ::operator delete(data, std::align_val_t{kLargePage});
}

}  // namespace vorpane
