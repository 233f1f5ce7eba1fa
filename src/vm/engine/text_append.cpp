#include "vm/engine/text_append.h"

#include "vm/engine/vba_conversions.h"

#include "types/work_meter.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_operators.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/object_types.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

// Joins handled in one statement; a longer chain takes the general path.
constexpr size_t kMaxJoins = 16;

bool may_join(BinaryOp op) { return op == BinaryOp::Concat || op == BinaryOp::Add; }

bool stores_text_unchanged(DeclaredType declared) {
  return !declared.constant && (!declared.of_variable() || declared.scalar == ScalarType::String);
}

// A field of Me that reading the name reaches (no object variable of the name comes first) and a
// Let may store into (declared, not of an object type, Public or read from its own class); its
// value is stored unconverted.
Value* me_text_field(VmState& state, Symbol name) {
  if (state.run.me_stack.empty()) return nullptr;
  const uint64_t me = state.run.me_stack.back();
  if (find_object_var(state, name) != nullptr || !instance_class_has_field(state, me, name)) return nullptr;
  const ModuleVariable* declared = find_instance_field_decl(state, me, name);
  if (declared == nullptr || is_object_type_name(state, declared->declared_type)) return nullptr;
  const bool is_private = declared->visibility == Visibility::Private;
  if (!check_private_member_access(state, me, symbol_name(state, name), is_private)) return nullptr;
  auto instance = state.run.instances.find(me);
  if (instance == state.run.instances.end()) return nullptr;
  auto field = instance->second.values.find(name);
  return field == instance->second.values.end() ? nullptr : &field->second;
}

// The variable that both reading the name and a Let of a text under it reach, when that Let keeps
// the text as it is: a local, else the module-level variable, neither declared with a type that
// converts a text, else a field of Me. Null for anything else, constants included.
Value* text_variable(VmState& state, Symbol name) {
  VbaVariables& vars = state.run.vars;
  if (vars.module_constants.may_hold(name)) return nullptr;
  DeclaredType declared;
  if (Value* local = vars.locals.find(name, declared)) return stores_text_unchanged(declared) ? local : nullptr;
  auto key = module_variable_key(state, name);
  if (!key) return me_text_field(state, name);
  const DeclaredType* module_declared = vars.module_declared_types.find(*key);
  if (module_declared != nullptr && !stores_text_unchanged(*module_declared)) return nullptr;
  return vars.module_values.find(*key);
}

// The joins of the chain, innermost first: the operator and the right operand of each. Only the
// first `count` are set (filling all of them would cost more than the append itself).
struct Chain {
  std::array<const ExprNode*, kMaxJoins> joins;
  size_t count = 0;
};

// From the join at `next` on, the chain goes on as the plain evaluation does, operator by
// operator, from `left` (the value of everything before that join) and `right` (that join's right
// operand, already evaluated); then the result is stored by the plain Let.
Result<void> finish_plainly(VmState& state, const ModuleCode& code, Symbol name, const Chain& chain, size_t next,
                            Value left, Value right) {
  for (size_t i = next; i < chain.count; ++i) {
    const ExprNode& join = *chain.joins[i];
    if (i != next) {
      std::string error;
      if (!vm_eval_into(state, code, join.rhs(), right, error)) return fail(std::move(error));
    }
    auto joined = vba_binary_op(join.op, std::move(left), std::move(right), state.run.compare_mode);
    if (!joined) return fail(std::move(joined.error()));
    left = std::move(*joined);
  }
  return assign_variable(state, name, std::move(left));
}

// The text of a right operand that is a text literal or a local holding a text (read without
// running code), where it lies; nothing for any other. Not the variable itself: a short text lies
// inside the variable, which the append empties.
std::optional<std::string_view> text_operand(const VmState& state, const ModuleCode& code, const ExprNode& join,
                                             Symbol variable) {
  const ExprNode& n = code.expr(join.rhs());
  if (n.kind == ExprKind::StrLiteral) return code.text(n.text());
  if (n.kind == ExprKind::Name) {
    const Symbol s = code.symbol(n.name());
    const Value* v = s == kNoSymbol || s == variable ? nullptr : state.run.vars.locals.find(s);
    if (v != nullptr && v->is_str()) return v->as_str();
  }
  return std::nullopt;
}

// A right operand whose reading runs no code and cannot fail (a literal, or a bound local), added
// to `tail` as & shows it; false when the operand is of another kind, or when the join is a + that
// does not join two texts.
bool quiet_piece(const VmState& state, const ModuleCode& code, const ExprNode& join, std::string& tail) {
  const ExprNode& n = code.expr(join.rhs());
  const bool add = join.op == BinaryOp::Add;
  switch (n.kind) {
    case ExprKind::StrLiteral:
      tail += code.text(n.text());
      return true;
    case ExprKind::IntLiteral:
      if (add) return false;
      append_vba_text(Value::integer(n.int_value()), tail);
      return true;
    case ExprKind::Name: {
      const Symbol s = code.symbol(n.name());
      const Value* v = s == kNoSymbol ? nullptr : state.run.vars.locals.find(s);
      if (v == nullptr || (add && !v->is_str()) || vba_value_has_no_scalar(*v)) return false;
      if (v->is_str()) {
        tail += v->as_str();
      } else if (!v->is_null()) {  // & reads a Null beside a text as Empty
        append_vba_text(*v, tail);
      }
      return true;
    }
    default:
      return false;
  }
}

// The right operands of the chain, read in order as the plain evaluation reads them, then joined
// in `tail`. The operators wait until all are read: joining texts never fails, so no operand is
// read that the plain evaluation would not have read. The first + that meets a right operand that
// is not a text (a sum, or a failure) is applied at once, and the plain evaluation takes over from
// there, from `text` (a copy of the variable's old text).
std::optional<Result<void>> read_pieces(VmState& state, const ModuleCode& code, Symbol name, const Chain& chain,
                                        const Value& text, std::string& tail) {
  std::array<Value, kMaxJoins> pieces;
  std::string error;
  for (size_t i = 0; i < chain.count; ++i) {
    Value& piece = pieces[i];
    if (!vm_eval_into(state, code, chain.joins[i]->rhs(), piece, error)) return fail(std::move(error));
    if (chain.joins[i]->op == BinaryOp::Add && !piece.is_str()) {
      Value left = text;
      for (size_t k = 0; k < i; ++k) left.append_str(pieces[k].as_str());
      return finish_plainly(state, code, name, chain, i, std::move(left), std::move(piece));
    }
    if (vba_value_has_no_scalar(piece)) return fail(kMsgTypeMismatch);
    if (piece.is_null()) {
      piece = Value::str({});  // & reads a Null beside a text as Empty
    } else if (!piece.is_str()) {
      std::string shown;
      append_vba_text(piece, shown);
      piece = Value::str(std::move(shown));
    }
  }
  for (size_t i = 0; i < chain.count; ++i) tail += pieces[i].as_str();
  return std::nullopt;
}

}  // namespace

std::optional<Result<void>> exec_text_append(VmState& state, const ModuleCode& code, Symbol name, ExprId value) {
  Chain chain;
  const ExprNode* node = &code.expr(value);
  while (node->kind == ExprKind::Binary && may_join(node->op)) {
    if (chain.count == kMaxJoins) return std::nullopt;
    chain.joins[chain.count++] = node;
    node = &code.expr(node->lhs());
  }
  if (chain.count == 0 || node->kind != ExprKind::Name || code.symbol(node->name()) != name) return std::nullopt;
  std::reverse(chain.joins.begin(), chain.joins.begin() + static_cast<std::ptrdiff_t>(chain.count));
  Value* variable = text_variable(state, name);
  if (variable == nullptr || !variable->is_str()) return std::nullopt;

  // Operands that run no code are read straight into the tail, and the variable cannot change
  // meanwhile. Any other operand may run code that reads or changes the variable, so the old
  // text is held (a second reference) while they are read, and the variable found again after.
  std::string joined;
  std::string_view tail;
  Value held;
  bool quiet = true;
  std::optional<std::string_view> single;
  if (chain.count == 1) single = text_operand(state, code, *chain.joins[0], name);
  if (single) {
    tail = *single;  // appended from where it lies
  } else {
    for (size_t i = 0; i < chain.count && quiet; ++i) quiet = quiet_piece(state, code, *chain.joins[i], joined);
    if (!quiet) {
      joined.clear();
      held = *variable;
      if (auto done = read_pieces(state, code, name, chain, held, joined)) return done;
      variable = text_variable(state, name);
    }
    tail = joined;
  }
  const std::string_view old_text = quiet ? variable->as_str() : held.as_str();

  // The budget the store would check, checked before the text grows.
  const uint64_t length = static_cast<uint64_t>(old_text.size()) + tail.size();
  if (const auto& max = state.budgets.max_string_bytes; max && length > *max) {
    return fail(msg_string_budget(length, *max));
  }
  if (work_must_stop(tail.size())) return fail(work_stop_message());
  if (variable == nullptr) {  // the operands' code made the name something else
    held.append_str(tail);
    return assign_variable(state, name, std::move(held));
  }
  // The variable lets go of the old text: unless another variable, element or cell shares it, the
  // text then has one holder and grows in place.
  Value text = quiet ? std::move(*variable) : std::move(held);
  *variable = Value();
  try {
    text.append_str(tail);
  } catch (...) {
    *variable = std::move(text);  // a failed append leaves the text as it was
    throw;
  }
  *variable = std::move(text);
  return Result<void>{};
}

}  // namespace vorpane
