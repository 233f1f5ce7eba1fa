// What a block from the heap takes beyond the bytes asked for: the allocator keeps a size word
// before each block and hands out multiples of 16 bytes. Memory bounds charge what is taken, so
// that millions of small blocks (one-element Collections, short texts) meet the bound where the
// process's memory does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorpane {

inline constexpr uint64_t kHeapWordBytes = sizeof(size_t);

// The bytes a heap block of `requested` bytes takes, its size word and rounding included; none
// for no bytes, which makes no block.
[[nodiscard]] constexpr uint64_t heap_block_bytes(uint64_t requested) noexcept {
  if (requested == 0) return 0;
  return (requested + kHeapWordBytes + 15) / 16 * 16;
}

}  // namespace vorpane
