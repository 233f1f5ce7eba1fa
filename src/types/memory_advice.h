// Advice to the operating system about large buffers about to be written, and an allocator that
// places them where the advice covers them whole.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>

namespace vorpane {

// Asks for large pages behind the whole 2 MiB pages inside [data, data + bytes), for a buffer that is
// about to be written from end to end (an inflated part, the cells read from it). Memory that a
// process touches for the first time costs a fault per page; a buffer of tens of megabytes, the
// first time a process reads a large workbook, then costs several times the reading itself, and
// large pages cut the faults 512-fold. Only advice: nothing changes where the system declines it,
// and buffers of less than two large pages are left alone.
void advise_large_pages(void* data, size_t bytes) noexcept;

// From this size on, allocate_large_pages may place a buffer on whole large pages.
inline constexpr size_t kLargePagesFrom = size_t{256} << 10;

// A buffer of `bytes`: from kLargePagesFrom on, starting on a 2 MiB boundary and rounded up to whole
// 2 MiB pages, all of them advised as above. A buffer placed wherever the heap puts it begins and ends
// inside large pages it shares with its neighbours, which are then faulted in 4 KiB pieces: up to a
// thousand faults per buffer, each costing as much as thousands of cells read. A large page is backed
// whole once touched, so what the rounding adds to the buffers alive at once is bounded (16 MiB);
// past that, only buffers it grows by at most an eighth are placed so, and the others come from the
// heap, as smaller buffers always do. Throws std::bad_alloc as operator new does; free with
// free_large_pages and the same size.
void* allocate_large_pages(size_t bytes);
void free_large_pages(void* data, size_t bytes) noexcept;

// What the rounding of the buffers placed on large pages adds, in those alive now.
size_t large_page_rounding_in_use() noexcept;

// An allocator for containers that grow large and are written from end to end once (the cells of a
// part, an inflated part).
template <class T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() noexcept = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large_pages(n * sizeof(T)));
  }
  void deallocate(T* data, size_t n) noexcept { free_large_pages(data, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const LargePageAllocator&, const LargePageAllocator<U>&) noexcept {
    return true;
  }
};

// The text of a large part (a worksheet), on large pages.
using LargePageText = std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>>;

}  // namespace vorpane
