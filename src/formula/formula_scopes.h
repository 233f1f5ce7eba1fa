// LET and LAMBDA scopes: the thread's stack of name bindings, and the reading and application of
// LAMBDA expressions.
//
// There are no function values: a function that needs a LAMBDA receives its expression and applies
// it here. A scope is pushed only once all its values are known, stays on the stack exactly while
// its body is evaluated and is popped on every path by a guard, so the stack is empty again when a
// formula finishes, whatever its outcome. Names arrive upper-cased from the parser and compare byte
// for byte; the innermost binding of a name wins, and a name bound twice in one scope keeps its
// later value.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_eval.h"
#include "formula/formula_result.h"

#include <absl/container/inlined_vector.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;

// One scope. A LAMBDA has a handful of parameters, so bindings live inline and applying a LAMBDA
// allocates nothing for its scope. Names are views of the syntax tree being evaluated, which
// outlives every scope made while evaluating it.
class FormulaScope {
 public:
  struct Binding {
    std::string_view name;
    std::optional<Value> value;  // absent: an omitted LAMBDA parameter
  };

  // Binds the name, replacing an earlier binding of the same name in this scope.
  void bind(std::string_view name, std::optional<Value> value);
  [[nodiscard]] const Binding* find(std::string_view name) const;
  [[nodiscard]] size_t size() const { return bindings_.size(); }

 private:
  absl::InlinedVector<Binding, 4> bindings_;
};

void formula_scope_push(FormulaScope scope);
// Removes the innermost scope; nothing happens when the stack is empty.
void formula_scope_pop();
// How many scopes the thread's stack holds (0 between formulas).
size_t formula_scope_depth();

// Pushes a scope for its own lifetime.
class FormulaScopeGuard {
 public:
  explicit FormulaScopeGuard(FormulaScope scope) { formula_scope_push(std::move(scope)); }
  ~FormulaScopeGuard() { formula_scope_pop(); }
  FormulaScopeGuard(const FormulaScopeGuard&) = delete;
  FormulaScopeGuard& operator=(const FormulaScopeGuard&) = delete;
};

// The binding of the innermost scope that binds the name: a copy of its value, Empty when bound
// as omitted; nothing when no scope binds it.
std::optional<Value> formula_scope_lookup(std::string_view name);
// True when the innermost scope that binds the name binds it as omitted.
bool formula_scope_is_omitted(std::string_view name);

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

// Binds each parameter to its argument (a copy; an omitted argument stays omitted) and the
// parameters beyond the arguments as omitted. Callers check that there are no more arguments than
// parameters.
void bind_lambda_parameters(std::span<const std::string_view> names, std::span<const LambdaArgument> args,
                            FormulaScope& scope);

// Reads the LAMBDA, checks the argument count ("LAMBDA: expected at most {} args, got {}"), and
// evaluates its body with the parameters bound.
FormulaResult apply_lambda(const FormulaExpr& lambda, std::vector<LambdaArgument> args, const SheetCells& cells);
// The same with a LAMBDA already read, for the functions that apply one LAMBDA many times.
FormulaResult apply_lambda_def(const LambdaDef& lambda, std::span<const LambdaArgument> args,
                               const SheetCells& cells);

// Applies one LAMBDA expression many times (MAP, REDUCE, SCAN, BYROW, BYCOL, MAKEARRAY): read at
// the first application only, so a malformed LAMBDA with nothing to apply it to never fails.
class LambdaApplier {
 public:
  LambdaApplier(const FormulaExpr& expr, const SheetCells& cells) : expr_(expr), cells_(cells) {}
  FormulaResult operator()(std::span<const LambdaArgument> args);

 private:
  const FormulaExpr& expr_;
  const SheetCells& cells_;
  std::optional<LambdaDef> def_;
};

}  // namespace vorpane
