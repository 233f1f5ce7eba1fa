#include "formula/formula_precedents.h"

#include "formula/formula_eval.h"
#include "formula/sheet_bands.h"
#include "types/ascii.h"
#include "workbook/external_links.h"

#include <algorithm>

namespace vorpane {

void collect_formula_precedents(const FormulaExpr& expr, std::string_view own_sheet, std::vector<CellPrecedent>& cells,
                                std::vector<RangePrecedent>& ranges) {
  // Unqualified references all share the own sheet's key: fold it once.
  std::string own_key;
  bool own_folded = false;
  const auto key_of = [&](const SheetPrefix* prefix) -> std::string {
    if (prefix != nullptr) {
      std::string key = normalize_formula_sheet_name(own_sheet, prefix);
      // A sheet of a linked workbook is reported as its qualifier reads ([1]data), a text, not by
      // the key its cached cells have.
      if (key.starts_with(kExternalSheetKeyMark)) key.erase(0, 1);
      return key;
    }
    if (!own_folded) {
      own_key = normalize_formula_sheet_name(own_sheet, nullptr);
      own_folded = true;
    }
    return own_key;
  };
  visit_formula_references(expr, [&](const FormulaExpr& ref) {
    if (ref.is(FormulaExprKind::CellRef)) {
      cells.push_back(CellPrecedent{key_of(ref.sheet()), ref.row(), ref.col()});
    } else {
      ranges.push_back(RangePrecedent{key_of(ref.sheet()), std::min(ref.row1(), ref.row2()),
                                      std::min(ref.col1(), ref.col2()), std::max(ref.row1(), ref.row2()),
                                      std::max(ref.col1(), ref.col2())});
    }
  });
}

namespace {

// The functions that take a reference for its address: the argument's place, and for CELL the
// information types that ask for the address alone.
struct AddressArgument {
  std::string_view function;
  size_t index;
  bool cell_info;  // only when the first argument is a text naming one of kAddressInfoTypes
};
constexpr AddressArgument kAddressArguments[] = {
    {"ROW", 0, false}, {"COLUMN", 0, false}, {"ROWS", 0, false}, {"COLUMNS", 0, false}, {"CELL", 1, true},
};
constexpr std::string_view kAddressInfoTypes[] = {"address", "row", "col"};

bool is_address_info_type(const FormulaExpr& info) {
  if (!info.is(FormulaExprKind::Text)) return false;
  for (std::string_view type : kAddressInfoTypes) {
    if (ascii_iequals(info.text(), type)) return true;
  }
  return false;
}

constexpr std::string_view kVolatileFunctions[] = {"NOW",      "TODAY",  "RAND", "RANDBETWEEN", "RANDARRAY",
                                                   "INDIRECT", "OFFSET", "CELL", "INFO"};

}  // namespace

bool reads_address_only(const FormulaExpr& call, size_t index) {
  const auto args = call.args();
  if (index >= args.size() || !(args[index].is(FormulaExprKind::CellRef) || args[index].is(FormulaExprKind::Range))) {
    return false;
  }
  for (const AddressArgument& a : kAddressArguments) {
    if (a.index != index || !ascii_iequals(call.name(), a.function)) continue;
    return !a.cell_info || is_address_info_type(args[0]);
  }
  return false;
}

bool function_is_volatile(std::string_view name) {
  for (std::string_view v : kVolatileFunctions) {
    if (ascii_iequals(name, v)) return true;
  }
  return false;
}

bool formula_calls_volatile(const FormulaExpr& expr) {
  if (expr.is(FormulaExprKind::Call) && function_is_volatile(expr.name())) return true;
  for (const FormulaExpr& child : expr.children()) {
    if (formula_calls_volatile(child)) return true;
  }
  return false;
}

bool formula_has_sheet_reference(const FormulaExpr& expr) { return formula_expr_has_sheet_prefix(expr); }

bool formula_computes_references(const FormulaExpr& expr) {
  if (expr.is(FormulaExprKind::Call) && (ascii_iequals(expr.name(), "INDIRECT") || ascii_iequals(expr.name(), "OFFSET"))) {
    return true;
  }
  for (const FormulaExpr& child : expr.children()) {
    if (formula_computes_references(child)) return true;
  }
  return false;
}

bool formula_may_name_sheet(const FormulaExpr& expr) {
  if ((expr.is(FormulaExprKind::CellRef) || expr.is(FormulaExprKind::Range)) && expr.sheet() != nullptr) return true;
  if (expr.is(FormulaExprKind::Call) && ascii_iequals(expr.name(), "INDIRECT")) {
    const auto args = expr.args();
    if (args.empty() || !args[0].is(FormulaExprKind::Text) || args[0].text().find('!') != std::string::npos) return true;
  }
  for (const FormulaExpr& child : expr.children()) {
    if (formula_may_name_sheet(child)) return true;
  }
  return false;
}

namespace {
thread_local std::vector<ComputedRead>* t_computed_reads = nullptr;
}  // namespace

ComputedReadScope::ComputedReadScope(std::vector<ComputedRead>* log) noexcept : saved_(t_computed_reads) {
  t_computed_reads = log;
}

ComputedReadScope::~ComputedReadScope() { t_computed_reads = saved_; }

void note_computed_read(const SheetCells& cells, const CellRect& rect) {
  if (t_computed_reads != nullptr) t_computed_reads->push_back(ComputedRead{&cells, rect});
}

bool formula_uses_defined_name(const FormulaExpr& expr, const NameScope& scope) {
  if (scope.empty()) return false;
  if (expr.is(FormulaExprKind::Call) && expr.args().empty()) return scope.find(fold_defined_name(expr.name())) != nullptr;
  for (const FormulaExpr& child : expr.children()) {
    if (formula_uses_defined_name(child, scope)) return true;
  }
  return false;
}

bool formula_uses_defined_name(const FormulaExpr& expr, const NameMap& names, const NameMap* sheet_names) {
  return formula_uses_defined_name(expr, NameScope(sheet_names, {&names}));
}

}  // namespace vorpane
