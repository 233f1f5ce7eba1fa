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
#include "workbook/style_records.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;
struct WorkbookState;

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

// What the Borders members share with the others.
// "Unable to set the {property} property of the {object} class"
std::string msg_unable_to_set(std::string_view property, std::string_view object);
// A number written to a member, rounded; beyond a Long fails msg_unable_to_set.
Result<int64_t> style_whole_number(const Value& value, std::string_view property, std::string_view object);
// A VBA colour (a Long, red in the low byte) and a palette ColorIndex (1 to 56) as the records'
// ARGB text.
Result<std::string> style_vba_color(const Value& value, std::string_view object);
Result<std::string> style_palette_color(const Value& value, std::string_view object);
// A record's ARGB colour as Color and as ColorIndex report it.
Value vba_color_of_argb(std::string_view argb);
Value color_index_of_argb(std::string_view argb);
// The grid and the cell budget of a style write, checked on every area before any change.
Result<void> check_styled_areas(const RangeRef& range);

// The style record a read of the cell consults (its own, else its row's or column's), and whether
// fields it leaves unset come from a style of the loaded file (whose fonts, fills and borders the
// model does not read).
struct CellStyleSource {
  const StyleOverride* record = nullptr;
  bool loaded_base = false;
};
CellStyleSource cell_style_source(const WorkbookState& wb, std::string_view sheet, uint32_t row, uint32_t col);

}  // namespace vorpane
