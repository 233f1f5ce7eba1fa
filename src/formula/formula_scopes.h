// LET and LAMBDA scopes: the thread's stack of name bindings, and the reading and application of
// LAMBDA expressions.
//
// A LAMBDA is no value: a function that needs one receives its expression and applies it here, and
// a LAMBDA written where it is applied (MAP(A1:A3, LAMBDA(v, v+1))) sees the names of the place it
// stands in. A LAMBDA bound to a name (by LET, or as the argument of another named LAMBDA) is a
// closure instead: it keeps the bindings visible where it was written, and its body, wherever the
// name is called, sees only its parameters and those. A scope stays on the stack exactly while what
// it binds for is evaluated and is popped on every path by a guard, so the stack is empty again when
// a formula finishes, whatever its outcome. Names arrive upper-cased from the parser and compare
// byte for byte; the innermost binding of a name wins, and a name bound twice in one scope keeps
// its later value.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_eval.h"
#include "formula/formula_result.h"
#include "types/array_budget.h"

#include <absl/container/inlined_vector.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;
struct LambdaClosure;

// One scope. A LAMBDA has a handful of parameters, so bindings live inline and applying a LAMBDA
// allocates nothing for its scope. Names are views of the syntax tree being evaluated, which
// outlives every scope made while evaluating it.
class FormulaScope {
 public:
  struct Binding {
    std::string_view name;
    std::optional<Value> value;  // absent: an omitted LAMBDA parameter, or a LAMBDA bound below
    std::shared_ptr<const LambdaClosure> lambda;  // a LAMBDA bound to the name
  };

  // Binds the name, replacing an earlier binding of the same name in this scope.
  void bind(std::string_view name, std::optional<Value> value);
  void bind_lambda(std::string_view name, std::shared_ptr<const LambdaClosure> lambda);
  [[nodiscard]] const Binding* find(std::string_view name) const;
  [[nodiscard]] size_t size() const { return bindings_.size(); }
  [[nodiscard]] std::span<const Binding> bindings() const { return bindings_; }

  // A sealed scope ends every lookup that reaches it: the body of a named LAMBDA sees its own
  // parameters and what it captured, never the names of the place it is called from.
  void seal() { sealed_ = true; }
  [[nodiscard]] bool sealed() const { return sealed_; }

 private:
  Binding& slot(std::string_view name);

  absl::InlinedVector<Binding, 4> bindings_;
  bool sealed_ = false;
};

void formula_scope_push(FormulaScope scope);
// Removes the innermost scope; nothing happens when the stack is empty.
void formula_scope_pop();
// How many scopes the thread's stack holds (0 between formulas).
size_t formula_scope_depth();
// Binds a name in the innermost scope (LET binds each name there as soon as its value is known, so
// the values after it see it); nothing happens when the stack is empty.
void formula_scope_bind(std::string_view name, std::optional<Value> value);
void formula_scope_bind_lambda(std::string_view name, std::shared_ptr<const LambdaClosure> lambda);

// Pushes a scope for its own lifetime.
class FormulaScopeGuard {
 public:
  explicit FormulaScopeGuard(FormulaScope scope) { formula_scope_push(std::move(scope)); }
  ~FormulaScopeGuard() { formula_scope_pop(); }
  FormulaScopeGuard(const FormulaScopeGuard&) = delete;
  FormulaScopeGuard& operator=(const FormulaScopeGuard&) = delete;
};

// The binding of the innermost scope that binds the name: a copy of its value, Empty when bound
// as omitted, unapplied_lambda_value() when bound to a LAMBDA; nothing when no scope binds it.
std::optional<Value> formula_scope_lookup(std::string_view name);
// True when the innermost scope that binds the name binds it as omitted.
bool formula_scope_is_omitted(std::string_view name);
// The LAMBDA the innermost binding of the name holds; null when it holds a value or nothing binds
// the name.
std::shared_ptr<const LambdaClosure> formula_scope_lambda(std::string_view name);

// What a LAMBDA shows where a value is wanted instead of its application: #CALC!, as a cell left
// holding a LAMBDA shows.
Value unapplied_lambda_value();

// The arrays held by the names of a LET or the parameters of a LAMBDA application, counted against
// the run memory bound of the array budget (hold_formula_array) for as long as the charge lives, so
// that twenty names each bound to an array within the budget fail with the budget's message
// instead of holding them all at once.
class ScopeArrayCharge {
 public:
  ScopeArrayCharge() = default;
  ~ScopeArrayCharge() { release_formula_array(held_); }
  ScopeArrayCharge(const ScopeArrayCharge&) = delete;
  ScopeArrayCharge& operator=(const ScopeArrayCharge&) = delete;

  // Charges the elements of an array (one value costs nothing here); fails past the bound.
  Result<void> hold(const Value& v);

 private:
  uint64_t held_ = 0;
};

// The value a LET name or a LAMBDA parameter takes: a range of several cells as the array of its
// values, laid out as the range is (so SUM(x), x*2 and ROWS(x) read it whole); anything else as it
// evaluates.
FormulaResult eval_value_to_bind(const FormulaExpr& expr, const SheetCells& cells);

// A name as LET and LAMBDA bind it: a call without arguments (X, or X()).
bool is_bare_name(const FormulaExpr& e);

// A LAMBDA expression read into its parameter names (views of the expression) and its body.
struct LambdaDef {
  absl::InlinedVector<std::string_view, 4> params;
  const FormulaExpr* body = nullptr;
};

// Fails with "expected a LAMBDA expression", "LAMBDA requires at least 2 arguments" or
// "LAMBDA: parameter names must be identifiers".
Result<LambdaDef> parse_lambda(const FormulaExpr& expr);

// A LAMBDA bound to a name: its definition and the bindings visible where it was written (the
// innermost of each name, up to the first sealed scope), flattened into one scope.
struct LambdaClosure {
  LambdaDef def;
  FormulaScope captured;
};

// The closure an expression gives when it is bound to a name: a LAMBDA expression read and closed
// over the bindings visible now, or the closure a name bound to a LAMBDA holds; null for any other
// expression (a value). Fails with parse_lambda's message for a malformed LAMBDA.
Result<std::shared_ptr<const LambdaClosure>> close_lambda(const FormulaExpr& expr);

// A call of a name bound to a LAMBDA (f(4)): each argument evaluated where the call stands (a
// LAMBDA or a name bound to one is passed as a LAMBDA, a range of several cells as the array of its
// values, an empty one as omitted), then the body with the parameters bound over what the closure
// captured. Fails with "LAMBDA: expected at most {} args, got {}" for too many arguments and
// "LAMBDA: expected {} args, got {}" for too few (an empty argument counts: it is omitted).
FormulaResult call_lambda_closure(const LambdaClosure& closure, FormulaArgs args, const SheetCells& cells);

// Binds each parameter to its argument (a copy; an omitted argument stays omitted) and the
// parameters beyond the arguments as omitted. Callers check that the counts agree.
void bind_lambda_parameters(std::span<const std::string_view> names, std::span<const LambdaArgument> args,
                            FormulaScope& scope);

// Reads the LAMBDA (or takes the closure of a name bound to one), checks the argument count
// (one argument per parameter, as call_lambda_closure), and evaluates its body with the parameters
// bound.
FormulaResult apply_lambda(const FormulaExpr& lambda, std::vector<LambdaArgument> args, const SheetCells& cells);
// The same with a LAMBDA already read, for the functions that apply one LAMBDA many times.
FormulaResult apply_lambda_def(const LambdaDef& lambda, std::span<const LambdaArgument> args,
                               const SheetCells& cells);

// The same for a LAMBDA bound to a name.
FormulaResult apply_lambda_closure(const LambdaClosure& closure, std::span<const LambdaArgument> args,
                                   const SheetCells& cells);

// Applies one LAMBDA many times (MAP, REDUCE, SCAN, BYROW, BYCOL, MAKEARRAY): a LAMBDA expression,
// or a name bound to one (MAP(A1:A3, f)). Read at the first application only, so a malformed
// LAMBDA with nothing to apply it to never fails.
class LambdaApplier {
 public:
  LambdaApplier(const FormulaExpr& expr, const SheetCells& cells) : expr_(expr), cells_(cells) {}
  FormulaResult operator()(std::span<const LambdaArgument> args);

 private:
  const FormulaExpr& expr_;
  const SheetCells& cells_;
  std::optional<LambdaDef> def_;
  std::shared_ptr<const LambdaClosure> closure_;
};

}  // namespace vorpane
