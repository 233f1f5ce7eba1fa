// The integer shortcuts of the evaluator, inline where statements read them on every pass: an
// Integer literal or a local holding an Integer read in place, a comparison of two such leaves
// (n < 2, i = j) answered without building a value, and eval_integer_fast with no call for a leaf.
// Each is also what expr_eval.cpp uses itself: one implementation.
#pragma once

#include "parser/expr.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/vba_operators.h"
#include "vm/vm_state.h"

#include <cstdint>

namespace vorpane {

// An Integer literal or a local holding an Integer, read without copying a value: its number, the
// kind a copy of it keeps, and whether it is a Variant (an undeclared local: it widens past its
// range) rather than declared (a literal, or a local declared with an integer type: it overflows).
[[gnu::always_inline]] inline bool integer_leaf(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                                int64_t& out, uint8_t& kind, bool& variant) {
  if (n.kind == ExprKind::IntLiteral) {
    out = n.int_value();
    kind = literal_kind(out, n.literal_suffix());
    variant = false;
    return true;
  }
  if (n.kind != ExprKind::Name) return false;
  uint8_t typed = 0;
  const Value* v = state.run.vars.locals.find_with_integer_kind(code.symbol(n.name()), typed);  // kNoSymbol: none
  if (v == nullptr || !v->is_integer()) return false;
  out = v->as_integer();
  variant = typed == 0;
  kind = variant ? v->number_kind() : typed;
  return true;
}

// A comparison of two Integer leaves (n < 2, i = j): its truth, read without building a value.
// False (nothing evaluated) for any other node.
[[gnu::always_inline]] inline bool integer_comparison(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                                      bool& out) {
  if (n.kind != ExprKind::Binary || n.op < BinaryOp::Eq || n.op > BinaryOp::Ge) return false;
  int64_t a = 0;
  int64_t b = 0;
  uint8_t kind = 0;
  bool variant = false;
  return integer_leaf(state, code, code.expr(n.lhs()), a, kind, variant) &&
         integer_leaf(state, code, code.expr(n.rhs()), b, kind, variant) && vba_integer_comparison(n.op, a, b, out);
}

// eval_integer_fast for a Binary node (expr_eval.cpp).
FastIntegerResult binary_integer_fast(const VmState& state, const ModuleCode& code, const ExprNode& n);

// eval_integer_fast of the node itself: a leaf costs no call at all.
[[gnu::always_inline]] inline FastIntegerResult integer_fast(const VmState& state, const ModuleCode& code,
                                                             const ExprNode& n) {
  if (n.kind == ExprKind::Binary) return binary_integer_fast(state, code, n);
  FastIntegerResult r;
  uint8_t kind = 0;
  bool variant = false;
  if (!integer_leaf(state, code, n, r.value, kind, variant)) return r;
  r.kind = kind;
  r.outcome = FastInteger::Yes;
  return r;
}

// eval_truthy with its comparison of two Integer leaves in place: a condition's truth.
[[gnu::always_inline]] inline Result<bool> condition_truth(VmState& state, const ModuleCode& code, ExprId id) {
  if (bool holds = false; integer_comparison(state, code, code.expr(id), holds)) return holds;
  return eval_truthy_of_value(state, code, id);
}

}  // namespace vorpane
