/*
 * Binds arguments in one pass without evaluating them: the slots receive expression ids, and
 * evaluation is left to the caller.
 */
#include "vm/objects/method_arguments.h"

#include "vm/engine/module_code.h"
#include "vm/engine/vba_messages.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {

// `slots` must be at least as long as `parameters`, because positions are checked against
// `parameters` alone. After a failure the slots may be partly filled.
Result<void> bind_method_arguments(const ModuleCode& code, std::span<const ExprId> args,
                                   std::span<const std::string_view> parameters, std::span<ExprId> slots,
                                   std::string_view method) {
  std::fill(slots.begin(), slots.end(), kNoExpr);
  size_t position = 0;
  bool named_seen = false;
  for (ExprId arg : args) {
    const ExprNode& node = code.expr(arg);
    if (node.kind == ExprKind::NamedArg) {
      named_seen = true;
      const std::string_view name = code.text(node.name());
      // The comparison is exact, so the name has to arrive in the same lower case as `parameters`.
      const auto at = std::find(parameters.begin(), parameters.end(), name);
      if (at == parameters.end()) return fail(fmt::format("{}: unknown named argument '{}'", method, name));
      slots[static_cast<size_t>(at - parameters.begin())] = node.value();
      continue;
    }
    if (named_seen) return fail(fmt::format("{}: an argument by position after one by name", method));
    if (position >= parameters.size()) return fail(kMsgInvalidProcedureCall);
    // An omitted argument still uses up its position: with `(, x)` slot 0 stays kNoExpr and x
    // lands in slot 1.
    if (node.kind != ExprKind::OmittedArg) slots[position] = arg;
    ++position;
  }
  return {};
}

}  // namespace vorpane
