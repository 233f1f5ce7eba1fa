/*
 * Turns reference text and index arguments into rectangles on a sheet, and rectangles back into
 * absolute address text. Text enters at the resolvers, which try it as an address before looking
 * it up as a name; both ways end in parse_grid_rect, which refuses corners outside the sheet. The
 * parsers give no value when text does not fit, while the functions that index into an existing
 * range return an error with a message. Those functions measure from the first area's top-left
 * cell and ignore further areas. The state read directly here is the workbook's sheets, active
 * sheet and name tables.
 */
#include "vm/objects/range_addressing.h"

#include "types/unicode.h"
#include "types/unicode_case.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/index_args.h"
#include "vm/objects/object_messages.h"
#include "vm/vm_state.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgNoAreas[] = "Range has no areas";
constexpr char kMsgItemOutOfBounds[] = "Range.Item index is out of bounds";

std::string msg_default_member_arity(size_t count) {
  return fmt::format("Range default member expects one or two arguments, got {}", count);
}
std::string msg_invalid_relative_address(std::string_view text) {
  return fmt::format("Range.Range: invalid relative address '{}'", text);
}
std::string msg_relative_out_of_bounds(std::string_view axis) { return fmt::format("Range.Range {} is out of bounds", axis); }

std::optional<CellRect> a1_rect(std::string_view text) { return parse_grid_rect(text); }

// origin + offset - 1 as a coordinate, none when it leaves the 32-bit range (either way).
std::optional<uint32_t> shifted(uint32_t origin, uint32_t offset) {
  // Widened to 64 bits before adding, so the sum cannot wrap unnoticed: origin 5 and offset 3 give
  // 7, while 0 and 0 give -1 and are refused.
  const int64_t v = int64_t{origin} + int64_t{offset} - 1;
  if (v < 0 || v > int64_t{std::numeric_limits<uint32_t>::max()}) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The row comes first in the arguments but second in the text: (2, 3) gives $C$2.
std::string corner_text(uint32_t row, uint32_t col) { return fmt::format("${}${}", column_letters(col), row); }

}  // namespace

// Both corners are tested, so one corner off the sheet rejects the whole rectangle. They are kept
// in the order the parser gives them; nothing here swaps a reversed pair.
std::optional<CellRect> parse_grid_rect(std::string_view text) {
  auto corners = parse_marked_range_a1(text);
  if (!corners) return std::nullopt;
  for (const CellAddress& at : {corners->first, corners->second}) {
    if (at.row < 1 || at.row > kMaxSheetRows || at.col < 1 || at.col > kMaxSheetCols) return std::nullopt;
  }
  return CellRect{corners->first.row, corners->first.col, corners->second.row, corners->second.col};
}

// An address wins over a name spelt the same way. The text stored for a name is read as an address
// only, never looked up again, so a name cannot lead to another name.
std::optional<CellRect> resolve_address_or_name(const VmState& state, std::string_view text) {
  if (auto rect = a1_rect(text)) return rect;
  const auto& names = state.workbook.runtime_names;
  auto it = names.find(unicode_to_lower(text));
  if (it == names.end()) return std::nullopt;
  return a1_rect(it->second);
}

namespace {

// A reference text split at its sheet qualifier: "Sheet1!$C$1", "'My Data'!A1" (a quote inside a
// quoted name doubled). No sheet when there is no qualifier; none at all for an empty name.
struct SheetQualified {
  std::optional<SheetKey> sheet;
  // A view into the text that was split, so that text must outlive this struct; the sheet key is
  // held separately.
  std::string_view rest;
};
std::optional<SheetQualified> split_sheet_qualifier(std::string_view text) {
  // The last '!' is the separator, so one inside a quoted sheet name stays in the name: 'a!b'!A1
  // splits into a!b and A1.
  const size_t bang = text.rfind('!');
  if (bang == std::string_view::npos) return SheetQualified{std::nullopt, text};
  std::string_view qualifier = text.substr(0, bang);
  std::string name;
  if (qualifier.size() >= 2 && qualifier.front() == '\'' && qualifier.back() == '\'') {
    qualifier = qualifier.substr(1, qualifier.size() - 2);
    // Keeps the first quote of a doubled pair and steps over the second: It''s becomes It's.
    for (size_t i = 0; i < qualifier.size(); ++i) {
      name.push_back(qualifier[i]);
      if (qualifier[i] == '\'' && i + 1 < qualifier.size() && qualifier[i + 1] == '\'') ++i;
    }
  } else {
    name = std::string(qualifier);
  }
  if (name.empty()) return std::nullopt;
  return SheetQualified{sheet_key_of(name), text.substr(bang + 1)};
}

// The position of the first comma outside a quoted sheet name, or npos.
size_t area_separator(std::string_view text, size_t from) {
  // The scan starts as unquoted, so `from` must lie outside a quoted name; callers pass 0 or the
  // position after a separator. A doubled quote flips the flag twice and leaves it as it was, so
  // the comma in 'It''s, too'!A1 does not split.
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\'') quoted = !quoted;
    if (text[i] == ',' && !quoted) return i;
  }
  return std::string_view::npos;
}

// A reference text as a file writes it: "Sheet1!$C$1", "'My Data'!$A$1:$B$9", "$A$1" (a leading
// '=' allowed). The sheet key (the active sheet without a qualifier) and the rectangle.
std::optional<RangeRef> parse_qualified_target(const VmState& state, std::string_view text) {
  if (text.starts_with('=')) text.remove_prefix(1);
  // A list of areas (a name such as print titles) is not one target.
  if (area_separator(text, 0) != std::string_view::npos) return std::nullopt;
  auto split = split_sheet_qualifier(text);
  if (!split) return std::nullopt;
  std::string address;
  address.reserve(split->rest.size());
  // The '$' marks are dropped only after the sheet has been split off, so a '$' in a sheet name
  // survives.
  for (char c : split->rest) {
    if (c != '$') address.push_back(c);
  }
  auto rect = a1_rect(address);
  if (!rect) return std::nullopt;
  return RangeRef{split->sheet ? std::move(*split->sheet) : state.workbook.active_sheet, {*rect}};
}

}  // namespace

// The tables are searched in order: runtime names, names of the active sheet, names of the
// workbook. The first table holding the key decides, so a hit whose text cannot be read gives no
// value instead of falling through to the next table. A runtime name may hold several areas and is
// placed on the sheet active at the time of the call; the other two hold one target, which may
// carry its own sheet.
std::optional<RangeRef> resolve_defined_name_range(const VmState& state, std::string_view text) {
  const std::string key = unicode_to_lower(text);
  const WorkbookState& wb = state.workbook;
  if (auto it = wb.runtime_names.find(key); it != wb.runtime_names.end()) {
    auto areas = parse_area_list(it->second);
    if (!areas) return std::nullopt;
    return RangeRef{wb.active_sheet, std::move(*areas)};
  }
  if (auto own = wb.sheet_names.find(wb.active_sheet); own != wb.sheet_names.end()) {
    if (auto it = own->second.find(key); it != own->second.end()) return parse_qualified_target(state, it->second);
  }
  if (auto it = wb.workbook_names.find(key); it != wb.workbook_names.end()) {
    return parse_qualified_target(state, it->second);
  }
  return std::nullopt;
}

// One unreadable piece rejects the whole list. A piece without a qualifier takes the active sheet
// rather than that of the piece before it, so "Sheet2!A1,B1" is accepted only while Sheet2 is
// active.
std::optional<RangeRef> parse_address_text(const VmState& state, std::string_view text) {
  std::optional<SheetKey> sheet;
  std::vector<CellRect> areas;
  size_t start = 0;
  while (true) {
    const size_t comma = area_separator(text, start);
    const std::string_view piece =
        trim_unicode_whitespace(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    auto split = split_sheet_qualifier(piece);
    if (!split) return std::nullopt;
    auto rect = a1_rect(split->rest);
    if (!rect) return std::nullopt;
    if (split->sheet && !state.workbook.sheets.contains(*split->sheet)) return std::nullopt;
    SheetKey key = split->sheet ? std::move(*split->sheet) : state.workbook.active_sheet;
    // All areas of one range lie on one sheet; a list naming two never reaches a cell.
    if (sheet && *sheet != key) return std::nullopt;
    if (!sheet) sheet = std::move(key);
    areas.push_back(*rect);
    if (comma == std::string_view::npos) return RangeRef{std::move(*sheet), std::move(areas)};
    // After a trailing comma `start` equals the text's size, which substr still accepts and turns
    // into an empty piece.
    start = comma + 1;
  }
}

std::optional<RangeRef> resolve_range_object(const VmState& state, std::string_view text) {
  if (auto range = parse_address_text(state, text)) return range;
  return resolve_defined_name_range(state, text);
}

// Splits at every comma, without regard to quotes, and passes the pieces on untrimmed, unlike
// parse_address_text. One bad piece rejects the list.
std::optional<std::vector<CellRect>> parse_area_list(std::string_view text) {
  std::vector<CellRect> areas;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto rect = a1_rect(piece);
    if (!rect) return std::nullopt;
    areas.push_back(*rect);
    if (comma == std::string_view::npos) return areas;
    start = comma + 1;
  }
}

// The list counterpart of resolve_address_or_name: the text itself first, then the runtime name's
// stored text, one level deep.
std::optional<std::vector<CellRect>> parse_range_areas(const VmState& state, std::string_view text) {
  if (auto areas = parse_area_list(text)) return areas;
  const auto& names = state.workbook.runtime_names;
  auto it = names.find(unicode_to_lower(text));
  if (it == names.end()) return std::nullopt;
  return parse_area_list(it->second);
}

namespace {

// A position of range.Cells(row, col) counted from the first area's top-left cell: 1 is that
// cell's line, 0 and below the lines before it (Range("B2").Cells(0, 0) is A1, as in VBA). A
// column may be given by its letters, as for Cells.
Result<int64_t> relative_cell_position(const Value& v, std::string_view label) {
  // The label is more than message text: "col" is what sends a string to cell_index_arg
  // unconverted, so that letters work. A string given as a row must convert to a number.
  if (!v.is_str() || label != "col") {
    auto number = vba_value_to_number(v);
    if (!number) return fail(std::move(number.error()));
    if (!std::isfinite(*number)) return fail(kMsgApplicationDefinedError);
    // Values below 1 are rounded here, so 0.7 becomes 1 and 0.2 becomes 0. The floor of -4.0e9
    // keeps the cast and the later addition from overflowing, and still lands before row 1 for any
    // area on the sheet.
    if (*number < 1.0) return static_cast<int64_t>(std::max(std::nearbyint(*number), -4.0e9));
  }
  auto index = cell_index_arg(v, label);
  if (!index) return fail(std::move(index.error()));
  return int64_t{*index};
}

}  // namespace

Result<RangeRef> range_cells(VmState& state, const ModuleCode& code, const RangeRef& range, ExprId row_expr,
                             ExprId col_expr) {
  // The row is evaluated and checked before the column expression runs, so a bad row leaves the
  // column's side effects undone.
  auto row_value = vm_eval_expr(state, code, row_expr);
  if (!row_value) return fail(std::move(row_value.error()));
  auto row = relative_cell_position(*row_value, "row");
  if (!row) return fail(std::move(row.error()));
  auto col_value = vm_eval_expr(state, code, col_expr);
  if (!col_value) return fail(std::move(col_value.error()));
  auto col = relative_cell_position(*col_value, "col");
  if (!col) return fail(std::move(col.error()));
  if (*row >= 1 && *col >= 1) return range_cell_at(range, static_cast<uint32_t>(*row), static_cast<uint32_t>(*col));
  if (range.areas.empty()) return fail(kMsgNoAreas);
  // Before the range: the cell must still be on the sheet.
  const CellRect& first = range.areas.front();
  // From C3, position (0, 2) gives row 3 + 0 - 1 = 2 and column 3 + 2 - 1 = 4, which is D2. Signed
  // 64-bit sums let a position before row or column 1 show up as a value below 1.
  const int64_t r = int64_t{first.first_row} + *row - 1;
  const int64_t c = int64_t{first.first_col} + *col - 1;
  if (r < 1 || c < 1 || r > kMaxSheetRows || c > kMaxSheetCols) return fail(kMsgApplicationDefinedError);
  const auto at_row = static_cast<uint32_t>(r);
  const auto at_col = static_cast<uint32_t>(c);
  return RangeRef{range.sheet, {CellRect{at_row, at_col, at_row, at_col}}};
}

// Positions count from 1 and may pass the area's end: from B2, (2, 3) is D3.
Result<RangeRef> range_cell_at(const RangeRef& range, uint32_t row, uint32_t col) {
  if (range.areas.empty()) return fail(kMsgNoAreas);
  const CellRect& first = range.areas.front();
  const auto r = shifted(first.first_row, row);
  if (!r) return fail("Range.Cells row is out of bounds");
  const auto c = shifted(first.first_col, col);
  if (!c) return fail("Range.Cells column is out of bounds");
  return RangeRef{range.sheet, {CellRect{*r, *c, *r, *c}}};
}

Result<RangeRef> range_item(VmState& state, const ModuleCode& code, const RangeRef& range,
                            std::span<const ExprId> index_exprs) {
  if (index_exprs.size() == 2) return range_cells(state, code, range, index_exprs[0], index_exprs[1]);
  // The argument count is settled before anything is evaluated.
  if (index_exprs.size() != 1) return fail(msg_default_member_arity(index_exprs.size()));
  auto value = vm_eval_expr(state, code, index_exprs[0]);
  if (!value) return fail(std::move(value.error()));
  auto index = cell_index_arg(*value, "Range.Item index");
  if (!index) return fail(std::move(index.error()));
  if (range.areas.empty()) return fail(kMsgNoAreas);
  const CellRect& area = range.areas.front();
  // A reversed area holds no cell, so every index is beyond it.
  const int64_t width = int64_t{area.last_col} - area.first_col + 1;
  const int64_t height = int64_t{area.last_row} - area.first_row + 1;
  if (width <= 0 || height <= 0) return fail(kMsgItemOutOfBounds);
  // One index counts along the rows of the area and on past its last row, as VBA counts it
  // (Range("A1")(2) is A2); only the sheet's edge bounds it.
  const uint64_t n = *index;
  const uint64_t w = static_cast<uint64_t>(width);
  // In B2:D5 the width is 3, so index 5 gives row 4 / 3 + 1 = 2 and column 4 % 3 + 1 = 2, which is
  // C3; index 14 gives row 5, column 2, which is C6, just below the area. The subtraction is
  // unsigned and needs n to be at least 1.
  const uint64_t row = (n - 1) / w + 1;
  // Tested while still 64 bits wide, before the cast below narrows it.
  if (row > kMaxSheetRows) return fail(kMsgApplicationDefinedError);
  return range_cell_at(range, static_cast<uint32_t>(row), static_cast<uint32_t>((n - 1) % w + 1));
}

// Reads the address as if the first area's top-left cell were A1: on a range starting at B2,
// "B1:C2" becomes C2:D3. The range's own size does not clip the result.
Result<RangeRef> range_relative_range(const RangeRef& range, std::string_view address) {
  const auto rect = a1_rect(address);
  if (!rect) return fail(msg_invalid_relative_address(address));
  if (range.areas.empty()) return fail(kMsgNoAreas);
  const CellRect& origin = range.areas.front();
  // Tested in the order first row, first column, last row, last column.
  const auto first_row = shifted(origin.first_row, rect->first_row);
  if (!first_row) return fail(msg_relative_out_of_bounds("row"));
  const auto first_col = shifted(origin.first_col, rect->first_col);
  if (!first_col) return fail(msg_relative_out_of_bounds("column"));
  const auto last_row = shifted(origin.first_row, rect->last_row);
  if (!last_row) return fail(msg_relative_out_of_bounds("row"));
  const auto last_col = shifted(origin.first_col, rect->last_col);
  if (!last_col) return fail(msg_relative_out_of_bounds("column"));
  return RangeRef{range.sheet, {CellRect{*first_row, *first_col, *last_row, *last_col}}};
}

// The sheet is not part of the text, and no areas give an empty string.
std::string format_areas_address(std::span<const CellRect> areas) {
  std::string out;
  for (size_t i = 0; i < areas.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += area_address_text(areas[i]);
  }
  return out;
}

// A one-cell area is written once, as $C$2 rather than $C$2:$C$2.
std::string area_address_text(const CellRect& area) {
  std::string first = corner_text(area.first_row, area.first_col);
  std::string last = corner_text(area.last_row, area.last_col);
  if (first == last) return first;
  return first + ":" + last;
}

}  // namespace vorpane
