#include "workbook/cell_walks.h"

#include "types/vba_array.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vorpane {

uint64_t rect_cell_count(const CellRect& rect) {
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return 0;
  return (uint64_t{rect.last_row} - rect.first_row + 1) * (uint64_t{rect.last_col} - rect.first_col + 1);
}

Result<std::vector<Value>> sheet_rect_values(const SheetCells* cells, const CellRect& rect) {
  const uint64_t count = rect_cell_count(rect);
  std::vector<Value> values;
  try {
    values.reserve(count);
  } catch (const std::bad_alloc&) {
    return fail(kMsgOutOfMemory);
  } catch (const std::length_error&) {
    return fail(kMsgOutOfMemory);
  }
  if (count == 0) return values;
  for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
    if (work_must_stop((rect.last_col - rect.first_col + 1) * kWorkUnitsPerCell)) return fail(work_stop_message());
    for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
      if (cells == nullptr) {
        values.emplace_back();
        continue;
      }
      const Value* v = cells->find_value(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      values.push_back(v == nullptr ? Value() : *v);
    }
  }
  return values;
}

std::vector<std::pair<uint32_t, uint32_t>> clipped_intervals(std::span<const AxisInterval> intervals, uint32_t low,
                                                             uint32_t high) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const AxisInterval& interval : intervals) {
    const uint32_t lo = std::max(interval.first, low);
    const uint32_t hi = std::min(interval.last, high);
    if (lo <= hi) out.emplace_back(lo, hi);
  }
  return out;
}

}  // namespace vorpane
