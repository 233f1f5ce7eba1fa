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

// A map from cell (row, column) to T. Each block keeps a bitmap of its cells and their entries in
// position order, so an entry costs its T and a bit: the parses of a sheet's formulas, a block full
// of them at a time, take no hash table's spare room. Entries put in position order are appended.
template <class T>
class CellMap {
 public:
  [[nodiscard]] size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return size() == 0; }

  // Valid until the map next changes.
  [[nodiscard]] const T* find(uint32_t row, uint32_t col) const {
    const Block* b = blocks_.find(cell_grid::block_key(row, col));
    if (b == nullptr) return nullptr;
    const uint32_t i = cell_grid::block_index(row, col);
    return b->present.test(i) ? &b->entries[b->present.rank(i)] : nullptr;
  }

  void insert_or_assign(uint32_t row, uint32_t col, T value) {
    Block* b = blocks_.find_mut(cell_grid::block_key(row, col), true);
    const uint32_t i = cell_grid::block_index(row, col);
    const uint32_t at = b->present.rank(i);
    if (b->present.test(i)) {
      b->entries[at] = std::move(value);
      return;
    }
    b->entries.insert(b->entries.begin() + at, std::move(value));
    b->present.set(i);
    ++count_;
  }

  // Makes room for `extra` more entries in the block holding the cell, so that a block filled with
  // a count known beforehand grows its list once instead of doubling its way up.
  void reserve_in_block(uint32_t row, uint32_t col, size_t extra) {
    Block* b = blocks_.find_mut(cell_grid::block_key(row, col), true);
    b->entries.reserve(b->entries.size() + extra);
  }

  bool erase(uint32_t row, uint32_t col) {
    if (find(row, col) == nullptr) return false;  // shared storage stays shared
    const uint64_t key = cell_grid::block_key(row, col);
    Block* b = blocks_.find_mut(key, false);
    const uint32_t i = cell_grid::block_index(row, col);
    b->entries.erase(b->entries.begin() + b->present.rank(i));
    b->present.reset(i);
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
      size_t k = 0;
      block.present.for_each([&](uint32_t index) {
        f(cell_grid::row_of(key, index), cell_grid::col_of(key, index), block.entries[k++]);
      });
    });
  }

  // Keeps the entries for which keep(row, col, const T&) is true (asked more than once of some). A
  // block that keeps all of its entries stays shared with the copies that share it.
  template <class P>
  void retain_if(P&& keep) {
    std::vector<uint64_t> dropping;
    blocks_.for_each([&](uint64_t key, const Block& block) {
      size_t k = 0;
      bool drops = false;
      block.present.for_each([&](uint32_t index) {
        if (!drops && !keep(cell_grid::row_of(key, index), cell_grid::col_of(key, index), block.entries[k])) drops = true;
        ++k;
      });
      if (drops) dropping.push_back(key);
    });
    for (const uint64_t key : dropping) {
      Block* b = blocks_.find_mut(key, false);
      cell_grid::Bitmap kept;
      size_t k = 0;
      size_t out = 0;
      b->present.for_each([&](uint32_t index) {
        if (keep(cell_grid::row_of(key, index), cell_grid::col_of(key, index), std::as_const(b->entries[k]))) {
          if (out != k) b->entries[out] = std::move(b->entries[k]);
          kept.set(index);
          ++out;
        }
        ++k;
      });
      count_ -= k - out;
      b->entries.erase(b->entries.begin() + static_cast<ptrdiff_t>(out), b->entries.end());
      b->present = kept;
      if (out == 0) blocks_.erase(key);
    }
  }

 private:
  struct Block {
    cell_grid::Bitmap present;
    std::vector<T> entries;  // in position order
  };
  BlockDirectory<Block> blocks_;
  size_t count_ = 0;
};

}  // namespace vorpane
