/*
 * Evaluates the expression nodes that read worksheet cells, and turns expressions that name cells
 * into RangeRef values for callers that need the place rather than the value. A read first settles
 * its sheet or base range, then evaluates its operands, and ends in shared readers that give a
 * scalar for a single cell and an array for a larger rectangle. Sheet-qualified forms go through
 * resolve_checked_head first, so a missing sheet fails before a row or column operand runs.
 * Operands can call macro Functions that change VmState, so the order of evaluation is part of the
 * behaviour. Errors travel back in Result and end the read at the first failure.
 */
#include "vm/engine/sheet_expr_eval.h"

#include "types/unicode_case.h"

#include "workbook/grid_limits.h"

#include "vm/objects/object_messages.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/engine/vba_operators.h"
#include "vm/objects/index_args.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/occupancy_search.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_find.h"
#include "vm/objects/range_values.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

// These are the numbers Rows.Count and Columns.Count give. The bounds checks below compare with
// kMaxSheetRows and kMaxSheetCols instead, so a change of grid size has to keep both pairs in
// step.
constexpr int64_t kGridRows = 1'048'576;
constexpr int64_t kGridColumns = 16'384;
constexpr char kMsgWorkbookSheetRefAlone[] =
    "Workbooks(...).Worksheets(...) is only valid as part of a Cells/Range access";

// Coordinates count from 1, so the zero defaults name no cell. Values built by eval_cell_position
// have already passed the upper grid limits.
struct CellPosition {
  uint32_t row = 0;
  uint32_t col = 0;
};

// Row, then column, each checked before the next is evaluated.
Result<CellPosition> eval_cell_position(VmState& state, const ModuleCode& code, ExprId row_id, ExprId col_id) {
  auto row = eval_cell_index(state, code, row_id, "row");
  if (!row) return fail(std::move(row.error()));
  auto col = eval_cell_index(state, code, col_id, "col");
  if (!col) return fail(std::move(col.error()));
  // Off the grid there is no cell to read or write (Cells(1, 20000): error 1004).
  if (*row > kMaxSheetRows || *col > kMaxSheetCols) return fail(kMsgApplicationDefinedError);
  return CellPosition{*row, *col};
}

// An offset: the value's number truncated toward zero and saturated (NaN 0).
Result<int64_t> eval_offset(VmState& state, const ModuleCode& code, ExprId id) {
  auto v = vm_eval_expr(state, code, id);
  if (!v) return fail(std::move(v.error()));
  auto number = vba_value_to_number(*v);
  if (!number) return fail(std::move(number.error()));
  // Truncation, not rounding: an offset of 1.9 moves one line forward and -1.9 one line back.
  // Saturation can leave a value near the int64 limits, which the caller has to allow for when it
  // adds the anchor.
  return vba_trunc_to_int(*number);
}

// The head of sheet.Cells(...) or sheet.Range(...): a Range as it is, a sheet checked to exist.
Result<CellsHead> resolve_checked_head(VmState& state, const ModuleCode& code, ExprId sheet_expr) {
  auto head = resolve_cells_head(state, code, sheet_expr);
  if (!head) return head;
  // Only the sheet alternative needs the lookup. Callers test for RangeRef first and then use the
  // SheetName pointer without a null check, so another alternative in CellsHead would need a
  // branch in each of them.
  if (const auto* sheet = std::get_if<SheetName>(&*head)) {
    if (auto ok = require_sheet(state, sheet->display, sheet->key); !ok) return fail(std::move(ok.error()));
  }
  return head;
}

// The values of a rectangle of a sheet (corners in either order) as range_block_array, Empty for
// absent cells and everywhere on a missing sheet. A rectangle with more cells than the array budget
// allows is refused before anything is built: such a read could not be stored anyway.
Result<Value> rect_array_value(const VmState& state, std::string_view sheet_key, const CellRect& rect) {
  // The corners are ordered before anything is measured, because the unsigned subtractions in the
  // size below would wrap for an address such as B3:A1.
  const CellRect ordered = ordered_rect(rect);
  const uint64_t count = rect_cell_count(ordered);
  // The count is 64 bits wide because the full grid, 1,048,576 by 16,384, has 17,179,869,184
  // cells. A count equal to the budget still passes, and with no budget set nothing is refused
  // here.
  if (const auto& budget = state.budgets.max_array_elements; budget && count > *budget) {
    return fail(msg_array_budget(count, *budget));
  }
  auto values = sheet_rect_values(find_sheet_cells(state.workbook, sheet_key), ordered);
  if (!values) return fail(std::move(values.error()));
  // Adjusts the values in place, so it has to run before they are moved into the array, and with
  // the same ordered rectangle they were read from.
  show_block_values(state.workbook, sheet_key, ordered, *values);
  // Both ends belong to the rectangle, hence the + 1: rows 2 to 5 make 4 rows. Widening to 64 bits
  // comes before the arithmetic.
  return range_block_array(uint64_t{ordered.last_row} - ordered.first_row + 1,
                           uint64_t{ordered.last_col} - ordered.first_col + 1, std::move(*values));
}

// A cell of the active sheet as Range.Value reads it (cell_value_shown).
Result<Value> active_value_shown(const VmState& state, uint32_t row, uint32_t col) {
  auto value = cell_value_for_vba(active_sheet_cell_value(state.workbook, row, col));
  if (!value) return value;
  return cell_value_shown(state.workbook, state.workbook.active_sheet, row, col, std::move(*value));
}

// The shape of the result depends on the rectangle: A1 gives a plain value, A1:B2 a 2 by 2 array.
Result<Value> active_sheet_rect_value(const VmState& state, const CellRect& rect) {
  if (rect.is_single_cell()) return active_value_shown(state, rect.first_row, rect.first_col);
  return rect_array_value(state, state.workbook.active_sheet, rect);
}

}  // namespace

// There are three outcomes to keep apart. An empty optional means the expression is not a range
// form and the caller may treat it as something else; a failed Result is an error to report; a
// RangeRef is the answer. Turning a failure into an empty optional would hide the error and could
// have the operands evaluated again.
std::optional<Result<RangeRef>> range_of_expression(VmState& state, const ModuleCode& code, ExprId id) {
  const ExprNode& n = code.expr(id);
  switch (n.kind) {
    case ExprKind::CellsRead: {
      auto at = eval_cell_position(state, code, n.row(), n.col());
      if (!at) return Result<RangeRef>(fail(std::move(at.error())));
      // The active sheet is read after the operands have run, so if a Function called in one of
      // them activates another sheet, the cell lies on that one.
      return Result<RangeRef>(RangeRef{state.workbook.active_sheet, {CellRect{at->row, at->col, at->row, at->col}}});
    }
    case ExprKind::RangeRead: {
      // With another property the expression stands for a plain value, not for cells, so it is not
      // a range form.
      if (n.range_read_property() != RangeReadProperty::Value) return std::nullopt;
      const std::string_view address = code.text(n.address());
      auto target = resolve_range_object(state, address);
      if (!target) return Result<RangeRef>(fail(msg_invalid_address("RangeRead", address)));
      // Each area is ordered on its own and the list keeps its sequence: "B3:A1,D4" leaves as
      // A1:B3 and D4.
      for (CellRect& area : target->areas) area = ordered_rect(area);
      return Result<RangeRef>(std::move(*target));
    }
    case ExprKind::SheetCellsRead: {
      auto head = resolve_checked_head(state, code, n.sheet());
      if (!head) return Result<RangeRef>(fail(std::move(head.error())));
      // On a Range, range_cells takes the operand expressions themselves, so this has to return
      // before eval_cell_position, or the operands would be evaluated twice.
      if (const auto* range = std::get_if<RangeRef>(&*head)) return range_cells(state, code, *range, n.row(), n.col());
      const auto* sheet = std::get_if<SheetName>(&*head);
      auto at = eval_cell_position(state, code, n.row(), n.col());
      if (!at) return Result<RangeRef>(fail(std::move(at.error())));
      return Result<RangeRef>(RangeRef{sheet->key, {CellRect{at->row, at->col, at->row, at->col}}});
    }
    case ExprKind::SheetRangeRead: {
      if (n.range_read_property() != RangeReadProperty::Value) return std::nullopt;
      const std::string_view address = code.text(n.address());
      auto head = resolve_checked_head(state, code, n.sheet());
      if (!head) return Result<RangeRef>(fail(std::move(head.error())));
      if (const auto* range = std::get_if<RangeRef>(&*head)) return range_relative_range(*range, address);
      const auto* sheet = std::get_if<SheetName>(&*head);
      const auto grid_rect = parse_grid_rect(address);
      // A grid address wins over a defined name, which is looked up only when the text does not
      // parse as an address. The name's own sheet then replaces the one written in front, and a
      // name with several areas is refused.
      if (!grid_rect) {
        auto named = resolve_defined_name_range(state, address);
        if (!named || named->areas.size() != 1) return Result<RangeRef>(fail(msg_invalid_address("SheetRangeRead", address)));
        return Result<RangeRef>(RangeRef{named->sheet, {ordered_rect(named->areas.front())}});
      }
      const CellRect rect = *grid_rect;
      return Result<RangeRef>(RangeRef{sheet->key, {ordered_rect(rect)}});
    }
    case ExprKind::PropertyRead:
    case ExprKind::MethodCall:
    case ExprKind::WithMember: {
      // r.Cells, Selection.Rows, ws.UsedRange, r.Columns(2), .Cells and .Cells(1, 2) in a With
      // block: a member of an object that gives a range.
      const bool with_args = n.kind == ExprKind::MethodCall;
      const bool of_with = n.kind == ExprKind::WithMember;
      // Only a single member after the dot is handled here; a longer chain in a With block is left
      // to the caller.
      if (of_with && code.exprs().texts(n.members()).size() != 1) return std::nullopt;
      const std::string_view member = code.text(with_args ? n.method()
                                                : of_with ? code.exprs().texts(n.members()).front()
                                                          : n.member());
      // An absent base name stands for the object of the innermost With block, which is why the
      // branch below asks for an open block when there is no name.
      const TextRef base_name = of_with ? TextRef{} : n.object();
      if (!base_name.absent()) {
        const std::string_view word = code.text(base_name);
        // The name is tested before it is resolved, so that a word that is neither ActiveSheet nor
        // an object variable gives "not a range" and not an error. The comparison expects the text
        // in lower case.
        if (word != "activesheet" &&
            find_object_var(state, resolve_symbol(state.program.symbols, code, base_name)) == nullptr) {
          return std::nullopt;
        }
      } else if (state.run.with_stack.empty()) {
        return std::nullopt;
      }
      auto base = resolve_object_keyword(state, code, base_name);
      if (!base) return Result<RangeRef>(fail(std::move(base.error())));
      if (!*base || std::holds_alternative<NothingRef>(**base)) return std::nullopt;
      const std::span<const ExprId> arg_list = with_args ? code.expr_list(n.args()) : std::span<const ExprId>();
      // A null argument pointer marks a plain member read, while a pointer to an empty list marks
      // a call without arguments; object_step is thus told r.Cells and r.Cells() apart.
      auto stepped = object_step(state, code, **base, member, with_args ? &arg_list : nullptr);
      if (!stepped) return std::nullopt;
      if (!*stepped) return Result<RangeRef>(fail(std::move(stepped->error())));
      if (auto* range = std::get_if<RangeRef>(&**stepped)) return Result<RangeRef>(std::move(*range));
      return std::nullopt;
    }
    case ExprKind::ObjectMember: {
      auto object = object_of_expression(state, code, id);
      if (!object) return std::nullopt;
      if (!*object) return Result<RangeRef>(fail(std::move(object->error())));
      if (auto* range = std::get_if<RangeRef>(&**object)) return Result<RangeRef>(std::move(*range));
      // A member that gives another kind of object is left to the caller, unlike a Name or Call
      // below, which fails with a type mismatch.
      return std::nullopt;
    }
    case ExprKind::Name:
    case ExprKind::Call: {
      auto object = object_of_expression(state, code, id);
      if (!object) return std::nullopt;
      if (!*object) return Result<RangeRef>(fail(std::move(object->error())));
      if (auto* range = std::get_if<RangeRef>(&**object)) return Result<RangeRef>(std::move(*range));
      // Another object where a range or a value is wanted (it was evaluated already: a Function
      // that gave it is not called again).
      return Result<RangeRef>(fail(std::string(kMsgTypeMismatch)));
    }
    default:
      return std::nullopt;
  }
}

// Rows and columns are ordered independently, so corners that cross are handled too: A3:B1, rows 3
// to 1 and columns 1 to 2, becomes rows 1 to 3 and columns 1 to 2, that is A1:B3.
CellRect ordered_rect(const CellRect& rect) {
  return CellRect{std::min(rect.first_row, rect.last_row), std::min(rect.first_col, rect.last_col),
                  std::max(rect.first_row, rect.last_row), std::max(rect.first_col, rect.last_col)};
}

Result<Value> eval_cells_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto at = eval_cell_position(state, code, n.row(), n.col());
  if (!at) return fail(std::move(at.error()));
  return active_cell_value(state, at->row, at->col);
}

// Repeats the grid check of eval_cell_position because callers outside this path may hold indexes
// that came straight from cell_index_arg.
Result<Value> active_cell_value(VmState& state, uint32_t row, uint32_t col) {
  // Off the grid there is no cell to read (Cells(1, 20000): error 1004).
  if (row > kMaxSheetRows || col > kMaxSheetCols) return fail(kMsgApplicationDefinedError);
  return active_value_shown(state, row, col);
}

Result<Value> eval_range_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const std::string_view address = code.text(n.address());
  auto target = resolve_range_object(state, address);
  if (!target) return fail(msg_invalid_address("RangeRead", address));
  for (CellRect& area : target->areas) area = ordered_rect(area);
  // Properties other than Value take the whole target with all its areas; the reduction to the
  // first area below applies to values only.
  if (n.range_read_property() != RangeReadProperty::Value) {
    return range_property_value(state, *target, n.range_read_property());
  }
  // A defined name or a qualified address may lie on another sheet than the active one, and a list
  // of areas reads as its first.
  if (target->sheet != state.workbook.active_sheet || target->areas.size() != 1) {
    // For "B2:C3,E5" this reads B2:C3 and leaves E5 out.
    return range_value_read(state, RangeRef{target->sheet, {ordered_rect(target->areas.front())}});
  }
  // Exactly one area on the active sheet is left at this point, already ordered.
  return active_sheet_rect_value(state, target->areas.front());
}

Result<Value> eval_range_offset_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const std::string_view address = code.text(n.address());
  const auto target = resolve_range_object(state, address);
  // The offset is taken from one cell, so a block, a list of areas or an unknown name is refused
  // before either offset is evaluated.
  if (!target || target->areas.size() != 1 || !target->areas.front().is_single_cell()) {
    return fail(msg_invalid_address("RangeOffsetRead", address));
  }
  const CellAddress anchor_cell{target->areas.front().first_row, target->areas.front().first_col};
  const CellAddress* anchor = &anchor_cell;
  auto row_offset = eval_offset(state, code, n.row_offset());
  if (!row_offset) return fail(std::move(row_offset.error()));
  auto col_offset = eval_offset(state, code, n.col_offset());
  if (!col_offset) return fail(std::move(col_offset.error()));
  // A cell off the sheet is Excel's error 1004, as the offset of a range object is.
  const __int128 row = static_cast<__int128>(anchor->row) + *row_offset;
  const __int128 col = static_cast<__int128>(anchor->col) + *col_offset;
  if (row < 1 || row > kMaxSheetRows || col < 1 || col > kMaxSheetCols) return fail(kMsgApplicationDefinedError);
  // Narrowing loses nothing here, because the check above has bounded both coordinates by the
  // grid.
  const auto r = static_cast<uint32_t>(row);
  const auto c = static_cast<uint32_t>(col);
  // The anchor may come from a defined name or a qualified address, and the moved cell stays on
  // the anchor's sheet.
  if (target->sheet != state.workbook.active_sheet) return range_value_read(state, RangeRef{target->sheet, {CellRect{r, c, r, c}}});
  return active_value_shown(state, r, c);
}

// Cells.Find(...).Row / .Column: the search over every cell of the active sheet. Nothing found is
// Nothing, whose Row is error 91.
Result<Value> eval_cells_find(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const RangeRef sheet{state.workbook.active_sheet, {CellRect{1, 1, kMaxSheetRows, kMaxSheetCols}}};
  auto found = find_cell(state, code, code.expr_list(n.find_args()), "Cells", sheet);
  // Two layers are unpacked: the Result fails when the search itself cannot run, and the value
  // inside it is empty when the search ran without a match.
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(kMsgObjectNotSet);
  return Value::integer(n.want_row() ? (*found)->row : (*found)->col);
}

Result<Value> eval_sheet_cells_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto head = resolve_checked_head(state, code, n.sheet());
  if (!head) return fail(std::move(head.error()));
  if (const auto* range = std::get_if<RangeRef>(&*head)) {
    auto cell = range_cells(state, code, *range, n.row(), n.col());
    if (!cell) return fail(std::move(cell.error()));
    return range_value_read(state, *cell);
  }
  const auto* sheet = std::get_if<SheetName>(&*head);
  auto at = eval_cell_position(state, code, n.row(), n.col());
  if (!at) return fail(std::move(at.error()));
  // For this kind of node the direction field carries the mark that tells Value2 from Value.
  return sheet_cell_value(state, sheet->key, at->row, at->col, n.direction == kSheetCellsReadValue2);
}

// Value and Value2 part ways after the common conversion. A cell holding 45000 under a date format
// reads as a Date through Value and stays 45000 through Value2, and a cell that holds a Date gives
// its serial as a Double through Value2.
Value sheet_cell_value(const VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col, bool value2) {
  const SheetCells* cells = find_sheet_cells(state.workbook, sheet_key);
  if (cells == nullptr) return Value::empty();
  Value value = cell_value_for_vba(cells->value_at(row, col));
  if (!value2) return cell_value_shown(state.workbook, sheet_key, row, col, std::move(value));
  if (value.is_date()) return Value::number(static_cast<double>(value.as_date()), kKindDouble);
  return value;
}

Result<Value> eval_sheet_range_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const std::string_view address = code.text(n.address());
  auto head = resolve_checked_head(state, code, n.sheet());
  if (!head) return fail(std::move(head.error()));
  if (const auto* range = std::get_if<RangeRef>(&*head)) {
    auto sub = range_relative_range(*range, address);
    if (!sub) return fail(std::move(sub.error()));
    // The address counts from the base range and not from A1 of the sheet. Value goes through the
    // same call as the other properties here, so this branch needs no separate read.
    return range_property_value(state, *sub, n.range_read_property());
  }
  const auto* sheet = std::get_if<SheetName>(&*head);
  const auto grid_rect = parse_grid_rect(address);
  if (!grid_rect) {
    // A defined name of the workbook: the range lies on the sheet its target names.
    auto named = resolve_defined_name_range(state, address);
    if (!named || named->areas.size() != 1) return fail(msg_invalid_address("SheetRangeRead", address));
    return range_property_value(state, RangeRef{named->sheet, {ordered_rect(named->areas.front())}},
                                n.range_read_property());
  }
  const CellRect rect = *grid_rect;
  if (n.range_read_property() != RangeReadProperty::Value) {
    return range_property_value(state, RangeRef{sheet->key, {ordered_rect(rect)}}, n.range_read_property());
  }
  // The rectangle may still be unordered: a single cell has equal corners, and rect_array_value
  // orders the rest itself.
  if (rect.is_single_cell()) return sheet_cell_value(state, sheet->key, rect.first_row, rect.first_col, false);
  return rect_array_value(state, sheet->key, rect);
}

// Evaluating this node as a value fails whatever it names, since a sheet reference alone has no
// value to give.
Result<Value> eval_workbook_sheet_ref(VmState&, const ModuleCode&, const ExprNode&) {
  return fail(kMsgWorkbookSheetRefAlone);
}

Result<Value> eval_rows_count(VmState&, const ModuleCode&, const ExprNode&) { return Value::integer(kGridRows); }

Result<Value> eval_columns_count(VmState&, const ModuleCode&, const ExprNode&) {
  return Value::integer(kGridColumns);
}

Result<Value> eval_cells_end(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto at = eval_cell_position(state, code, n.row(), n.col());
  if (!at) return fail(std::move(at.error()));
  const XlDirection direction = n.xl_direction();
  const bool vertical = direction == XlDirection::Up || direction == XlDirection::Down;
  // The property read along the other axis is the start coordinate unchanged.
  if (vertical && n.want_column()) return Value::integer(at->col);
  if (!vertical && !n.want_column()) return Value::integer(at->row);
  const LineAxis axis = vertical ? LineAxis::Column : LineAxis::Row;
  const uint32_t line = vertical ? at->col : at->row;
  const uint32_t start = vertical ? at->row : at->col;
  const bool forward = direction == XlDirection::Down || direction == XlDirection::ToRight;
  auto end = range_end(state, axis, line, start, forward);
  if (!end) return fail(std::move(end.error()));
  return Value::integer(*end);
}

Result<Value> eval_active_sheet_name(VmState& state, const ModuleCode&, const ExprNode&) {
  return Value::str(state.workbook.active_sheet);
}

Result<Value> eval_worksheet_var(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
  auto object = lookup_object_var_or_member(state, name);
  // An unknown name and a variable holding something other than a worksheet end in the same error
  // below.
  if (object) {
    if (const auto* sheet = std::get_if<WorksheetRef>(&*object)) return Value::str(sheet->sheet);
  }
  return fail(fmt::format("'{}' is not a Worksheet object variable", code.text(n.name())));
}

std::string msg_invalid_address(std::string_view kind, std::string_view address) {
  return fmt::format("{}: invalid address '{}'", kind, address);
}

// The label tells cell_index_arg which coordinate it is converting. The comparison with the grid
// limits comes afterwards, in eval_cell_position or active_cell_value, so a new caller has to make
// it too.
Result<uint32_t> eval_cell_index(VmState& state, const ModuleCode& code, ExprId id, std::string_view label) {
  auto v = vm_eval_expr(state, code, id);
  if (!v) return fail(std::move(v.error()));
  return cell_index_arg(*v, label);
}

}  // namespace vorpane
