// Let and Set of a plain variable.
#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/integer_shortcuts.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/static_check_walk.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/text_append.h"
#include "vm/engine/variables.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/object_types.h"
#include "vm/vm_state.h"

#include <cmath>

namespace vorpane {
namespace {

// Whether the join's left side can begin with the variable itself (the only chain the append
// takes): the variable, or a further join. F = F(n - 1) + F(n - 2) is a sum, never an append.
[[gnu::always_inline]] inline bool may_start_with_variable(const ModuleCode& code, const ExprNode& join, Symbol name) {
  const ExprNode& left = code.expr(join.lhs());
  if (left.kind == ExprKind::Name) return code.symbol(left.name()) == name;
  return left.kind == ExprKind::Binary && (left.op == BinaryOp::Concat || left.op == BinaryOp::Add);
}

}  // namespace

Result<void> exec_assign(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = resolve_symbol(state.program.symbols, code, stmt.name());
  VbaVariables& vars = state.run.vars;
  const bool constant = vars.module_constants.may_hold(name);
  // s = s & x (and s = s + x over texts): the variable's text grows in place. No number path
  // takes an &; a + tries them first, since a sum is far more common.
  const ExprNode& value_node = code.expr(stmt.value());
  const bool join = !constant && value_node.kind == ExprKind::Binary &&
                    (value_node.op == BinaryOp::Concat || value_node.op == BinaryOp::Add);
  if (join && value_node.op == BinaryOp::Concat && may_start_with_variable(code, value_node, name)) {
    if (auto appended = exec_text_append(state, code, name, stmt.value())) return std::move(*appended);
  }
  // The common cases of assign_variable without its call: a number (no budget applies) into an
  // existing local of a name no constant has. Nothing evaluated here runs code, so the slot stays
  // where it is. A Const of the procedure goes to assign_variable, which refuses the store.
  DeclaredType declared;
  Value* local = constant ? nullptr : vars.locals.find(name, declared);
  if (local != nullptr && declared.constant) local = nullptr;
  // Arithmetic into a Double (Decimal) local: the double itself is what the conversion would
  // store. A Single rounds to its precision, and a result past the range overflows: both through
  // the conversion.
  if (local != nullptr && declared.of_variable() && is_float_scalar(declared.scalar) &&
      declared.scalar != ScalarType::Single) {
    double x = 0;
    if (eval_number_fast(state, code, stmt.value(), x) && std::isfinite(x)) {
      local->set_number(x);
      return {};
    }
  }
  // Integer arithmetic into a local that keeps the Integer as it is (undeclared, or a Long in range):
  // a declared local gives it its own kind, an undeclared one takes the expression's.
  const FastIntegerResult r = constant ? FastIntegerResult{} : integer_fast(state, code, value_node);
  if (r.outcome == FastInteger::Yes) {
    const int64_t fast = r.value;
    const uint8_t kind = r.kind;
    if (local != nullptr && (declared.elements || keeps_integer(declared.scalar, fast))) {
      local->set_integer(fast, declared.of_variable() ? number_kind_of(declared.scalar) : kind);
      return {};
    }
    return assign_variable(state, name, Value::integer(fast, kind));
  }
  if (join && value_node.op == BinaryOp::Add && may_start_with_variable(code, value_node, name)) {
    if (auto appended = exec_text_append(state, code, name, stmt.value())) return std::move(*appended);
  }
  Value value;
  std::string error;
  // The integer shortcut has been asked already (not for a constant, whose store fails anyway).
  const bool evaluated = constant ? vm_eval_into(state, code, stmt.value(), value, error)
                                  : vm_eval_into_after(state, code, stmt.value(), r.outcome, value, error);
  if (!evaluated) return fail(std::move(error));
  // A number (s = F(s)) into a local declared with no type, of a name no constant has: the store
  // assign_variable makes there, without the checks that cannot apply to it. The evaluation may
  // have run code, so the slot and the constants are looked at again.
  if ((value.is_integer() || value.is_float()) && !vars.module_constants.may_hold(name)) {
    DeclaredType now;
    if (Value* slot = vars.locals.find(name, now); slot != nullptr && !now.constant && !now.of_variable()) {
      *slot = std::move(value);
      return {};
    }
  }
  // assign_variable checks the value budgets before storing.
  return assign_variable(state, name, std::move(value));
}

Result<void> exec_set_variable(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = resolve_symbol(state.program.symbols, code, stmt.name());
  const ObjectId source = stmt.source();
  const auto me = state.run.me_stack.empty() ? std::nullopt : std::optional<uint64_t>(state.run.me_stack.back());

  // An object field of Me.
  if (me) {
    auto field_type = instance_field_type(state, *me, name);
    if (field_type && is_object_type_name(state, *field_type)) {
      auto object = vba_object_member(state, code, source);
      if (!object) return fail(std::move(object.error()));
      if (auto stored = set_instance_object_field(state, *me, name, std::move(*object)); !stored) return stored;
      release_dropped_objects(state);
      return {};
    }
  }
  // Set x = Nothing on a variable declared As New: it gets a new object at its next use.
  auto object = vba_object_member(state, code, source);
  if (!object) return fail(std::move(object.error()));
  return set_object_variable(state, name, std::move(*object));
}

}  // namespace vorpane
