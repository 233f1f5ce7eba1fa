// Element-wise folds over lists of values that the formula evaluator applies to array operands.
// They live beside the worksheet coercions they are made of, where both the formula engine and the
// VBA engine can reach them.
#pragma once

#include "types/value.h"

#include <span>
#include <vector>

namespace vorpane {

// Unary minus over the elements: an error stays itself, anything else goes through
// formula_value_to_number (a failure gives #VALUE!) and is negated; the result is an Integer when
// it is integral and |x| <= 2^63 (saturating), a Float otherwise.
std::vector<Value> negate_values(std::span<const Value> items);

// NOT over the elements: an error stays itself, anything else becomes the Boolean opposite of its
// truth (the shared truth table: non-zero numbers, NaN, non-empty texts and arrays, True, dates and
// records are true).
std::vector<Value> not_values(std::span<const Value> items);

}  // namespace vorpane
