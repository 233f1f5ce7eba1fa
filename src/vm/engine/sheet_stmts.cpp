#include "vm/engine/sheet_stmts.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/module_code.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <string>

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

Result<void> exec_with_sheet(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const std::string_view display = code.text(stmt.sheet_name());
  const SheetKey key = sheet_key_of(display);
  if (auto exists = require_sheet_when_checked(state, display, key); !exists) return exists;
  const SheetKey saved = state.workbook.active_sheet;
  if (!state.flags.strict_resolution && !state.workbook.sheets.contains(key)) {
    add_sheet(state.workbook, display);
    state.flags.sheet_order_changed = true;
  }
  state.workbook.active_sheet = key;
  state.flags.occupancy_index_stale = true;
  // The earlier active sheet comes back however the body ended, memory running out included
  // (unless the body deleted it).
  const auto restore = [&] {
    if (state.workbook.sheets.contains(saved)) state.workbook.active_sheet = saved;
    state.flags.occupancy_index_stale = true;
  };
  Result<void> outcome;
  try {
    outcome = run_with_block(state, code, WithTarget{WorksheetRef{key}, std::nullopt, kNoSymbol}, stmt.body());
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return outcome;
}

Result<void> exec_sheet_add(VmState& state, const ModuleCode&, const Stmt&) {
  uint64_t n = state.workbook.sheets.size() + 1;
  std::string candidate = fmt::format("sheet{}", n);
  while (state.workbook.sheets.contains(sheet_key_of(candidate))) candidate = fmt::format("sheet{}", ++n);
  add_sheet(state.workbook, candidate);
  state.flags.sheet_order_changed = true;
  return {};
}

Result<void> exec_sheet_delete(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto name = resolve_worksheet_name(state, code, stmt.sheet());
  if (!name) return fail(std::move(name.error()));
  return delete_sheet(state, name->key, name->display);
}

Result<void> exec_calculation_write(VmState& state, const ModuleCode&, const Stmt& stmt) {
  return set_calculation_suspended(state, stmt.manual());
}

}  // namespace vorpane
