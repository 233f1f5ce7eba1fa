/*
 * Splits each cell address into a block key and a bit index, and answers membership from that
 * block's bitmap. Edits look through the const find first and call find_mut only when a bit will
 * change. The block's count and the set's total then move together with that bit.
 */
#include "workbook/cell_sets.h"

namespace vorpane {

bool CellSet::contains(uint32_t row, uint32_t col) const {
  const Block* b = blocks_.find(cell_grid::block_key(row, col));
  return b != nullptr && b->bits.test(cell_grid::block_index(row, col));
}

bool CellSet::insert(uint32_t row, uint32_t col) {
  if (contains(row, col)) return false;  // shared storage stays shared
  Block* b = blocks_.find_mut(cell_grid::block_key(row, col), true);
  b->bits.set(cell_grid::block_index(row, col));
  ++b->count;
  ++count_;
  return true;
}

void CellSet::insert_row_run(uint32_t row, uint32_t first_col, uint32_t count) {
  if (count == 0) return;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t col = first_col + done;
    // Stops at the block's right edge: first_col 30 with count 10 gives a run of 3 (columns 30 to
    // 32), then 7 from column 33.
    const uint32_t run = std::min(count - done, cell_grid::kSide - ((col - 1u) & (cell_grid::kSide - 1)));
    // A row's cells within a block have consecutive bits, so base + k is column col + k.
    const uint32_t base = cell_grid::block_index(row, col);
    const Block* seen = blocks_.find(cell_grid::block_key(row, col));
    bool all_in = seen != nullptr;
    for (uint32_t k = 0; all_in && k < run; ++k) all_in = seen->bits.test(base + k);
    if (!all_in) {
      Block* b = blocks_.find_mut(cell_grid::block_key(row, col), true);
      for (uint32_t k = 0; k < run; ++k) {
        if (!b->bits.test(base + k)) {
          b->bits.set(base + k);
          ++b->count;
          ++count_;
        }
      }
    }
    done += run;
  }
}

bool CellSet::erase(uint32_t row, uint32_t col) {
  if (!contains(row, col)) return false;
  const uint64_t key = cell_grid::block_key(row, col);
  Block* b = blocks_.find_mut(key, false);
  b->bits.reset(cell_grid::block_index(row, col));
  --b->count;
  --count_;
  // Must come last, as b is not usable once its block is erased.
  if (b->count == 0) blocks_.erase(key);
  return true;
}

std::vector<CellAddress> CellSet::sorted() const {
  std::vector<CellAddress> out;
  out.reserve(size());
  for_each([&](uint32_t row, uint32_t col) { out.push_back({row, col}); });
  std::sort(out.begin(), out.end(), [](const CellAddress& a, const CellAddress& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  return out;
}

bool operator==(const CellSet& a, const CellSet& b) {
  // With equal sizes, finding every cell of a in b proves equality, so b needs no walk.
  if (a.size() != b.size()) return false;
  bool same = true;
  a.for_each([&](uint32_t row, uint32_t col) { same = same && b.contains(row, col); });
  return same;
}

}  // namespace vorpane
