#include "vm/objects/with_writes.h"

#include "types/address.h"
#include "vm/engine/element_store.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/index_args.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"
#include "vm/objects/workbook_refs.h"
#include "vm/procedures/class_members.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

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

Result<RangeRef> range_path_range(const VmState& state, std::string_view address, const ObjectRef& object) {
  if (const auto* range = std::get_if<RangeRef>(&object)) return range_relative_range(*range, address);
  auto corners = parse_range_a1(address);
  if (!corners) return fail(msg_with_range_invalid_address(address));
  const auto [a, b] = *corners;
  const CellRect rect{std::min(a.row, b.row), std::min(a.col, b.col), std::max(a.row, b.row), std::max(a.col, b.col)};
  if (rect.first_row == 0 || rect.first_col == 0) return fail(msg_with_range_invalid_address(address));
  return RangeRef{path_sheet(state, object), {rect}};
}

}  // namespace

void store_record_variable_field(VmState& state, Symbol name, std::span<const std::string_view> path, Value value) {
  Value* holder = state.run.vars.locals.find(name);
  if (holder == nullptr) {
    Value* module = lookup_module_value_mut(state, name);
    if (module != nullptr && module->is_record()) holder = module;
  }
  if (holder == nullptr) {
    state.run.vars.locals.set(name, Value::record(Record{}));
    holder = state.run.vars.locals.find(name);
  }
  store_nested_element(*holder, path, std::move(value));
}

Result<void> vba_member_assign(VmState& state, const ModuleCode& code, const Stmt& stmt, Value value) {
  if (auto checked = check_value_budgets(state, value); !checked) return checked;
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  const std::span<const TextRef> member_refs = code.exprs().texts(stmt.members());
  std::vector<std::string_view> members;
  members.reserve(member_refs.size());
  for (TextRef m : member_refs) members.push_back(code.text(m));

  if (stmt.with_path() != WithPathKind::Members) {
    const bool formula = !members.empty() && members.back() == "formula";
    auto range = stmt.with_path() == WithPathKind::Cells ? cells_path_range(state, code, stmt, target->object)
                                                         : range_path_range(state, code.text(stmt.address()), target->object);
    if (!range) return fail(std::move(range.error()));
    return range_value_write(state, *range, formula, std::move(value));
  }

  if (target->record_variable != kNoSymbol) {
    store_record_variable_field(state, target->record_variable, members, std::move(value));
    return {};
  }
  const ObjectRef& object = target->object;
  const std::string_view first = members.empty() ? std::string_view() : members.front();
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    if (first == "formula") return range_value_write(state, *range, true, std::move(value));
    if (first == "value" || first == "value2") return range_value_write(state, *range, false, std::move(value));
    return {};
  }
  if (const auto* instance = std::get_if<ClassInstanceRef>(&object)) {
    if (members.empty()) return fail(vm_error_member_name_empty(true));
    const Symbol member = resolve_symbol(state.program.symbols, code, member_refs.front());
    const std::optional<std::string_view> via =
        target->interface_name ? std::optional<std::string_view>(*target->interface_name) : std::nullopt;
    return assign_class_member(state, instance->id, member, std::move(value), via);
  }
  if (const auto* ws = std::get_if<WorksheetRef>(&object)) {
    if (members.empty()) return fail(vm_error_member_name_empty(false));
    if (!(value.is_integer() || value.is_float() || value.is_str() || value.is_boolean())) {
      return fail(msg_worksheet_property_value(first, vba_value_to_text(value)));
    }
    return worksheet_property_write(state, SheetName{ws->sheet, lookup_sheet_alias(state, ws->sheet)}, first, value);
  }
  return {};  // a Collection, a Dictionary or the Workbook: nothing to write
}

}  // namespace vorpane
