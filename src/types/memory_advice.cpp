#include "types/memory_advice.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace vorpane {
namespace {

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// What rounding up to whole large pages may add, in all the buffers placed so that they are alive at
// once. A large page is backed whole once any byte of it is touched, so a buffer of 300 KiB on one
// holds 2 MiB: the pieces of one large sheet are worth it (their pages are faulted once instead of in
// 4 KiB steps), while a hundred medium sheets loaded together would hold four times their memory.
// Beyond this, only buffers that rounding grows by at most an eighth are placed on large pages.
constexpr size_t kRoundingBudget = size_t{16} << 20;
std::atomic<size_t> rounding_in_use{0};

// Takes the rounding of a buffer of `bytes` from the budget when it may be placed; false otherwise.
bool take_rounding(size_t bytes, size_t rounding) {
  if (rounding <= bytes / 8) {
    rounding_in_use.fetch_add(rounding, std::memory_order_relaxed);
    return true;
  }
  size_t in_use = rounding_in_use.load(std::memory_order_relaxed);
  do {
    if (in_use + rounding > kRoundingBudget) return false;
  } while (!rounding_in_use.compare_exchange_weak(in_use, in_use + rounding, std::memory_order_relaxed));
  return true;
}

// Every buffer from kLargePagesFrom on carries, just before its data, the heap block it was cut from
// and the rounding it took from the budget (zero when it was not placed on large pages).
struct BufferHeader {
  void* block;
  size_t rounding;
};
static_assert(sizeof(BufferHeader) == 16);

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

// The buffer is cut out of a plain heap block a large page longer than it, the header just before the
// buffer. A block asked for with an alignment would come back a little smaller than the next request
// of the same size, and the heap maps a block of at least its largest size freed so far afresh every
// time instead of reusing the freed one: each load would fault (and clear) every page of its buffers
// again.
void* allocate_large_pages(size_t bytes) {
  if (bytes < kLargePagesFrom) return ::operator new(bytes);
  constexpr size_t kRoom = kLargePage + sizeof(BufferHeader);
  if (bytes > std::numeric_limits<size_t>::max() - 2 * kRoom) throw std::bad_alloc();
  const size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
  BufferHeader header{nullptr, rounded - bytes};
  void* data = nullptr;
  if (take_rounding(bytes, header.rounding)) {
    try {
      header.block = ::operator new(rounded + kRoom);
    } catch (...) {
      rounding_in_use.fetch_sub(header.rounding, std::memory_order_relaxed);
      throw;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(header.block) + sizeof(BufferHeader);
    data = reinterpret_cast<void*>((start + kLargePage - 1) & ~(kLargePage - 1));
#ifdef MADV_HUGEPAGE
    (void)madvise(data, rounded, MADV_HUGEPAGE);
#endif
  } else {
    header.rounding = 0;
    header.block = ::operator new(bytes + sizeof(BufferHeader));
    data = static_cast<char*>(header.block) + sizeof(BufferHeader);
  }
  std::memcpy(static_cast<char*>(data) - sizeof(BufferHeader), &header, sizeof header);
  return data;
}

void free_large_pages(void* data, size_t bytes) noexcept {
  if (data == nullptr) return;
  if (bytes < kLargePagesFrom) {
    ::operator delete(data);
    return;
  }
  BufferHeader header;
  std::memcpy(&header, static_cast<char*>(data) - sizeof(BufferHeader), sizeof header);
  if (header.rounding != 0) rounding_in_use.fetch_sub(header.rounding, std::memory_order_relaxed);
  ::operator delete(header.block);
}

size_t large_page_rounding_in_use() noexcept { return rounding_in_use.load(std::memory_order_relaxed); }

}  // namespace vorpane
