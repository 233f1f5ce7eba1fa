#include "vm/objects/range_values.h"

#include "vm/engine/unbuilt.h"
#include "vm/workbook/sheet_registry.h"
#include "vm/vm_state.h"

#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgMultiAreaRead[] =
    "Range.Value: multi-area range has no single .Value — read through .Areas(n) instead";

}  // namespace

Result<Value> range_value_read(const VmState& state, const RangeRef& range) {
  if (range.areas.size() != 1) return fail(kMsgMultiAreaRead);
  const CellRect& a = range.areas.front();
  // The key as stored in the reference, not lower-cased again.
  const SheetCells* cells = nullptr;
  if (auto it = state.workbook.sheets.find(range.sheet); it != state.workbook.sheets.end()) cells = &it->second;
  auto value_at = [&](uint32_t row, uint32_t col) { return cells == nullptr ? Value::empty() : cells->value_at(row, col); };
  if (a.first_row == a.last_row && a.first_col == a.last_col) return value_at(a.first_row, a.first_col);
  std::vector<Value> values;
  for (uint64_t r = a.first_row; r <= a.last_row; ++r) {
    for (uint64_t c = a.first_col; c <= a.last_col; ++c) {
      values.push_back(value_at(static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
    }
  }
  return Value::array(std::move(values));
}

Result<void> range_value_write(VmState&, const RangeRef&, bool, Value) { return fail(msg_not_built("Range value writes")); }

Result<void> range_write_array(VmState&, std::string_view, const CellRect&, Value) {
  return fail(msg_not_built("Range value writes"));
}

Result<void> range_clear(VmState&, std::string_view, const CellRect&, bool) { return fail(msg_not_built("Range clears")); }

}  // namespace vorpane
