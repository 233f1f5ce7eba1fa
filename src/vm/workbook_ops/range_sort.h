// Sorting the rows of a rectangle by one or more key columns.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vorpane {

struct VmState;

// Sorts the rows of `rect` (without its first row when `header`) stably by the value in the
// absolute column `key_column` (the rectangle's first column when the key lies left of it); empty
// keys go last in both directions. The values are written back in place through one block write
// (one undo point, even when there is nothing to sort); formulas move with their rows, their
// relative references moved by as many rows as the formula moved. Cannot fail except with the tile
// cache's internal errors.
Result<void> sort_range_rows(VmState& state, std::string_view sheet_key, const CellRect& rect, uint32_t key_column,
                             bool descending, bool header);

// One key of a sort: an absolute column and its direction.
struct SortKey {
  uint32_t column = 0;
  bool descending = false;
};
// The same by several keys: rows equal by the first key are ordered by the second, and so on;
// empty keys go last in both directions, key by key.
Result<void> sort_range_rows_by(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                std::span<const SortKey> keys, bool header);

}  // namespace vorpane
