// Range.SpecialCells: the cells of a range that have a property (constants, blanks, formulas,
// comments, validation, conditional formats, the last cell, visible cells), merged into rectangles.
#pragma once

#include "types/address.h"
#include "types/object_ref.h"
#include "types/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vorpane {

struct VmState;

// The selected cells of the range as rectangles (possibly none); a range of one cell searches the
// cells in use on its sheet. `value_filter` (xlNumbers 1,
// xlTextValues 2, xlLogical 4, xlErrors 16) applies to constants and formulas; absent it is 23.
Result<std::vector<CellRect>> special_cells(const VmState& state, const RangeRef& range, int64_t type,
                                            std::optional<int64_t> value_filter);

// The runs of [lo, hi] that no hidden interval (start, end) covers, in ascending order.
std::vector<std::pair<uint32_t, uint32_t>> visible_runs(uint32_t lo, uint32_t hi,
                                                        std::span<const std::pair<uint32_t, uint32_t>> hidden);

}  // namespace vorpane
