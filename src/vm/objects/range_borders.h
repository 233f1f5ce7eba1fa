// The Borders of a Range: Borders(index).LineStyle / Weight / Color / ColorIndex on one edge, the
// inside lines or a diagonal, Borders.LineStyle (and the others) on every edge of every cell, and
// BorderAround on the outline. A write is recorded as the border sides of the cells' style edits
// (whole columns and rows as their lines' default styles, making no cell); a read reports the side
// of the cell that the edge runs along.
//
// Member paths: "borders.linestyle" for the whole collection, "borders.9.weight" for Borders(9).
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// True for "borders" and every path under it.
bool is_borders_path(std::string_view path);
// The path of Borders(index) ("borders.9"); an index Excel has no border for fails as Excel's
// Borders.Item does.
Result<std::string> borders_item_path(int64_t index);
// "Range.Borders ... is not supported" for a Borders object used as anything but the holder of
// these members (held in a variable, given to a call).
std::string msg_borders_object_not_held();

// Sets the member on the sides the path names, on every area; checked whole before any change.
Result<void> range_borders_write(VmState& state, const RangeRef& range, std::string_view path, const Value& value);
// The member of the first area's side the path names; Null when the four edges of Borders read
// without an index differ.
Result<Value> range_borders_read(const VmState& state, const RangeRef& range, std::string_view path);

// BorderAround's arguments as given (each optional): LineStyle, Weight, ColorIndex, Color.
struct BorderAroundArgs {
  std::optional<Value> line_style, weight, color_index, color;
};
// The four outer edges of every area, each drawn whole: the line style (xlContinuous when left
// out) at the weight (xlThin when left out), coloured by Color, else by ColorIndex, else automatic.
Result<void> range_border_around(VmState& state, const RangeRef& range, const BorderAroundArgs& args);
// Range.BorderAround as a macro writes it: LineStyle, Weight, ColorIndex, Color by position or by
// name, evaluated in that order; ThemeColor is refused.
Result<void> range_border_around_call(VmState& state, const ModuleCode& code, const RangeRef& range,
                                      std::span<const ExprId> args);

}  // namespace vorpane
