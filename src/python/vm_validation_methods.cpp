/*
 * Lets Python append, list and remove the data-validation rules of a sheet. Adding turns the sqref
 * text into cell rectangles, checks them against the grid, fills a rule from the arguments and
 * appends it to the workbook under the resolved sheet key. Listing reads the same per-sheet lists
 * back as dicts, in the order that gives the rules their indexes. A rule is addressed only by its
 * position, so an index is good only until the list changes. Input that fails a check raises
 * ValueError before the workbook is edited.
 */
#include "python/vm_validation_methods.h"

#include "python/py_build.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "types/address.h"
#include "types/text_quote.h"
#include "types/unicode.h"
#include "workbook/data_validations.h"
#include "workbook/grid_limits.h"
#include "workbook/workbook_state.h"
#include "writer/data_validation_xml.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane::py {
namespace {

// The pieces of an sqref between runs of white space; empty pieces are dropped.
std::vector<std::string_view> sqref_pieces(std::string_view text) {
  // The pieces are views into text, so they must not outlive it.
  std::vector<std::string_view> pieces;
  size_t pos = 0, start = 0;
  while (pos < text.size()) {
    // at keeps the first byte of the character while utf8_next moves pos past it. A piece
    // therefore ends before the white space and the next begins after it, even when that character
    // takes several bytes.
    const size_t at = pos;
    if (is_unicode_whitespace(utf8_next(text, pos))) {
      // Skips the empty piece between neighbouring spaces. For \"A1\", two spaces and \"C3\", the
      // space at 2 yields \"A1\" and sets start to 3; the space at 3 yields nothing and sets start
      // to 4; the tail from 4 is \"C3\".
      if (at > start) pieces.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

// Every piece is parsed before any bound is compared, so a malformed piece is reported even after
// one that lies beyond the grid.
bool parse_sqref(const std::string& sqref, std::vector<CellRect>& areas) {
  // Areas are appended as they parse, so after a failure the list may hold the earlier ones;
  // add_data_validation then drops the whole rule.
  for (std::string_view piece : sqref_pieces(sqref)) {
    auto rect = parse_range_address(piece);
    if (!rect) {
      raise_failure(PyExc_ValueError, rect.error());
      return false;
    }
    areas.push_back(*rect);
  }
  // Reached with no areas when the text is empty or only white space, since neither produces a
  // piece. A rule thus covers at least one area.
  if (areas.empty()) {
    raise_failure(PyExc_ValueError, fmt::format("sqref must not be empty: {}", debug_quote(sqref)));
    return false;
  }
  for (const CellRect& r : areas) {
    // A last row or column equal to the limit is still accepted. The first area over a limit, in
    // text order, is the one reported.
    if (r.last_row > kMaxSheetRows || r.last_col > kMaxSheetCols) {
      raise_failure(PyExc_ValueError,
                    fmt::format("sqref area exceeds sheet bounds (max row {}, max col {}), got row {}, col {}",
                                kMaxSheetRows, kMaxSheetCols, r.last_row, r.last_col));
      return false;
    }
  }
  return true;
}

// --- add_data_validation(...) --------------------------------------------------------------------

enum AddSlot : size_t {
  // These values index kAddValidationParams, so both lists must keep one order: kSqref is 0,
  // kAllowBlank is 5 and kAddSheet is 11.
  kSqref, kType, kOperator, kFormula1, kFormula2, kAllowBlank, kPromptTitle, kPrompt, kErrorStyle, kErrorTitle,
  kError, kAddSheet
};
constexpr MethodParam kAddValidationParams[] = {
    {"sqref", ArgKind::Text},
    {"validation_type", ArgKind::Text},
    {"operator", ArgKind::Text, ArgDefault::none()},
    {"formula1", ArgKind::Text, ArgDefault::none()},
    {"formula2", ArgKind::Text, ArgDefault::none()},
    {"allow_blank", ArgKind::Flag, ArgDefault::of(true)},
    {"prompt_title", ArgKind::Text, ArgDefault::none()},
    {"prompt", ArgKind::Text, ArgDefault::none()},
    {"error_style", ArgKind::Text, ArgDefault::none()},
    {"error_title", ArgKind::Text, ArgDefault::none()},
    {"error", ArgKind::Text, ArgDefault::none()},
    {"sheet", ArgKind::Text, ArgDefault::none()},
};
PyObject* add_data_validation(VmFields& vm, const MethodArgs& a) {
  DataValidationRule rule;
  // The sqref is checked before the sheet, so its error wins when both are bad.
  if (!parse_sqref(a.text(kSqref), rule.sqref)) return nullptr;
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(kAddSheet), key)) return nullptr;
  // The type, operator and formulas are stored as given; nothing at this level checks that they
  // fit together.
  rule.validation_type = a.text(kType);
  rule.operator_ = optional_text(a, kOperator);
  rule.formula1 = optional_text(a, kFormula1);
  rule.formula2 = optional_text(a, kFormula2);
  // Always has a value to read, because the parameter defaults to true instead of none.
  rule.allow_blank = a.flag(kAllowBlank);
  rule.prompt_title = optional_text(a, kPromptTitle);
  rule.prompt = optional_text(a, kPrompt);
  rule.error_style = optional_text(a, kErrorStyle);
  rule.error_title = optional_text(a, kErrorTitle);
  rule.error = optional_text(a, kError);
  // An empty prompt still asks for the input message; the error message is always on.
  rule.show_input_message = rule.prompt_title.has_value() || rule.prompt.has_value();
  rule.show_error_message = true;
  // The rule is moved into the workbook and must not be read after this. The number returned is
  // the one remove_data_validation takes, as long as no earlier rule has been removed in between.
  return PyLong_FromSize_t(add_data_validation_rule(vm.state.workbook, key, std::move(rule)));
}
constexpr VmMethod kAddDataValidation{
    "add_data_validation",
    "add_data_validation($self, sqref, validation_type, operator=None, formula1=None, formula2=None, "
    "allow_blank=True, prompt_title=None, prompt=None, error_style=None, error_title=None, error=None, sheet=None)"
    "\n--\n\n"
    "Append a data-validation rule over the areas of sqref (separated by white space); returns its index.",
    Borrow::Exclusive, kAddValidationParams, add_data_validation, true};

// --- data_validations(sheet=None) ----------------------------------------------------------------

PyObject* rule_to_py(const DataValidationRule& rule) {
  // A span of length one makes sqref_text write a single area, so Python gets a list with one
  // string per area in place of one joined text.
  PyObject* areas = list_of(rule.sqref.size(), [&](size_t i) { return new_str(sqref_text(std::span(&rule.sqref[i], 1))); });
  // The two show-message flags of the rule are not among the keys, so a caller cannot read them
  // from this dict.
  const std::pair<const char*, PyObject*> items[] = {
      {"validation_type", new_str(rule.validation_type)},
      {"operator", opt_str(rule.operator_)},
      {"formula1", opt_str(rule.formula1)},
      {"formula2", opt_str(rule.formula2)},
      {"allow_blank", PyBool_FromLong(rule.allow_blank)},
      {"prompt_title", opt_str(rule.prompt_title)},
      {"prompt", opt_str(rule.prompt)},
      {"error_style", opt_str(rule.error_style)},
      {"error_title", opt_str(rule.error_title)},
      {"error", opt_str(rule.error)},
      {"sqref", areas},
  };
  return dict_of(items);
}

PyObject* data_validations(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(0), key)) return nullptr;
  const auto& all = vm.state.workbook.sheet_validations;
  const auto found = all.find(key);
  // A sheet that has no list of rules gives an empty list, not an error.
  if (found == all.end()) return PyList_New(0);
  return list_of(found->second.size(), [&](size_t i) { return rule_to_py(found->second[i]); });
}
constexpr VmMethod kDataValidations{"data_validations",
                                    "data_validations($self, sheet=None)\n--\n\n"
                                    "The data-validation rules of a sheet, one dict per rule in index order.",
                                    Borrow::Shared, kSheetParam, data_validations};

// --- remove_data_validation(index, sheet=None) ---------------------------------------------------

constexpr MethodParam kRemoveParams[] = {{"index", ArgKind::U64}, {"sheet", ArgKind::Text, ArgDefault::none()}};
PyObject* remove_data_validation(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  // The index is not compared with the list here; remove_data_validation_rule receives it as it
  // is, and its result decides between None and ValueError.
  const size_t index = static_cast<size_t>(a.u64(0));
  return none_or_value_error(remove_data_validation_rule(vm.state.workbook, key, index));
}
constexpr VmMethod kRemoveDataValidation{"remove_data_validation",
                                         "remove_data_validation($self, index, sheet=None)\n--\n\n"
                                         "Remove the rule at the index; later rules move down by one.",
                                         Borrow::Exclusive, kRemoveParams, remove_data_validation, true};

// Holds no end marker, as vm_methods in vm_type.cpp adds one after joining all groups.
const std::array kValidationDefs = {
    vm_method_def<kAddDataValidation>(),
    vm_method_def<kDataValidations>(),
    vm_method_def<kRemoveDataValidation>(),
};

}  // namespace

std::span<const PyMethodDef> vm_validation_method_defs() { return kValidationDefs; }

}  // namespace vorpane::py
