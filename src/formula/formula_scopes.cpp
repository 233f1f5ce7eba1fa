#include "formula/formula_scopes.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr char kMsgExpectedLambda[] = "expected a LAMBDA expression";
constexpr char kMsgLambdaArity[] = "LAMBDA requires at least 2 arguments";
constexpr char kMsgLambdaParams[] = "LAMBDA: parameter names must be identifiers";
constexpr char kMsgLambdaTooManyArgs[] = "LAMBDA: expected at most {} args, got {}";

// The thread's scopes, innermost last. Popping keeps the vector's capacity, so the scopes of a
// long MAP or MAKEARRAY reuse the same storage. Each access is short and never spans an
// evaluation, so no borrow needs guarding.
struct FormulaScopeStack {
  std::vector<FormulaScope> scopes;
};
thread_local FormulaScopeStack t_stack;

const FormulaScope::Binding* innermost_binding(std::string_view name) {
  for (auto it = t_stack.scopes.rbegin(); it != t_stack.scopes.rend(); ++it) {
    if (const FormulaScope::Binding* b = it->find(name)) return b;
  }
  return nullptr;
}

}  // namespace

bool is_bare_name(const FormulaExpr& e) { return e.is(FormulaExprKind::Call) && e.args().empty(); }

void FormulaScope::bind(std::string_view name, std::optional<Value> value) {
  for (Binding& b : bindings_) {
    if (b.name == name) {
      b.value = std::move(value);
      return;
    }
  }
  bindings_.push_back(Binding{name, std::move(value)});
}

const FormulaScope::Binding* FormulaScope::find(std::string_view name) const {
  for (const Binding& b : bindings_) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

void formula_scope_push(FormulaScope scope) { t_stack.scopes.push_back(std::move(scope)); }

void formula_scope_pop() {
  if (!t_stack.scopes.empty()) t_stack.scopes.pop_back();
}

size_t formula_scope_depth() { return t_stack.scopes.size(); }

std::optional<Value> formula_scope_lookup(std::string_view name) {
  if (t_stack.scopes.empty()) return std::nullopt;
  const FormulaScope::Binding* b = innermost_binding(name);
  if (b == nullptr) return std::nullopt;
  return b->value ? *b->value : Value();
}

bool formula_scope_is_omitted(std::string_view name) {
  const FormulaScope::Binding* b = innermost_binding(name);
  return b != nullptr && !b->value.has_value();
}

Result<LambdaDef> parse_lambda(const FormulaExpr& expr) {
  if (!expr.is(FormulaExprKind::Call) || expr.name() != "LAMBDA") return fail(kMsgExpectedLambda);
  const FormulaArgs args = expr.args();
  if (args.size() < 2) return fail(kMsgLambdaArity);
  LambdaDef def;
  for (const FormulaExpr& param : args.first(args.size() - 1)) {
    if (!is_bare_name(param)) return fail(kMsgLambdaParams);
    def.params.push_back(param.name());
  }
  def.body = &args.back();
  return def;
}

void bind_lambda_parameters(std::span<const std::string_view> names, std::span<const LambdaArgument> args,
                            FormulaScope& scope) {
  for (size_t i = 0; i < names.size(); ++i) {
    scope.bind(names[i], i < args.size() ? args[i] : std::nullopt);
  }
}

FormulaResult apply_lambda_def(const LambdaDef& lambda, std::span<const LambdaArgument> args,
                               const SheetCells& cells) {
  if (args.size() > lambda.params.size()) {
    return fail(fmt::format(kMsgLambdaTooManyArgs, lambda.params.size(), args.size()));
  }
  FormulaScope scope;
  bind_lambda_parameters(lambda.params, args, scope);
  FormulaScopeGuard guard(std::move(scope));
  return eval_formula_expr(*lambda.body, cells);
}

FormulaResult apply_lambda(const FormulaExpr& lambda, std::vector<LambdaArgument> args, const SheetCells& cells) {
  auto def = parse_lambda(lambda);
  if (!def) return fail(std::move(def.error()));
  return apply_lambda_def(*def, args, cells);
}

FormulaResult LambdaApplier::operator()(std::span<const LambdaArgument> args) {
  if (!def_) {
    auto def = parse_lambda(expr_);
    if (!def) return fail(std::move(def.error()));
    def_ = std::move(*def);
  }
  return apply_lambda_def(*def_, args, cells_);
}

}  // namespace vorpane
