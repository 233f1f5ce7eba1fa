// Rewriting the references of stored formula text when rows or columns of a sheet are inserted or
// deleted. Only the characters of the affected references change; everything else in the text
// (spacing, case, string literals, qualifier text) stays as written. The references come from the
// parser's reference list, never from searching the text.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {

enum class EditAxis : uint8_t { Rows = 0, Columns = 1 };
enum class AxisShiftKind : uint32_t { Insert = 0, Delete = 1 };

// One row or column edit: `count` lines inserted before line `start`, or lines start..start+count-1
// deleted (1-based). The edit moves the cells of the lines band_first..band_last of the other axis
// (the columns of a row edit, the rows of a column edit): all of them for whole rows or columns,
// fewer when only some cells are deleted and their neighbours shift in.
struct AxisShift {
  AxisShiftKind kind = AxisShiftKind::Insert;
  uint32_t start = 1;
  uint32_t count = 0;
  uint32_t band_first = 0;
  uint32_t band_last = UINT32_MAX;
  friend bool operator==(const AxisShift&, const AxisShift&) = default;
  // Whether the edit moves the cells of the other axis' line `cross`.
  [[nodiscard]] bool moves_line(uint64_t cross) const { return cross >= band_first && cross <= band_last; }
  // Whether the edit moves every cell of the other axis' lines first..last: a reference or record
  // that spans some of the band's lines and others beyond it stays as it is.
  [[nodiscard]] bool moves_span(uint64_t first, uint64_t last) const {
    return std::min(first, last) >= band_first && std::max(first, last) <= band_last;
  }
};

// The point rule: where one line goes. Nothing when a delete removes it. Not limited to the grid.
std::optional<uint64_t> shift_point(uint64_t p, const AxisShift& shift);
// The interval rule for an inclusive interval (first <= last): on insert an interval that reaches
// the start grows, on delete it loses its lines inside the band; nothing when it lay wholly inside.
std::optional<std::pair<uint64_t, uint64_t>> shift_interval(uint64_t first, uint64_t last, const AxisShift& shift);

// The result of a rewrite that may refuse: no reference needed a change, the new body (no leading
// "=", no surrounding white space), or the formula cannot follow the edit.
struct FormulaUnchanged {
  friend bool operator==(const FormulaUnchanged&, const FormulaUnchanged&) = default;
};
struct FormulaRewritten {
  std::string body;
  friend bool operator==(const FormulaRewritten&, const FormulaRewritten&) = default;
};
struct FormulaRefused {
  friend bool operator==(const FormulaRefused&, const FormulaRefused&) = default;
};
using FormulaRewriteOutcome = std::variant<FormulaUnchanged, FormulaRewritten, FormulaRefused>;

// One text edit of a formula body: characters [start, end) (character positions) replaced.
struct FormulaSplice {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string replacement;
};
// The body with the splices applied (sorted stably by start; they never overlap).
std::string apply_formula_splices(std::string_view body, std::vector<FormulaSplice> splices);

// "$" when absolute, column letters, "$" when absolute, the row: (28, 7, true, false) -> "$AB7".
std::string format_a1_reference(uint64_t col, uint64_t row, bool col_absolute, bool row_absolute);

// Rewrites the references of one formula that point to the edited sheet: qualified ones whose
// lower-cased sheet name is `edited_key`, unqualified ones when `own_key` equals `edited_key`.
// References into a deleted band become "#REF!" (a qualifier stays in front), and so do those an
// insertion pushes past the grid's last row or column; a range whose far end alone is pushed past
// it ends at the grid's edge. Returns the new body
// (no leading "=", no surrounding white space), nothing when no reference changed (also for a
// count of 0, without parsing), or the parser's message when the text does not parse.
Result<std::optional<std::string>> rewrite_formula_rows_cols(std::string_view text, std::string_view own_key,
                                                             std::string_view edited_key, EditAxis axis,
                                                             const AxisShift& shift);

// The same for a name's text that is a list of areas the formula parser does not read: areas
// separated by ',', each an optional sheet qualifier and '!', then whole rows ($2:$3), whole columns
// ($A:$C), a cell or a range ($A$1:$C$9), as print titles and print areas are written. An area the
// edit deletes or pushes past the grid becomes "#REF!" (its qualifier stays). Fails when the text
// is not such a list.
Result<std::optional<std::string>> rewrite_reference_list_rows_cols(std::string_view text, std::string_view own_key,
                                                                    std::string_view edited_key, EditAxis axis,
                                                                    const AxisShift& shift);
// Whether the text is such a list of areas.
bool formula_text_is_reference_list(std::string_view text);

// The same for text the formula parser does not read at all (a defined name kept as its file wrote
// it, OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1); a cell formula in a syntax this one does not
// read): each reference find_unread_references finds that points to the edited sheet and reads as a
// cell, a range, whole rows or whole columns on the grid follows the edit as an area of a reference
// list does; only its address changes, to "#REF!" when the edit deletes it. Text inside double
// quotes and brackets never changes. Nothing when no reference changed.
std::optional<std::string> rewrite_unread_formula_rows_cols(std::string_view text, std::string_view own_key,
                                                            std::string_view edited_key, EditAxis axis,
                                                            const AxisShift& shift);

// Any stored formula text through the edit: as rewrite_formula_rows_cols when it parses, else as a
// reference list, else as unread text. The new body (no leading "="), or nothing when no reference
// changed.
std::optional<std::string> rewrite_stored_formula_rows_cols(std::string_view text, std::string_view own_key,
                                                            std::string_view edited_key, EditAxis axis,
                                                            const AxisShift& shift);

// One row or column edit, and one sheet's edits in the order they were made.
struct AxisEdit {
  EditAxis axis = EditAxis::Rows;
  AxisShift shift;
};
struct SheetAxisEdits {
  std::string_view sheet_key;  // lower-cased
  std::span<const AxisEdit> edits;
};

// rewrite_stored_formula_rows_cols through every edit of every sheet at once: the text is read
// once, and each reference it names is moved through the edits of its sheet in order, as the edits
// made one after the other move it (a reference one deletes is "#REF!" and moves no further).
// `sheets` is sorted by key, each key once. The work follows the text's length and its references
// times their edits, so it is charged to the thread's work meter: fails with the meter's message
// when a deadline or a cancellation stops it. Nothing when no reference changed.
Result<std::optional<std::string>> rewrite_stored_formula_through_edits(std::string_view text,
                                                                        std::string_view own_key,
                                                                        std::span<const SheetAxisEdits> sheets);

// Moves the references of a formula held by the sheet `own_key` that point into `block` of the sheet
// `moved_key` by the deltas (qualified ones whose lower-cased name is `moved_key`, unqualified ones
// when the two keys are equal). A range with both corners inside moves, one with neither stays
// (also when it encloses the block), one with exactly one corner inside makes the whole formula
// Refused. A reference to the cells the block lands on (a cell, or a range with both corners
// there) names overwritten cells and becomes "#REF!" (a qualifier stays in front). The parser's
// message when the text does not parse; Unchanged without parsing when both deltas are 0. New
// coordinates are written as they fall, not limited to the grid.
Result<FormulaRewriteOutcome> rewrite_formula_move_range(std::string_view text, std::string_view own_key,
                                                         std::string_view moved_key, const CellRect& block,
                                                         int64_t row_delta, int64_t col_delta);

// Any stored formula text through the move: as rewrite_formula_move_range when it parses, else as a
// reference list (print areas), else as unread text (table references, another program's syntax),
// each cell or range area by the same rule; whole rows and columns stay. The new body (no leading
// "=") when a reference changed.
FormulaRewriteOutcome rewrite_stored_formula_move_range(std::string_view text, std::string_view own_key,
                                                        std::string_view moved_key, const CellRect& block,
                                                        int64_t row_delta, int64_t col_delta);

// The formula a copy of this one gets when pasted `row_delta` rows and `col_delta` columns away:
// every relative row and column of its references moves by the deltas, absolute ones stay. A
// reference that would leave the grid (rows 1..=last_row, columns 1..=last_col) becomes "#REF!".
// Returns the new body as rewrite_formula_rows_cols does: nothing when no reference changed, or the
// parser's message when the text does not parse.
Result<std::optional<std::string>> rewrite_formula_offset(std::string_view text, int64_t row_delta, int64_t col_delta,
                                                          uint32_t last_row, uint32_t last_col);

}  // namespace vorpane
