// Range addresses of the VBA object model: address texts and defined names to cell rectangles, the
// index forms of a Range object (Cells, Item, the default member, Range relative to a range), and
// the absolute address text of a range's areas.
#pragma once

#include "parser/expr.h"
#include "types/address.h"
#include "types/object_ref.h"
#include "types/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

// The rectangle of an A1 cell or range text ("B2", "A1:C3", "$A$1:$C$3"; corners as written) that
// lies on the sheet's grid; none for any other text, and for row 0, a row past 1,048,576 or a column past XFD
// ("A0", "XFE1"), which Excel refuses (error 1004) rather than reading or writing off the sheet.
std::optional<CellRect> parse_grid_rect(std::string_view text);

// The rectangle of an A1 cell or range text ("B2", "A1:C3"; corners as written), or else of the
// defined name of that lower-cased text whose stored address reads the same way; none otherwise.
std::optional<CellRect> resolve_address_or_name(const VmState& state, std::string_view text);

// The range a defined name (the lower-cased text) designates: a name the macro defined is an A1
// address on the active sheet; a name of the workbook (the active sheet's own first, then the
// workbook-wide ones) is read as the file writes it, an optional sheet qualifier (quoted or not)
// naming the sheet the range lies on and `$` signs ignored, and must be one rectangle.
std::optional<RangeRef> resolve_defined_name_range(const VmState& state, std::string_view text);

// An address text as Range takes it: one area or a comma-separated list of them ("A1:B2,D4"), each
// corner with or without absolute markers ("$A$1"), each area optionally qualified by a sheet of
// the workbook ("Sheet2!A1", "'My Sheet'!A1:B2"; all areas on one sheet). The areas on the sheet
// named, the active one without a qualifier; none for any other text, a missing sheet included.
std::optional<RangeRef> parse_address_text(const VmState& state, std::string_view text);

// Range("...") as an object: parse_address_text, or else a defined name as
// resolve_defined_name_range gives it.
std::optional<RangeRef> resolve_range_object(const VmState& state, std::string_view text);

// A comma-separated list of A1 cells or ranges, each piece parsed on its own; none when any piece
// (an empty one included) does not parse. No defined names.
std::optional<std::vector<CellRect>> parse_area_list(std::string_view text);
// parse_area_list, or else the same of the reference text of the defined name (lower-cased text).
std::optional<std::vector<CellRect>> parse_range_areas(const VmState& state, std::string_view text);

// range.Cells(row, col): the one cell at that 1-based position from the first area's top-left
// corner (row evaluated and checked before the column).
Result<RangeRef> range_cells(VmState& state, const ModuleCode& code, const RangeRef& range, ExprId row_expr,
                             ExprId col_expr);
// The same with the coordinates already evaluated and checked.
Result<RangeRef> range_cell_at(const RangeRef& range, uint32_t row, uint32_t col);
// range(i) / range(r, c) / range.Item(...): one index counts cells row by row through the first
// area, two are a row and a column as in range_cells.
Result<RangeRef> range_item(VmState& state, const ModuleCode& code, const RangeRef& range,
                            std::span<const ExprId> index_exprs);
// range.Range("A1:B2"): the address shifted so that its A1 lands on the first area's top-left cell.
Result<RangeRef> range_relative_range(const RangeRef& range, std::string_view address);

// "$A$1:$B$2,$D$4": each area's corners as absolute references, a one-cell area as one corner.
std::string format_areas_address(std::span<const CellRect> areas);
// The text of one area, as format_areas_address writes it.
std::string area_address_text(const CellRect& area);

}  // namespace vorpane
