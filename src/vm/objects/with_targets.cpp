#include "vm/objects/with_targets.h"

#include "parser/stmt.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/index_args.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/vm_state.h"

namespace vorpane {
namespace {

// The declared type recorded for a local object variable, as the interface of a class instance.
std::optional<std::string> local_interface(const VmState& state, Symbol name) {
  const auto& types = state.run.vars.local_object_types;
  if (auto it = types.find(name); it != types.end()) return it->second;
  return std::nullopt;
}

Result<WithTarget> object_target(ObjectRef object, std::optional<std::string> interface_name) {
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  WithTarget target;
  if (std::holds_alternative<ClassInstanceRef>(object)) target.interface_name = std::move(interface_name);
  target.object = std::move(object);
  return target;
}

Result<WithTarget> cells_target(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto row_value = vm_eval_expr(state, code, stmt.row());
  if (!row_value) return fail(std::move(row_value.error()));
  auto row = cell_index_arg(*row_value, "row");
  if (!row) return fail(std::move(row.error()));
  auto col_value = vm_eval_expr(state, code, stmt.col());
  if (!col_value) return fail(std::move(col_value.error()));
  auto col = cell_index_arg(*col_value, "col");
  if (!col) return fail(std::move(col.error()));
  WithTarget target;
  target.object = range_object_single_area(state.workbook.active_sheet, CellRect{*row, *col, *row, *col});
  return target;
}

Result<WithTarget> name_target(VmState& state, const ModuleCode& code, TextRef name_ref) {
  const std::string_view word = code.text(name_ref);
  if (word == "thisworkbook" || word == "activeworkbook") return WithTarget{WorkbookRef{}, std::nullopt, kNoSymbol};
  if (word == "activesheet") return WithTarget{WorksheetRef{state.workbook.active_sheet}, std::nullopt, kNoSymbol};
  if (word == "me" && !state.run.me_stack.empty()) {
    return WithTarget{ClassInstanceRef{state.run.me_stack.back()}, std::nullopt, kNoSymbol};
  }
  const Symbol name = resolve_symbol(state.program.symbols, code, name_ref);
  const ObjectRef* object = find_object_var(state, name);
  if (object == nullptr) {
    WithTarget target;
    target.record_variable = name;
    return target;
  }
  return object_target(*object, local_interface(state, name));
}

}  // namespace

Result<WithTarget> resolve_member_target(VmState& state, const ModuleCode& code, const Stmt& with_stmt) {
  switch (with_stmt.with_target()) {
    case WithTargetKind::Cells:
      return cells_target(state, code, with_stmt);
    case WithTargetKind::Variable:
      return name_target(state, code, with_stmt.target_name());
    case WithTargetKind::Object: {
      auto object = vba_object_member(state, code, with_stmt.source());
      if (!object) return fail(std::move(object.error()));
      // Only a bare name carries the interface its variable was declared with.
      std::optional<std::string> interface_name;
      const ObjectNode& node = code.exprs().object(with_stmt.source());
      if (node.kind == ObjectExprKind::Variable) {
        interface_name = local_interface(state, resolve_symbol(state.program.symbols, code, node.name()));
      }
      return object_target(std::move(*object), std::move(interface_name));
    }
    case WithTargetKind::Unmodeled:
      break;
  }
  return WithTarget{};
}

Result<WithTarget> current_with_object(const VmState& state) {
  if (state.run.with_stack.empty()) return fail(kMsgObjectNotSet);
  return state.run.with_stack.back();
}

}  // namespace vorpane
