// Range.Find, FindNext and FindPrevious, and the Cells.Find(...).Row read: one search over the cells
// of a range as Excel makes it.
#pragma once

#include "parser/expr.h"
#include "vm/objects/find_request.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// A Find over `within` with its arguments given in Find's own order (kNoExpr or an omitted argument
// where one is absent): What, then the options, each checked against the values Excel takes
// ("{object}.Find {option}:={n} is not supported" otherwise); After, when given, one cell of the
// range (error 1004 otherwise); a format search is not modelled. The search starts from the cell
// after After (the range's first cell when none), in the request's order and direction, wrapping
// round to it. The request is kept for FindNext. None when no cell matches.
Result<std::optional<CellAddress>> find_cell(VmState& state, const ModuleCode& code, std::span<const ExprId> slots,
                                             std::string_view object, const RangeRef& within);

// range.Find(args): the cell found as a Range, or Nothing; the request is kept for FindNext.
Result<ObjectRef> range_find(VmState& state, const ModuleCode& code, const RangeRef& range,
                             std::span<const ExprId> args);
// range.FindNext([After]) and range.FindPrevious([After]): the last Find's search again, forward or
// backward from After. Without a Find before it in the run there is nothing to repeat.
Result<ObjectRef> range_find_again(VmState& state, const ModuleCode& code, const RangeRef& range,
                                   std::span<const ExprId> args, bool previous);

}  // namespace vorpane
