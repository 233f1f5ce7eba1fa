/*
 * Reports to Python what a sheet holds and how far it reaches, without changing the workbook. Each
 * method settles on a sheet, either the active one or one resolved from an optional argument, and
 * asks the workbook readers for its cells or its extent. The reads that produce lists, cells_df
 * and the two iter methods, pass their rectangle through check_read_size before
 * sheet_rect_to_lists builds anything. All methods are registered with a shared borrow, and a
 * nullptr result means that a Python exception is set.
 */
#include "python/vm_content_methods.h"

#include "python/value_convert.h"
#include "python/vm_cell_methods.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "python/py_build.h"
#include "types/address.h"
#include "workbook/cell_reads.h"
#include "workbook/sheet_registry.h"

#include <array>
#include <optional>

namespace vorpane::py {
namespace {

// Names the remedy as well as the cause, as it replaces the text of the import's own error.
constexpr char kMsgPandasMissing[] = "pandas is required for cells_df(); install it with: pip install pandas";

// A list of the integers 1..=n.
PyObject* one_based_range(uint32_t n) {
  // The new list has n empty slots. If a later step fails, PyRef releases the partly filled list,
  // which CPython permits while slots are still null.
  PyRef list = PyRef::steal(PyList_New(n));
  if (!list) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    // Cannot wrap around, as i + 1 is at most n; n = 3 gives 1, 2, 3.
    PyObject* v = PyLong_FromUnsignedLong(i + 1);
    if (v == nullptr) return nullptr;
    // Takes over the reference to v, so v is not released here. The macro does not release an old
    // item, which is fine only because each slot of the new list is filled once.
    PyList_SET_ITEM(list.get(), i, v);
  }
  return list.release();
}

// --- cells() -------------------------------------------------------------------------------------

PyObject* cells(VmFields& vm, const MethodArgs&) { return active_sheet_cells_dict(vm.state); }
constexpr VmMethod kCells{"cells",
                          "cells($self)\n--\n\n"
                          "The active sheet's cells that hold a value, as {(row, col): value}.",
                          Borrow::Shared, {}, cells};

// --- cells_df() ----------------------------------------------------------------------------------

PyObject* cells_df(VmFields& vm, const MethodArgs&) {
  // Imported by name on every call, so a pandas installed (or removed) meanwhile is seen.
  PyRef pandas = PyRef::steal(PyImport_ImportModule("pandas"));
  if (!pandas) {
    // Only a failed import says pandas is missing: Ctrl-C during the import, or any other
    // exception it raised, goes through as it came.
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) return nullptr;
    PyErr_Clear();  // the import's own failure is dropped, not chained
    // Covers any ImportError, including ModuleNotFoundError, its subclass, and one raised by a
    // module that pandas itself imports.
    PyErr_SetString(PyExc_ImportError, kMsgPandasMissing);
    return nullptr;
  }
  PyRef frame_type = PyRef::steal(PyObject_GetAttrString(pandas.get(), "DataFrame"));
  if (!frame_type) return nullptr;
  const WorkbookState& wb = vm.state.workbook;
  // Used as a check only: the cells it finds are not read here, but a failure to find the active
  // sheet becomes a RuntimeError before the extent is asked for.
  if (auto active = active_sheet_cells(wb); !active) return raise_failure(PyExc_RuntimeError, active.error());
  // Stored Empty cells count for the size: the frame reaches the last stored row and column.
  const auto extent = sheet_stored_extent(wb, wb.active_sheet);
  // A sheet with no stored cells gives DataFrame() with no arguments, an empty frame and not an
  // error.
  if (!extent) return PyObject_CallNoArgs(frame_type.get());
  // Starts at A1 and not at the first stored cell, so the labels equal the sheet's own row and
  // column numbers. An extent of (10, 4) gives 40 cells, index 1 to 10 and columns 1 to 4.
  const CellRect rect{1, 1, extent->first, extent->second};
  // A few far-off cells are enough to be refused: one stored at row 1,048,576 and column 100 makes
  // a rectangle of 104,857,600 cells.
  if (!check_read_size(range_a1_text(rect), rect)) return nullptr;
  PyRef data = PyRef::steal(sheet_rect_to_lists(vm.state, wb.active_sheet, rect, false));
  if (!data) return nullptr;
  // Each of these steps runs only if the one before it succeeded, so no Python call is made with
  // an exception pending. A failure anywhere leaves kwargs null and is caught by the single test
  // below.
  PyRef columns = PyRef::steal(one_based_range(rect.last_col));
  PyRef index = PyRef::steal(columns ? one_based_range(rect.last_row) : nullptr);
  PyRef kwargs = PyRef::steal(index ? PyDict_New() : nullptr);
  if (!kwargs || PyDict_SetItemString(kwargs.get(), "columns", columns.get()) != 0 ||
      PyDict_SetItemString(kwargs.get(), "index", index.get()) != 0) {
    return nullptr;
  }
  // PyObject_Call wants its positional arguments as a tuple. PyTuple_Pack takes a reference of its
  // own, so data still releases the one it holds.
  PyRef args = PyRef::steal(PyTuple_Pack(1, data.get()));
  if (!args) return nullptr;
  return PyObject_Call(frame_type.get(), args.get(), kwargs.get());
}
constexpr VmMethod kCellsDf{"cells_df",
                            "cells_df($self)\n--\n\n"
                            "The active sheet as a dense pandas DataFrame from row 1 and column 1 (index and "
                            "columns 1-based).",
                            Borrow::Shared, {}, cells_df};

// --- iter_rows / iter_cols -----------------------------------------------------------------------

constexpr MethodParam kIterParams[] = {
    {"min_row", ArgKind::U32, ArgDefault::of(int64_t{1})},
    {"max_row", ArgKind::U32, ArgDefault::none()},
    {"min_col", ArgKind::U32, ArgDefault::of(int64_t{1})},
    {"max_col", ArgKind::U32, ArgDefault::none()},
    {"sheet", ArgKind::Text, ArgDefault::none()},
};

// Leaves an omitted maximum as nullopt and not as 0, so that the rectangle functions can tell it
// from a given bound.
std::optional<uint32_t> opt_u32(const MethodArgs& a, size_t i) {
  return a.given(i) ? std::optional<uint32_t>(a.u32(i)) : std::nullopt;
}

// Rows (by_columns false) or columns of the rectangle the bounds and the used range give; a
// rectangle too large to read at once is refused before anything is allocated.
PyObject* iter_lines(VmFields& vm, const MethodArgs& a, bool by_columns) {
  // The indices follow kIterParams: 0 min_row, 1 max_row, 2 min_col, 3 max_col, 4 sheet. In the
  // check below a missing maximum is replaced by its minimum: min_row=5 with max_row=10 tests (5,
  // 1) and (10, 1).
  const auto max_row = opt_u32(a, 1), max_col = opt_u32(a, 3);
  // Both corners the bounds name lie on the grid, as every read by position asks.
  if (!check_cell_coordinates(a.u32(0), a.u32(2)) ||
      !check_cell_coordinates(max_row.value_or(a.u32(0)), max_col.value_or(a.u32(2)))) {
    return nullptr;
  }
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(4), key)) return nullptr;
  const WorkbookState& wb = vm.state.workbook;
  const auto rect = by_columns ? iter_cols_rect(wb, key, a.u32(0), max_row, a.u32(2), max_col)
                               : iter_rows_rect(wb, key, a.u32(0), max_row, a.u32(2), max_col);
  // Nothing to read is an empty list and not None, so a Python loop over the result simply does
  // not run.
  if (!rect) return PyList_New(0);
  if (!check_read_size(range_a1_text(*rect), *rect)) return nullptr;
  return sheet_rect_to_lists(vm.state, key, *rect, by_columns);
}

PyObject* iter_rows(VmFields& vm, const MethodArgs& a) { return iter_lines(vm, a, false); }
constexpr VmMethod kIterRows{"iter_rows",
                             "iter_rows($self, min_row=1, max_row=None, min_col=1, max_col=None, sheet=None)"
                             "\n--\n\n"
                             "The values of a rectangle as a list of rows; missing maxima default to the used "
                             "range.",
                             Borrow::Shared, kIterParams, iter_rows};

PyObject* iter_cols(VmFields& vm, const MethodArgs& a) { return iter_lines(vm, a, true); }
constexpr VmMethod kIterCols{"iter_cols",
                             "iter_cols($self, min_row=1, max_row=None, min_col=1, max_col=None, sheet=None)"
                             "\n--\n\n"
                             "The values of a rectangle as a list of columns; missing maxima default to the "
                             "used range.",
                             Borrow::Shared, kIterParams, iter_cols};

// --- max_row / max_column / calculate_dimension --------------------------------------------------


// The last row (or column) among the cells that hold a value; None when none does.
PyObject* used_last(VmFields& vm, const MethodArgs& a, bool column) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  // Counts cells with a value only, whereas cells_df also counts stored empty ones, so the frame
  // may have more rows than max_row reports.
  const auto used = sheet_used_range(vm.state.workbook, key);
  if (!used) return none();
  return PyLong_FromUnsignedLong(column ? used->second : used->first);
}

PyObject* max_row(VmFields& vm, const MethodArgs& a) { return used_last(vm, a, false); }
constexpr VmMethod kMaxRow{"max_row",
                           "max_row($self, sheet=None)\n--\n\n"
                           "The last row holding a value, or None.",
                           Borrow::Shared, kSheetParam, max_row};

PyObject* max_column(VmFields& vm, const MethodArgs& a) { return used_last(vm, a, true); }
constexpr VmMethod kMaxColumn{"max_column",
                              "max_column($self, sheet=None)\n--\n\n"
                              "The last column holding a value, or None.",
                              Borrow::Shared, kSheetParam, max_column};

PyObject* calculate_dimension(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  // Needs the whole rectangle and not just the last row and column, because the text also names
  // the first corner: data starting at B2 is not reported from A1.
  const auto used = sheet_used_rect(vm.state.workbook, key);
  if (!used) return none();
  const std::string text = range_a1_text(*used);
  // Copies the characters into a new str, so the local string may go when the function returns.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}
constexpr VmMethod kCalculateDimension{"calculate_dimension",
                                       "calculate_dimension($self, sheet=None)\n--\n\n"
                                       "The used range as \"B2:D10\" (a single cell as \"C3:C3\"), or None.",
                                       Borrow::Shared, kSheetParam, calculate_dimension};

// A VmMethod constant above is visible to Python only if it is listed here.
const std::array kContentDefs = {
    vm_method_def<kCells>(),  vm_method_def<kCellsDf>(),   vm_method_def<kIterRows>(),
    vm_method_def<kIterCols>(), vm_method_def<kMaxRow>(), vm_method_def<kMaxColumn>(),
    vm_method_def<kCalculateDimension>(),
};

}  // namespace

std::span<const PyMethodDef> vm_content_method_defs() { return kContentDefs; }

}  // namespace vorpane::py
