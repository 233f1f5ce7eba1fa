// Index arguments of the object model and of Not: a value as a whole number.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <string_view>

namespace vorpane {

// True -1, False 0; any other value's number (its conversion failure is the result) rounded half
// to even and saturated to 64 bits (NaN 0).
Result<int64_t> vba_index_arg(const Value& v);

// A row or column number of Cells(row, col): the value's number (its conversion failure is the
// result); a finite whole number >= 1 is the index, saturated at 4,294,967,295. Anything else fails
// with "Cell {} must be a positive integer, got {}" (the label, the number).
Result<uint32_t> cell_index_arg(const Value& v, std::string_view label);

// The lines Rows(x) or Columns(x) name: a number (rounded as an index; outside the sheet error
// 1004), or a text naming rows ("2", "2:3") or columns ("B", "B:D"); another text is a type mismatch.
struct LineSpan {
  uint32_t first = 0;
  uint32_t last = 0;
};
Result<LineSpan> line_span_arg(const Value& v, bool columns);

}  // namespace vorpane
