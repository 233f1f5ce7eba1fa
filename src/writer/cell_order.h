// The stored cells of a sheet in the order the writers walk them: ascending (row, column).
#pragma once

#include "types/value.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_cells.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace vorpane {

struct OrderedCell {
  uint32_t row = 0;
  uint32_t col = 0;
  const Value* value = nullptr;  // into the sheet; valid while it is not changed
};

// Every stored cell (Empty ones included), sorted by row, then column.
std::vector<OrderedCell> cells_in_row_order(const SheetCells& cells);
// The same for the cells whose written value is a text.
std::vector<OrderedCell> text_cells_in_row_order(const SheetCells& cells);

// f(row, col, const Value&, const Value* formula text or nullptr) for every stored cell, read from
// the cell map's blocks a band at a time, so in ascending (row - 1, column - 1) taken modulo 2^32:
// ascending (row, column) for rows and columns from 1, a cell of column 0 last in its row and the
// cells of row 0 after every other row. f returns false to stop; returns whether the walk went
// through. No list and no sort: the cost follows the stored blocks.
template <class F>
bool for_each_cell_in_block_row_order(const SheetCells& cells, F&& f) {
  struct Cursor {
    const cell_store::CellBlock* block;
    size_t next;        // sparse blocks: the slot of the current row's first stored position
    uint32_t col_base;  // the sheet column of block-local column 0
  };
  std::vector<Cursor> cursors;
  constexpr uint32_t kLast = std::numeric_limits<uint32_t>::max();
  return cells.for_each_band_in_rect({1, 1, kLast, kLast}, [&](uint32_t band_row, std::span<const SheetCells::BandBlock> band) {
    cursors.clear();
    for (const SheetCells::BandBlock& b : band) cursors.push_back({b.block, 0, (b.block_col << cell_grid::kShift) + 1u});
    const uint32_t row_base = (band_row << cell_grid::kShift) + 1u;
    for (uint32_t r = 0; r < cell_grid::kSide; ++r) {
      for (Cursor& k : cursors) {
        const cell_store::CellBlock& block = *k.block;
        const uint32_t bits = block.row_bits(r);
        if (bits == 0) continue;
        const size_t first = block.dense() ? size_t{r} << cell_grid::kShift : k.next;
        size_t at = first;
        for (uint32_t m = bits; m != 0; m &= m - 1) {
          const auto c = static_cast<uint32_t>(std::countr_zero(m));
          const Value& value = block.slot(block.dense() ? first + c : at++);
          const Value* formula = block.has_formulas() ? block.formula((r << cell_grid::kShift) | c) : nullptr;
          if (!f(row_base + r, k.col_base + c, value, formula)) return false;
        }
        if (!block.dense()) k.next = at;
      }
    }
    return true;
  });
}

// Sorts the items by a 64-bit key (ascending; equal keys keep their order): a least-significant-
// digit radix sort on bytes, skipping the bytes every key shares, so the usual cell keys (row high,
// column low, both small) take four or five linear passes. `key(item)` gives the key.
template <class T, class Key>
void sort_by_u64_key(std::vector<T>& items, Key key) {
  if (items.size() < 2) return;
  size_t counts[8][256] = {};
  for (const T& item : items) {
    const uint64_t k = key(item);
    for (int b = 0; b < 8; ++b) ++counts[b][(k >> (8 * b)) & 0xFF];
  }
  std::vector<T> scratch(items.size());
  for (int b = 0; b < 8; ++b) {
    size_t* count = counts[b];
    if (count[(key(items.front()) >> (8 * b)) & 0xFF] == items.size()) continue;  // one digit for all
    size_t offset = 0;
    for (int d = 0; d < 256; ++d) offset += std::exchange(count[d], offset);
    for (T& item : items) scratch[count[(key(item) >> (8 * b)) & 0xFF]++] = std::move(item);
    items.swap(scratch);
  }
}

// The value a cell's written form shows: an array shows its first element in storage order (a
// formula such as =SEQUENCE(3) holds one until the spilling recalculation); none for an empty
// array and for kinds without a cell form (Empty, Null, Record, a nested array).
// Inline: the writers ask it of every cell.
inline const Value* written_cell_value(const Value& value) {
  const Value* v = &value;
  if (v->is_array()) {
    v = v->as_array().empty() ? nullptr : &v->as_array().front();
  } else if (v->is_vba_array()) {
    v = v->as_vba_array().elements.empty() ? nullptr : &v->as_vba_array().elements.front();
  }
  if (v == nullptr || v->is_empty() || v->is_null() || v->is_record() || v->is_array() || v->is_vba_array()) {
    return nullptr;
  }
  return v;
}

}  // namespace vorpane
