// Making the arrays of Dim and ReDim under the array-element budget. The checks come before the
// allocation, so an array the budget refuses is never built; the failures are those of creating
// the array and then checking it against the value budgets.
#pragma once

#include "types/result.h"
#include "types/value.h"
#include "vm/engine/scalar_type.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vorpane {

struct VmState;

// No dimension: "array must have at least one dimension"; more than 10,000,000 elements (or a
// count that overflows): "Out of memory"; more than max_array_elements: the array budget message;
// elements that would take the run's total past its bound (check_run_array_room, counting the
// `replaced` elements of the array the new one replaces as gone): the array budget message with the
// total.
Result<void> check_array_shape(const VmState& state, std::span<const ArrayBound> bounds, uint64_t replaced = 0);

// The elements of the array `v` holds (0: none, or not an array): what a new array replacing it
// frees.
uint64_t held_array_elements(const Value* v) noexcept;

// check_array_shape, then an array of Empty elements with those bounds.
Result<VbaArray> new_budgeted_vba_array(const VmState& state, std::vector<ArrayBound> bounds, uint64_t replaced = 0);

// Sets every element to the default of the declared element type (nothing to do without one).
void fill_with_default(VbaArray& array, DeclaredType declared);

}  // namespace vorpane
