// Per-cell sets and maps of the recalculation records, stored like the cells: 32x32 blocks in a
// copy-on-write BlockDirectory, so capturing them for an undo point is O(1) and an edit after it
// copies one block and its directory path.
#pragma once

#include "types/address.h"
#include "workbook/block_directory.h"
#include "workbook/cell_grid.h"

#include "types/flat_map.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorpane {

// A set of cells (row, column).
class CellSet {
 public:
  [[nodiscard]] size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] bool contains(uint32_t row, uint32_t col) const;
  // True when the cell was not in the set before.
  bool insert(uint32_t row, uint32_t col);
  // Inserts (row, first_col) .. (row, first_col + count - 1).
  void insert_row_run(uint32_t row, uint32_t first_col, uint32_t count);
  bool erase(uint32_t row, uint32_t col);
  void clear() {
    blocks_.clear();
    count_ = 0;
  }

  // f(row, col) for every member, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    blocks_.for_each([&](uint64_t key, const Block& block) {
      block.bits.for_each([&](uint32_t i) { f(cell_grid::row_of(key, i), cell_grid::col_of(key, i)); });
    });
  }
  // The members sorted by row, then column.
  [[nodiscard]] std::vector<CellAddress> sorted() const;

  friend bool operator==(const CellSet& a, const CellSet& b);

 private:
  struct Block {
    cell_grid::Bitmap bits;
    uint32_t count = 0;
  };
  BlockDirectory<Block> blocks_;
  size_t count_ = 0;
};

// A map from cell (row, column) to T.
template <class T>
class CellMap {
 public:
  [[nodiscard]] size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return size() == 0; }

  [[nodiscard]] const T* find(uint32_t row, uint32_t col) const {
    const Block* b = blocks_.find(cell_grid::block_key(row, col));
    if (b == nullptr) return nullptr;
    auto e = b->entries.find(cell_grid::block_index(row, col));
    return e == b->entries.end() ? nullptr : &e->second;
  }

  void insert_or_assign(uint32_t row, uint32_t col, T value) {
    Block* b = blocks_.find_mut(cell_grid::block_key(row, col), true);
    if (b->entries.insert_or_assign(cell_grid::block_index(row, col), std::move(value)).second) ++count_;
  }

  // Makes room for `extra` more entries in the block holding the cell, so that a block filled with
  // a count known beforehand grows its table once instead of doubling its way up.
  void reserve_in_block(uint32_t row, uint32_t col, size_t extra) {
    blocks_.find_mut(cell_grid::block_key(row, col), true)->entries.reserve_room(extra);
  }

  bool erase(uint32_t row, uint32_t col) {
    if (find(row, col) == nullptr) return false;  // shared storage stays shared
    const uint64_t key = cell_grid::block_key(row, col);
    Block* b = blocks_.find_mut(key, false);
    b->entries.erase(cell_grid::block_index(row, col));
    if (b->entries.empty()) blocks_.erase(key);
    --count_;
    return true;
  }

  void clear() {
    blocks_.clear();
    count_ = 0;
  }

  // f(row, col, const T&) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    blocks_.for_each([&](uint64_t key, const Block& block) {
      for (const auto& [index, value] : block.entries) {
        f(cell_grid::row_of(key, index), cell_grid::col_of(key, index), value);
      }
    });
  }

  // Keeps the entries for which keep(row, col, const T&) is true.
  template <class P>
  void retain_if(P&& keep) {
    std::vector<CellAddress> drop;
    for_each([&](uint32_t row, uint32_t col, const T& v) {
      if (!keep(row, col, v)) drop.push_back({row, col});
    });
    for (const CellAddress& a : drop) erase(a.row, a.col);
  }

 private:
  struct Block {
    FlatMap<uint16_t, T> entries;
  };
  BlockDirectory<Block> blocks_;
  size_t count_ = 0;
};

}  // namespace vorpane
