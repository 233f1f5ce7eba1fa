// Conversion of a value to a declared type (As Long, As String, ...), with the range checks of
// each type.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <string_view>

namespace vorpane {

struct VmState;

// An absent or empty type name gives the value unchanged.
Result<Value> coerce_to_declared_type(VmState& state, Value value, std::optional<std::string_view> type_name);

}  // namespace vorpane
