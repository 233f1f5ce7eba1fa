// Reading the value of a Range object, and picking a sub-range by the default member's index.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <span>

namespace vorpane {

struct VmState;
class ModuleCode;

// One area: the cell's value for one cell (Empty when absent), else the row-major Array of the
// area's values (Empty for absent cells; a missing sheet has no cells). Any other number of areas
// fails with "Range.Value: multi-area range has no single .Value — read through .Areas(n) instead".
Result<Value> range_value_read(const VmState& state, const RangeRef& range);

// Writes a value into the Range: with `formula` the value's text becomes each cell's formula,
// otherwise an Array is spread over the cells and any other value is stored in each of them.
Result<void> range_value_write(VmState& state, const RangeRef& range, bool formula, Value value);

// The cell or sub-range Range(...)(i) or (r, c) designates; the index expressions are evaluated here.
Result<RangeRef> range_item(VmState& state, const ModuleCode& code, const RangeRef& range,
                            std::span<const ExprId> index_exprs);

}  // namespace vorpane
