// Builtins that inspect their argument expressions or the call they run in: IsMissing.
#include "vm/objects/builtin_families.h"

#include "vm/engine/module_code.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <array>

namespace vorpane {
namespace {

constexpr char kMsgIsMissingArity[] = "IsMissing requires 1 argument";
constexpr char kMsgIsMissingName[] = "IsMissing requires a parameter variable";

// True when the bare name is among the parameters of the innermost call whose argument was omitted
// (and whose default was used).
Result<Value> builtin_is_missing(VmState& state, BuiltinCall& call) {
  if (call.args.exprs.size() != 1) return fail(kMsgIsMissingArity);
  const ModuleCode& code = *call.args.code;
  const ExprNode& arg = code.expr(call.args.exprs.front());
  if (arg.kind != ExprKind::Name) return fail(kMsgIsMissingName);
  if (state.run.omitted_params.empty()) return Value::boolean(false);
  const Symbol name = resolve_symbol(state.program.symbols, code, arg.name());
  const auto& omitted = state.run.omitted_params.back();
  return Value::boolean(std::find(omitted.begin(), omitted.end(), name) != omitted.end());
}

constexpr std::array<BuiltinEntry, 1> kInspection = {{
    {"ismissing", builtin_is_missing},
}};

}  // namespace

std::span<const BuiltinEntry> inspection_builtins() { return kInspection; }

}  // namespace vorpane
