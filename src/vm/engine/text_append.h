// The statement that builds a text piece by piece, `s = s & x` (also `s = s & x & y`, and + where
// both sides are texts): the variable's own text grows in place instead of being copied into a
// new one at every step, so a loop of n appends costs time in proportion to the final length.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "vm/engine/symbols.h"

#include <optional>

namespace vorpane {

struct VmState;
class ModuleCode;

// Runs `name = <value>` when the value is such a chain of joins whose leftmost operand is the
// variable `name` itself, holding a text, stored as it is (a local or module-level variable with no
// declared type or declared As String, or a field of Me); nothing (nothing evaluated) for any other
// statement. The outcome is the one the plain assignment gives: the same value stored, the same
// failures (the string budget checked before the text grows, so a refused append leaves the
// variable as it was).
std::optional<Result<void>> exec_text_append(VmState& state, const ModuleCode& code, Symbol name, ExprId value);

}  // namespace vorpane
