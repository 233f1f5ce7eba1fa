// Running VBA snippets in tests: parse a module, run its entry Sub in a VM, read variables back.
#pragma once

#include "parser/tokenize.h"
#include "types/result.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/run_driver.h"
#include "vm/engine/variables.h"
#include "vm/vm_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane::testing {

inline std::shared_ptr<const ParsedModule> parse_module(std::string_view source) {
  auto parsed = tokenize(source);
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
  if (!parsed) return std::make_shared<const ParsedModule>();
  return std::make_shared<const ParsedModule>(std::move(*parsed));
}

// Runs Sub `macro` of the module.
inline Result<void> run_vba(VmState& state, std::string_view source, std::string_view macro = "Main") {
  return run_macro_in_vm(state, parse_module(source), macro);
}

// "Sub Main()\n{body}\nEnd Sub\n"
inline std::string main_sub(std::string_view body) {
  return "Sub Main()\n" + std::string(body) + "\nEnd Sub\n";
}

inline Symbol sym(VmState& state, std::string_view name) { return state.program.symbols.intern(name); }

// The entry Sub's local of that name; else the module-level variable (where a test's callee leaves
// what the test reads, since a callee's own variables go with its return).
inline std::optional<Value> local_value(VmState& state, std::string_view name) {
  const Value* v = state.run.vars.locals.find(sym(state, name));
  if (v == nullptr) v = lookup_module_value(state, sym(state, name));
  if (v == nullptr) return std::nullopt;
  return *v;
}

inline void set_local(VmState& state, std::string_view name, Value v) { state.run.vars.locals.set(sym(state, name), std::move(v)); }

// The value of `x` after running `x = {expression}` in Main, or the run's failure.
inline Result<Value> eval_vba(VmState& state, std::string_view expression, std::string_view prelude = {}) {
  std::string body(prelude);
  body += "\nx = ";
  body += expression;
  auto run = run_vba(state, main_sub(body));
  if (!run) return fail(run.error());
  auto x = local_value(state, "x");
  if (!x) return fail("x was not assigned");
  return *x;
}

// The expression parsed as the right side of `x = ...` in a module installed into the state
// without running anything.
struct ParsedExpr {
  std::shared_ptr<const ModuleCode> code;
  ExprId id = kNoExpr;
};
inline ParsedExpr parse_expr(VmState& state, std::string_view expression) {
  auto module = parse_module(main_sub("x = " + std::string(expression)));
  auto code = ModuleCode::build(module, state.program.symbols);
  const StmtEntry& assign = code->block(module->subs.at(0).body)[0];
  return {code, assign.stmt.value()};
}
// Evaluates the expression against the state as it is (no run start resets anything).
inline Result<Value> eval_in_state(VmState& state, std::string_view expression) {
  ParsedExpr e = parse_expr(state, expression);
  return vm_eval_expr(state, *e.code, e.id);
}

inline Result<Value> eval_vba(std::string_view expression) {
  VmState state = new_vm_state();
  return eval_vba(state, expression);
}

}  // namespace vorpane::testing
