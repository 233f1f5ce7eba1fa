// The formatting members of a Range that the saved file carries: Font (Bold, Italic, Underline,
// Strikethrough, Size, Name, Color, ColorIndex), Interior (Color, ColorIndex, Pattern),
// HorizontalAlignment, VerticalAlignment, WrapText, IndentLevel, Locked, FormulaHidden and Style.
// A write is recorded as the cells' style edit (whole columns and rows as the lines' default
// styles, making no cell); a read reports the first cell's style, its row's or column's when it has
// none of its own.
#pragma once

#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// True when the dotted member path (lower case: "font.bold", "horizontalalignment") starts with a
// formatting member of this family, modelled or not.
bool is_range_style_path(std::string_view path);
// The members of `members` from `first` on joined with dots.
std::string joined_member_path(std::span<const std::string_view> members, size_t first = 0);

// Sets the member of every area; nothing for a path that is no formatting member. A member of Font
// or Interior that the style records cannot hold, and a value they cannot hold (a double
// underline, no fill), fail naming it before any change.
std::optional<Result<void>> range_style_write(VmState& state, const RangeRef& range, std::string_view path,
                                              const Value& value);
// The member's value for the range's first cell; nothing for a path that is no formatting member.
// A member the cell takes from a style of the loaded file, which the model does not read, fails
// rather than report a default the file may contradict.
std::optional<Result<Value>> range_style_read(const VmState& state, const RangeRef& range, std::string_view path);

}  // namespace vorpane
