/*
 * Exposes edits and queries of a sheet's structure to Python: inserting and deleting lines,
 * moving, sorting and merging ranges, hidden lines and explicit sizes. Each method body reads its
 * arguments by position, resolves the optional sheet name to a key and hands the work to a
 * workbook operation given the state and that key. Methods that differ only in the operation share
 * one template that takes it as a parameter. Argument checks made in a body come before the sheet
 * is resolved, so a bad range is reported even when the sheet is wrong too. The band edits and the
 * sort run as bounded work, while the others call their operation directly.
 */
#include "python/vm_structure_methods.h"

#include "python/bounded_work.h"
#include "python/py_build.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "types/address.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/range_move.h"
#include "vm/workbook_ops/range_sort.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "workbook/grid_limits.h"
#include "workbook/hidden_lines.h"
#include "workbook/sheet_layout.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vorpane::py {
namespace {

// The limits are written out in these two texts, while the check uses kMaxSheetRows and
// kMaxSheetCols. A change to those constants must be repeated here.
constexpr char kMsgRowBandOutOfGrid[] = "idx and amount must be between 1 and 1_048_576";
constexpr char kMsgColBandOutOfGrid[] = "idx and amount must be between 1 and 16_384";
constexpr char kMsgMoveBelowGrid[] = "move destination is out of bounds (row/col must stay >= 1)";

// Formatted from the constants, so this text follows a change of the grid limits by itself.
std::string msg_move_past_grid() {
  return fmt::format("move destination exceeds sheet bounds (max row {}, max col {})", kMaxSheetRows, kMaxSheetCols);
}
// For key_col 5 on a range over columns 1 to 3 the text ends with "column span 1..=3", both ends
// included.
std::string msg_key_col_outside(uint32_t key_col, const CellRect& rect) {
  return fmt::format("key_col {} is outside the range's column span {}..={}", key_col, rect.first_col, rect.last_col);
}

// Lines are counted from 1, so 0 is refused along with anything past the limit. The same test
// serves for an amount, which makes an amount of 0 an error and not an empty edit.
bool within(uint32_t index, uint32_t limit) { return index >= 1 && index <= limit; }

// The address argument as a rectangle on the grid; false with ValueError set. The range checks of
// every method come before its sheet is resolved.
bool parse_grid_rect(const std::string& addr, CellRect& rect) {
  // Text that can't be parsed and a range that leaves the grid are separate failures with their
  // own messages, both raised as ValueError.
  auto parsed = parse_range_address(addr);
  if (!parsed) {
    raise_failure(PyExc_ValueError, parsed.error());
    return false;
  }
  if (parsed->last_row > kMaxSheetRows || parsed->last_col > kMaxSheetCols) {
    raise_failure(PyExc_ValueError, msg_range_exceeds_grid(parsed->last_row, parsed->last_col));
    return false;
  }
  // Written only on success, so a caller must not read rect after a false return.
  rect = *parsed;
  return true;
}

// --- insert_rows / delete_rows / insert_cols / delete_cols --------------------------------------

using BandEdit = Result<void> (*)(VmState&, std::string_view, uint32_t, uint32_t);

// Shared body of the four insert and delete methods. Columns chooses the limit and the message and
// must agree with the axis that Edit works on, since nothing ties the two together at compile
// time.
template <BandEdit Edit, bool Columns>
PyObject* band_edit(VmFields& vm, const MethodArgs& a) {
  const uint32_t limit = Columns ? kMaxSheetCols : kMaxSheetRows;
  // The index and the amount are each tested alone, not their sum. Index 1_048_576 with amount 2
  // passes for rows and goes on to Edit.
  if (!within(a.u32(0), limit) || !within(a.u32(1), limit)) {
    return raise_failure(PyExc_ValueError, Columns ? kMsgColBandOutOfGrid : kMsgRowBandOutOfGrid);
  }
  // Receives the resolved sheet key. When resolving fails, the nullptr return passes the error on
  // before anything has been changed.
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(2), key)) return nullptr;
  // Every formula text of the workbook may be rewritten: long work, bounded as a run is.
  return run_bounded_work(vm, [&] { return Edit(vm.state, key, a.u32(0), a.u32(1)); });
}

// A macro because adjacent string literals are joined at compile time, which lets the four
// docstrings share this ending. It is undefined again after its last use.
#define kBandEditBounds                                                                          \
  "The Vm's default timeout and its cancellation bound the edit: TimeoutError or\n"              \
  "RuntimeError (KeyboardInterrupt for Ctrl-C) is raised, and the workbook is left as it was."
// The position in this table is the number the body uses: 0 for idx, 1 for amount, 2 for sheet.
// Reordering entries means changing band_edit as well. idx has no default, so a caller must give
// it.
constexpr MethodParam kBandParams[] = {{"idx", ArgKind::U32},
                                       {"amount", ArgKind::U32, ArgDefault::of(int64_t{1})},
                                       {"sheet", ArgKind::Text, ArgDefault::none()}};
// The methods that change the workbook are declared Borrow::Exclusive with the trailing true.
// Queries use Borrow::Shared and leave that value out or pass false.
constexpr VmMethod kInsertRows{"insert_rows",
                               "insert_rows($self, idx, amount=1, sheet=None)\n--\n\n"
                               "Insert amount empty rows before row idx; formulas everywhere follow.\n\n" kBandEditBounds,
                               Borrow::Exclusive, kBandParams, band_edit<insert_rows, false>, true};
constexpr VmMethod kDeleteRows{"delete_rows",
                               "delete_rows($self, idx, amount=1, sheet=None)\n--\n\n"
                               "Delete amount rows from row idx; formulas everywhere follow.\n\n" kBandEditBounds,
                               Borrow::Exclusive, kBandParams, band_edit<delete_rows, false>, true};
// The column versions pass true for Columns, so they're checked against the column limit and
// report the column message.
constexpr VmMethod kInsertCols{"insert_cols",
                               "insert_cols($self, idx, amount=1, sheet=None)\n--\n\n"
                               "Insert amount empty columns before column idx; formulas everywhere follow.\n\n" kBandEditBounds,
                               Borrow::Exclusive, kBandParams, band_edit<insert_columns, true>, true};
constexpr VmMethod kDeleteCols{"delete_cols",
                               "delete_cols($self, idx, amount=1, sheet=None)\n--\n\n"
                               "Delete amount columns from column idx; formulas everywhere follow.\n\n" kBandEditBounds,
                               Borrow::Exclusive, kBandParams, band_edit<delete_columns, true>, true};

#undef kBandEditBounds

// --- move_range(addr, rows=0, cols=0, sheet=None) ------------------------------------------------

constexpr MethodParam kMoveRangeParams[] = {{"addr", ArgKind::Text},
                                       {"rows", ArgKind::I64, ArgDefault::of(int64_t{0})},
                                       {"cols", ArgKind::I64, ArgDefault::of(int64_t{0})},
                                       {"sheet", ArgKind::Text, ArgDefault::none()}};
// Turns signed offsets into an absolute destination corner: negative rows move up and negative
// cols move left. Both ends are checked first, because the whole rectangle has to land on the
// grid, not just its first cell.
PyObject* move_range(VmFields& vm, const MethodArgs& a) {
  CellRect rect;
  if (!parse_grid_rect(a.text(0), rect)) return nullptr;
  const int64_t rows = a.i64(1);
  const int64_t cols = a.i64(2);
  // Compared against the offsets, so no sum can overflow whatever their size.
  if (rows < 1 - int64_t{rect.first_row} || cols < 1 - int64_t{rect.first_col}) {
    // For a range starting in row 2 the lowest accepted offset is 1 - 2 = -1, which lands on row
    // 1; -2 is refused.
    return raise_failure(PyExc_ValueError, kMsgMoveBelowGrid);
  }
  // The last row and column decide here. With last_row 3 and a limit of 1_048_576 rows, the
  // largest accepted offset is 1_048_573, which puts the last row exactly on the limit.
  if (rows > int64_t{kMaxSheetRows} - rect.last_row || cols > int64_t{kMaxSheetCols} - rect.last_col) {
    return raise_failure(PyExc_ValueError, msg_move_past_grid());
  }
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(3), key)) return nullptr;
  // The sums are made in int64_t. After the checks above they lie between 1 and the grid limit, so
  // the casts lose nothing. With both offsets 0 the destination is the source corner, and the call
  // is still made.
  const auto dest_row = static_cast<uint32_t>(rect.first_row + rows);
  const auto dest_col = static_cast<uint32_t>(rect.first_col + cols);
  // Runs directly, without the timeout wrapper that the band edits and the sort use. A failure
  // result is raised as ValueError.
  return none_or_value_error(move_range_cells(vm.state, key, rect, dest_row, dest_col));
}
constexpr VmMethod kMoveRange{"move_range",
                              "move_range($self, addr, rows=0, cols=0, sheet=None)\n--\n\n"
                              "Move the cells of a range by rows and cols; references into it follow.",
                              Borrow::Exclusive, kMoveRangeParams, move_range, true};

// --- sort_range(addr, key_col, descending=False, header=False, sheet=None) -----------------------

constexpr MethodParam kSortParams[] = {{"addr", ArgKind::Text},
                                       {"key_col", ArgKind::U32},
                                       {"descending", ArgKind::Flag, ArgDefault::of(false)},
                                       {"header", ArgKind::Flag, ArgDefault::of(false)},
                                       {"sheet", ArgKind::Text, ArgDefault::none()}};
// Checks the range first, then the key column against it, and only then resolves the sheet and
// starts the bounded sort.
PyObject* sort_range(VmFields& vm, const MethodArgs& a) {
  CellRect rect;
  if (!parse_grid_rect(a.text(0), rect)) return nullptr;
  const uint32_t key_col = a.u32(1);
  // key_col is a column number of the sheet, not an offset into the range. For C1:E10 the accepted
  // values are 3, 4 and 5, and 1 is refused although the range has a first column.
  if (key_col < rect.first_col || key_col > rect.last_col) {
    return raise_failure(PyExc_ValueError, msg_key_col_outside(key_col, rect));
  }
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(4), key)) return nullptr;
  // A million rows take long to read, order and write back: bounded as an edit is, all or nothing.
  return run_bounded_work(vm, [&] { return sort_range_rows(vm.state, key, rect, key_col, a.flag(2), a.flag(3)); });
}
// The order in kSortParams gives descending position 2 and header position 3, and the body passes
// them on in that order. Both are flags, so swapping them would still compile.
constexpr VmMethod kSortRange{"sort_range",
                              "sort_range($self, addr, key_col, descending=False, header=False, sheet=None)\n--\n\n"
                              "Sort the rows of a range stably by the sheet column key_col; empty keys go last\n"
                              "in both directions. Formulas move with their rows, their relative references\n"
                              "moved by as many rows as the formula moved, as a pasted copy's are.\n\n"
                              "The Vm's default timeout and its cancellation bound the sort: TimeoutError or\n"
                              "RuntimeError (KeyboardInterrupt for Ctrl-C) is raised, and the range is left as it was.",
                              Borrow::Exclusive, kSortParams, sort_range, true};

// --- merge_cells / unmerge_cells / merged_cells ---------------------------------------------------

using MergeEdit = Result<void> (*)(WorkbookState&, std::string_view, const CellRect&);

// Shared body of merge and unmerge. Rules about existing merges, such as overlap or an exact
// match, are left to Edit, whose failure comes back as ValueError.
template <MergeEdit Edit>
PyObject* merge_edit(VmFields& vm, const MethodArgs& a) {
  CellRect rect;
  if (!parse_grid_rect(a.text(0), rect)) return nullptr;
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  return none_or_value_error(Edit(vm.state.workbook, key, rect));
}

constexpr MethodParam kAddrSheetParams[] = {{"addr", ArgKind::Text}, {"sheet", ArgKind::Text, ArgDefault::none()}};
// Both merge methods use the same parameter table, since they take the same arguments and differ
// only in the operation given to the template.
constexpr VmMethod kMergeCells{"merge_cells",
                               "merge_cells($self, addr, sheet=None)\n--\n\n"
                               "Merge the cells of a range; it must not overlap another merge.",
                               Borrow::Exclusive, kAddrSheetParams, merge_edit<merge_cells_range>, true};
constexpr VmMethod kUnmergeCells{"unmerge_cells",
                                 "unmerge_cells($self, addr, sheet=None)\n--\n\n"
                                 "Remove the merge that is exactly this range.",
                                 Borrow::Exclusive, kAddrSheetParams, merge_edit<unmerge_cells_range>, true};

// Works on a local vector of rectangles and makes a new list of texts from it, so changing the
// list in Python doesn't touch the workbook.
PyObject* merged_cells(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  const std::vector<CellRect> merges = sheet_merged_ranges(vm.state.workbook, key);
  return list_of(merges.size(), [&](size_t i) { return new_str(range_a1_text(merges[i])); });
}
constexpr VmMethod kMergedCells{"merged_cells",
                                "merged_cells($self, sheet=None)\n--\n\n"
                                "The sheet's merged ranges as A1 texts, in the order they were made.",
                                Borrow::Shared, kSheetParam, merged_cells};

// --- hidden_rows / hidden_columns / set_row_hidden / set_column_hidden ----------------------------

using HiddenNumbers = std::vector<uint32_t> (*)(const WorkbookState&, std::string_view);

// Lists one number for each hidden line, where the snapshot gives intervals: hidden rows 2 to 4
// come out as 2, 3 and 4 here but as "2:4" there.
template <HiddenNumbers Numbers>
PyObject* hidden_lines(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  const std::vector<uint32_t> lines = Numbers(vm.state.workbook, key);
  return list_of(lines.size(), [&](size_t i) { return PyLong_FromUnsignedLong(lines[i]); });
}
constexpr VmMethod kHiddenRows{"hidden_rows",
                               "hidden_rows($self, sheet=None)\n--\n\n"
                               "The hidden row numbers of the sheet, ascending.",
                               Borrow::Shared, kSheetParam, hidden_lines<hidden_row_numbers>};
constexpr VmMethod kHiddenColumns{"hidden_columns",
                                  "hidden_columns($self, sheet=None)\n--\n\n"
                                  "The hidden column numbers of the sheet, ascending.",
                                  Borrow::Shared, kSheetParam, hidden_lines<hidden_column_numbers>};

using HiddenFlag = void (*)(WorkbookState&, std::string_view, uint32_t, bool);

// Serves both hiding and showing, depending on the flag, which defaults to true. Set reports no
// result, so once the sheet is resolved the method returns None.
template <HiddenFlag Set>
PyObject* set_line_hidden(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(2), key)) return nullptr;
  // The line number is passed on as it came, with no range check in this body. The method entries
  // mark the argument with GridPosition::Row or GridPosition::Column.
  Set(vm.state.workbook, key, a.u32(0), a.flag(1));
  return none();
}
constexpr MethodParam kRowHiddenParams[] = {{"row", ArgKind::U32},
                                            {"hidden", ArgKind::Flag, ArgDefault::of(true)},
                                            {"sheet", ArgKind::Text, ArgDefault::none()}};
// Apart from the keyword name this equals the row table. It is separate so that Python callers can
// write col= for columns and row= for rows.
constexpr MethodParam kColumnHiddenParams[] = {{"col", ArgKind::U32},
                                               {"hidden", ArgKind::Flag, ArgDefault::of(true)},
                                               {"sheet", ArgKind::Text, ArgDefault::none()}};
constexpr VmMethod kSetRowHidden{"set_row_hidden",
                                 "set_row_hidden($self, row, hidden=True, sheet=None)\n--\n\n"
                                 "Hide or show one row.",
                                 Borrow::Exclusive, kRowHiddenParams, set_line_hidden<set_row_hidden_flag>, true,
                                 GridPosition::Row};
constexpr VmMethod kSetColumnHidden{"set_column_hidden",
                                    "set_column_hidden($self, col, hidden=True, sheet=None)\n--\n\n"
                                    "Hide or show one column.",
                                    Borrow::Exclusive, kColumnHiddenParams,
                                    set_line_hidden<set_column_hidden_flag>, true, GridPosition::Column};

// --- row_height / column_width ---------------------------------------------------------------------

using ExplicitSize = std::optional<double> (*)(const WorkbookState&, std::string_view, uint32_t);

// Shared body of the two size queries. The sheet is argument 1 here, not 2 as in the setters
// above, because there is no flag between the line and the sheet.
template <ExplicitSize Size>
PyObject* explicit_size(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  const std::optional<double> size = Size(vm.state.workbook, key, a.u32(0));
  // None means that no explicit size is stored, which keeps that case apart from a stored size of
  // 0.0.
  if (!size) return none();
  return PyFloat_FromDouble(*size);
}
constexpr MethodParam kRowSizeParams[] = {{"row", ArgKind::U32}, {"sheet", ArgKind::Text, ArgDefault::none()}};
constexpr MethodParam kColumnSizeParams[] = {{"col", ArgKind::U32}, {"sheet", ArgKind::Text, ArgDefault::none()}};
// The false is written out only because the initializers are positional and GridPosition comes
// after it.
constexpr VmMethod kRowHeight{"row_height",
                              "row_height($self, row, sheet=None)\n--\n\n"
                              "The row's explicit height in points, or None.",
                              Borrow::Shared, kRowSizeParams, explicit_size<explicit_row_height>, false,
                              GridPosition::Row};
constexpr VmMethod kColumnWidth{"column_width",
                                "column_width($self, col, sheet=None)\n--\n\n"
                                "The column's explicit width in characters, or None.",
                                Borrow::Shared, kColumnSizeParams, explicit_size<explicit_column_width>, false,
                                GridPosition::Column};

// A method reaches Python only through this table, so a new descriptor must be added here too.
// Descriptors are template arguments, which is why they are constexpr.
const std::array kStructureDefs = {
    vm_method_def<kInsertRows>(),    vm_method_def<kDeleteRows>(),     vm_method_def<kInsertCols>(),
    vm_method_def<kDeleteCols>(),    vm_method_def<kMoveRange>(),      vm_method_def<kSortRange>(),
    vm_method_def<kMergeCells>(),    vm_method_def<kUnmergeCells>(),   vm_method_def<kMergedCells>(),
    vm_method_def<kHiddenRows>(),    vm_method_def<kHiddenColumns>(),  vm_method_def<kSetRowHidden>(),
    vm_method_def<kSetColumnHidden>(), vm_method_def<kRowHeight>(),    vm_method_def<kColumnWidth>(),
};

}  // namespace

// The span only views the static array, so it stays valid for the life of the module's code and
// the caller has nothing to free.
std::span<const PyMethodDef> vm_structure_method_defs() { return kStructureDefs; }

}  // namespace vorpane::py
