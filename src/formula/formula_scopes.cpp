#include "formula/formula_scopes.h"

#include "formula/arg_collect.h"
#include "formula/evaluation_limits.h"
#include "types/stack_guard.h"
#include "types/work_meter.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

constexpr char kMsgExpectedLambda[] = "expected a LAMBDA expression";
constexpr char kMsgLambdaArity[] = "LAMBDA requires at least 2 arguments";
constexpr char kMsgLambdaParams[] = "LAMBDA: parameter names must be identifiers";
constexpr char kMsgLambdaTooManyArgs[] = "LAMBDA: expected at most {} args, got {}";
constexpr char kMsgLambdaTooFewArgs[] = "LAMBDA: expected {} args, got {}";

// Every parameter takes an argument, an empty one included ((4, ) leaves y omitted); a call short
// of arguments or past the parameters is no application, which shows as #VALUE!.
Result<void> check_lambda_arity(size_t params, size_t args) {
  if (args > params) return fail(fmt::format(kMsgLambdaTooManyArgs, params, args));
  if (args < params) return fail(fmt::format(kMsgLambdaTooFewArgs, params, args));
  return {};
}

// The thread's scopes, innermost last. Popping keeps the vector's capacity, so the scopes of a
// long MAP or MAKEARRAY reuse the same storage. Each access is short and never spans an
// evaluation, so no borrow needs guarding.
struct FormulaScopeStack {
  std::vector<FormulaScope> scopes;
};
thread_local FormulaScopeStack t_stack;

// The innermost binding of the name, the lookup ending at the first sealed scope.
const FormulaScope::Binding* innermost_binding(std::string_view name) {
  for (auto it = t_stack.scopes.rbegin(); it != t_stack.scopes.rend(); ++it) {
    if (const FormulaScope::Binding* b = it->find(name)) return b;
    if (it->sealed()) break;
  }
  return nullptr;
}

// Every binding a lookup from the top of the stack can reach, the innermost of each name.
FormulaScope visible_bindings() {
  FormulaScope out;
  for (auto it = t_stack.scopes.rbegin(); it != t_stack.scopes.rend(); ++it) {
    for (const FormulaScope::Binding& b : it->bindings()) {
      if (out.find(b.name) != nullptr) continue;
      if (b.lambda) {
        out.bind_lambda(b.name, b.lambda);
      } else {
        out.bind(b.name, b.value);
      }
    }
    if (it->sealed()) break;
  }
  return out;
}

// An argument of a call of a named LAMBDA as its parameter takes it: a LAMBDA (or a name bound to
// one) as a LAMBDA, an empty argument as omitted, anything else as eval_value_to_bind gives it.
Result<void> bind_closure_argument(FormulaScope& scope, std::string_view param, const FormulaExpr& arg,
                                   const SheetCells& cells) {
  if (arg.is(FormulaExprKind::Missing)) {
    scope.bind(param, std::nullopt);
    return {};
  }
  auto lambda = close_lambda(arg);
  if (!lambda) return fail(std::move(lambda.error()));
  if (*lambda) {
    scope.bind_lambda(param, std::move(*lambda));
    return {};
  }
  auto v = eval_value_to_bind(arg, cells);
  if (!v) return fail(std::move(v.error()));
  scope.bind(param, std::move(*v));
  return {};
}

// How many LAMBDA bodies are being evaluated on the thread, one inside another.
thread_local uint32_t t_lambda_depth = 0;

// The work an application is charged besides what its body's own loops charge: its scope and the
// walk of its body, so that a million cheap applications (or a LAMBDA calling itself twice per
// level) meet the deadline and the cancellation well within a millisecond.
constexpr uint64_t kLambdaApplicationUnits = 4 * kWorkUnitsPerCell;

// The stack a nested application asks to have left beyond the evaluator's reserve: recursion that
// runs the stack short then ends here, as #NUM!, rather than deeper inside a body.
constexpr size_t kLambdaLevelStack = size_t{256} << 10;

class LambdaDepthGuard {
 public:
  LambdaDepthGuard() noexcept { ++t_lambda_depth; }
  ~LambdaDepthGuard() { --t_lambda_depth; }
  LambdaDepthGuard(const LambdaDepthGuard&) = delete;
  LambdaDepthGuard& operator=(const LambdaDepthGuard&) = delete;
};

// Every LAMBDA body is evaluated here, with its scope on the stack and the arrays its parameters
// hold charged.
FormulaResult eval_lambda_body(const LambdaDef& lambda, FormulaScope&& scope, const SheetCells& cells) {
  if (work_must_stop(kLambdaApplicationUnits)) [[unlikely]] return fail(work_stop_message());
  if (t_lambda_depth != 0 && (t_lambda_depth >= kLambdaMaxDepth || native_stack_low(kLambdaLevelStack))) [[unlikely]] {
    return Value::error(ErrorCode::Num);
  }
  // Only the parameters' arrays: what a closure captured is charged by the LET that bound it.
  ScopeArrayCharge charge;
  for (const FormulaScope::Binding& b : scope.bindings()) {
    if (!b.value || (!b.value->is_array() && !b.value->is_vba_array())) [[likely]] continue;
    if (std::find(lambda.params.begin(), lambda.params.end(), b.name) == lambda.params.end()) continue;
    if (auto held = charge.hold(*b.value); !held) return fail(std::move(held.error()));
  }
  const LambdaDepthGuard depth;
  const FormulaScopeGuard guard(std::move(scope));
  return eval_formula_expr(*lambda.body, cells);
}

FormulaResult eval_closure_body(const LambdaClosure& closure, FormulaScope scope, const SheetCells& cells) {
  scope.seal();
  return eval_lambda_body(closure.def, std::move(scope), cells);
}

}  // namespace

bool is_bare_name(const FormulaExpr& e) { return e.is(FormulaExprKind::Call) && e.args().empty(); }

FormulaScope::Binding& FormulaScope::slot(std::string_view name) {
  for (Binding& b : bindings_) {
    if (b.name == name) return b;
  }
  return bindings_.emplace_back(Binding{name, std::nullopt, nullptr});
}

void FormulaScope::bind(std::string_view name, std::optional<Value> value) {
  Binding& b = slot(name);
  b.value = std::move(value);
  b.lambda = nullptr;
}

void FormulaScope::bind_lambda(std::string_view name, std::shared_ptr<const LambdaClosure> lambda) {
  Binding& b = slot(name);
  b.value = std::nullopt;
  b.lambda = std::move(lambda);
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

void formula_scope_bind(std::string_view name, std::optional<Value> value) {
  if (!t_stack.scopes.empty()) t_stack.scopes.back().bind(name, std::move(value));
}

void formula_scope_bind_lambda(std::string_view name, std::shared_ptr<const LambdaClosure> lambda) {
  if (!t_stack.scopes.empty()) t_stack.scopes.back().bind_lambda(name, std::move(lambda));
}

std::optional<Value> formula_scope_lookup(std::string_view name) {
  if (t_stack.scopes.empty()) return std::nullopt;
  const FormulaScope::Binding* b = innermost_binding(name);
  if (b == nullptr) return std::nullopt;
  if (b->lambda) return unapplied_lambda_value();
  return b->value ? *b->value : Value();
}

bool formula_scope_is_omitted(std::string_view name) {
  const FormulaScope::Binding* b = innermost_binding(name);
  return b != nullptr && !b->value.has_value() && !b->lambda;
}

std::shared_ptr<const LambdaClosure> formula_scope_lambda(std::string_view name) {
  if (t_stack.scopes.empty()) return nullptr;
  const FormulaScope::Binding* b = innermost_binding(name);
  return b == nullptr ? nullptr : b->lambda;
}

Result<void> ScopeArrayCharge::hold(const Value& v) {
  const uint64_t n = v.is_array() ? v.as_array().size() : v.is_vba_array() ? v.as_vba_array().elements.size() : 0;
  if (n == 0) return {};
  held_ += n;  // counted even when it passes the bound, and so given back
  return hold_formula_array(n);
}

Value unapplied_lambda_value() { return Value::error(ErrorCode::Calc); }

FormulaResult eval_value_to_bind(const FormulaExpr& expr, const SheetCells& cells) {
  if (expr.is(FormulaExprKind::Range) && (expr.row1() != expr.row2() || expr.col1() != expr.col2())) {
    auto values = eval_arg_values(expr, cells);
    if (!values) return fail(std::move(values.error()));
    return Value::array_grid(std::move(*values), static_cast<size_t>(range_rect(expr).cols()));
  }
  return eval_formula_expr(expr, cells);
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

Result<std::shared_ptr<const LambdaClosure>> close_lambda(const FormulaExpr& expr) {
  if (!expr.is(FormulaExprKind::Call)) return nullptr;
  if (expr.name() == "LAMBDA" && !expr.without_parentheses()) {
    auto def = parse_lambda(expr);
    if (!def) return fail(std::move(def.error()));
    return std::make_shared<const LambdaClosure>(LambdaClosure{std::move(*def), visible_bindings()});
  }
  if (expr.args().empty()) return formula_scope_lambda(expr.name());
  return nullptr;
}

FormulaResult call_lambda_closure(const LambdaClosure& closure, FormulaArgs args, const SheetCells& cells) {
  const auto& params = closure.def.params;
  if (auto arity = check_lambda_arity(params.size(), args.size()); !arity) return fail(std::move(arity.error()));
  // The arguments are evaluated where the call stands, before the body's scope goes on the stack.
  FormulaScope scope = closure.captured;
  for (size_t i = 0; i < params.size(); ++i) {
    if (auto bound = bind_closure_argument(scope, params[i], args[i], cells); !bound) return fail(std::move(bound.error()));
  }
  return eval_closure_body(closure, std::move(scope), cells);
}

FormulaResult apply_lambda_closure(const LambdaClosure& closure, std::span<const LambdaArgument> args,
                                   const SheetCells& cells) {
  if (auto arity = check_lambda_arity(closure.def.params.size(), args.size()); !arity) {
    return fail(std::move(arity.error()));
  }
  FormulaScope scope = closure.captured;
  bind_lambda_parameters(closure.def.params, args, scope);
  return eval_closure_body(closure, std::move(scope), cells);
}

void bind_lambda_parameters(std::span<const std::string_view> names, std::span<const LambdaArgument> args,
                            FormulaScope& scope) {
  for (size_t i = 0; i < names.size(); ++i) {
    scope.bind(names[i], i < args.size() ? args[i] : std::nullopt);
  }
}

FormulaResult apply_lambda_def(const LambdaDef& lambda, std::span<const LambdaArgument> args,
                               const SheetCells& cells) {
  if (auto arity = check_lambda_arity(lambda.params.size(), args.size()); !arity) return fail(std::move(arity.error()));
  FormulaScope scope;
  bind_lambda_parameters(lambda.params, args, scope);
  return eval_lambda_body(lambda, std::move(scope), cells);
}

FormulaResult apply_lambda(const FormulaExpr& lambda, std::vector<LambdaArgument> args, const SheetCells& cells) {
  if (is_bare_name(lambda)) {
    if (auto closure = formula_scope_lambda(lambda.name())) return apply_lambda_closure(*closure, args, cells);
  }
  auto def = parse_lambda(lambda);
  if (!def) return fail(std::move(def.error()));
  return apply_lambda_def(*def, args, cells);
}

FormulaResult LambdaApplier::operator()(std::span<const LambdaArgument> args) {
  if (!def_ && !closure_) {
    if (is_bare_name(expr_)) closure_ = formula_scope_lambda(expr_.name());
    if (!closure_) {
      auto def = parse_lambda(expr_);
      if (!def) return fail(std::move(def.error()));
      def_ = std::move(*def);
    }
  }
  if (closure_) return apply_lambda_closure(*closure_, args, cells_);
  return apply_lambda_def(*def_, args, cells_);
}

}  // namespace vorpane
