#include "vm/engine/cell_delete_stmts.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/range_stmts.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/object_messages.h"
#include "parser/object_model_stmt_parser.h"
#include "vm/objects/range_addressing.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vorpane {
namespace {

// The values of xlShiftUp and xlShiftToLeft (the same as xlUp and xlToLeft), and of xlShiftDown and
// xlShiftToRight, Insert's mirror of them.
constexpr double kShiftUp = -4162;
constexpr double kShiftToLeft = -4159;
constexpr double kShiftDown = -4121;
constexpr double kShiftToRight = -4161;

// The direction the Shift argument names, by the axis the cells move along (Delete's xlShiftUp and
// Insert's xlShiftDown both Up); without one, Excel's choice by the range's shape: a range taller
// than it is wide closes from (makes room to) the right, any other, one cell too, below.
Result<CellShift> shift_direction(VmState& state, const ModuleCode& code, const Stmt& stmt, const CellRect& rect,
                                  bool insert) {
  if (stmt.shift_direction() == kNoExpr) {
    const uint64_t rows = uint64_t{rect.last_row} - rect.first_row + 1;
    const uint64_t cols = uint64_t{rect.last_col} - rect.first_col + 1;
    return rows > cols ? CellShift::Left : CellShift::Up;
  }
  auto value = vm_eval_expr(state, code, stmt.shift_direction());
  if (!value) return fail(std::move(value.error()));
  auto number = vba_value_to_number(*value);
  if (!number) return fail(std::move(number.error()));
  if (*number == (insert ? kShiftDown : kShiftUp)) return CellShift::Up;
  if (*number == (insert ? kShiftToRight : kShiftToLeft)) return CellShift::Left;
  return fail(insert ? fmt::format("Range.Insert: Shift must be xlShiftDown or xlShiftToRight, got {}",
                                   vba_value_to_text(*value))
                     : fmt::format("Range.Delete: Shift must be xlShiftUp or xlShiftToLeft, got {}",
                                   vba_value_to_text(*value)));
}

// A range as wide as the sheet is its rows, one as tall as the sheet its columns: those edit
// whole lines, their heights, hidden marks and other records moving with them.
std::optional<Result<void>> edit_whole_lines(VmState& state, const CellRect& rect, bool insert) {
  const uint32_t rows = rect.last_row - rect.first_row + 1;
  const uint32_t cols = rect.last_col - rect.first_col + 1;
  if (rect.first_col == 1 && rect.last_col >= kMaxSheetCols) {
    return insert ? insert_active_rows(state, rect.first_row, rows) : delete_active_rows(state, rect.first_row, rows);
  }
  if (rect.first_row == 1 && rect.last_row >= kMaxSheetRows) {
    return insert ? insert_active_columns(state, rect.first_col, cols)
                  : delete_active_columns(state, rect.first_col, cols);
  }
  return std::nullopt;
}

}  // namespace

// Delete on a range of several areas, each of whole rows (rng.SpecialCells(...).EntireRow.Delete)
// or each of whole columns: every line that one of them holds goes once, the lowest first so that
// the lines above keep their numbers. Other cells are refused, as for one area.
Result<void> range_lines_delete_areas(VmState& state, const RangeRef& range) {
  const auto whole_rows = [](const CellRect& a) { return a.first_col == 1 && a.last_col >= kMaxSheetCols; };
  const auto whole_cols = [](const CellRect& a) { return a.first_row == 1 && a.last_row >= kMaxSheetRows; };
  const bool rows = std::all_of(range.areas.begin(), range.areas.end(), whole_rows);
  if (!rows && !std::all_of(range.areas.begin(), range.areas.end(), whole_cols)) {
    return fail(member_not_supported_message("Range", "delete"));
  }
  if (range.sheet != state.workbook.active_sheet) return fail(msg_range_lines_only("delete"));
  std::vector<std::pair<uint32_t, uint32_t>> lines;
  for (const CellRect& a : range.areas) {
    lines.emplace_back(rows ? a.first_row : a.first_col, rows ? a.last_row : a.last_col);
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& line : lines) {
    if (!merged.empty() && line.first <= uint64_t{merged.back().second} + 1) {
      merged.back().second = std::max(merged.back().second, line.second);
    } else {
      merged.push_back(line);
    }
  }
  for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
    const uint32_t count = it->second - it->first + 1;
    auto done = rows ? delete_active_rows(state, it->first, count) : delete_active_columns(state, it->first, count);
    if (!done) return done;
  }
  return {};
}

// Delete or Insert on a range object of whole rows or whole columns of the active sheet
// (r.EntireRow.Delete); other cells are refused (438) rather than shifted some other way.
Result<void> range_lines_edit(VmState& state, const RangeRef& range, std::string_view method) {
  if (range.areas.size() > 1 && method == "delete") return range_lines_delete_areas(state, range);
  if (range.areas.size() != 1) return fail(member_not_supported_message("Range", method));
  const CellRect& a = range.areas.front();
  const bool insert = method == "insert";
  const bool lines = (a.first_col == 1 && a.last_col >= kMaxSheetCols) || (a.first_row == 1 && a.last_row >= kMaxSheetRows);
  if (lines && range.sheet != state.workbook.active_sheet) return fail(msg_range_lines_only(method));
  if (a.first_col == 1 && a.last_col >= kMaxSheetCols) {
    const uint32_t count = a.last_row - a.first_row + 1;
    return insert ? insert_active_rows(state, a.first_row, count) : delete_active_rows(state, a.first_row, count);
  }
  if (a.first_row == 1 && a.last_row >= kMaxSheetRows) {
    const uint32_t count = a.last_col - a.first_col + 1;
    return insert ? insert_active_columns(state, a.first_col, count) : delete_active_columns(state, a.first_col, count);
  }
  // Cells shifted up or left through a range object are not modelled.
  return fail(member_not_supported_message("Range", method));
}

namespace {

// Range(a).Insert or .Delete written on an address text: the range's cells on the active sheet,
// or whole rows or columns. A text naming several areas or another sheet is refused alike.
Result<void> range_cells_edit(VmState& state, const ModuleCode& code, const Stmt& stmt, bool insert) {
  const SheetKey key = state.workbook.active_sheet;
  if (auto ok = check_sheet_not_protected(state, key, sheet_display_name(state.workbook, key)); !ok) {
    return fail(std::move(ok.error()));
  }
  const std::string_view address = code.text(stmt.address());
  auto resolved = resolve_active_sheet_rect(state, insert ? "RangeInsert" : "RangeDelete", address,
                                            insert ? "insert" : "delete");
  if (!resolved) return fail(std::move(resolved.error()));
  const CellRect rect = ordered_rect(*resolved);
  auto direction = shift_direction(state, code, stmt, rect, insert);
  if (!direction) return fail(std::move(direction.error()));
  if (auto lines = edit_whole_lines(state, rect, insert)) return std::move(*lines);
  return insert ? insert_cells_shifting(state, key, rect, *direction) : delete_cells_shifting(state, key, rect, *direction);
}

}  // namespace

Result<void> exec_range_insert_statement(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (!stmt.cells_only()) return exec_range_insert(state, code, stmt);
  return range_cells_edit(state, code, stmt, true);
}

Result<void> exec_range_delete_statement(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (!stmt.cells_only()) return exec_range_delete(state, code, stmt);
  return range_cells_edit(state, code, stmt, false);
}

}  // namespace vorpane
