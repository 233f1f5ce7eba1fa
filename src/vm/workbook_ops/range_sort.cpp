#include "vm/workbook_ops/range_sort.h"

#include "formula/value_order.h"
#include "vm/engine/vba_operators.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "workbook/cell_reads.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// Short lists are sorted by insertion; longer ones by the stable merge sort. Both keep rows with
// equal keys in their order, so they give the same result.
constexpr size_t kInsertionSortMax = 20;

}  // namespace

Result<void> sort_range_rows(VmState& state, std::string_view sheet_key, const CellRect& rect, uint32_t key_column,
                             bool descending, bool header) {
  const size_t key_offset = key_column >= rect.first_col ? size_t{key_column - rect.first_col} : 0;
  const uint64_t first_data_row = uint64_t{rect.first_row} + (header ? 1 : 0);

  ValueRows rows;
  if (first_data_row <= rect.last_row) {
    Result<ValueRows> read = read_value_block(state.workbook, sheet_key, static_cast<uint32_t>(first_data_row),
                                              rect.first_col, rect.last_row, rect.last_col);
    if (!read) return fail(std::move(read.error()));
    rows = std::move(*read);
  }

  if (rows.size() >= 2) {
    static const Value kEmpty;
    auto key_of = [&](const std::vector<Value>& row) -> const Value& {
      return key_offset < row.size() ? row[key_offset] : kEmpty;
    };
    auto compare = [&](const std::vector<Value>& a, const std::vector<Value>& b) {
      const std::strong_ordering order = compare_cell_values(key_of(a), key_of(b));
      return descending ? 0 <=> order : order;
    };
    if (rows.size() <= kInsertionSortMax) {
      for (size_t i = 1; i < rows.size(); ++i) {
        for (size_t j = i; j > 0 && compare(rows[j], rows[j - 1]) < 0; --j) std::swap(rows[j], rows[j - 1]);
      }
    } else {
      stable_sort_three_way(rows, compare);
    }
  }

  const uint32_t write_row = static_cast<uint32_t>(std::min<uint64_t>(first_data_row, UINT32_MAX));
  return write_value_block(state, sheet_key, write_row, rect.first_col, std::move(rows));
}

}  // namespace vorpane
