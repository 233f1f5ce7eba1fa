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

// check_array_shape, then an array with those bounds whose elements are copies of `fill` (made
// under the thread's work meter: a deadline or a cancellation stops the making).
Result<VbaArray> new_budgeted_vba_array(const VmState& state, std::vector<ArrayBound> bounds, uint64_t replaced = 0,
                                        const Value& fill = Value());

// The array a ReDim leaves in place of `target` (null when the name holds nothing yet): the kept
// elements under Preserve of an array of the same rank, else a fresh one of `fill` elements.
// `replaced` counts the elements of the array it replaces.
Result<Value> redimmed_array(const VmState& state, const Value* target, std::vector<ArrayBound> bounds, bool preserve,
                             const Value& fill, uint64_t replaced);

// The first value of every element of an array of the declared type: its default (Empty without
// one).
Value element_default(DeclaredType declared);

// After a statement let go of an array of `count` elements (the one a ReDim or a Dim replaced):
// freeing them is work as making them is, charged to the thread's work meter; fails with the
// meter's stop once the deadline or a cancellation has come.
Result<void> charge_released_elements(uint64_t count);

}  // namespace vorpane
