// The stored cells of a sheet in the order the writers walk them: ascending (row, column).
#pragma once

#include "types/value.h"
#include "workbook/sheet_cells.h"

#include <cstdint>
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
