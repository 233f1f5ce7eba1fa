// OFFSET and INDIRECT: references built while a formula is evaluated. resolve_offset_reference is
// also how range materialisation reads an OFFSET argument as a reference.
#pragma once

#include "formula/function_table.h"
#include "types/address.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;

inline constexpr uint64_t kMaxReferenceCells = 1'000'000;

// The cells of the rectangle an OFFSET call designates, row-major, absent cells Empty. The base
// (first argument) must be a cell or range node and is never evaluated; offsets and sizes are
// truncated toward zero. A #REF! base is the one value #REF!. A rectangle with no cells (a height
// or width below 1) or one that leaves the grid of the base's sheet (before row or column 1, past
// row 1,048,576 or column 16,384; in the combined cells of a workbook-wide recalculation the rows of
// the base's band) fails as #REF! (error_failure).
// Fails with the OFFSET messages otherwise, and with a size limit past 1,000,000 cells. The
// rectangle's width goes to `width_out` when one is given.
Result<std::vector<Value>> resolve_offset_reference(FormulaArgs args, const SheetCells& cells,
                                                    uint64_t* width_out = nullptr);

// An offset, height or width argument as a 64-bit integer, truncated toward zero and saturated;
// the name ("row offset", "column offset", "height", "width") is quoted by the messages. An empty
// argument is 0.
Result<int64_t> offset_integer_arg(const FormulaExpr& expr, const SheetCells& cells, std::string_view name);

// Whether an argument is a reference rather than a value: a cell or range, an OFFSET or INDIRECT,
// or an INDEX, XLOOKUP or CHOOSE whose answer is taken from a reference (INDEX of a range, XLOOKUP
// returning from one, CHOOSE choosing one; CHOOSE's index is evaluated to know which).
bool formula_gives_reference(const FormulaExpr& expr, const SheetCells& cells);

// One rectangle of cells a reference argument designates, in the evaluation's coordinates, and the
// cells it lies in (another sheet's for an INDIRECT naming one in a single-sheet evaluation).
struct DesignatedReference {
  const SheetCells* cells = nullptr;
  CellRect rect;
};

// The reference an argument gives: a cell or range as written, or the one an OFFSET, INDIRECT,
// INDEX of a reference or CHOOSE designates (their arguments are evaluated to find it). Nothing
// when the argument is a value or designates several references (an array of offsets); a reference
// that is #REF! (off the sheet, a deleted one, a text that names nothing) fails as
// error_failure(Ref), other errors as theirs.
Result<std::optional<DesignatedReference>> formula_reference(const FormulaExpr& expr, const SheetCells& cells);

// A whole-number position (INDEX's row or column, CHOOSE's index) from one argument: its fraction
// dropped, a numeric text as its number, a blank as 0; nothing for an array. One rule for INDEX as a
// value and INDEX as a reference, so ROW(INDEX(r, 2.5, 1)) and INDEX(r, 2.5, 1) name one cell.
Result<std::optional<int64_t>> index_position_arg(const FormulaExpr& expr, const SheetCells& cells);

// "R2C3" (trimmed, either case) to (row 2, column 3); nothing for relative parts ("R[1]C1"), zero
// or out-of-range numbers, or anything else.
std::optional<CellAddress> parse_r1c1_reference(std::string_view text);

}  // namespace vorpane
