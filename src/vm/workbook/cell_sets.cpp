/*
 * Keeps a set of cell positions as one bitmap per square block of the grid, with a count in each
 * block and a total in the table. Writers obtain the table and then the block through mut(), and
 * both counts must change together with the bits.
 */
#include "vm/workbook/cell_sets.h"

namespace vorpane {

bool CellSet::contains(uint32_t row, uint32_t col) const {
  if (!table_) return false;
  auto it = table_->blocks.find(cell_grid::block_key(row, col));
  return it != table_->blocks.end() && it->second->bits.test(cell_grid::block_index(row, col));
}

bool CellSet::insert(uint32_t row, uint32_t col) {
  if (contains(row, col)) return false;  // shared storage stays shared
  Table& t = table_.mut();
  Block& b = t.blocks[cell_grid::block_key(row, col)].mut();
  b.bits.set(cell_grid::block_index(row, col));
  ++b.count;
  ++t.count;
  return true;
}

void CellSet::insert_row_run(uint32_t row, uint32_t first_col, uint32_t count) {
  if (count == 0) return;
  Table& t = table_.mut();
  uint32_t done = 0;
  while (done < count) {
    const uint32_t col = first_col + done;
    // Cuts the run at the block's right edge, because bit indexes are consecutive only inside one
    // block row. With a side of 64, column 60 gives 64 - 59 = 5 cells, columns 60 to 64.
    const uint32_t run = std::min(count - done, cell_grid::kSide - ((col - 1u) & (cell_grid::kSide - 1)));
    Block& b = t.blocks[cell_grid::block_key(row, col)].mut();
    const uint32_t base = cell_grid::block_index(row, col);
    for (uint32_t k = 0; k < run; ++k) {
      if (!b.bits.test(base + k)) {
        b.bits.set(base + k);
        ++b.count;
        ++t.count;
      }
    }
    done += run;
  }
}

bool CellSet::erase(uint32_t row, uint32_t col) {
  if (!contains(row, col)) return false;
  Table& t = table_.mut();
  auto it = t.blocks.find(cell_grid::block_key(row, col));
  Block& b = it->second.mut();
  b.bits.reset(cell_grid::block_index(row, col));
  --b.count;
  --t.count;
  // Drops a block once its last bit is cleared.
  if (b.count == 0) t.blocks.erase(it);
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
  if (a.size() != b.size()) return false;
  bool same = true;
  // With equal sizes, finding each cell of `a` in `b` is enough to prove equality.
  a.for_each([&](uint32_t row, uint32_t col) { same = same && b.contains(row, col); });
  return same;
}

}  // namespace vorpane
