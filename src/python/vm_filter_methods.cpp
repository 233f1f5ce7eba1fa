/*
 * Exposes autofilter operations as Python methods and turns filter columns into dicts. A setter is
 * an instance of one of two templates: a build function reads the criterion from the arguments,
 * the sheet argument is resolved to a key, and one model operation applies the result. Arguments
 * are read by index, so the parameter arrays, the start index passed to the build function and the
 * positions used in the bodies have to agree. In the other direction, filter_columns_to_py visits
 * the criteria of each column and picks the dict keys by kind.
 */
#include "python/vm_filter_methods.h"

#include "python/py_build.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "types/address.h"
#include "types/text_quote.h"
#include "vm/workbook_ops/autofilters.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace vorpane::py {
namespace {

// A missing value becomes None, while a present zero stays the number 0, so callers can tell the
// two apart.
PyObject* opt_u32(const std::optional<uint32_t>& v) {
  if (!v) Py_RETURN_NONE;
  return PyLong_FromUnsignedLong(*v);
}

// --- the filter-column dict ----------------------------------------------------------------------

// "col_offset" and "type" head every dict; each kind adds its own keys after them.
using Head = std::pair<const char*, PyObject*>;

// The pointers in rest are copied without touching their reference counts, and nothing is released
// here. A value that could not be made travels on as a null pointer and is left to dict_of.
PyObject* with_head(const FilterColumn& c, const char* type, std::span<const Head> rest) {
  std::vector<Head> items{{"col_offset", PyLong_FromUnsignedLong(c.col_offset)}, {"type", new_str(type)}};
  items.insert(items.end(), rest.begin(), rest.end());
  return dict_of(items);
}

// The year is a signed number to callers; the record keeps its 32 bits unsigned.
PyObject* year_to_py(const std::optional<uint32_t>& year) {
  if (!year) Py_RETURN_NONE;
  // The cast undoes the one in build_date_group: a year given as -1 is held as 4294967295 and
  // comes back as -1.
  return PyLong_FromLong(static_cast<int32_t>(*year));
}

// All seven keys are present in every group; a field that was not given shows as None rather than
// being left out.
PyObject* date_group_item_to_py(const DateGroupItem& g) {
  const Head items[] = {
      {"year", year_to_py(g.year)},     {"month", opt_u32(g.month)},   {"day", opt_u32(g.day)},
      {"hour", opt_u32(g.hour)},        {"minute", opt_u32(g.minute)}, {"second", opt_u32(g.second)},
      {"grouping", new_str(g.grouping)},
  };
  return dict_of(items);
}

// The visitor for the criteria variant, with one overload per kind. A kind added to the variant
// without an overload here stops the build at std::visit. It keeps only a reference to the column,
// so it must not outlive it.
struct ColumnToPy {
  const FilterColumn& column;

  PyObject* operator()(const ValuesCriteria& v) const {
    const Head rest[] = {{"values", list_of(v.values.size(), [&](size_t i) { return new_str(v.values[i]); })}};
    return with_head(column, "values", rest);
  }
  PyObject* operator()(const CustomCriteria& c) const {
    // operator2 and value2 are reported independently, because build_custom accepts either one
    // without the other.
    const Head rest[] = {{"operator", new_str(c.op)},
                         {"value", new_str(c.value)},
                         {"and_", PyBool_FromLong(c.and_)},
                         {"operator2", opt_str(c.op2)},
                         {"value2", opt_str(c.value2)}};
    return with_head(column, "custom", rest);
  }
  // A blank criterion has no settings, so its dict is the head alone.
  PyObject* operator()(const BlankCriteria&) const { return with_head(column, "blank", {}); }
  PyObject* operator()(const Top10Criteria& t) const {
    const Head rest[] = {
        {"top", PyBool_FromLong(t.top)}, {"percent", PyBool_FromLong(t.percent)}, {"val", PyFloat_FromDouble(t.val)}};
    return with_head(column, "top10", rest);
  }
  PyObject* operator()(const DateGroupCriteria& d) const {
    // build_date_group makes a single item, but the record holds a list, so every item in it is
    // reported.
    const Head rest[] = {
        {"groups", list_of(d.items.size(), [&](size_t i) { return date_group_item_to_py(d.items[i]); })}};
    return with_head(column, "date_group", rest);
  }
};

// --- criteria from the arguments -----------------------------------------------------------------

// Each kind reads its own arguments from `first` on; no value is checked beyond its type, except
// that a date group needs one field. False with the exception set.
using BuildCriteria = bool (*)(const MethodArgs& a, size_t first, const char* method, FilterCriteria& out);

// This kind has nothing to refuse, so the method name goes unused and the result is true.
bool build_values(const MethodArgs& a, size_t first, const char*, FilterCriteria& out) {
  out = ValuesCriteria{a.texts(first)};
  return true;
}

// The operator as the file format names it; a ValueError naming the accepted ones otherwise.
bool custom_operator(std::string_view given, std::string& out) {
  // Both spellings end up as the name: ">=" and "greaterThanOrEqual" are stored as
  // "greaterThanOrEqual". The message constant is a format string filled in at run time with the
  // quoted input.
  const auto name = custom_filter_operator_name(given);
  if (!name) {
    raise_failure(PyExc_ValueError, fmt::format(fmt::runtime(kMsgCustomFilterOperators), debug_quote(given)));
    return false;
  }
  out = *name;
  return true;
}

// Reads operator, value, and_, operator2 and value2 at first to first + 4, the order of
// kCustomOwn. The criterion is built in a local and moved to out at the end, so a refused operator
// leaves out untouched.
bool build_custom(const MethodArgs& a, size_t first, const char*, FilterCriteria& out) {
  CustomCriteria c;
  if (!custom_operator(a.text(first), c.op)) return false;
  c.value = a.text(first + 1);
  c.and_ = a.flag(first + 2);
  // When operator2 is left out, op2 stays empty and is later reported as None.
  if (a.given(first + 3)) {
    std::string op2;
    if (!custom_operator(a.text(first + 3), op2)) return false;
    c.op2 = std::move(op2);
  }
  if (a.given(first + 4)) c.value2 = a.text(first + 4);
  out = std::move(c);
  return true;
}

bool build_blank(const MethodArgs&, size_t, const char*, FilterCriteria& out) {
  out = BlankCriteria{};
  return true;
}

bool build_top10(const MethodArgs& a, size_t first, const char*, FilterCriteria& out) {
  // The braces fill the record by position, in the order val, top, percent of kTop10Own. Swapping
  // the two flags in either place would still compile and would turn a top filter into a percent
  // one.
  out = Top10Criteria{a.number(first), a.flag(first + 1), a.flag(first + 2)};
  return true;
}

// year, month, day, hour, minute, second, grouping.
bool build_date_group(const MethodArgs& a, size_t first, const char* method, FilterCriteria& out) {
  bool any = false;
  // Looks at the six date fields, first to first + 5. The grouping at first + 6 is left out of the
  // test because it has a default and selects no date by itself.
  for (size_t i = first; i < first + 6; ++i) any = any || a.given(i);
  if (!any) {
    raise_failure(PyExc_ValueError,
                  std::string(method) + " requires at least one of year/month/day/hour/minute/second");
    return false;
  }
  // Keeps a field that was left out apart from one given as 0, which a plain number could not do.
  const auto field = [&](size_t i) { return a.given(i) ? std::optional<uint32_t>(a.u32(i)) : std::nullopt; };
  DateGroupItem item;
  item.grouping = a.text(first + 6);
  // The year is read as signed, unlike the other fields, and stored as the same 32 bits;
  // year_to_py turns them back.
  if (a.given(first)) item.year = static_cast<uint32_t>(a.i32(first));
  item.month = field(first + 1);
  item.day = field(first + 2);
  item.hour = field(first + 3);
  item.minute = field(first + 4);
  item.second = field(first + 5);
  // One call describes one group, so the list has exactly one item.
  out = DateGroupCriteria{{std::move(item)}};
  return true;
}

// --- parameter lists -----------------------------------------------------------------------------

constexpr MethodParam kColOffset{"col_offset", ArgKind::U32};
constexpr MethodParam kTableName{"table_name", ArgKind::Text};
constexpr MethodParam kFilterSheetParam{"sheet", ArgKind::Text, ArgDefault::none()};

// col_offset, the kind's own parameters, sheet; the table twins put table_name in front.
template <size_t N>
constexpr std::array<MethodParam, N + 2> sheet_filter_params(const std::array<MethodParam, N>& own) {
  // For the custom filter N is 5, which gives 7 entries: col_offset at 0, its own parameters at 1
  // to 5 and sheet at 6. That is why set_sheet_filter builds from index 1 and reads the sheet at
  // NParams - 1.
  std::array<MethodParam, N + 2> all{};
  all[0] = kColOffset;
  for (size_t i = 0; i < N; ++i) all[i + 1] = own[i];
  all[N + 1] = kFilterSheetParam;
  return all;
}
template <size_t N>
constexpr std::array<MethodParam, N + 3> table_filter_params(const std::array<MethodParam, N>& own) {
  // With N at 5 this gives 8 entries: table_name at 0, col_offset at 1, the kind's own at 2 to 6
  // and sheet at 7. set_table_filter therefore builds from index 2.
  std::array<MethodParam, N + 3> all{};
  all[0] = kTableName;
  all[1] = kColOffset;
  for (size_t i = 0; i < N; ++i) all[i + 2] = own[i];
  all[N + 2] = kFilterSheetParam;
  return all;
}

// The arrays of own parameters are shared by the sheet and table methods. Their order is a
// contract with the build functions, which count from the first own parameter and know nothing of
// the names.
constexpr std::array<MethodParam, 1> kValuesOwn = {{{"values", ArgKind::TextList}}};
constexpr std::array<MethodParam, 5> kCustomOwn = {{
    {"operator", ArgKind::Text},
    {"value", ArgKind::Text},
    {"and_", ArgKind::Flag, ArgDefault::of(true)},
    {"operator2", ArgKind::Text, ArgDefault::none()},
    {"value2", ArgKind::Text, ArgDefault::none()},
}};
// With no parameters of its own, this list serves the blank filters and also the clear methods,
// which need just the column and the sheet.
constexpr std::array<MethodParam, 0> kBlankOwn = {};
constexpr std::array<MethodParam, 3> kTop10Own = {{
    {"val", ArgKind::Number},
    {"top", ArgKind::Flag, ArgDefault::of(true)},
    {"percent", ArgKind::Flag, ArgDefault::of(false)},
}};
// Every date field defaults to none, so that build_date_group can see whether it was given. Only
// year is signed.
constexpr std::array<MethodParam, 7> kDateGroupOwn = {{
    {"year", ArgKind::I32, ArgDefault::none()},
    {"month", ArgKind::U32, ArgDefault::none()},
    {"day", ArgKind::U32, ArgDefault::none()},
    {"hour", ArgKind::U32, ArgDefault::none()},
    {"minute", ArgKind::U32, ArgDefault::none()},
    {"second", ArgKind::U32, ArgDefault::none()},
    {"grouping", ArgKind::Text, ArgDefault::of("day")},
}};

// Each setter's list is used twice below: as the parameter list of its method record and, through
// size(), as the template argument that locates the sheet. Both uses must name the same list, or
// the sheet is read from the wrong index.
constexpr auto kValuesParams = sheet_filter_params(kValuesOwn);
constexpr auto kCustomParams = sheet_filter_params(kCustomOwn);
constexpr auto kBlankParams = sheet_filter_params(kBlankOwn);
constexpr auto kTop10Params = sheet_filter_params(kTop10Own);
constexpr auto kDateGroupParams = sheet_filter_params(kDateGroupOwn);
constexpr auto kClearParams = sheet_filter_params(kBlankOwn);
constexpr auto kTableValuesParams = table_filter_params(kValuesOwn);
constexpr auto kTableCustomParams = table_filter_params(kCustomOwn);
constexpr auto kTableBlankParams = table_filter_params(kBlankOwn);
constexpr auto kTableTop10Params = table_filter_params(kTop10Own);
constexpr auto kTableDateGroupParams = table_filter_params(kDateGroupOwn);
constexpr auto kTableClearParams = table_filter_params(kBlankOwn);

// --- the set and clear bodies ----------------------------------------------------------------------

// A setter: the criterion (with its own check) before the sheet, then the model operation.
template <const char* Method, BuildCriteria Build, size_t NParams>
PyObject* set_sheet_filter(VmFields& vm, const MethodArgs& a) {
  FilterCriteria criteria;
  // A call with both a bad operator and an unknown sheet therefore reports the operator. Nothing
  // reaches the workbook state until both steps have passed.
  if (!Build(a, 1, Method, criteria)) return nullptr;
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(NParams - 1), key)) return nullptr;
  // The column offset is passed on without a range check here; a failure of the operation is
  // raised as ValueError.
  return none_or_value_error(set_autofilter_column_filter(vm.state, key, a.u32(0), std::move(criteria)));
}

// The table twin of set_sheet_filter. Each index is one higher because table_name comes first, and
// the build functions are the same, so both refuse the same criteria.
template <const char* Method, BuildCriteria Build, size_t NParams>
PyObject* set_table_filter(VmFields& vm, const MethodArgs& a) {
  FilterCriteria criteria;
  if (!Build(a, 2, Method, criteria)) return nullptr;
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(NParams - 1), key)) return nullptr;
  return none_or_value_error(set_table_filter_column(vm.state, key, a.text(0), a.u32(1), std::move(criteria)));
}

// Needs no criterion, so the arguments are just col_offset at 0 and sheet at 1, as laid out in
// kClearParams.
PyObject* clear_filter(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  return none_or_value_error(clear_autofilter_column(vm.state, key, a.u32(0)));
}

// Here table_name is at 0, col_offset at 1 and sheet at 2, the layout of kTableClearParams.
PyObject* clear_table_filter(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(2), key)) return nullptr;
  return none_or_value_error(clear_table_filter_column(vm.state, key, a.text(0), a.u32(1)));
}

// These names are arrays with static storage because a string literal cannot be a template
// argument. Each one serves both as the Python method name and as the Method argument, which
// build_date_group puts into its error text.
constexpr char kSetEquality[] = "set_equality_filter";
constexpr char kSetCustom[] = "set_custom_filter";
constexpr char kSetBlank[] = "set_blank_filter";
constexpr char kSetTop10[] = "set_top10_filter";
constexpr char kSetDateGroup[] = "set_date_group_filter";
constexpr char kSetTableEquality[] = "set_table_equality_filter";
constexpr char kSetTableCustom[] = "set_table_custom_filter";
constexpr char kSetTableBlank[] = "set_table_blank_filter";
constexpr char kSetTableTop10[] = "set_table_top10_filter";
constexpr char kSetTableDateGroup[] = "set_table_date_group_filter";

// The text before "--" is the signature that Python's help() and inspect show. It is only text:
// the arguments and defaults in force come from the parameter list, so a change to one has to be
// repeated in the other.
constexpr VmMethod kSetEqualityFilter{
    kSetEquality,
    "set_equality_filter($self, col_offset, values, sheet=None)\n--\n\n"
    "Show only the data rows whose cell in the column equals one of the texts.",
    Borrow::Exclusive, kValuesParams, set_sheet_filter<kSetEquality, build_values, kValuesParams.size()>, true};
// The parameter is spelled and_ because "and" is a reserved word in Python and could not be used
// as a keyword argument.
constexpr VmMethod kSetCustomFilter{
    kSetCustom,
    "set_custom_filter($self, col_offset, operator, value, and_=True, operator2=None, value2=None, sheet=None)"
    "\n--\n\n"
    "Show only the data rows whose cell in the column satisfies one comparison, or two joined by and_.\n"
    "An operator is written as =, <>, <, <=, >, >= or as the file format names it (equal, notEqual,\n"
    "lessThan, lessThanOrEqual, greaterThan, greaterThanOrEqual); the file gets the name.",
    Borrow::Exclusive, kCustomParams, set_sheet_filter<kSetCustom, build_custom, kCustomParams.size()>, true};
constexpr VmMethod kSetBlankFilter{
    kSetBlank,
    "set_blank_filter($self, col_offset, sheet=None)\n--\n\n"
    "Show only the data rows whose cell in the column is empty.",
    Borrow::Exclusive, kBlankParams, set_sheet_filter<kSetBlank, build_blank, kBlankParams.size()>, true};
// For example, val=10 with top=False and percent=True asks for the bottom 10 percent of the
// column.
constexpr VmMethod kSetTop10Filter{
    kSetTop10,
    "set_top10_filter($self, col_offset, val, top=True, percent=False, sheet=None)\n--\n\n"
    "Show only the data rows among the top (or bottom) val items, or val percent, of the column.",
    Borrow::Exclusive, kTop10Params, set_sheet_filter<kSetTop10, build_top10, kTop10Params.size()>, true};
// The default "day" is written both here and in kDateGroupOwn. Giving only grouping is refused,
// since it is not one of the date fields.
constexpr VmMethod kSetDateGroupFilter{
    kSetDateGroup,
    "set_date_group_filter($self, col_offset, year=None, month=None, day=None, hour=None, minute=None, "
    "second=None, grouping=\"day\", sheet=None)\n--\n\n"
    "Show only the data rows whose date in the column matches every given field.",
    Borrow::Exclusive, kDateGroupParams, set_sheet_filter<kSetDateGroup, build_date_group, kDateGroupParams.size()>, true};
constexpr VmMethod kClearFilterColumn{"clear_filter_column",
                                      "clear_filter_column($self, col_offset, sheet=None)\n--\n\n"
                                      "Remove the column's criterion and evaluate the autofilter again.",
                                      Borrow::Exclusive, kClearParams, clear_filter, true};

// The table methods pair the build functions used above with set_table_filter and a list from
// table_filter_params. Mixing in a sheet list or set_sheet_filter would shift every index by one.
constexpr VmMethod kSetTableEqualityFilter{
    kSetTableEquality,
    "set_table_equality_filter($self, table_name, col_offset, values, sheet=None)\n--\n\n"
    "set_equality_filter on the autofilter of a table.",
    Borrow::Exclusive, kTableValuesParams,
    set_table_filter<kSetTableEquality, build_values, kTableValuesParams.size()>, true};
constexpr VmMethod kSetTableCustomFilter{
    kSetTableCustom,
    "set_table_custom_filter($self, table_name, col_offset, operator, value, and_=True, operator2=None, "
    "value2=None, sheet=None)\n--\n\n"
    "set_custom_filter on the autofilter of a table.",
    Borrow::Exclusive, kTableCustomParams, set_table_filter<kSetTableCustom, build_custom, kTableCustomParams.size()>, true};
constexpr VmMethod kSetTableBlankFilter{
    kSetTableBlank,
    "set_table_blank_filter($self, table_name, col_offset, sheet=None)\n--\n\n"
    "set_blank_filter on the autofilter of a table.",
    Borrow::Exclusive, kTableBlankParams, set_table_filter<kSetTableBlank, build_blank, kTableBlankParams.size()>, true};
constexpr VmMethod kSetTableTop10Filter{
    kSetTableTop10,
    "set_table_top10_filter($self, table_name, col_offset, val, top=True, percent=False, sheet=None)\n--\n\n"
    "set_top10_filter on the autofilter of a table.",
    Borrow::Exclusive, kTableTop10Params, set_table_filter<kSetTableTop10, build_top10, kTableTop10Params.size()>, true};
constexpr VmMethod kSetTableDateGroupFilter{
    kSetTableDateGroup,
    "set_table_date_group_filter($self, table_name, col_offset, year=None, month=None, day=None, hour=None, "
    "minute=None, second=None, grouping=\"day\", sheet=None)\n--\n\n"
    "set_date_group_filter on the autofilter of a table.",
    Borrow::Exclusive, kTableDateGroupParams,
    set_table_filter<kSetTableDateGroup, build_date_group, kTableDateGroupParams.size()>, true};
// Shares its parameter layout with set_table_blank_filter but removes the criterion instead of
// setting one.
constexpr VmMethod kClearTableFilterColumn{"clear_table_filter_column",
                                           "clear_table_filter_column($self, table_name, col_offset, sheet=None)"
                                           "\n--\n\n"
                                           "clear_filter_column on the autofilter of a table.",
                                           Borrow::Exclusive, kTableClearParams, clear_table_filter, true};

// --- autofilter / add_autofilter / remove_autofilter -----------------------------------------------

constexpr MethodParam kSheetOnly[] = {kFilterSheetParam};
// Reads the sheet's own autofilter, not those of its tables, and gives None when there is none.
PyObject* autofilter(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  // The pointer refers to a record inside the Vm's state, so it is used up within this call and
  // not kept.
  const AutoFilter* af = sheet_autofilter(vm.state, key);
  if (af == nullptr) return none();
  const Head items[] = {{"ref", new_str(range_a1_text(af->ref))}, {"columns", filter_columns_to_py(af->columns)}};
  return dict_of(items);
}
// The one method here that only reads, so it borrows the Vm shared; the others change it and
// borrow it exclusively.
constexpr VmMethod kAutofilter{"autofilter",
                               "autofilter($self, sheet=None)\n--\n\n"
                               "The sheet's autofilter as {\"ref\", \"columns\"}, or None.",
                               Borrow::Shared, kSheetOnly, autofilter};

constexpr MethodParam kAddFilterParams[] = {{"ref", ArgKind::Text}, kFilterSheetParam};
PyObject* add_autofilter(VmFields& vm, const MethodArgs& a) {
  // The range is parsed before the sheet is resolved, so a bad ref is reported first, with the
  // parser's own message.
  auto ref = parse_range_address(a.text(0));
  if (!ref) return raise_failure(PyExc_ValueError, ref.error());
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  // No result is read from this operation, so once the range and the sheet are accepted the method
  // returns None.
  add_sheet_autofilter(vm.state, key, *ref);
  return none();
}
constexpr VmMethod kAddAutofilter{"add_autofilter",
                                  "add_autofilter($self, ref, sheet=None)\n--\n\n"
                                  "Put a bare autofilter over ref, replacing the sheet's autofilter; no row changes.",
                                  Borrow::Exclusive, kAddFilterParams, add_autofilter, true};

// The only step that can fail here is resolving the sheet; after that the method returns None.
PyObject* remove_autofilter(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  remove_sheet_autofilter(vm.state, key);
  return none();
}
constexpr VmMethod kRemoveAutofilter{"remove_autofilter",
                                     "remove_autofilter($self, sheet=None)\n--\n\n"
                                     "Remove the sheet's autofilter and show every data row of its range.",
                                     Borrow::Exclusive, kSheetOnly, remove_autofilter, true};

// A method record takes effect only when it is listed here. There is no closing null entry as in
// CPython's own method tables, because the span handed out carries the length.
const std::array kFilterDefs = {
    vm_method_def<kAutofilter>(),
    vm_method_def<kAddAutofilter>(),
    vm_method_def<kRemoveAutofilter>(),
    vm_method_def<kSetEqualityFilter>(),
    vm_method_def<kSetCustomFilter>(),
    vm_method_def<kSetBlankFilter>(),
    vm_method_def<kSetTop10Filter>(),
    vm_method_def<kSetDateGroupFilter>(),
    vm_method_def<kClearFilterColumn>(),
    vm_method_def<kSetTableEqualityFilter>(),
    vm_method_def<kSetTableCustomFilter>(),
    vm_method_def<kSetTableBlankFilter>(),
    vm_method_def<kSetTableTop10Filter>(),
    vm_method_def<kSetTableDateGroupFilter>(),
    vm_method_def<kClearTableFilterColumn>(),
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the life of the
// process.
std::span<const PyMethodDef> vm_filter_method_defs() { return kFilterDefs; }

PyObject* filter_columns_to_py(const std::vector<FilterColumn>& columns) {
  // Gives the dicts in the order of the vector; an empty vector makes an empty list, not None. The
  // visitor is a temporary that lives just long enough for its one column.
  return list_of(columns.size(), [&](size_t i) { return std::visit(ColumnToPy{columns[i]}, columns[i].criteria); });
}

}  // namespace vorpane::py
