// Values across the module boundary: Python objects to cell values and values to new Python
// objects. These conversions are the only way values cross.
#pragma once

#include "python/py_ref.h"
#include "types/number_format.h"
#include "types/value.h"
#include "vm/vm_state.h"
#include "workbook/cell_styles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane::py {

inline constexpr char kMsgUnsupportedCellValue[] = "Unsupported cell value type";

// The cell a converted value is meant for, named in the message of a refused value; row 0 when
// the caller has no cell.
struct CellAt {
  uint32_t row = 0;
  uint32_t col = 0;
};

// None, bool (numpy's too), integers, floats, str, ExcelError and the datetime kinds (numpy's
// datetime64 as the date or datetime it stands for); anything else fails with TypeError
// "Unsupported cell value type 'list' in cell B3" naming the type (and the cell when there is one).
// Returns false with the exception set. A datetime.date is a Date (a serial of the 1900 system, as
// every Date); a datetime.datetime is its serial number in the workbook's date system (`date1904`)
// with the time of day as the fraction, a datetime.time the fraction alone.
// What no Excel cell holds is refused with ValueError naming the value and the cell: the missing
// values of pandas and numpy (NaN of any float type, NaT, NA: None is the empty cell), the
// infinities, a text of more than 32,767 characters, and a datetime or time that carries a time
// zone (Excel's dates have none; the caller says which wall time is meant by converting first).
// `date_kind`, when given, tells what a date, datetime or time was (DateFormatKind::None for any
// other value): the caller gives its cell the default date or time format of that kind
// (give_default_date_formats), so that the cell reads back, and shows in every program, as a date.
bool python_to_cell_value(PyObject* obj, Value& out, bool date1904 = false, CellAt at = {},
                          DateFormatKind* date_kind = nullptr);

// A new Python object; nullptr only when the interpreter itself fails (memory), with an exception
// set. Deeply nested values convert without deep C recursion.
PyObject* value_to_python(const Value& v);

// How the cells of one sheet show their numbers: a cell whose number format shows a date or time
// gives its number to Python as a datetime.date, datetime.datetime or datetime.time (see
// cell_value_to_python). The answer for each format code is kept, so a sheet of many cells with a
// few formats asks the number formatter a few times.
class SheetDateFormats {
 public:
  SheetDateFormats() = default;  // no formats: every number stays a number
  // `cells_to_read`: how many cells the caller will ask about. When the sheet has no more formatted
  // cells than a few times that, its formats are looked through once, and a sheet none of whose
  // formats shows a date (the common case: "0.00", "#,##0") costs its cells no lookup at all.
  SheetDateFormats(const WorkbookState& wb, std::string_view sheet_key, bool date1904, uint64_t cells_to_read = 1);
  [[nodiscard]] bool any() const noexcept { return formats_ != nullptr || lines_.has_value(); }
  [[nodiscard]] bool date1904() const noexcept { return date1904_; }
  // The kind of the cell's format; None without formats.
  DateFormatKind kind_at(uint32_t row, uint32_t col) const;
  // The kind of a format code, kept for the codes seen.
  static DateFormatKind kind_of_code(std::string_view code);

 private:
  const CellKeyed<std::string>* formats_ = nullptr;
  // Set when a row or column of the sheet has a default format that shows dates: then a cell
  // without a format of its own shows its line's.
  std::optional<SheetNumberFormats> lines_;
  bool date1904_ = false;
};

// A cell's value for Python: a number shown with a date or time format (`kind`) as the date it
// shows in the workbook's date system: a date format gives a datetime.date for a whole number
// (a datetime.datetime when the number has a time of day, which is never dropped), a date-and-time
// format a datetime.datetime, a time format a datetime.time for a number from 0 to under one day
// (a datetime.datetime from one day on). A number no Python date can stand for stays a number:
// a negative one, one past 9999-12-31, and in the 1900 system serials 0 (1900-01-00) and 60 (the
// 29 February 1900 Excel counts) with any time of day. A Date (which counts in the 1900 system)
// follows the same rule: through a format that shows no date it is its serial number, as the cell
// shows it. Everything else as value_to_python.
PyObject* cell_value_to_python(const Value& v, DateFormatKind kind, bool date1904);
// The same for a cell of a sheet.
PyObject* sheet_cell_to_python(const Value& v, const SheetDateFormats& dates, uint32_t row, uint32_t col);

// A stored formula text as Excel shows it, with one leading "=" whatever the text came in with
// (formulas loaded from a file are stored without it, those set from Python or VBA with it).
PyObject* formula_text_to_python(std::string_view text);

// One list per row of converted values, the first at (`first_row`, `first_col`) of the sheet whose
// formats `dates` tells (lines of columns when `by_columns`: the first value of line i is then at
// (`first_row`, `first_col` + i)).
PyObject* cell_block_to_row_lists(std::span<const std::vector<Value>> rows, const SheetDateFormats& dates,
                                  uint32_t first_row, uint32_t first_col, bool by_columns);
// The same for a rectangle of `row_count` x `col_count` cells borrowed from a sheet, as one list per
// row or, `by_columns`, per column. `borrow_rows(first, count)` gives the cells of rows first ..
// first + count - 1 of the rectangle, row by row (nullptr: None); it is asked for a few thousand
// cells at a time, so no list of the whole rectangle's cells is ever built.
// The rectangle's top left cell is (`first_row`, `first_col`) of the sheet whose formats `dates` tells.
PyObject* borrowed_rect_to_lists(size_t row_count, size_t col_count, bool by_columns,
                                 const std::function<std::vector<const Value*>(size_t, size_t)>& borrow_rows,
                                 const SheetDateFormats& dates, uint32_t first_row, uint32_t first_col);

// Checks rows given for a range of `rows` x `cols`; the message is raised as ValueError.
std::optional<std::string> check_range_shape(uint32_t rows, uint32_t cols,
                                             std::span<const size_t> row_lengths);

// {(row, col): value} of every non-Empty stored cell of the active sheet (formula cells give
// their current value).
PyObject* active_sheet_cells_dict(const VmState& state);
// The same for one sheet's cells, whose formats `dates` tells.
PyObject* sheet_cells_dict(const SheetCells& cells, const SheetDateFormats& dates);

}  // namespace vorpane::py
