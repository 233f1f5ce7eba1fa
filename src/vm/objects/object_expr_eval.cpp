#include "vm/objects/object_expr_eval.h"

#include "types/optional_view.h"
#include "vm/engine/collection_keys.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/index_args.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_find.h"
#include "vm/objects/occupancy_search.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_borders.h"
#include "vm/objects/range_values.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/special_cells.h"
#include "vm/objects/with_targets.h"
#include "vm/procedures/argument_binding.h"
#include "workbook/grid_limits.h"
#include "parser/object_model_stmt_parser.h"
#include "parser/parse_try.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_messages.h"
#include "vm/procedures/class_members.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/property_calls.h"
#include "vm/vm_state.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace vorpane {
namespace {

// The module Function of that name when it is declared with an object return type.
// A built-in return type (As Long) is never an object one, so most calls skip the name test.
bool returns_object(const VmState& state, const ProcEntry& f) {
  return f.function != nullptr && f.function->return_type && f.result_type == ScalarType::None &&
         is_object_type_name(state, *f.function->return_type);
}

ProcHandle object_function(const VmState& state, Symbol name) {
  // Most statements name variables in a module with no Function at all: no lookup then.
  if (state.program.functions.empty()) return nullptr;
  auto it = state.program.functions.find(name);
  if (it == state.program.functions.end() || !returns_object(state, *it->second)) return nullptr;
  return it->second;
}

bool is_object_array(const VmState& state, Symbol name) { return state.run.vars.object_arrays.contains(name); }

// Takes the next identity of a kind; the counter stays put once it reaches the largest value.
Result<uint64_t> take_identity(uint64_t& counter, const char* exhausted) {
  if (counter == std::numeric_limits<uint64_t>::max()) return fail(exhausted);
  return counter++;
}

// Makes the record under `id` in its table, the table's growth charged to the run's memory
// before it is made: a run that makes records past the bound stops with the budget error instead.
// The grown table is built while the old one is still held, so both count: a million nested
// Collections once passed the bound by the old table's size as the table doubled.
template <class Table>
Result<void> make_record(const VmState& state, Table& table, ArrayCharge& slots, uint64_t id) {
  if (const uint64_t built = table.bytes_built_for_room(1); built != 0) {
    auto room = check_run_array_room(state, storage_values(built));
    if (!room) return room;
  }
  if (auto [at, made] = table.try_emplace(id); !made) at->second = typename Table::mapped_type{};
  slots.resize(table_slot_values<Table>(table.capacity()));
  return {};
}

Result<ObjectRef> new_collection(VmState& state) {
  auto id = take_identity(state.run.next_collection_id, kMsgCollectionIdentityExhausted);
  if (!id) return fail(std::move(id.error()));
  // Made in its place: a macro that makes a Collection per record does this per record.
  CollectionTables& tables = state.run.objects;
  if (auto made = make_record(state, tables.collections, tables.collection_slots, *id); !made) {
    return fail(std::move(made.error()));
  }
  return ObjectRef(CollectionRef{*id});
}

Result<ObjectRef> new_dictionary(VmState& state) {
  auto id = take_identity(state.run.next_dictionary_id, kMsgDictionaryIdentityExhausted);
  if (!id) return fail(std::move(id.error()));
  CollectionTables& tables = state.run.objects;
  if (auto made = make_record(state, tables.dictionaries, tables.dictionary_slots, *id); !made) {
    return fail(std::move(made.error()));
  }
  return ObjectRef(DictionaryRef{*id});
}

Result<ObjectRef> new_class(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  auto id = create_class_instance(state, code.text(node.class_name()));
  if (!id) return fail(std::move(id.error()));
  return ObjectRef(ClassInstanceRef{*id});
}

}  // namespace

Result<ObjectRef> new_object_of_type(VmState& state, std::string_view type) {
  if (type == "collection") return new_collection(state);
  if (type == "scripting.dictionary") return new_dictionary(state);
  auto id = create_class_instance(state, type);
  if (!id) return fail(std::move(id.error()));
  return ObjectRef(ClassInstanceRef{*id});
}

namespace {

// Range("...") as an object: an area list on the active sheet or a defined name.
Result<ObjectRef> range_at_address(const VmState& state, std::string_view text) {
  auto range = resolve_range_object(state, text);
  if (!range) return fail(msg_range_invalid_address(text));
  return ObjectRef(std::move(*range));
}

Result<ObjectRef> range_object(Result<RangeRef> range) {
  if (!range) return fail(std::move(range.error()));
  return ObjectRef(std::move(*range));
}

// A value as a 64-bit integer: its number truncated toward zero, saturated, NaN 0.
Result<int64_t> eval_i64(VmState& state, const ModuleCode& code, ExprId e) {
  auto value = vm_eval_expr(state, code, e);
  if (!value) return fail(std::move(value.error()));
  auto number = vba_value_to_number(*value);
  if (!number) return fail(std::move(number.error()));
  return vba_trunc_to_int(*number);
}

// The object a Dictionary holds under the key: a missing key or a value item is no object (424).
Result<ObjectRef> dictionary_object(const VmState& state, uint64_t id, const Value& key) {
  auto it = state.run.objects.dictionaries.find(id);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  auto typed = dictionary_key_of_value(key, it->second.compare_mode);
  if (!typed) return fail(std::move(typed.error()));
  const auto at = dictionary_find(it->second, *typed);
  if (!at) return fail(kMsgObjectRequired);
  const auto* object = std::get_if<ObjectRef>(&it->second.entry(*at).item);
  if (object == nullptr) return fail(kMsgObjectRequired);
  return *object;
}

// x(i), x.Item(i), .Item(i).
Result<ObjectRef> item(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  const ExprId index[] = {node.index()};
  if (node.object().present()) {
    const Symbol name = resolve_symbol(state.program.symbols, code, node.object());
    if (is_object_array(state, name)) return get_object_array_element(state, code, name, index);
    if (!lookup_object_var(state, name)) {
      if (ProcHandle f = object_function(state, name)) return call_function_for_object(state, *f, code, index);
    }
  }
  auto range = range_target(state, code, node.object());
  if (!range) return fail(std::move(range.error()));
  if (*range) return range_object(range_item(state, code, **range, index));
  auto instance = class_instance_target(state, code, node.object());
  if (!instance) return fail(std::move(instance.error()));
  if (*instance) {
    const auto via = object_interface_name(state, code, node.object());
    return call_property_get_item_object(state, **instance, code, node.index(), optional_view(via));
  }
  auto dictionary = dictionary_target(state, code, node.object());
  if (!dictionary) return fail(std::move(dictionary.error()));
  if (*dictionary) {
    auto key = vm_eval_expr(state, code, node.index());
    if (!key) return fail(std::move(key.error()));
    return dictionary_object(state, **dictionary, *key);
  }
  auto collection = collection_target(state, code, node.object());
  if (!collection) return fail(std::move(collection.error()));
  auto key = vm_eval_expr(state, code, node.index());
  if (!key) return fail(std::move(key.error()));
  return require_object(state, *collection, *key);
}

// name(args): an item of a Range variable, an object Function's result or an object array's element.
Result<ObjectRef> call_by_name(VmState& state, const ModuleCode& code, Symbol name, std::span<const ExprId> args) {
  std::optional<ObjectRef> held = lookup_object_var(state, name);
  if (held) {
    if (auto* range = std::get_if<RangeRef>(&*held)) return range_object(range_item(state, code, *range, args));
  }
  if (!is_object_array(state, name) && !held) {
    if (ProcHandle f = object_function(state, name)) return call_function_for_object(state, *f, code, args);
    // A Function declared without an object type gives no object here: say so, rather than
    // calling it an array.
    if (auto it = state.program.functions.find(name); it != state.program.functions.end()) {
      return fail(msg_function_not_object(it->second->proc->name));
    }
    // Intersect(r1, r2) is Application's, which is not built; it is no array either.
    if (symbol_name(state, name) == "intersect") return fail(member_not_supported_message("Application", "intersect"));
  }
  return get_object_array_element(state, code, name, args);
}

// name(args) with other than one argument.
Result<ObjectRef> call(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  return call_by_name(state, code, resolve_symbol(state.program.symbols, code, node.name()),
                      code.expr_list(node.args()));
}

// Whether call_by_name takes name(args) as an object: a Range variable, an object array or an
// object Function (a variable of another object kind indexes to a value, not an object).
bool names_object_call(const VmState& state, Symbol name) {
  if (const ObjectRef* held = find_object_var(state, name)) return std::holds_alternative<RangeRef>(*held);
  return is_object_array(state, name) || object_function(state, name) != nullptr;
}

bool is_string_literal(const ModuleCode& code, ExprId e) { return code.expr(e).kind == ExprKind::StrLiteral; }

// The smallest rectangle holding every stored cell of the sheet whose value is not Empty; A1 for
// none (or no sheet).
CellRect used_range(const VmState& state, std::string_view sheet) {
  CellRect used{std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max(), 0, 0};
  if (const SheetCells* cells = find_sheet_cells(state.workbook, sheet)) {
    cells->for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
      if (v.is_empty()) return;
      used.first_row = std::min(used.first_row, row);
      used.first_col = std::min(used.first_col, col);
      used.last_row = std::max(used.last_row, row);
      used.last_col = std::max(used.last_col, col);
    });
  }
  if (used.last_row == 0) return CellRect{1, 1, 1, 1};
  return used;
}

Result<ObjectRef> workbook_member(VmState& state, const ModuleCode& code, std::string_view member,
                                  const std::span<const ExprId>* args) {
  if (args == nullptr) {
    if (member == "activesheet") return ObjectRef(WorksheetRef{state.workbook.active_sheet});
    return fail(msg_member_requires_instance(member));
  }
  if ((member == "sheets" || member == "worksheets") && args->size() == 1) {
    auto sheet = resolve_worksheet_name(state, code, args->front());
    if (!sheet) return fail(std::move(sheet.error()));
    if (auto exists = require_sheet(state, sheet->display, sheet->key); !exists) return fail(std::move(exists.error()));
    return ObjectRef(WorksheetRef{std::move(sheet->key)});
  }
  return fail(msg_workbook_method(member));
}

Result<ObjectRef> worksheet_member(VmState& state, const ModuleCode& code, const WorksheetRef& sheet,
                                   std::string_view member, const std::span<const ExprId>* args) {
  if (auto live = require_live_worksheet(state, sheet.sheet); !live) return fail(std::move(live.error()));
  if (args == nullptr) {
    if (member == "usedrange") return range_object_single_area(sheet.sheet, used_range(state, sheet.sheet));
    // Rows, Columns and Cells of a sheet: all of its cells.
    if (member == "rows" || member == "columns" || member == "cells") {
      return range_object_single_area(sheet.sheet, CellRect{1, 1, kMaxSheetRows, kMaxSheetCols});
    }
    // The sheet after or before it in tab order; Nothing past either end, as in VBA.
    if (member == "next" || member == "previous") {
      const auto& order = state.workbook.sheet_order;
      const auto at = std::find(order.begin(), order.end(), sheet.sheet);
      if (at == order.end()) return fail(kMsgApplicationDefinedError);
      if (member == "next") return std::next(at) == order.end() ? ObjectRef(NothingRef{}) : ObjectRef(WorksheetRef{*std::next(at)});
      return at == order.begin() ? ObjectRef(NothingRef{}) : ObjectRef(WorksheetRef{*std::prev(at)});
    }
    // ListObjects, Shapes, PivotTables, ...: members the model does not hold (438).
    return fail(member_not_supported_message("Worksheet", member));
  }
  if ((member == "cells" || member == "item") && args->size() == 1) {
    // ws.Cells(5): the fifth cell of the sheet, counted along the rows, as the sheet's Cells(5).
    const RangeRef all{std::string(sheet.sheet), {CellRect{1, 1, kMaxSheetRows, kMaxSheetCols}}};
    return range_object(range_item(state, code, all, *args));
  }
  if (member == "cells" || member == "item") {
    if (args->size() != 2) return fail(msg_worksheet_cells_args(member));
    auto row_value = vm_eval_expr(state, code, (*args)[0]);
    if (!row_value) return fail(std::move(row_value.error()));
    auto row = cell_index_arg(*row_value, "row");
    if (!row) return fail(std::move(row.error()));
    auto col_value = vm_eval_expr(state, code, (*args)[1]);
    if (!col_value) return fail(std::move(col_value.error()));
    auto col = cell_index_arg(*col_value, "col");
    if (!col) return fail(std::move(col.error()));
    return range_object_single_area(sheet.sheet, CellRect{*row, *col, *row, *col});
  }
  if (member == "range") {
    if (args->size() != 1 || !is_string_literal(code, args->front())) return fail(kMsgWorksheetRangeArgs);
    const std::string_view text = code.text(code.expr(args->front()).text());
    if (auto areas = parse_area_list(text)) return ObjectRef(RangeRef{sheet.sheet, std::move(*areas)});
    // A defined name of the workbook names its own sheet.
    if (auto named = resolve_defined_name_range(state, text)) return ObjectRef(std::move(*named));
    return fail(msg_worksheet_range_invalid(text));
  }
  if ((member == "rows" || member == "columns") && args->size() == 1) {
    // ws.Rows(2), ws.Rows("2:3"), ws.Columns("B"): whole lines of the sheet.
    auto value = vm_eval_expr(state, code, args->front());
    if (!value) return fail(std::move(value.error()));
    const bool columns = member == "columns";
    VP_TRY_ASSIGN(LineSpan span, line_span_arg(*value, columns));
    return range_object_single_area(sheet.sheet, columns ? CellRect{1, span.first, kMaxSheetRows, span.last}
                                                         : CellRect{span.first, 1, span.last, kMaxSheetCols});
  }
  // A method Excel's Worksheet has that gives no object here is not supported; any other name is
  // a typo, error 438 as VBA raises it.
  if (!is_object_model_member("Worksheet", member)) return fail(member_not_supported_message("Worksheet", member));
  return fail(msg_worksheet_method_no_object(member));
}

// The arguments of a member with two optional parameters, by position or by name (the names in
// lower case): the expression of each, kNoExpr where it is left out.
Result<std::array<ExprId, 2>> two_arguments(const ModuleCode& code, std::span<const ExprId> args, std::string_view member,
                                            std::string_view first, std::string_view second) {
  std::array<ExprId, 2> slots{kNoExpr, kNoExpr};
  size_t position = 0;
  for (ExprId arg : args) {
    const ExprNode& node = code.expr(arg);
    if (node.kind == ExprKind::NamedArg) {
      const std::string_view name = code.text(node.name());
      if (name != first && name != second) return fail(msg_range_named_argument(member, name));
      slots[name == first ? 0 : 1] = node.value();
      continue;
    }
    if (position >= 2) return fail(msg_range_argument_count(member));
    if (node.kind != ExprKind::OmittedArg) slots[position] = arg;
    ++position;
  }
  return slots;
}

// An argument as a whole number; `otherwise` when it is left out.
Result<int64_t> i64_or(VmState& state, const ModuleCode& code, ExprId e, int64_t otherwise) {
  if (e == kNoExpr) return otherwise;
  return eval_i64(state, code, e);
}

// A rectangle moved or sized by 64-bit amounts, when it still lies on the sheet.
Result<CellRect> placed_rect(int64_t first_row, int64_t first_col, int64_t rows, int64_t cols) {
  const int64_t last_row = first_row + rows - 1;
  const int64_t last_col = first_col + cols - 1;
  if (first_row < 1 || first_col < 1 || last_row > kMaxSheetRows || last_col > kMaxSheetCols) {
    return fail(kMsgApplicationDefinedError);
  }
  return CellRect{static_cast<uint32_t>(first_row), static_cast<uint32_t>(first_col), static_cast<uint32_t>(last_row),
                  static_cast<uint32_t>(last_col)};
}

int64_t area_row_count(const CellRect& r) { return int64_t{r.last_row} - r.first_row + 1; }
int64_t area_col_count(const CellRect& r) { return int64_t{r.last_col} - r.first_col + 1; }

// Offset(RowOffset, ColumnOffset): every area moved; Excel fails (1004) when one leaves the sheet.
Result<ObjectRef> range_offset(VmState& state, const ModuleCode& code, const RangeRef& range,
                               std::span<const ExprId> args) {
  VP_TRY_ASSIGN(auto slots, two_arguments(code, args, "offset", "rowoffset", "columnoffset"));
  VP_TRY_ASSIGN(int64_t rows, i64_or(state, code, slots[0], 0));
  VP_TRY_ASSIGN(int64_t cols, i64_or(state, code, slots[1], 0));
  constexpr int64_t kFar = int64_t{1} << 40;  // beyond the sheet either way, without overflow
  rows = std::clamp<int64_t>(rows, -kFar, kFar);
  cols = std::clamp<int64_t>(cols, -kFar, kFar);
  RangeRef out{range.sheet, {}};
  for (const CellRect& a : range.areas) {
    VP_TRY_ASSIGN(CellRect moved, placed_rect(a.first_row + rows, a.first_col + cols, area_row_count(a), area_col_count(a)));
    out.areas.push_back(moved);
  }
  return ObjectRef(std::move(out));
}

// Resize(RowSize, ColumnSize): the first area's top-left corner with the new size (a size left out
// keeps the area's own); a size below 1 fails as in Excel.
Result<ObjectRef> range_resize(VmState& state, const ModuleCode& code, const RangeRef& range,
                               std::span<const ExprId> args) {
  VP_TRY_ASSIGN(auto slots, two_arguments(code, args, "resize", "rowsize", "columnsize"));
  const CellRect& a = range.areas.front();
  VP_TRY_ASSIGN(int64_t rows, i64_or(state, code, slots[0], area_row_count(a)));
  VP_TRY_ASSIGN(int64_t cols, i64_or(state, code, slots[1], area_col_count(a)));
  if (rows < 1 || cols < 1) return fail(kMsgApplicationDefinedError);
  constexpr int64_t kFar = int64_t{1} << 40;
  VP_TRY_ASSIGN(CellRect sized, placed_rect(a.first_row, a.first_col, std::min(rows, kFar), std::min(cols, kFar)));
  return ObjectRef(RangeRef{range.sheet, {sized}});
}

// Rows(i) / Columns(i): the i-th row or column of the first area, counted from 1.
Result<ObjectRef> range_line(VmState& state, const ModuleCode& code, const RangeRef& range, bool rows,
                             std::span<const ExprId> args) {
  if (args.size() != 1) return fail(msg_range_argument_count(rows ? "rows" : "columns"));
  VP_TRY_ASSIGN(int64_t index, eval_i64(state, code, args.front()));
  const CellRect& a = range.areas.front();
  if (index < 1 || index > (rows ? area_row_count(a) : area_col_count(a))) return fail(kMsgApplicationDefinedError);
  const auto at = static_cast<uint32_t>(index - 1);
  if (rows) return range_object_single_area(range.sheet, CellRect{a.first_row + at, a.first_col, a.first_row + at, a.last_col});
  return range_object_single_area(range.sheet, CellRect{a.first_row, a.first_col + at, a.last_row, a.first_col + at});
}

// End(direction) from the range's first cell, over the cells of the range's sheet (xlUp, xlDown,
// xlToLeft, xlToRight by their values).
Result<ObjectRef> range_end_cell(VmState& state, const ModuleCode& code, const RangeRef& range,
                                 std::span<const ExprId> args) {
  if (args.size() != 1) return fail(msg_range_argument_count("end"));
  VP_TRY_ASSIGN(int64_t direction, eval_i64(state, code, args.front()));
  constexpr int64_t kUp = -4162, kDown = -4121, kToLeft = -4159, kToRight = -4161;
  if (direction != kUp && direction != kDown && direction != kToLeft && direction != kToRight) {
    return fail(kMsgInvalidProcedureCall);
  }
  const CellRect& a = range.areas.front();
  const bool vertical = direction == kUp || direction == kDown;
  const bool forward = direction == kDown || direction == kToRight;
  VP_TRY_ASSIGN(uint32_t end, range_end_on(state, range.sheet, vertical ? LineAxis::Column : LineAxis::Row,
                                        vertical ? a.first_col : a.first_row, vertical ? a.first_row : a.first_col,
                                        forward));
  const uint32_t row = vertical ? end : a.first_row;
  const uint32_t col = vertical ? a.first_col : end;
  return range_object_single_area(range.sheet, CellRect{row, col, row, col});
}

// Areas(index) of a range: the index-th of its areas, counted from 1.
Result<ObjectRef> range_area_at(VmState& state, const ModuleCode& code, const RangeRef& range, ExprId index_expr) {
  auto index = eval_i64(state, code, index_expr);
  if (!index) return fail(std::move(index.error()));
  if (*index < 1 || static_cast<uint64_t>(*index) > range.areas.size()) {
    return fail(msg_areas_index(*index, range.areas.size()));
  }
  return range_object_single_area(range.sheet, range.areas[static_cast<size_t>(*index - 1)]);
}

// SpecialCells(type[, value]) of a range: the cells of the kind asked for, "No cells were found"
// when there are none.
Result<ObjectRef> range_special_cells(VmState& state, const ModuleCode& code, const RangeRef& range, ExprId type_expr,
                                      ExprId value_expr) {
  auto type = eval_i64(state, code, type_expr);
  if (!type) return fail(std::move(type.error()));
  std::optional<int64_t> filter;
  if (value_expr != kNoExpr) {
    auto value = eval_i64(state, code, value_expr);
    if (!value) return fail(std::move(value.error()));
    filter = *value;
  }
  auto selected = special_cells(state, range, *type, filter);
  if (!selected) return fail(std::move(selected.error()));
  if (selected->empty()) return fail(kMsgSpecialCellsNone);
  return ObjectRef(RangeRef{range.sheet, std::move(*selected)});
}

Result<ObjectRef> range_member(VmState& state, const ModuleCode& code, const RangeRef& range, std::string_view member,
                               const std::span<const ExprId>* args) {
  if (range.areas.empty()) return fail(msg_range_method(member));
  if (member == "entirerow" || member == "entirecolumn") {
    if (args != nullptr && !args->empty()) return fail(msg_range_method_args(member));
    RangeRef out{range.sheet, {}};
    for (const CellRect& a : range.areas) {
      out.areas.push_back(member == "entirerow" ? CellRect{a.first_row, 1, a.last_row, kMaxSheetCols}
                                                : CellRect{1, a.first_col, kMaxSheetRows, a.last_col});
    }
    return ObjectRef(std::move(out));
  }
  // Rows, Columns and Cells without an index stand for the range itself.
  if ((member == "rows" || member == "columns" || member == "cells") && (args == nullptr || args->empty())) {
    return ObjectRef(range);
  }
  if (member == "currentregion") {
    if (args != nullptr && !args->empty()) return fail(msg_range_method_args(member));
    return range_object_single_area(range.sheet,
                                    current_region(find_sheet_cells(state.workbook, range.sheet), range.areas.front()));
  }
  // The sheet the range lies on.
  if (member == "parent") {
    if (args != nullptr && !args->empty()) return fail(msg_range_method_args(member));
    return ObjectRef(WorksheetRef{range.sheet});
  }
  if (member == "borders") return fail(msg_borders_object_not_held());
  if (args == nullptr) return fail(member_not_supported_message("Range", member));
  if (member == "item" || member == "cells") return range_object(range_item(state, code, range, *args));
  // r.Areas(2) and g.SpecialCells(...) on a Range held in a variable or given by a chain, as on
  // Range(...) itself.
  if (member == "areas") {
    if (args->size() != 1) return fail(msg_range_method_args(member));
    return range_area_at(state, code, range, args->front());
  }
  if (member == "specialcells") {
    if (args->empty() || args->size() > 2) return fail(msg_range_method_args(member));
    return range_special_cells(state, code, range, (*args)[0], args->size() == 2 ? (*args)[1] : kNoExpr);
  }
  if (member == "offset") return range_offset(state, code, range, *args);
  if (member == "resize") return range_resize(state, code, range, *args);
  if (member == "end") return range_end_cell(state, code, range, *args);
  if (member == "find") return range_find(state, code, range, *args);
  if (member == "findnext" || member == "findprevious") {
    return range_find_again(state, code, range, *args, member == "findprevious");
  }
  if (member == "rows" || member == "columns") return range_line(state, code, range, member == "rows", *args);
  if (member == "range") {
    if (args->size() != 1 || !is_string_literal(code, args->front())) return fail(kMsgRangeRangeArgs);
    return range_object(range_relative_range(range, code.text(code.expr(args->front()).text())));
  }
  return fail(msg_range_method(member));
}

bool is_range_object_member(std::string_view member) {
  static constexpr std::string_view kMembers[] = {"entirerow", "entirecolumn", "rows",  "columns", "cells",
                                                  "item",      "offset",       "resize", "range",   "end",
                                                  "currentregion", "find", "findnext", "findprevious",
                                                  "areas", "specialcells", "parent"};
  return std::find(std::begin(kMembers), std::end(kMembers), member) != std::end(kMembers);
}

// The object a chain step's base gives: the base node when the step has one, else the object its
// text names (the With object when absent).
Result<std::optional<ObjectRef>> step_base(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  if (node.base() == kNoObject) return resolve_object_keyword(state, code, node.object());
  auto object = vba_object_member(state, code, node.base());
  if (!object) return fail(std::move(object.error()));
  if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
  return std::optional<ObjectRef>(std::move(*object));
}

// base.member (args null) and base.method(args).
Result<ObjectRef> member(VmState& state, const ModuleCode& code, const ObjectNode& node, bool with_args) {
  const std::string_view name = code.text(node.member());
  const std::span<const ExprId> arg_list = with_args ? code.expr_list(node.args()) : std::span<const ExprId>();
  const std::span<const ExprId>* args = with_args ? &arg_list : nullptr;
  // Application's members that give objects (Intersect, Caller, ...) are not built: say so,
  // rather than take Application for a variable never set.
  if (node.base() == kNoObject && node.object().present() && code.text(node.object()) == "application" &&
      find_object_var(state, resolve_symbol(state.program.symbols, code, node.object())) == nullptr) {
    return fail(member_not_supported_message("Application", name));
  }
  auto base = step_base(state, code, node);
  if (!base) return fail(std::move(base.error()));
  if (!*base) {
    // .Worksheets(1) inside With ThisWorkbook: the workbook's member, as ThisWorkbook.Worksheets(1).
    if (node.base() == kNoObject && !node.object().present()) {
      auto target = current_with_object(state);
      if (target && target->record_variable == kNoSymbol && std::holds_alternative<WorkbookRef>(target->object)) {
        return workbook_member(state, code, name, args);
      }
    }
    return fail(with_args ? msg_method_requires_object(name) : msg_member_requires_object(name));
  }
  const ObjectRef& object = **base;
  if (std::holds_alternative<WorkbookRef>(object)) return workbook_member(state, code, name, args);
  if (const auto* sheet = std::get_if<WorksheetRef>(&object)) return worksheet_member(state, code, *sheet, name, args);
  if (const auto* range = std::get_if<RangeRef>(&object)) return range_member(state, code, *range, name, args);
  if (const auto* instance = std::get_if<ClassInstanceRef>(&object)) {
    std::optional<std::string> via;
    if (node.base() == kNoObject) via = object_interface_or_class_name(state, code, node.object());
    const Symbol member_name = resolve_symbol(state.program.symbols, code, node.member());
    if (with_args) return class_method_object(state, instance->id, member_name, code, arg_list, optional_view(via));
    return class_member_object(state, instance->id, member_name, code, optional_view(via));
  }
  if (const auto* collection = std::get_if<CollectionRef>(&object); collection != nullptr && name == "item" &&
                                                                     with_args && arg_list.size() == 1) {
    auto key = vm_eval_expr(state, code, arg_list.front());
    if (!key) return fail(std::move(key.error()));
    return require_object(state, collection->id, *key);
  }
  if (const auto* dictionary = std::get_if<DictionaryRef>(&object); dictionary != nullptr && name == "item" &&
                                                                     with_args && arg_list.size() == 1) {
    auto key = vm_eval_expr(state, code, arg_list.front());
    if (!key) return fail(std::move(key.error()));
    return dictionary_object(state, dictionary->id, *key);
  }
  return fail(with_args ? msg_method_requires_instance(name) : msg_member_requires_instance(name));
}

Result<ObjectRef> union_of(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  RangeRef out;
  bool first = true;
  for (ObjectId part : code.exprs().objects(node.parts())) {
    auto object = vba_object_member(state, code, part);
    if (!object) return fail(std::move(object.error()));
    auto range = expect_range(*object, "Union");
    if (!range) return fail(std::move(range.error()));
    if (first) {
      out.sheet = std::move(range->sheet);
      first = false;
    } else if (range->sheet != out.sheet) {
      return fail(kMsgUnionSheets);
    }
    out.areas.insert(out.areas.end(), range->areas.begin(), range->areas.end());
  }
  if (first) out.sheet = state.workbook.active_sheet;
  return ObjectRef(std::move(out));
}

Result<ObjectRef> areas(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  auto object = vba_object_member(state, code, node.base());
  if (!object) return fail(std::move(object.error()));
  auto range = expect_range(*object, "Areas");
  if (!range) return fail(std::move(range.error()));
  return range_area_at(state, code, *range, node.index());
}

Result<ObjectRef> special(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  auto object = vba_object_member(state, code, node.base());
  if (!object) return fail(std::move(object.error()));
  auto range = expect_range(*object, "SpecialCells");
  if (!range) return fail(std::move(range.error()));
  return range_special_cells(state, code, *range, node.cell_type(), node.value());
}

}  // namespace

bool call_gives_object(const VmState& state, Symbol name) { return names_object_call(state, name); }

std::optional<Result<Value>> object_function_value(VmState& state, const ModuleCode& code, const ProcEntry& f,
                                                   std::span<const ExprId> args) {
  if (!returns_object(state, f)) return std::nullopt;
  auto object = call_function_for_object(state, f, code, args);
  if (!object) return Result<Value>(fail(std::move(object.error())));
  if (const auto* range = std::get_if<RangeRef>(&*object)) return range_value_read(state, *range);
  if (std::holds_alternative<NothingRef>(*object)) return Result<Value>(fail(kMsgObjectNotSet));
  return Result<Value>(fail(msg_object_without_value(object_type_name(state, *object))));
}

std::optional<Result<ObjectRef>> bare_object_function(VmState& state, const ModuleCode& code, Symbol name) {
  ProcHandle f = object_function(state, name);
  if (f == nullptr || find_object_var(state, name) != nullptr || state.run.vars.locals.find(name) != nullptr) {
    return std::nullopt;
  }
  if (!state.run.me_stack.empty() && instance_has_object_field(state, name, state.run.me_stack.back())) {
    return std::nullopt;
  }
  // Inside the Function itself its name is its result, Nothing until set.
  if (!state.run.call_stack.empty()) {
    const CallFrame& frame = state.run.call_stack.back();
    if (frame.ends_with == PendingExit::Function && frame.procedure == symbol_name(state, name)) {
      return ObjectRef(NothingRef{});
    }
  }
  return call_function_for_object(state, *f, code, {});
}

Result<ObjectRef> element_object(VmState& state, const ModuleCode& code, TextRef name, std::span<const ExprId> args) {
  if (args.size() == 1) {
    ObjectNode n;
    n.kind = ObjectExprKind::Item;
    n.t[1] = name;
    n.e[0] = args.front();
    return item(state, code, n);
  }
  return call_by_name(state, code, resolve_symbol(state.program.symbols, code, name), args);
}

std::optional<Result<ObjectRef>> object_step(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                             std::string_view member, const std::span<const ExprId>* args) {
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    if (!is_range_object_member(member)) return std::nullopt;
    return range_member(state, code, *range, member, args);
  }
  if (const auto* sheet = std::get_if<WorksheetRef>(&object)) {
    const bool whole = member == "usedrange" || member == "rows" || member == "columns" || member == "cells";
    if (whole && args == nullptr) return worksheet_member(state, code, *sheet, member, args);
    // ws.Range("A1"), ws.Cells(1, 2), ws.Rows(2), ws.Columns("B"): cells of the sheet.
    const bool cells = member == "range" || member == "cells" || member == "rows" || member == "columns";
    if (cells && args != nullptr) return worksheet_member(state, code, *sheet, member, args);
    if ((member == "next" || member == "previous") && args == nullptr) return worksheet_member(state, code, *sheet, member, args);
    return std::nullopt;
  }
  if (std::holds_alternative<WorkbookRef>(object)) {
    if ((member == "activesheet" && args == nullptr) || ((member == "worksheets" || member == "sheets") && args != nullptr)) {
      return workbook_member(state, code, member, args);
    }
  }
  return std::nullopt;
}

std::string msg_object_without_value(std::string_view type_name) {
  return fmt::format("A {} object has no value of its own: use one of its properties", type_name);
}

namespace {

// Whether the last step of a chain is an object member of a Range or Worksheet (Offset, Resize,
// Cells, EntireRow, ...), or the chain is a New, so that it stands for that object rather than a
// value.
bool object_chain_gives_object(const VmState&, const ModuleCode& code, ObjectId id) {
  const ObjectNode& last = code.exprs().object(id);
  if (last.kind == ObjectExprKind::NewCollection || last.kind == ObjectExprKind::NewDictionary ||
      last.kind == ObjectExprKind::NewClass || last.kind == ObjectExprKind::Areas ||
      last.kind == ObjectExprKind::SpecialCells || last.kind == ObjectExprKind::Union) {
    return true;
  }
  if (last.kind != ObjectExprKind::Member && last.kind != ObjectExprKind::MethodCall) return false;
  const std::string_view member = code.text(last.member());
  return is_range_object_member(member) || member == "usedrange";
}

}  // namespace

std::optional<ObjectRef> object_of_global_word(const VmState& state, std::string_view word) {
  if (word == "nothing") return ObjectRef(NothingRef{});
  if (word == "me" && !state.run.me_stack.empty()) return ObjectRef(ClassInstanceRef{state.run.me_stack.back()});
  if (word == "activesheet") return ObjectRef(WorksheetRef{state.workbook.active_sheet});
  if (word == "thisworkbook" || word == "activeworkbook") return ObjectRef(WorkbookRef{});
  if (word == "worksheetfunction") return ObjectRef(WorksheetFunctionRef{});
  return std::nullopt;
}

std::optional<Result<ObjectRef>> object_of_expression(VmState& state, const ModuleCode& code, ExprId id) {
  const ExprNode& n = code.expr(id);
  if (n.kind == ExprKind::Name) {
    const std::string_view word = code.text(n.name());
    if (word != "worksheetfunction") {
      if (auto global = object_of_global_word(state, word)) return std::move(*global);
    }
    const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
    if (auto held = lookup_object_var(state, name)) return std::move(*held);
    if (!state.run.me_stack.empty() && instance_has_object_field(state, name, state.run.me_stack.back())) {
      return lookup_object_var_or_member(state, name);
    }
    return bare_object_function(state, code, name);
  }
  // h.q: an object field of the class instance a variable holds.
  if (n.kind == ExprKind::PropertyRead && n.object().present()) {
    const ObjectRef* held = find_object_var(state, resolve_symbol(state.program.symbols, code, n.object()));
    if (const auto* instance = held != nullptr ? std::get_if<ClassInstanceRef>(held) : nullptr) {
      const uint64_t id = instance->id;
      const Symbol member = resolve_symbol(state.program.symbols, code, n.member());
      const ModuleVariable* decl = find_instance_field_decl(state, id, member);
      if (decl != nullptr && !decl->is_array && decl->declared_type && is_object_type_name(state, *decl->declared_type)) {
        return class_member_object(state, id, member, code, std::nullopt);
      }
    }
  }
  // o.Items(): a Function of the class instance a variable holds that returns an object, called
  // for it, so that what follows (o.Items()(1)) reaches the object's default member.
  if (n.kind == ExprKind::MethodCall && n.object().present()) {
    const ObjectRef* held = find_object_var(state, resolve_symbol(state.program.symbols, code, n.object()));
    if (const auto* instance = held != nullptr ? std::get_if<ClassInstanceRef>(held) : nullptr) {
      const uint64_t id = instance->id;
      const Symbol method = resolve_symbol(state.program.symbols, code, n.method());
      auto resolved = resolve_class_function(state, id, method, std::nullopt);
      const FunctionProcedure* declared = resolved ? resolved->proc->function : nullptr;
      if (declared != nullptr && declared->return_type &&
          is_object_type_name(state, std::string_view(*declared->return_type))) {
        return call_class_function_for_object(state, id, method, code, code.expr_list(n.args()), std::nullopt);
      }
    }
  }
  // .Cells(r, c) and .Range("A1") in a With block over a sheet or a range: the Range the member
  // gives, as ws.Cells(r, c) is one (TypeName sees a Range, not the cell's value).
  if (n.kind == ExprKind::MethodCall && n.object().absent() && !state.run.with_stack.empty()) {
    const WithTarget& target = state.run.with_stack.back();
    const std::string_view method = code.text(n.method());
    if ((method == "cells" || method == "range") && !target.screen_only &&
        (std::holds_alternative<WorksheetRef>(target.object) || std::holds_alternative<RangeRef>(target.object))) {
      const ObjectRef base = target.object;
      const std::span<const ExprId> args = code.expr_list(n.args());
      if (auto stepped = object_step(state, code, base, method, &args)) return std::move(*stepped);
    }
  }
  // A chain of members whose last step gives an object (Range("A1").Offset(1, 0)).
  if (n.kind == ExprKind::ObjectMember && object_chain_gives_object(state, code, n.object_member())) {
    return vba_object_member(state, code, n.object_member());
  }
  if (n.kind != ExprKind::Call) return std::nullopt;
  const std::string_view text = code.text(n.name());
  const std::span<const ExprId> args = code.expr_list(n.args());
  if (text == kSheetObjectCall) return workbook_member(state, code, "worksheets", &args);
  if (text == kRangeCall && args.size() == 1 && is_string_literal(code, args.front())) {
    return range_at_address(state, code.text(code.expr(args.front()).text()));
  }
  const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
  if (!names_object_call(state, name)) return std::nullopt;
  return call_by_name(state, code, name, args);
}

Result<int64_t> value_to_i64_saturating(const Value& value) {
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  return vba_trunc_to_int(*number);
}

Result<ObjectRef> vba_object_member(VmState& state, const ModuleCode& code, ObjectId id) {
  const ObjectNode& node = code.exprs().object(id);
  switch (node.kind) {
    case ObjectExprKind::NewCollection:
      return new_collection(state);
    case ObjectExprKind::NewDictionary:
      return new_dictionary(state);
    case ObjectExprKind::NewClass:
      return new_class(state, code, node);
    case ObjectExprKind::Item:
      return item(state, code, node);
    case ObjectExprKind::Call:
      return call(state, code, node);
    case ObjectExprKind::Range:
      return range_at_address(state, code.text(node.address()));
    case ObjectExprKind::Variable: {
      if (auto global = object_of_global_word(state, code.text(node.name()))) return std::move(*global);
      const Symbol symbol = resolve_symbol(state.program.symbols, code, node.name());
      // An object Function named without parentheses is called (Set ws = GetSheet).
      if (auto called = bare_object_function(state, code, symbol)) return std::move(*called);
      return lookup_object_var_or_member(state, symbol);
    }
    case ObjectExprKind::Member:
      return member(state, code, node, false);
    case ObjectExprKind::MethodCall:
      return member(state, code, node, true);
    case ObjectExprKind::Union:
      return union_of(state, code, node);
    case ObjectExprKind::Areas:
      return areas(state, code, node);
    case ObjectExprKind::SpecialCells:
      return special(state, code, node);
  }
  return fail(msg_range_invalid_address(code.text(node.address())));
}

std::optional<Result<StyledCells>> borders_of_node(VmState& state, const ModuleCode& code, ObjectId id) {
  if (id == kNoObject) return std::nullopt;
  const ObjectNode& node = code.exprs().object(id);
  if ((node.kind != ObjectExprKind::Member && node.kind != ObjectExprKind::MethodCall) ||
      code.text(node.member()) != "borders") {
    return std::nullopt;
  }
  auto base = step_base(state, code, node);
  if (!base) return Result<StyledCells>(fail(std::move(base.error())));
  const RangeRef* range = *base ? std::get_if<RangeRef>(&**base) : nullptr;
  if (range == nullptr) return std::nullopt;
  StyledCells styled{*range, "borders"};
  const std::span<const ExprId> args =
      node.kind == ObjectExprKind::MethodCall ? code.expr_list(node.args()) : std::span<const ExprId>();
  if (args.size() > 1) return Result<StyledCells>(fail(msg_range_method_args("borders")));
  if (args.size() == 1) {
    auto index = eval_i64(state, code, args.front());
    if (!index) return Result<StyledCells>(fail(std::move(index.error())));
    auto path = borders_item_path(*index);
    if (!path) return Result<StyledCells>(fail(std::move(path.error())));
    styled.group = std::move(*path);
  }
  return Result<StyledCells>(std::move(styled));
}

}  // namespace vorpane
