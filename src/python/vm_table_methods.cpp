/*
 * Exposes a sheet's tables to Python as Vm methods that list, create and edit them. A call arrives
 * with the VM's fields and its converted arguments, resolves the optional sheet argument to a
 * workbook key, and then either builds dicts from the stored tables or passes the change on to the
 * table edit operations. Listing runs under a shared borrow, the two edits under an exclusive one.
 * Arguments are read by slot number, so the order of a parameter table and the slots its method
 * reads must change together.
 */
#include "python/vm_table_methods.h"

#include "python/py_build.h"
#include "python/vm_errors.h"
#include "python/vm_filter_methods.h"
#include "python/vm_frame.h"
#include "types/address.h"
#include "vm/workbook_ops/table_edits.h"
#include "workbook/tables.h"
#include "workbook/workbook_state.h"

#include <array>
#include <optional>
#include <string>

namespace vorpane::py {
namespace {

// --- tables(sheet=None) --------------------------------------------------------------------------

using Item = std::pair<const char*, PyObject*>;

PyObject* column_to_py(const TableColumn& c) {
  // The values are built inline and neither checked for null nor released here, so both jobs fall
  // to dict_of.
  const Item items[] = {
      {"id", opt_str(c.id)},
      {"name", new_str(c.name)},
      {"totals_row_function", opt_str(c.totals_row_function)},
      {"totals_row_label", opt_str(c.totals_row_label)},
      {"calculated_column_formula", opt_str(c.calculated_column_formula)},
      {"totals_row_formula", opt_str(c.totals_row_formula)},
  };
  return dict_of(items);
}

PyObject* table_to_py(const TableDef& t) {
  // The text is made only when a filter range exists, so a table without one reaches opt_str as an
  // empty optional rather than as some made-up range.
  const std::optional<std::string> filter_ref =
      t.auto_filter_ref ? std::optional<std::string>(range_a1_text(*t.auto_filter_ref)) : std::nullopt;
  const Item items[] = {
      {"name", new_str(t.name)},
      {"display_name", new_str(t.display_name)},
      {"ref", new_str(range_a1_text(t.ref))},
      {"header_row_count", PyLong_FromUnsignedLong(t.header_row_count)},
      {"totals_row_count", PyLong_FromUnsignedLong(t.totals_row_count)},
      {"totals_row_shown", PyBool_FromLong(t.totals_row_shown)},
      {"style_name", opt_str(t.style_name)},
      {"auto_filter_ref", opt_str(filter_ref)},
      {"autofilter_columns", filter_columns_to_py(t.autofilter_columns)},
      {"columns", list_of(t.columns.size(), [&](size_t i) { return column_to_py(t.columns[i]); })},
  };
  return dict_of(items);
}

constexpr MethodParam kTablesParams[] = {{"sheet", ArgKind::Text, ArgDefault::none()}};
PyObject* tables(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  const auto& all = vm.state.workbook.sheet_tables;
  const auto found = all.find(key);
  // A sheet with no entry in the map gives an empty list, not an error; a sheet argument that
  // cannot be resolved has already returned above.
  if (found == all.end()) return PyList_New(0);
  return list_of(found->second.size(), [&](size_t i) { return table_to_py(found->second[i]); });
}
constexpr VmMethod kTables{"tables",
                           "tables($self, sheet=None)\n--\n\n"
                           "The tables of a sheet, one dict per table in list order.",
                           Borrow::Shared, kTablesParams, tables};

// --- create_table(ref, sheet=None, name=None, display_name=None, style_name=None) -----------------

constexpr MethodParam kCreateParams[] = {
    {"ref", ArgKind::Text},
    {"sheet", ArgKind::Text, ArgDefault::none()},
    {"name", ArgKind::Text, ArgDefault::none()},
    {"display_name", ArgKind::Text, ArgDefault::none()},
    {"style_name", ArgKind::Text, ArgDefault::none()},
};
PyObject* create_table(VmFields& vm, const MethodArgs& a) {
  // Parsed before the sheet is resolved, so when both arguments are bad the caller hears about
  // ref. The slot numbers 0 to 4 used below follow kCreateParams.
  auto ref = parse_range_address(a.text(0));
  if (!ref) return raise_failure(PyExc_ValueError, ref.error());
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  // The three names go down as optionals: no default is chosen at this level.
  return none_or_value_error(create_table_on_sheet(vm.state.workbook, key, *ref, optional_text(a, 2),
                                                    optional_text(a, 3), optional_text(a, 4)));
}
constexpr VmMethod kCreateTable{"create_table",
                                "create_table($self, ref, sheet=None, name=None, display_name=None, style_name=None)"
                                "\n--\n\n"
                                "Add a table over ref; its first row names the columns.",
                                Borrow::Exclusive, kCreateParams, create_table, true};

// --- edit_table(name, sheet=None, ...) -----------------------------------------------------------

enum EditSlot : size_t { kName, kSheet, kDisplayName, kRef, kStyleName, kTotalsRowShown, kAddColumns, kRemoveColumns };
// Entries must stay in the order of EditSlot, whose values index them: kName is 0, kRef is 3 and
// kRemoveColumns is 7. A parameter inserted in only one of the two lists shifts every later slot.
constexpr MethodParam kEditParams[] = {
    {"name", ArgKind::Text},
    {"sheet", ArgKind::Text, ArgDefault::none()},
    {"display_name", ArgKind::Text, ArgDefault::none()},
    {"ref", ArgKind::Text, ArgDefault::none()},
    {"style_name", ArgKind::Text, ArgDefault::none()},
    {"totals_row_shown", ArgKind::Flag, ArgDefault::none()},
    {"add_columns", ArgKind::TextList, ArgDefault::none()},
    {"remove_columns", ArgKind::TextList, ArgDefault::none()},
};
PyObject* edit_table(VmFields& vm, const MethodArgs& a) {
  // Unlike create_table, the sheet is resolved before the ref is read.
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(kSheet), key)) return nullptr;
  // Optional arguments are copied only when given, so the edit can tell an omitted value from a
  // given one: totals_row_shown=False stores false, while leaving it out does not touch the field.
  TableEditArgs edit;
  if (a.given(kRef)) {
    auto ref = parse_range_address(a.text(kRef));
    if (!ref) return raise_failure(PyExc_ValueError, ref.error());
    edit.ref = *ref;
  }
  edit.display_name = optional_text(a, kDisplayName);
  edit.style_name = optional_text(a, kStyleName);
  if (a.given(kTotalsRowShown)) edit.totals_row_shown = a.flag(kTotalsRowShown);
  if (a.given(kAddColumns)) edit.add_columns = a.texts(kAddColumns);
  if (a.given(kRemoveColumns)) edit.remove_columns = a.texts(kRemoveColumns);
  // The edit takes the whole VM state, where create_table passes just the workbook. By this point
  // all arguments have been read, so a malformed ref returns before the edit starts.
  return none_or_value_error(edit_table_on_sheet(vm.state, key, a.text(kName), edit));
}
constexpr VmMethod kEditTable{"edit_table",
                              "edit_table($self, name, sheet=None, display_name=None, ref=None, style_name=None, "
                              "totals_row_shown=None, add_columns=None, remove_columns=None)\n--\n\n"
                              "Rename, resize or restyle a table, show its totals row, or remove and add columns.",
                              Borrow::Exclusive, kEditParams, edit_table, true};

// A VmMethod is a template argument here, which is why each one is constexpr. There is no end
// marker: vm_methods in vm_type.cpp copies these entries into the full table and adds it there.
const std::array kTableDefs = {
    vm_method_def<kTables>(),
    vm_method_def<kCreateTable>(),
    vm_method_def<kEditTable>(),
};

}  // namespace

// The span views a namespace-level array, so it stays valid after the call.
std::span<const PyMethodDef> vm_table_method_defs() { return kTableDefs; }

}  // namespace vorpane::py
