// Range.Sort as a macro writes it: the arguments by position in Excel's order (Key1, Order1,
// Key2, Type, Order2, Key3, Order3, Header, ...) or by name, bound and then sorted.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"

#include <span>

namespace vorpane {

struct VmState;
class ModuleCode;

// Sorts the rows of the range's one area by up to three keys. A key is a Range (its first column)
// or a text naming one, and must lie within the range's columns; Key1 left out sorts by the first
// column. Orders are xlAscending (1, the default) or xlDescending (2); Header is xlGuess (0, the
// default: a first row of texts over a second row that is not text is a header), xlYes (1) or
// xlNo (2). Sorting left to right, case-sensitive matching and sorting texts as numbers are refused.
Result<void> range_sort_call(VmState& state, const ModuleCode& code, const RangeRef& range,
                             std::span<const ExprId> args);

}  // namespace vorpane
