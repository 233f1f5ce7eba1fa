// The arguments of an object-model method given by position and by name (Range.Sort Key1:=..,
// Range.BorderAround xlContinuous, Weight:=..): each written argument bound to its parameter's slot.
#pragma once

#include "parser/expr.h"
#include "types/result.h"

#include <span>
#include <string_view>

namespace vorpane {

class ModuleCode;

// Fills `slots` (one per name of `parameters`, lower-cased, in positional order; left kNoExpr where
// nothing is written or the argument is omitted). Fails "{method}: unknown named argument '{name}'",
// "{method}: an argument by position after one by name", and "Invalid procedure call or argument"
// for more positional arguments than parameters.
Result<void> bind_method_arguments(const ModuleCode& code, std::span<const ExprId> args,
                                   std::span<const std::string_view> parameters, std::span<ExprId> slots,
                                   std::string_view method);

}  // namespace vorpane
