/*
 * Turns the slots of a call with named arguments into one argument list in parameter order,
 * stopping at the first empty slot whose parameter is not Optional.
 */
#include "vm/procedures/named_call_slots.h"

#include "vm/engine/vba_messages.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_missing_named_argument(std::string_view parameter) {
  return fmt::format("argument '{}': {}", parameter, kMsgArgumentNotOptional);
}

Result<std::vector<ExprId>> fill_named_call_slots(const Procedure& proc, std::span<const std::optional<ExprId>> slots) {
  std::vector<ExprId> args;
  args.reserve(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) {
      args.push_back(*slots[i]);
      continue;
    }
    // A slot beyond the declared parameters counts as Plain, so an empty one there fails, with an
    // empty name if param_names is too short as well.
    const ParamKind kind = i < proc.params.size() ? proc.params[i].kind : ParamKind::Plain;
    if (kind != ParamKind::Optional && kind != ParamKind::OptionalByVal) {
      return fail(msg_missing_named_argument(i < proc.param_names.size() ? proc.param_names[i] : std::string()));
    }
    args.push_back(kOmittedArgument);
  }
  return args;
}

}  // namespace vorpane
