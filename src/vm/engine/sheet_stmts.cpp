#include "vm/engine/sheet_stmts.h"

#include "vm/engine/copy_paste_stmts.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/module_code.h"
#include "parser/object_model_stmt_parser.h"
#include "types/address.h"
#include "types/vba_array.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"
#include "vm/objects/with_writes.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/grid_limits.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace vorpane {

Result<void> exec_sheet_protect(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto name = resolve_worksheet_name(state, code, stmt.sheet());
  if (!name) return fail(std::move(name.error()));
  if (auto exists = require_sheet(state, name->display, name->key); !exists) return exists;
  if (!stmt.protect()) {
    state.workbook.protected_sheets.erase(name->key);
    return {};
  }
  if (stmt.user_interface_only() != kNoExpr) {
    // Only the user interface is locked, so macros may still edit: nothing to record here.
    auto ui_only = eval_truthy(state, code, stmt.user_interface_only());
    if (!ui_only) return fail(std::move(ui_only.error()));
    if (*ui_only) return {};
  }
  state.workbook.protected_sheets.insert(name->key);
  return {};
}

// With Worksheets("Data"): the sheet is the object of the block's member forms; the active sheet
// stays as it is, so unqualified Range and Cells inside the block still name the active sheet's cells.
Result<void> exec_with_sheet(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const std::string_view display = code.text(stmt.sheet_name());
  SheetKey key = sheet_key_of(display);
  if (auto exists = require_sheet(state, display, key); !exists) return exists;
  return run_with_block(state, code, WithTarget{WorksheetRef{std::move(key)}, std::nullopt, kNoSymbol}, stmt.body());
}

Result<void> exec_sheet_add(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // The sheet reference of the statement is Add's call: resolving it adds the sheet.
  auto added = resolve_worksheet_name(state, code, stmt.sheet());
  if (!added) return fail(std::move(added.error()));
  return {};
}

Result<void> exec_sheet_delete(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto name = resolve_worksheet_name(state, code, stmt.sheet());
  if (!name) return fail(std::move(name.error()));
  // A sheet the collection does not hold is error 9, as any missing member of a collection; the
  // failure detail still names the sheets there are.
  if (auto exists = require_sheet(state, name->display, name->key); !exists) return fail(kMsgSubscriptOutOfRange);
  return delete_sheet(state, name->key, name->display);
}

Result<void> exec_calculation_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  return application_property_set(state, "calculation", *value);
}

namespace {

// Sets `property` of the range, the active sheet's or a defined name's, refused on a protected
// sheet.
Result<void> write_lines_property(VmState& state, const ModuleCode& code, const Stmt& stmt, const RangeRef& range,
                                  std::string_view object) {
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  if (auto ok = check_sheet_not_protected(state, range.sheet, sheet_display_name(state.workbook, range.sheet)); !ok) {
    return ok;
  }
  const std::string_view property = code.text(stmt.range_property());
  if (auto written = range_property_write(state, range, property, *value)) return std::move(*written);
  return fail(member_not_supported_message(object, property));
}

// "C" or "C:E" as columns (3, 3) or (3, 5), "2" or "2:4" as rows; nothing for another text or a
// line off the grid.
std::optional<std::pair<uint32_t, uint32_t>> line_span(std::string_view text, bool columns) {
  const size_t colon = text.find(':');
  const std::string_view parts[2] = {text.substr(0, colon),
                                     colon == std::string_view::npos ? text.substr(0, colon) : text.substr(colon + 1)};
  uint32_t lines[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    auto cell = parse_a1(columns ? std::string(parts[i]) + "1" : "A" + std::string(parts[i]));
    if (!cell) return std::nullopt;
    lines[i] = columns ? cell->col : cell->row;
    if (lines[i] == 0 || lines[i] > (columns ? kMaxSheetCols : kMaxSheetRows)) return std::nullopt;
  }
  return std::pair{std::min(lines[0], lines[1]), std::max(lines[0], lines[1])};
}

}  // namespace

Result<void> exec_range_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const std::string_view address = code.text(stmt.address());
  auto range = resolve_range_object(state, address);
  if (!range) return fail(msg_invalid_address("RangeWrite", address));
  if (stmt.entire_lines() != 0) {
    for (CellRect& area : range->areas) area = entire_lines_of(area, stmt.entire_lines() == 2);
  }
  return write_lines_property(state, code, stmt, *range, "Range");
}

Result<void> exec_row_column_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto index = vm_eval_expr(state, code, stmt.line_index());
  if (!index) return fail(std::move(index.error()));
  const std::string_view object = stmt.columns() ? "Columns" : "Rows";
  // Columns("C") and Columns("C:E") name their columns by letters, Rows("2:4") its rows.
  if (index->is_str()) {
    const std::string_view text = index->as_str();
    auto lines = line_span(text, stmt.columns());
    if (!lines) return fail(msg_invalid_address(object, text));
    const CellRect span{lines->first, lines->first, lines->second, lines->second};
    const RangeRef range{state.workbook.active_sheet, {entire_lines_of(span, stmt.columns())}};
    return write_lines_property(state, code, stmt, range, object);
  }
  auto number = vba_value_to_number(*index);
  if (!number) return fail(std::move(number.error()));
  // An index rounds to the nearest line, halves to even, as VBA rounds every whole-number argument.
  const double rounded = std::nearbyint(*number);
  const uint32_t limit = stmt.columns() ? kMaxSheetCols : kMaxSheetRows;
  if (!(rounded >= 1 && rounded <= limit)) return fail(kMsgSubscriptOutOfRange);
  const auto line = static_cast<uint32_t>(rounded);
  const CellRect cell{line, line, line, line};
  const RangeRef range{state.workbook.active_sheet, {entire_lines_of(cell, stmt.columns())}};
  return write_lines_property(state, code, stmt, range, object);
}

}  // namespace vorpane
