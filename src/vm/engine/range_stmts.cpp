#include "vm/objects/object_messages.h"
#include "vm/engine/range_stmts.h"

#include "vm/engine/cell_delete_stmts.h"
#include "parser/object_model_stmt_parser.h"

#include "vm/objects/range_autofilter_call.h"
#include "vm/objects/range_sort_call.h"

#include "types/unicode_case.h"
#include "types/vba_array.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/index_args.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/objects/sheet_refs.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/range_sort.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/workbook_hooks.h"
#include "vm/workbook_ops/sheet_edits.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vorpane {
namespace {


// The active sheet's key, after checking that it is not protected.
Result<SheetKey> unprotected_active_sheet(VmState& state) {
  SheetKey key = state.workbook.active_sheet;
  if (auto ok = check_sheet_not_protected(state, key, sheet_display_name(state.workbook, key)); !ok) {
    return fail(std::move(ok.error()));
  }
  return key;
}

Result<double> eval_number(VmState& state, const ModuleCode& code, ExprId id) {
  auto v = vm_eval_expr(state, code, id);
  if (!v) return fail(std::move(v.error()));
  return vba_value_to_number(*v);
}

// The range an address text or defined name names, on whichever sheet, each area's corners ordered.
Result<RangeRef> resolve_range(const VmState& state, std::string_view kind, std::string_view address) {
  auto range = resolve_range_object(state, address);
  if (!range) return fail(msg_invalid_address(kind, address));
  for (CellRect& area : range->areas) area = ordered_rect(area);
  return std::move(*range);
}

// The head of sheet.Cells(...) = v or sheet.Range(...) = v: a Range as it is (its cells are
// checked where they are written), a sheet present and not protected.
Result<CellsHead> writable_cells_head(VmState& state, const ModuleCode& code, ExprId sheet_expr) {
  auto head = resolve_cells_head(state, code, sheet_expr);
  if (!head) return head;
  if (const auto* sheet = std::get_if<SheetName>(&*head)) {
    if (auto ok = require_sheet(state, sheet->display, sheet->key); !ok) return fail(std::move(ok.error()));
    if (auto ok = check_sheet_not_protected(state, sheet->key, sheet->display); !ok) return fail(std::move(ok.error()));
  }
  return head;
}

// A rectangle written on a named sheet: as formulas, or as one value write (an array spread over
// the cells).
Result<void> write_sheet_rect(VmState& state, const SheetKey& key, const CellRect& rect, bool formula, Value value,
                              bool spills) {
  // The formulas land on the target sheet and evaluate against it, made active for the write.
  if (formula) return range_value_write(state, RangeRef{key, {rect}}, true, std::move(value), spills);
  return range_write_array(state, key, rect, std::move(value));
}

// A value a macro writes into one cell of the sheet (by key), entered as typed: a formula text
// becomes the cell's formula, a text that reads as a number, a logical or a date that value.
Result<void> enter_cell_value(VmState& state, std::string_view key, uint32_t row, uint32_t col, Value value) {
  // Off the grid there is no cell: VBA's own words for it (1004).
  if (row > kMaxSheetRows || col > kMaxSheetCols) return fail(kMsgApplicationDefinedError);
  if (value.is_str() && cell_takes_text(state, key, row, col)) return write_cell_checked(state, key, row, col, std::move(value));
  if (is_formula_entry(value)) {
    return range_value_write(state, RangeRef{SheetKey(key), {CellRect{row, col, row, col}}}, true, std::move(value));
  }
  const std::string format(cell_entry_format(value));
  if (auto written = write_cell_checked(state, key, row, col, cell_entry_value(std::move(value))); !written) {
    return written;
  }
  return apply_entry_format(state, key, CellRect{row, col, row, col}, format);
}

// A cell beyond the grid is refused as the single-cell write refuses it.
Result<void> check_in_grid(const RangeRef& cell) {
  const CellRect& at = cell.areas.front();
  if (at.first_row > kMaxSheetRows || at.first_col > kMaxSheetCols) {
    return fail(kMsgApplicationDefinedError);
  }
  return {};
}

Result<void> exec_range_delete_or_insert(VmState& state, const Stmt& stmt, std::string_view kind,
                                         std::string_view address, bool insert) {
  auto key = unprotected_active_sheet(state);
  if (!key) return fail(std::move(key.error()));
  // Range("A1,A3").EntireRow.Delete: the lines of every area, as through a Range variable.
  if (auto areas = resolve_range_object(state, address); areas && areas->areas.size() > 1) {
    RangeRef lines{areas->sheet, {}};
    for (const CellRect& a : areas->areas) {
      const CellRect r = ordered_rect(a);
      lines.areas.push_back(stmt.entire_column() ? CellRect{1, r.first_col, kMaxSheetRows, r.last_col}
                                                 : CellRect{r.first_row, 1, r.last_row, kMaxSheetCols});
    }
    return range_lines_edit(state, lines, insert ? "insert" : "delete");
  }
  auto rect = resolve_active_sheet_rect(state, kind, address, insert ? "insert" : "delete");
  if (!rect) return fail(std::move(rect.error()));
  // A refused edit (one the grid or the package's parts would not take) fails the statement.
  if (stmt.entire_column()) {
    const uint32_t count = rect->last_col - rect->first_col + 1;
    return insert ? insert_active_columns(state, rect->first_col, count)
                  : delete_active_columns(state, rect->first_col, count);
  }
  const uint32_t count = rect->last_row - rect->first_row + 1;
  return insert ? insert_active_rows(state, rect->first_row, count) : delete_active_rows(state, rect->first_row, count);
}

Result<void> exec_row_column_edit(VmState& state, const ModuleCode& code, const Stmt& stmt, bool insert) {
  if (auto key = unprotected_active_sheet(state); !key) return fail(std::move(key.error()));
  auto value = vm_eval_expr(state, code, stmt.index());
  if (!value) return fail(std::move(value.error()));
  // Rows(2), Rows("2:4"), Columns("B"): a line outside the sheet (Rows(0)) is error 1004.
  auto span = line_span_arg(*value, stmt.columns());
  if (!span) return fail(std::move(span.error()));
  const uint32_t count = span->last - span->first + 1;
  if (stmt.columns()) {
    return insert ? insert_active_columns(state, span->first, count) : delete_active_columns(state, span->first, count);
  }
  return insert ? insert_active_rows(state, span->first, count) : delete_active_rows(state, span->first, count);
}

// Cells(r, c) = v or ws.Cells(r, c) = v on the sheet keyed `key`, once its coordinates (within
// the grid) and value are read: a formula text, or a text into a cell formatted as text, is typed
// in (enter_cell_value); any other value is stored as its entry (a text read as a number or a
// date, cell_entry_value), the cell taking the format the entry shows (a date's) where it has none.
// kPlainOnly: only a plain store (set_cell_if_plain), `entered` telling whether it was made;
// nothing is changed otherwise.
template <bool kPlainOnly>
[[gnu::always_inline]] inline Result<void> enter_cell_entry(VmState& state, std::string_view key, uint32_t row,
                                                            uint32_t col, Value value, bool* entered) {
  if (is_formula_entry(value) || (value.is_str() && cell_takes_text(state, key, row, col))) {
    if constexpr (kPlainOnly) return {};
    return enter_cell_value(state, key, row, col, std::move(value));
  }
  const std::string format(cell_entry_format(value));
  if constexpr (kPlainOnly) {
    Value entry = cell_entry_value(std::move(value));
    auto written = set_cell_if_plain(state, key, row, col, entry);
    if (!written) return {};
    *entered = true;
    if (!*written) return *written;
  } else if (auto written = write_cell_checked(state, key, row, col, cell_entry_value(std::move(value))); !written) {
    return written;
  }
  return apply_entry_format(state, key, CellRect{row, col, row, col}, format);
}

}  // namespace

Result<void> exec_cells_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto row = eval_cell_index(state, code, stmt.row(), "row");
  if (!row) return fail(std::move(row.error()));
  auto col = eval_cell_index(state, code, stmt.col(), "col");
  if (!col) return fail(std::move(col.error()));
  if (*row > kMaxSheetRows || *col > kMaxSheetCols) return fail(kMsgApplicationDefinedError);
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  // The key held apart from the state: the write may run code that activates another sheet.
  const SheetKey key = state.workbook.active_sheet;
  return enter_cell_entry<false>(state, key, *row, *col, std::move(*value), nullptr);
}

Result<bool> enter_cell_if_plain(VmState& state, std::string_view key, uint32_t row, uint32_t col, Value value) {
  bool entered = false;
  if (auto done = enter_cell_entry<true>(state, key, row, col, std::move(value), &entered); !done) {
    return fail(std::move(done.error()));
  }
  return entered;
}

Result<void> exec_range_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto key = unprotected_active_sheet(state);
  if (!key) return fail(std::move(key.error()));
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  if (auto ok = check_value_budgets(state, *value); !ok) return ok;
  // The value is evaluated before the address is looked at: its side effects happen either way.
  const std::string_view address = code.text(stmt.address());
  auto target = resolve_range(state, "RangeWrite", address);
  if (!target) return fail(std::move(target.error()));
  // A defined name or a qualified address may lie on another sheet, which must not be protected either.
  if (target->sheet != *key) {
    if (auto ok = check_sheet_not_protected(state, target->sheet, sheet_display_name(state.workbook, target->sheet));
        !ok) {
      return ok;
    }
  }
  if (target->areas.size() != 1) {
    return range_value_write(state, *target, stmt.formula(), std::move(*value), stmt.formula2());
  }
  const CellRect rect = target->areas.front();
  if (stmt.formula()) {
    return range_value_write(state, RangeRef{target->sheet, {rect}}, true, std::move(*value), stmt.formula2());
  }
  return range_write_array(state, target->sheet, rect, std::move(*value));
}

Result<void> exec_range_offset_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto key = unprotected_active_sheet(state);
  if (!key) return fail(std::move(key.error()));
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  const std::string_view address = code.text(stmt.address());
  const auto target = resolve_range_object(state, address);
  if (!target || target->areas.size() != 1 || !target->areas.front().is_single_cell()) {
    return fail(msg_invalid_address("RangeOffsetWrite", address));
  }
  // A qualified anchor may lie on another sheet, which must not be protected either.
  if (target->sheet != *key) {
    if (auto ok = check_sheet_not_protected(state, target->sheet, sheet_display_name(state.workbook, target->sheet));
        !ok) {
      return ok;
    }
  }
  const CellAddress anchor_cell{target->areas.front().first_row, target->areas.front().first_col};
  const CellAddress* anchor = &anchor_cell;
  auto row_number = eval_number(state, code, stmt.row_offset());
  if (!row_number) return fail(std::move(row_number.error()));
  const int64_t row_offset = vba_trunc_to_int(*row_number);
  auto col_number = eval_number(state, code, stmt.col_offset());
  if (!col_number) return fail(std::move(col_number.error()));
  const int64_t col_offset = vba_trunc_to_int(*col_number);
  // The sums are taken in 128 bits: neither an offset near the 64-bit limits nor the anchor wraps.
  const __int128 row = static_cast<__int128>(anchor->row) + row_offset;
  const __int128 col = static_cast<__int128>(anchor->col) + col_offset;
  constexpr __int128 kMax = std::numeric_limits<uint32_t>::max();
  if (row < 1 || row > kMax || col < 1 || col > kMax) return fail(kMsgApplicationDefinedError);
  return enter_cell_value(state, target->sheet, static_cast<uint32_t>(row), static_cast<uint32_t>(col), std::move(*value));
}

Result<void> exec_object_cells_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto head = writable_cells_head(state, code, stmt.sheet());
  if (!head) return fail(std::move(head.error()));
  // Range road: Cells of a range, relative to its first area.
  if (const auto* range = std::get_if<RangeRef>(&*head)) {
    auto cell = range_cells(state, code, *range, stmt.row(), stmt.col());
    if (!cell) return fail(std::move(cell.error()));
    auto value = vm_eval_expr(state, code, stmt.value());
    if (!value) return fail(std::move(value.error()));
    if (auto ok = check_in_grid(*cell); !ok) return ok;
    return range_value_write(state, *cell, false, std::move(*value));
  }
  // Sheet road.
  const auto* sheet = std::get_if<SheetName>(&*head);
  auto row = eval_cell_index(state, code, stmt.row(), "row");
  if (!row) return fail(std::move(row.error()));
  auto col = eval_cell_index(state, code, stmt.col(), "col");
  if (!col) return fail(std::move(col.error()));
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  if (*row > kMaxSheetRows || *col > kMaxSheetCols) return fail(kMsgApplicationDefinedError);
  return enter_cell_entry<false>(state, sheet->key, *row, *col, std::move(*value), nullptr);
}

Result<void> exec_sheet_range_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const std::string_view address = code.text(stmt.address());
  auto head = writable_cells_head(state, code, stmt.sheet());
  if (!head) return fail(std::move(head.error()));
  // Range road: the address relative to a range.
  if (const auto* range = std::get_if<RangeRef>(&*head)) {
    auto target = range_relative_range(*range, address);
    if (!target) return fail(std::move(target.error()));
    auto value = vm_eval_expr(state, code, stmt.value());
    if (!value) return fail(std::move(value.error()));
    return range_value_write(state, *target, stmt.formula(), std::move(*value));
  }
  // Sheet road.
  const auto* sheet = std::get_if<SheetName>(&*head);
  const auto grid_rect = parse_grid_rect(address);
  if (!grid_rect) return fail(msg_invalid_address("SheetRangeWrite", address));
  const CellRect rect = ordered_rect(*grid_rect);
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  return write_sheet_rect(state, sheet->key, rect, stmt.formula(), std::move(*value), stmt.formula2());
}

Result<void> exec_range_clear(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto range = resolve_range(state, "RangeClear", code.text(stmt.address()));
  if (!range) return fail(std::move(range.error()));
  return range_clear_areas(state, *range, stmt.contents_only());
}

Result<void> exec_range_delete(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return exec_range_delete_or_insert(state, stmt, "RangeDelete", code.text(stmt.address()), false);
}

Result<void> exec_range_insert(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return exec_range_delete_or_insert(state, stmt, "RangeInsert", code.text(stmt.address()), true);
}

Result<void> exec_row_column_delete(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return exec_row_column_edit(state, code, stmt, false);
}

Result<void> exec_row_column_insert(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return exec_row_column_edit(state, code, stmt, true);
}

Result<void> exec_range_sort(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto range = resolve_range(state, "RangeSort", code.text(stmt.address()));
  if (!range) return fail(std::move(range.error()));
  return range_sort_call(state, code, *range, code.expr_list(stmt.args()));
}

Result<void> exec_range_autofilter(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto range = resolve_range(state, "RangeAutoFilter", code.text(stmt.address()));
  if (!range) return fail(std::move(range.error()));
  return range_autofilter_call(state, code, *range, code.expr_list(stmt.args()));
}

Result<void> exec_range_name_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // Stored as written; only a later use of the name parses it.
  const std::string_view name = code.text(stmt.range_name());
  // The spelling goes first: one left behind by a failure below is never read.
  state.workbook.defined_name_spellings.insert_or_assign(unicode_to_lower(name), std::string(name));
  state.workbook.runtime_names.insert_or_assign(unicode_to_lower(name), std::string(code.text(stmt.address())));
  // Formulas that use the name see the new address at the next recalculation.
  state.flags.formulas_changed = true;
  return {};
}

Result<void> exec_names_add(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    auto value = vm_eval_expr(state, code, stmt.e[i]);
    if (!value) return fail(std::move(value.error()));
    texts[i] = vba_value_to_text(*value);
  }
  if (stmt.e[2] != kNoExpr) {
    auto visible = vm_eval_expr(state, code, stmt.e[2]);
    if (!visible) return fail(std::move(visible.error()));
  }
  return add_defined_name(state, texts[0], texts[1]);
}

Result<CellRect> resolve_active_sheet_rect(const VmState& state, std::string_view kind, std::string_view address,
                                          std::string_view member) {
  auto range = resolve_range(state, kind, address);
  if (!range) return fail(std::move(range.error()));
  // The cells or lines shift on the active sheet only, one block at a time.
  if (range->areas.size() != 1 || range->sheet != state.workbook.active_sheet) {
    return fail(member_not_supported_message("Range", member));
  }
  return range->areas.front();
}

}  // namespace vorpane
