/*
 * Exposes number-format and style operations on cells, rows and columns as Python methods. A
 * method first reads its target, then resolves the sheet to a key, collects any style settings
 * into a StyleArgs, and only then calls one operation on the workbook, so an argument refused on
 * the way never gets that far. The three style setters share one parameter layout, indexed by
 * StyleSlot, which lets the same helpers read them all. Row and column styles run through one body
 * that differs by a flag.
 */
#include "python/vm_format_methods.h"

#include "python/py_build.h"
#include "python/style_args_convert.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "types/address.h"
#include "workbook/cell_styles.h"
#include "workbook/grid_limits.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>

namespace vorpane::py {
namespace {

constexpr char kMsgCopySourceOneCell[] = "copy_style's source must be exactly one cell";

// An address argument read as one cell or one rectangle; false with ValueError set.
bool parse_rect(const std::string& addr, CellRect& rect) {
  // rect is written only on success, so a caller must not use it after false.
  auto parsed = parse_range_address(addr);
  if (!parsed) {
    raise_failure(PyExc_ValueError, parsed.error());
    return false;
  }
  rect = *parsed;
  return true;
}

// The target of set_style and set_number_format: a cell or rectangle, or whole columns or rows
// ("B:B", "2:4"), which become the lines' default styles.
bool parse_style_target(const std::string& addr, CellRect& rect) {
  // Whole lines are tried first. Any other text goes on to parse_rect, so the error for a
  // malformed address is the one from parse_range_address.
  if (const std::optional<CellRect> lines = parse_whole_lines_address(addr)) {
    rect = *lines;
    return true;
  }
  return parse_rect(addr, rect);
}

// --- get_cell_number_format(row, col) -----------------------------------------------------------

constexpr MethodParam kGetFormatParams[] = {{"row", ArgKind::U32}, {"col", ArgKind::U32}};
// Takes no sheet argument, as it reads the active sheet. The body tests no bounds itself; its
// record carries GridPosition::Cell to mark the two arguments as a cell position.
PyObject* get_cell_number_format(VmFields& vm, const MethodArgs& a) {
  const auto code = cell_number_format(vm.state.workbook, a.u32(0), a.u32(1));
  // No code gives None, which differs from an empty string.
  if (!code) return none();
  return PyUnicode_FromStringAndSize(code->data(), static_cast<Py_ssize_t>(code->size()));
}
constexpr VmMethod kGetCellNumberFormat{"get_cell_number_format",
                                        "get_cell_number_format($self, row, col)\n--\n\n"
                                        "The number-format code of a cell of the active sheet, or None. A "
                                        "cell off the grid raises ValueError, as get_cell does.",
                                        Borrow::Shared, kGetFormatParams, get_cell_number_format, false,
                                        GridPosition::Cell};

// --- set_number_format(addr, format_code, sheet=None) -------------------------------------------

constexpr MethodParam kSetFormatParams[] = {
    {"addr", ArgKind::Text}, {"format_code", ArgKind::Text}, {"sheet", ArgKind::Text, ArgDefault::none()}};
PyObject* set_number_format(VmFields& vm, const MethodArgs& a) {
  CellRect rect;
  // The address is checked before the sheet, and the format code last, inside the operation. A
  // call with several bad arguments reports the first of these.
  if (!parse_style_target(a.text(0), rect)) return nullptr;
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(2), key)) return nullptr;
  return none_or_value_error(set_number_format_codes(vm.state.workbook, key, rect, a.text(1)));
}
// The wide promise in this text rests on parse_style_target, which accepts whole lines, and on the
// operation, which checks the code.
constexpr VmMethod kSetNumberFormat{"set_number_format",
                                    "set_number_format($self, addr, format_code, sheet=None)\n--\n\n"
                                    "Give every cell of a range the number-format code; a code the number "
                                    "formats cannot read (\"0.00\\\"\", \"[abc]0\") raises ValueError and "
                                    "changes nothing. Whole columns or rows (\"B:B\", \"2:4\") take it as "
                                    "their default format: the cells present take it and cells made later "
                                    "inherit it, and no cell is made.",
                                    Borrow::Exclusive, kSetFormatParams, set_number_format, true};

// --- the three style setters ----------------------------------------------------------------------

// The style parameters follow the target (addr, row or col) at index 0, in the same places for all
// three methods.
enum StyleSlot : size_t { kFont = 1, kFill, kBorder, kAlignment, kProtection, kNamedStyle, kStyleSheet, kLineNumberFormat };

// The order has to match StyleSlot, since the helpers read by slot and not by name: target at 0,
// font 1, fill 2, border 3, alignment 4, protection 5, named_style 6, sheet 7.
constexpr std::array<MethodParam, 8> style_params(const char* target, ArgKind kind) {
  return {{
      {target, kind},
      {"font", ArgKind::Mapping, ArgDefault::none()},
      {"fill", ArgKind::Mapping, ArgDefault::none()},
      {"border", ArgKind::Mapping, ArgDefault::none()},
      {"alignment", ArgKind::Mapping, ArgDefault::none()},
      {"protection", ArgKind::Mapping, ArgDefault::none()},
      {"named_style", ArgKind::Text, ArgDefault::none()},
      {"sheet", ArgKind::Text, ArgDefault::none()},
  }};
}
// A row's or column's style may also carry a number format, after the sheet.
constexpr std::array<MethodParam, 9> line_style_params(const char* target) {
  // The eight common entries keep their places and number_format goes into slot 8, the last of
  // nine. Putting it before the sheet would shift kStyleSheet and break the helpers shared with
  // set_style.
  const auto common = style_params(target, ArgKind::U32);
  std::array<MethodParam, 9> out{};
  for (size_t i = 0; i < common.size(); ++i) out[i] = common[i];
  out[kLineNumberFormat] = {"number_format", ArgKind::Text, ArgDefault::none()};
  return out;
}
// set_style addresses its target by text, while the line methods take a row or column number.
constexpr auto kSetStyleParams = style_params("addr", ArgKind::Text);
constexpr auto kSetRowStyleParams = line_style_params("row");
constexpr auto kSetColumnStyleParams = line_style_params("col");

// "{method} requires at least one of ..." unless a dictionary (an empty one counts), a named style
// or (for a row or column) a number format was given.
bool require_some_style(const MethodArgs& a, const char* method, bool line = false) {
  // Covers slots 1 to 6. The sheet at 7 is left out, so naming only a sheet does not count as a
  // style.
  for (size_t i = kFont; i <= kNamedStyle; ++i) {
    if (a.given(i)) return true;
  }
  // Slot 8 exists only in the nine-entry lists of the row and column methods, so line must be
  // tested before it is read.
  if (line && a.given(kLineNumberFormat)) return true;
  // For set_row_style the list in the message ends with "named_style/number_format"; for set_style
  // it ends with "named_style".
  raise_failure(PyExc_ValueError,
                fmt::format("{} requires at least one of font/fill/border/alignment/protection/named_style{}", method,
                            line ? "/number_format" : ""));
  return false;
}

// A null pointer stands for a group left out, whereas an empty dict is passed on as an object.
PyObject* given_object(const MethodArgs& a, size_t i) { return a.given(i) ? a.object(i) : nullptr; }

// Resolves the sheet and reads the dictionaries; the named style is taken as given.
bool sheet_and_style(VmFields& vm, const MethodArgs& a, std::string& key, StyleArgs& style) {
  // The sheet comes before the dictionaries, so an unknown sheet is reported ahead of a bad style
  // key.
  if (!resolve_sheet_argument(vm, a.opt_text(kStyleSheet), key)) return false;
  // The braces fill the struct by position, and all five members have the same type, so a swapped
  // pair would compile and apply one group as another.
  const StyleDicts dicts{given_object(a, kFont), given_object(a, kFill), given_object(a, kBorder),
                         given_object(a, kAlignment), given_object(a, kProtection)};
  if (!read_style_dicts(dicts, style)) return false;
  if (a.given(kNamedStyle)) style.named_style = a.text(kNamedStyle);
  return true;
}

// The keys and values every style method takes, shown by help() of each; the examples run as
// written (a test executes them).
#define VP_STYLE_GROUPS_DOC                                                                                 \
  "Each group is a dict; give at least one group or named_style. Keys and values:\n"                      \
  "  font: bold, italic, underline, strike (bool); size (number); name (str);\n"                          \
  "        color (\"RRGGBB\" or \"AARRGGBB\" hex).\n"                                                       \
  "  fill: color (hex, required); type (\"solid\", the one kind of fill).\n"                               \
  "  border: left, right, top, bottom, diagonal, each a dict of style (none, thin, medium,\n"              \
  "        dashed, dotted, thick, double, hair, mediumDashed, dashDot, mediumDashDot,\n"                   \
  "        dashDotDot, mediumDashDotDot, slantDashDot) and color (hex); diagonal_up and\n"                \
  "        diagonal_down (bool) draw the diagonal from bottom left up and from top left down.\n"           \
  "  alignment: horizontal (general, left, center, right, fill, justify, centerContinuous,\n"            \
  "        distributed); vertical (top, center, bottom, justify, distributed);\n"                          \
  "        wrap_text (bool); indent (non-negative int).\n"                                                 \
  "  protection: locked, hidden (bool).\n"                                                               \
  "  named_style: the name of a cell style of the workbook (\"Normal\").\n"                               \
  "A key left out keeps the setting the cell already has.\n\n"

PyObject* set_style(VmFields& vm, const MethodArgs& a) {
  // The cheapest test comes first: a call without any style is refused before the address is even
  // read.
  if (!require_some_style(a, "set_style")) return nullptr;
  CellRect rect;
  if (!parse_style_target(a.text(0), rect)) return nullptr;
  std::string key;
  StyleArgs style;
  if (!sheet_and_style(vm, a, key, style)) return nullptr;
  // The style goes over as a set of overrides, so settings the caller left out are not reset by
  // it.
  return none_or_value_error(set_cell_style_overrides(vm.state.workbook, key, rect, style));
}
// VP_STYLE_GROUPS_DOC is joined in as a string literal when compiling, so it must remain one. The
// signature repeats the order and defaults of style_params by hand.
constexpr VmMethod kSetStyle{
    "set_style",
    "set_style($self, addr, font=None, fill=None, border=None, alignment=None, protection=None, named_style=None, "
    "sheet=None)\n--\n\n"
    "Merge style settings into the pending style of every cell of a range. Whole columns or rows\n"
    "(\"B:B\", \"2:4\") take them as their default style: the cells present take it and cells made\n"
    "later inherit it, and no cell is made.\n\n" VP_STYLE_GROUPS_DOC
    "Example:\n"
    "    vm.set_style(\"A1:C1\", font={\"bold\": True, \"color\": \"FF0000\"}, fill={\"color\": \"FFFF00\"},\n"
    "                 border={\"bottom\": {\"style\": \"thin\", \"color\": \"000000\"}},\n"
    "                 alignment={\"horizontal\": \"center\", \"wrap_text\": True})\n",
    Borrow::Exclusive, kSetStyleParams, set_style, true};

// One row's or column's default style; the index must lie on the grid. The cells present in the
// line take it too.
PyObject* set_line_style(VmFields& vm, const MethodArgs& a, bool column) {
  // The flag picks the name in the messages, the grid limit, the error text and the operation. The
  // last argument lets a number format alone be enough, as in set_column_style(3,
  // number_format="yyyy-mm-dd").
  if (!require_some_style(a, column ? "set_column_style" : "set_row_style", true)) return nullptr;
  const uint32_t index = a.u32(0);
  const uint32_t limit = column ? kMaxSheetCols : kMaxSheetRows;
  // Rows and columns count from 1, so 0 is refused. The limit itself is still a valid index and
  // limit + 1 is the first one refused.
  if (index == 0 || index > limit) return raise_failure(PyExc_ValueError, column ? kMsgColOutOfGrid : kMsgRowOutOfGrid);
  std::string key;
  StyleArgs style;
  if (!sheet_and_style(vm, a, key, style)) return nullptr;
  // Read here and not in sheet_and_style, because set_style shares that helper and its parameter
  // list has no such slot.
  if (a.given(kLineNumberFormat)) style.number_format = a.text(kLineNumberFormat);
  return none_or_value_error(column ? set_column_default_style(vm.state.workbook, key, index, style)
                                    : set_row_default_style(vm.state.workbook, key, index, style));
}

// A method record takes a function of the Vm and the arguments only, so this wrapper and
// set_column_style exist to fix the flag.
PyObject* set_row_style(VmFields& vm, const MethodArgs& a) { return set_line_style(vm, a, false); }
constexpr VmMethod kSetRowStyle{
    "set_row_style",
    "set_row_style($self, row, font=None, fill=None, border=None, alignment=None, protection=None, named_style=None, "
    "sheet=None, number_format=None)\n--\n\n"
    "Merge style settings, and a number-format code, into the pending default style of a row; the\n"
    "cells present in the row take them too, and cells made later inherit them.\n\n" VP_STYLE_GROUPS_DOC
    "Example:\n"
    "    vm.set_row_style(1, font={\"bold\": True}, fill={\"type\": \"solid\", \"color\": \"DDEBF7\"})\n",
    Borrow::Exclusive, kSetRowStyleParams, set_row_style, true};

PyObject* set_column_style(VmFields& vm, const MethodArgs& a) { return set_line_style(vm, a, true); }
// number_format follows sheet in the signature, as in kSetColumnStyleParams, so positional callers
// have to pass a sheet before it.
constexpr VmMethod kSetColumnStyle{
    "set_column_style",
    "set_column_style($self, col, font=None, fill=None, border=None, alignment=None, protection=None, "
    "named_style=None, sheet=None, number_format=None)\n--\n\n"
    "Merge style settings, and a number-format code, into the pending default style of a column; the\n"
    "cells present in the column take them too, and cells made later inherit them.\n\n" VP_STYLE_GROUPS_DOC
    "Example:\n"
    "    vm.set_column_style(2, alignment={\"horizontal\": \"right\"}, protection={\"locked\": False})\n"
    "    vm.set_column_style(3, number_format=\"yyyy-mm-dd\")\n",
    Borrow::Exclusive, kSetColumnStyleParams, set_column_style, true};

// --- copy_style(source, dest, sheet=None) --------------------------------------------------------

constexpr MethodParam kCopyStyleParams[] = {
    {"source", ArgKind::Text}, {"dest", ArgKind::Text}, {"sheet", ArgKind::Text, ArgDefault::none()}};
// Only dest may be whole columns or rows, so it alone goes through parse_style_target. The source
// has to come down to one cell: "A1:B2" is refused.
PyObject* copy_style(VmFields& vm, const MethodArgs& a) {
  CellRect source;
  if (!parse_rect(a.text(0), source)) return nullptr;
  if (!source.is_single_cell()) return raise_failure(PyExc_ValueError, kMsgCopySourceOneCell);
  CellRect dest;
  if (!parse_style_target(a.text(1), dest)) return nullptr;
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(2), key)) return nullptr;
  // After the single-cell test the first row and column name the source completely. Source and
  // dest share one key, so a style cannot be copied between sheets here.
  return none_or_value_error(copy_cell_style(vm.state.workbook, key, {source.first_row, source.first_col}, dest));
}
constexpr VmMethod kCopyStyle{"copy_style",
                              "copy_style($self, source, dest, sheet=None)\n--\n\n"
                              "Give every cell of dest the format of the one source cell when the workbook is "
                              "saved. Whole columns or rows (\"B:B\", \"2:4\", or a range as tall or as wide "
                              "as the sheet) take the format the source shows now as their own: the cells "
                              "present take it too, and no cell is made.",
                              Borrow::Exclusive, kCopyStyleParams, copy_style, true};

// The table that makes these methods visible to Python; a record not listed here is never offered.
// The order has no effect on the arguments or results of a method.
const std::array kFormatDefs = {
    vm_method_def<kGetCellNumberFormat>(), vm_method_def<kSetNumberFormat>(), vm_method_def<kSetStyle>(),
    vm_method_def<kSetRowStyle>(),         vm_method_def<kSetColumnStyle>(),  vm_method_def<kCopyStyle>(),
};

}  // namespace

// The array has static storage, so the span can be kept after the call.
std::span<const PyMethodDef> vm_format_method_defs() { return kFormatDefs; }

}  // namespace vorpane::py
