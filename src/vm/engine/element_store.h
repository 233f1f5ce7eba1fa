// Writes through a dotted path into a value (p.pos.x = 5): the store behind assignments to fields of
// user-defined Type variables and the write-back of record-field ByRef arguments.
#pragma once

#include "types/value.h"

#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// Stores `value` at `path` (field names, outermost first, compared exactly) inside `target`. A
// Record on the way gets (or gains, holding Empty) the entry of the next name; any other value on
// the way is replaced by a new Record holding just that entry. The empty path replaces the target.
void store_nested_element(Value& target, std::span<const std::string_view> path, Value value);
void store_nested_element(Value& target, std::span<const std::string> path, Value value);

}  // namespace vorpane
