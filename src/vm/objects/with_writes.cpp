/*
 * Carries out a statement that starts with a dot inside a With block, either with a value
 * (vba_member_assign) or without one (vba_member_method). Both ask current_with_object for the
 * target, settle the special targets first, then turn a Cells or Range path into a RangeRef and
 * act on it. Assignments to cells go to range_value_write for values and formulas and to
 * range_property_write for looks and hidden lines; what neither takes ends in
 * range_member_not_held. Failures travel back as a Result, so the first one ends the statement.
 */
#include "vm/objects/with_writes.h"

#include "parser/object_model_stmt_parser.h"
#include "types/address.h"
#include "vm/engine/copy_paste_stmts.h"
#include "vm/engine/element_store.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/implicit_objects.h"
#include "vm/objects/index_args.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_styles.h"
#include "vm/objects/range_values.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"
#include "vm/objects/workbook_refs.h"
#include "vm/procedures/class_members.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"
#include "workbook/cell_styles.h"
#include "workbook/grid_limits.h"
#include "workbook/hidden_lines.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The sheet a Cells or Range path is taken on when the target is no Range: the target worksheet,
// else the active sheet.
std::string path_sheet(const VmState& state, const ObjectRef& object) {
  if (const auto* ws = std::get_if<WorksheetRef>(&object)) return ws->sheet;
  return state.workbook.active_sheet;
}

// The cell that .Cells(row, col) names. On a Range target range_cells resolves the position; on
// any other target the indexes are sheet positions, evaluated row first, so a failing row leaves
// the column expression unevaluated. The result is a single one-cell area: .Cells(2, 3) gives rows
// 2 to 2 and columns 3 to 3.
Result<RangeRef> cells_path_range(VmState& state, const ModuleCode& code, const Stmt& stmt, const ObjectRef& object) {
  if (const auto* range = std::get_if<RangeRef>(&object)) return range_cells(state, code, *range, stmt.row(), stmt.col());
  auto row_value = vm_eval_expr(state, code, stmt.row());
  if (!row_value) return fail(std::move(row_value.error()));
  auto row = cell_index_arg(*row_value, "row");
  if (!row) return fail(std::move(row.error()));
  auto col_value = vm_eval_expr(state, code, stmt.col());
  if (!col_value) return fail(std::move(col_value.error()));
  auto col = cell_index_arg(*col_value, "col");
  if (!col) return fail(std::move(col.error()));
  return RangeRef{path_sheet(state, object), {CellRect{*row, *col, *row, *col}}};
}

// On a Range target the address is resolved together with that range; otherwise it is parsed as a
// grid address, and text that does not parse fails instead of giving an empty range. The corners
// are put in order before the RangeRef is built, because the loops over an area run from its first
// line up to its last.
Result<RangeRef> range_path_range(const VmState& state, std::string_view address, const ObjectRef& object) {
  if (const auto* range = std::get_if<RangeRef>(&object)) return range_relative_range(*range, address);
  const auto grid_rect = parse_grid_rect(address);
  if (!grid_rect) return fail(msg_with_range_invalid_address(address));
  const CellRect rect = ordered_rect(*grid_rect);
  return RangeRef{path_sheet(state, object), {rect}};
}

constexpr std::string_view kMsgHiddenNeedsWholeLines = "Unable to set the Hidden property of the Range class";

// The comparison is exact, so the member text must arrive in lower case.
bool is_cell_value_member(std::string_view member) {
  return member == "value" || member == "value2" || member == "formula" || member == "formula2";
}

// An assignment to a Range member the model does not hold: skipped when it only changes the look
// of the cells, else run-time error 438, since skipping it would leave the cells unchanged while
// the macro goes on as if they had changed.
Result<void> range_member_not_held(VmState& state, std::span<const std::string_view> members) {
  // An empty member list counts as screen-only, and testing for it first keeps front() from being
  // called on an empty span.
  if (members.empty() || is_screen_only_member(members.front())) {
    note_screen_only_statement(state);
    return {};
  }
  std::string path;
  for (std::string_view m : members) {
    if (!path.empty()) path += '.';
    path += m;
  }
  return fail(member_not_supported_message("Range", path));
}

// An empty optional means the path is no property handled here, and the caller goes on to
// range_member_not_held; a Result, failed or not, settles the statement. The range is taken by
// value because its areas may be widened in place.
std::optional<Result<void>> range_entire_property_write(VmState& state, RangeRef range,
                                                        std::span<const std::string_view> members, const Value& value) {
  // For B2:C3, .EntireRow.Hidden = True widens the area to rows 2 to 3 over all columns, drops the
  // first member and goes on as a plain "hidden" write, which accepts whole lines only.
  if (members.size() == 2 && (members.front() == "entirerow" || members.front() == "entirecolumn")) {
    for (CellRect& area : range.areas) area = entire_lines_of(area, members.front() == "entirecolumn");
    members = members.subspan(1);
  }
  // .Font.Bold = v: a formatting member's path, written as one property.
  const std::string path = joined_member_path(members);
  // A path of several members goes on only when it names a style. A single member is passed on
  // unchecked, since range_property_write itself answers with nothing for a property it does not
  // know.
  if (members.size() != 1 && !is_range_style_path(path)) return std::nullopt;
  return range_property_write(state, range, path, value);
}

}  // namespace

// Keeps the area's span in one direction and stretches the other to the grid limits: for D5:E9,
// columns gives columns 4 to 5 from row 1 to kMaxSheetRows, and rows gives rows 5 to 9 from column
// 1 to kMaxSheetCols.
CellRect entire_lines_of(const CellRect& area, bool columns) {
  if (columns) return CellRect{1, area.first_col, kMaxSheetRows, area.last_col};
  return CellRect{area.first_row, 1, area.last_row, kMaxSheetCols};
}

std::optional<Result<void>> range_property_write(VmState& state, const RangeRef& range, std::string_view property,
                                                 const Value& value) {
  // Styles are tried first; an empty answer means the property is no style, and the search goes on
  // below.
  if (auto styled = range_style_write(state, range, property, value)) return styled;
  if (property == "numberformat") {
    const std::string code = vba_value_to_text(value);
    for (const CellRect& area : range.areas) {
      if (auto set = set_number_format_codes(state.workbook, range.sheet, area, code); !set) return set;
    }
    return Result<void>{};
  }
  if (property != "hidden") return std::nullopt;
  auto hidden = vba_value_to_boolean(value);
  if (!hidden) return Result<void>(fail(std::move(hidden.error())));
  // Every area is checked before any line changes, so a refused range hides nothing.
  for (const CellRect& area : range.areas) {
    const bool whole_rows = area.first_col == 1 && area.last_col >= kMaxSheetCols;
    const bool whole_columns = area.first_row == 1 && area.last_row >= kMaxSheetRows;
    if (!whole_rows && !whole_columns) return Result<void>(fail(std::string(kMsgHiddenNeedsWholeLines)));
  }
  for (const CellRect& area : range.areas) {
    // The row test comes first, so an area that covers the whole sheet is hidden or shown by its
    // rows and not by its columns.
    if (area.first_col == 1 && area.last_col >= kMaxSheetCols) {
      for (uint32_t row = area.first_row; row <= area.last_row; ++row) {
        set_row_hidden_flag(state.workbook, range.sheet, row, *hidden);
      }
    } else {
      for (uint32_t col = area.first_col; col <= area.last_col; ++col) {
        set_column_hidden_flag(state.workbook, range.sheet, col, *hidden);
      }
    }
  }
  return Result<void>{};
}

// The target is checked before the path is resolved, so a target that is skipped or refused never
// has its Cells arguments evaluated.
Result<void> vba_member_method(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  if (target->screen_only) {
    note_screen_only_statement(state);
    return {};
  }
  // A record has no cells to act on, nor has the application.
  if (target->record_variable != kNoSymbol || target->application) return fail(kMsgObjectRequired);
  // Nothing has to be refused here: path_sheet would take it for any other object that is no
  // worksheet and fall back on the active sheet, whose cells would then be cleared.
  if (std::holds_alternative<NothingRef>(target->object)) return fail(kMsgObjectNotSet);
  std::vector<std::string_view> members;
  for (TextRef m : code.exprs().texts(stmt.members())) members.push_back(code.text(m));
  auto range = stmt.with_path() == WithPathKind::Cells ? cells_path_range(state, code, stmt, target->object)
                                                       : range_path_range(state, code.text(stmt.address()), target->object);
  if (!range) return fail(std::move(range.error()));
  if (members.size() == 1 && (members.front() == "clear" || members.front() == "clearcontents")) {
    // The flag is true for ClearContents and is all that tells the two methods apart in this call.
    return range_clear_areas(state, *range, members.front() == "clearcontents");
  }
  if (members.size() == 1 && (members.front() == "select" || members.front() == "activate")) {
    // .Range("B2").Select in a With block: the selection moves.
    return select_or_activate(state, *range, members.front() == "select");
  }
  return range_member_not_held(state, members);
}

void store_record_variable_field(VmState& state, Symbol name, std::span<const std::string_view> path, Value value) {
  Value* holder = state.run.vars.locals.find(name);
  if (holder == nullptr) {
    // A module-level value that is no record is passed over and left as it is; the field then goes
    // into a new local of the same name.
    Value* module = lookup_module_value_mut(state, name);
    if (module != nullptr && module->is_record()) holder = module;
  }
  if (holder == nullptr) {
    state.run.vars.locals.set(name, Value::record(Record{}));
    // Looked up again because the store must go into the value the table holds, not into the
    // temporary that was passed to set.
    holder = state.run.vars.locals.find(name);
  }
  store_nested_element(*holder, path, std::move(value));
}

// The branches run from special targets to object kinds, and each one that moves `value` also
// returns, so no later branch sees a moved-from value. A new branch must keep to this.
Result<void> vba_member_assign(VmState& state, const ModuleCode& code, const Stmt& stmt, Value value) {
  // The budgets are checked before the target is looked up, so a value over them changes nothing.
  if (auto checked = check_value_budgets(state, value); !checked) return checked;
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  const std::span<const TextRef> member_refs = code.exprs().texts(stmt.members());
  std::vector<std::string_view> members;
  members.reserve(member_refs.size());
  for (TextRef m : member_refs) members.push_back(code.text(m));
  // The group is put in front of the written members: a style_group of "font" and the member
  // "bold" give "font.bold", the same form of path that .Font.Bold gives on a range. This comes
  // before the screen_only test, so a target with both set is written, not skipped.
  if (target->style_cells && stmt.with_path() == WithPathKind::Members && !members.empty()) {
    // .Bold = True inside With Range("A1").Font.
    const std::string path = target->style_group + "." + joined_member_path(members);
    return std::move(*range_style_write(state, *target->style_cells, path, value));
  }
  if (target->screen_only) {
    note_screen_only_statement(state);
    return {};
  }
  if (target->application) {
    if (stmt.with_path() != WithPathKind::Members || members.size() != 1) {
      return fail(member_not_supported_message("Application", members.empty() ? std::string_view() : members.front()));
    }
    return application_property_set(state, members.front(), value);
  }

  if (stmt.with_path() != WithPathKind::Members) {
    // .Cells(r, c) = v and .Range("x").Value = v write the cells; .Cells(2, 3).Font.Bold = v sets a
    // look the model does not hold, so it leaves the cell alone.
    const bool writes_values = members.empty() || (members.size() == 1 && is_cell_value_member(members.front()));
    auto range = stmt.with_path() == WithPathKind::Cells ? cells_path_range(state, code, stmt, target->object)
                                                         : range_path_range(state, code.text(stmt.address()), target->object);
    if (!range) return fail(std::move(range.error()));
    if (writes_values) {
      // .Cells(1, 1) = v has no member and is written as a plain value, with both flags false.
      // "formula" sets only the formula flag, while "formula2" sets both.
      const bool formula2 = !members.empty() && members.back() == "formula2";
      return range_value_write(state, *range, formula2 || (!members.empty() && members.back() == "formula"),
                               std::move(value), formula2);
    }
    if (auto written = range_entire_property_write(state, *range, members, value)) return std::move(*written);
    return range_member_not_held(state, members);
  }

  // A record target is named by its variable's symbol, so it is settled before the tests on the
  // kind of target->object.
  if (target->record_variable != kNoSymbol) {
    store_record_variable_field(state, target->record_variable, members, std::move(value));
    return {};
  }
  const ObjectRef& object = target->object;
  const std::string_view first = members.empty() ? std::string_view() : members.front();
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    if (first == "formula" || first == "formula2") {
      return range_value_write(state, *range, true, std::move(value), first == "formula2");
    }
    if (first == "value" || first == "value2") return range_value_write(state, *range, false, std::move(value));
    if (auto written = range_entire_property_write(state, *range, members, value)) return std::move(*written);
    return range_member_not_held(state, members);
  }
  if (const auto* instance = std::get_if<ClassInstanceRef>(&object)) {
    if (members.empty()) return fail(vm_error_member_name_empty(true));
    const Symbol member = resolve_symbol(state.program.symbols, code, member_refs.front());
    // Stays empty unless the target carries an interface name, which is then passed along with the
    // member.
    const std::optional<std::string_view> via =
        target->interface_name ? std::optional<std::string_view>(*target->interface_name) : std::nullopt;
    return assign_class_member(state, instance->id, member, std::move(value), via);
  }
  if (const auto* ws = std::get_if<WorksheetRef>(&object)) {
    // The target holds the sheet's key, not the sheet, so the sheet is checked again at each
    // assignment.
    if (auto live = require_live_worksheet(state, ws->sheet); !live) return live;
    if (members.empty()) return fail(vm_error_member_name_empty(false));
    // Only whole numbers, floats, strings and Booleans go on to the property write; an array, a
    // record or Null fails here with its text in the message.
    if (!(value.is_integer() || value.is_float() || value.is_str() || value.is_boolean())) {
      return fail(msg_worksheet_property_value(first, vba_value_to_text(value)));
    }
    return worksheet_property_write(state, SheetName{ws->sheet, lookup_sheet_alias(state, ws->sheet)}, first, value);
  }
  if (const auto* d = std::get_if<DictionaryRef>(&object)) {
    if (members.size() != 1) return fail(member_not_supported_message("Dictionary", first));
    return dictionary_member_write(state, d->id, first, value);
  }
  if (std::holds_alternative<CollectionRef>(object)) return fail(member_not_supported_message("Collection", first));
  if (std::holds_alternative<WorkbookRef>(object)) return fail(member_not_supported_message("Workbook", first));
  // Reached by each object kind that no branch above has taken.
  return fail(member_not_supported_message("Object", first));
}

}  // namespace vorpane
