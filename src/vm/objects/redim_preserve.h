// ReDim Preserve of a Value array: a new array with new bounds that keeps the elements whose
// subscripts exist in both.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <span>
#include <vector>

namespace vorpane {

// Only the upper bound of the last dimension may change: every other bound must equal the old
// one, else "Subscript out of range". The caller passes as many dimensions as the array has.
Result<void> check_redim_preserve_bounds(const VbaArray& old_array, std::span<const ArrayBound> new_bounds);

// check_redim_preserve_bounds, then vba_array_new ("array must have at least one dimension",
// "Out of memory") with the old elements copied to the same subscripts; subscripts beyond the
// new last upper bound are dropped, new ones hold `fill` (the default of the element type).
Result<VbaArray> redim_preserve(const VbaArray& old_array, std::vector<ArrayBound> new_bounds,
                                const Value& fill = Value());

}  // namespace vorpane
