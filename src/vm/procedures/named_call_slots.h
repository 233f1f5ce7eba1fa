// Arguments of a call with named arguments, once they have been sorted into one slot per declared
// parameter: the argument expressions in parameter order.
#pragma once

#include "parser/module.h"
#include "types/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Stands for an omitted argument (what an Expr::OmittedArg node says at that place).
inline constexpr ExprId kOmittedArgument = kNoExpr;

// "argument '{}': Argument not optional"
std::string msg_missing_named_argument(std::string_view parameter);

// A filled slot gives its expression; an empty one gives kOmittedArgument when its parameter is
// Optional (ByRef or ByVal), and otherwise fails naming that parameter.
Result<std::vector<ExprId>> fill_named_call_slots(const Procedure& proc, std::span<const std::optional<ExprId>> slots);

}  // namespace vorpane
