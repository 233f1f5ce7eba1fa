// Making the arrays of Dim and ReDim under the array-element budget. The checks come before the
// allocation, so an array the budget refuses is never built; the failures are those of creating
// the array and then checking it against the value budgets.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vorpane {

struct VmState;

// No dimension: "array must have at least one dimension"; more than 10,000,000 elements (or a
// count that overflows): "Out of memory"; more than max_array_elements: the array budget message.
Result<void> check_array_shape(const VmState& state, std::span<const ArrayBound> bounds);

// check_array_shape, then an array of Empty elements with those bounds.
Result<VbaArray> new_budgeted_vba_array(const VmState& state, std::vector<ArrayBound> bounds);

// A flat (0-based) Array of `count` copies of `fill`: more than max_array_elements fails with the
// array budget message; with that budget off, more than 10,000,000 fails "Out of memory". `fill` must itself be within
// the value budgets (a default value of a declaration is).
Result<Value> new_budgeted_flat_array(const VmState& state, uint64_t count, const Value& fill);

}  // namespace vorpane
