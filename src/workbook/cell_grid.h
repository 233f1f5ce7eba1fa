// The 32x32 grid that cell storage, cell sets and the tile cache share.
//
// A cell (row, column), both 1-based, lies in block ((row - 1) >> 5, (column - 1) >> 5) at index
// ((row - 1) & 31) * 32 + ((column - 1) & 31). The arithmetic wraps in 32 bits, so every u32
// coordinate pair (0 included) has exactly one place and maps back to itself.
#pragma once

#include <bit>
#include <cstdint>

namespace vorpane::cell_grid {

inline constexpr uint32_t kShift = 5;
inline constexpr uint32_t kSide = 32;
inline constexpr uint32_t kCells = 1024;
inline constexpr uint32_t kWords = kCells / 64;

inline uint32_t block_row(uint32_t row) { return (row - 1u) >> kShift; }
inline uint32_t block_col(uint32_t col) { return (col - 1u) >> kShift; }
inline uint64_t pack(uint32_t high, uint32_t low) { return (uint64_t{high} << 32) | low; }
inline uint64_t block_key(uint32_t row, uint32_t col) { return pack(block_row(row), block_col(col)); }
inline uint16_t block_index(uint32_t row, uint32_t col) {
  return static_cast<uint16_t>((((row - 1u) & (kSide - 1)) << kShift) | ((col - 1u) & (kSide - 1)));
}
inline uint32_t row_of(uint64_t key, uint32_t index) {
  return ((static_cast<uint32_t>(key >> 32) << kShift) | (index >> kShift)) + 1u;
}
inline uint32_t col_of(uint64_t key, uint32_t index) {
  return ((static_cast<uint32_t>(key) << kShift) | (index & (kSide - 1))) + 1u;
}
// A cell's own packed key: (row, column).
inline uint64_t cell_key(uint32_t row, uint32_t col) { return pack(row, col); }
inline uint32_t cell_key_row(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
inline uint32_t cell_key_col(uint64_t key) { return static_cast<uint32_t>(key); }

// A set of the 1,024 positions of one block.
struct Bitmap {
  uint64_t words[kWords] = {};

  [[nodiscard]] bool test(uint32_t i) const { return (words[i >> 6] >> (i & 63)) & 1u; }
  void set(uint32_t i) { words[i >> 6] |= uint64_t{1} << (i & 63); }
  void reset(uint32_t i) { words[i >> 6] &= ~(uint64_t{1} << (i & 63)); }
  // Positions below i.
  [[nodiscard]] uint32_t rank(uint32_t i) const {
    uint32_t n = 0;
    for (uint32_t w = 0; w < (i >> 6); ++w) n += static_cast<uint32_t>(std::popcount(words[w]));
    const uint64_t below = (i & 63) ? (words[i >> 6] & ((uint64_t{1} << (i & 63)) - 1)) : 0;
    return n + static_cast<uint32_t>(std::popcount(below));
  }
  // Calls f(position) for every position in the set, in increasing order.
  template <class F>
  void for_each(F&& f) const {
    for (uint32_t w = 0; w < kWords; ++w) {
      for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
        f((w << 6) | static_cast<uint32_t>(std::countr_zero(bits)));
      }
    }
  }
};

}  // namespace vorpane::cell_grid
