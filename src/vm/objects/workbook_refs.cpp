/*
 * Reads and writes worksheet properties, activates sheets and tells whether a value names the
 * loaded workbook. The functions that take a sheet expression resolve it through existing_sheet
 * and hand the SheetName to a counterpart for resolved sheets, which With-block assignments also
 * call for property writes. Visibility is shared state in the workbook's sheet_visibility map:
 * set_visible changes it, and state_of reads it for property reads and activation.
 */
#include "vm/objects/workbook_refs.h"

#include "types/unicode_case.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "parser/object_model_stmt_parser.h"
#include "vm/objects/implicit_objects.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_autofilter_call.h"
#include "vm/objects/sheet_refs.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/sheet_edits.h"

#include <algorithm>

namespace vorpane {
namespace {

// A sheet without an entry is visible, so the map needs to hold only the hidden and very hidden
// ones.
SheetState state_of(const VmState& state, std::string_view key) {
  auto it = state.workbook.sheet_visibility.find(key);
  return it == state.workbook.sheet_visibility.end() ? SheetState::Visible : it->second;
}

// Resolving the expression gives a display name and a key; require_sheet then confirms the sheet,
// so callers can go on without a check of their own.
Result<SheetName> existing_sheet(VmState& state, const ModuleCode& code, ExprId sheet) {
  auto name = resolve_worksheet_name(state, code, sheet);
  if (!name) return fail(std::move(name.error()));
  if (auto exists = require_sheet(state, name->display, name->key); !exists) return fail(std::move(exists.error()));
  return name;
}

// The value is mapped to a state first and the map changes last, so a refusal leaves the sheet as
// it was. Only Integers and Booleans are matched: Integer 1, a Float 0 and the text "0" all fail.
Result<void> set_visible(VmState& state, const SheetName& sheet, const Value& value) {
  std::optional<SheetState> wanted;
  if ((value.is_integer() && value.as_integer() == -1) || (value.is_boolean() && value.as_boolean())) {
    wanted = SheetState::Visible;
  } else if ((value.is_integer() && value.as_integer() == 0) || (value.is_boolean() && !value.as_boolean())) {
    wanted = SheetState::Hidden;
  } else if (value.is_integer() && value.as_integer() == 2) {
    wanted = SheetState::VeryHidden;
  }
  if (!wanted) return fail(msg_visible_value(vba_value_to_text(value)));
  WorkbookState& wb = state.workbook;
  // Showing a sheet can break no rule below, and erasing a key that has no entry does nothing.
  if (*wanted == SheetState::Visible) {
    wb.sheet_visibility.erase(sheet.key);
    return {};
  }
  // The count matters only for a sheet that is visible now, since turning a hidden sheet very
  // hidden takes no visible one away. With three sheets of which one is hidden, the count is 2 and
  // the change goes on; at 1, this sheet is the last.
  if (state_of(state, sheet.key) == SheetState::Visible) {
    const auto visible = std::count_if(wb.sheet_order.begin(), wb.sheet_order.end(),
                                       [&](const std::string& key) { return state_of(state, key) == SheetState::Visible; });
    if (visible == 1) return fail(kMsgLastVisibleSheet);
  }
  // Tested after the count, so a sheet that is both active and the last visible one gets the
  // last-sheet message.
  if (sheet.key == wb.active_sheet) return fail(kMsgHideActiveSheet);
  wb.sheet_visibility.insert_or_assign(sheet.key, *wanted);
  return {};
}

// Index is read only; a member the worksheet does not have is error 438.
std::string worksheet_property_write_refusal(std::string_view property) {
  if (property == "index") return msg_worksheet_property_not_writable(property);
  return member_not_supported_message("Worksheet", property);
}

}  // namespace

bool is_loaded_workbook_ref(const VmState& state, const Value& value) {
  const auto& file_name = state.workbook.workbook_file_name;
  if (!file_name) return false;
  // An Integer is settled by its number alone: 2 is refused here and never compared with the file
  // name as text.
  if (value.is_integer()) return value.as_integer() == 1;
  return unicode_to_lower(vba_value_to_text(value)) == unicode_to_lower(*file_name);
}

Result<Value> worksheet_property_get(VmState& state, const ModuleCode& code, ExprId sheet, std::string_view property) {
  auto name = existing_sheet(state, code, sheet);
  if (!name) return fail(std::move(name.error()));
  return worksheet_property_read(state, *name, property);
}

Result<Value> worksheet_property_read(VmState& state, const SheetName& sheet, std::string_view property) {
  if (property == "visible") {
    // These are the numbers set_visible accepts, so a value read here can be written back.
    switch (state_of(state, sheet.key)) {
      case SheetState::Visible:
        return Value::integer(-1);
      case SheetState::Hidden:
        return Value::integer(0);
      case SheetState::VeryHidden:
        return Value::integer(2);
    }
  }
  if (property == "index") {
    const auto& order = state.workbook.sheet_order;
    auto it = std::find(order.begin(), order.end(), sheet.key);
    if (it == order.end()) return fail(msg_sheet_missing_from_order(sheet.display));
    // Hidden sheets count too, as the position is taken in the full sheet order: the third key is
    // at offset 2 and gives 3.
    return Value::integer(static_cast<int64_t>(it - order.begin()) + 1);
  }
  if (property == "name") return Value::str(lookup_sheet_alias(state, sheet.key));
  if (property == "codename") return Value::str(sheet_code_name(state, sheet.key));
  if (property == "autofiltermode") return Value::boolean(sheet_autofilter_mode(state, sheet.key));
  if (property == "filtermode") return Value::boolean(sheet_filter_mode(state, sheet.key));
  return fail(member_not_supported_message("Worksheet", property));
}

Result<void> worksheet_set_visible(VmState& state, const ModuleCode& code, ExprId sheet, std::string_view property,
                                   ExprId value_expr) {
  auto name = existing_sheet(state, code, sheet);
  if (!name) return fail(std::move(name.error()));
  // Checked before the value expression is evaluated, so a refused property runs none of it. A
  // property added to worksheet_property_write must be added here as well, or this path refuses
  // it.
  if (property != "visible" && property != "name" && property != "autofiltermode") {
    return fail(worksheet_property_write_refusal(property));
  }
  auto value = vm_eval_expr(state, code, value_expr);
  if (!value) return fail(std::move(value.error()));
  return worksheet_property_write(state, *name, property, *value);
}

Result<void> worksheet_property_write(VmState& state, const SheetName& sheet, std::string_view property,
                                      const Value& value) {
  if (property == "visible") return set_visible(state, sheet, value);
  // The rename starts from the current display name, looked up by key.
  if (property == "name") return rename_sheet(state, lookup_sheet_alias(state, sheet.key), vba_value_to_text(value));
  if (property == "autofiltermode") {
    auto on = vba_value_to_boolean(value);
    if (!on) return fail(std::move(on.error()));
    return set_sheet_autofilter_mode(state, sheet.key, *on);
  }
  return fail(worksheet_property_write_refusal(property));
}

Result<void> worksheet_activate(VmState& state, const ModuleCode& code, ExprId sheet) {
  auto name = existing_sheet(state, code, sheet);
  if (!name) return fail(std::move(name.error()));
  return worksheet_activate_sheet(state, *name);
}

Result<void> worksheet_activate_sheet(VmState& state, const SheetName& sheet) {
  if (auto exists = require_sheet(state, sheet.display, sheet.key); !exists) return exists;
  if (state_of(state, sheet.key) != SheetState::Visible) return fail(msg_activate_hidden(sheet.display));
  // Copied, not referenced, because activation replaces active_sheet while the old key is still
  // needed for the selection switch.
  const std::string previous = state.workbook.active_sheet;
  auto activated = activate_sheet(state, sheet.key);
  // The selection is switched only after a successful move to another sheet; activating the sheet
  // that is already active leaves it alone.
  if (activated && previous != sheet.key) switch_sheet_selection(state, previous, sheet.key);
  return activated;
}

}  // namespace vorpane
