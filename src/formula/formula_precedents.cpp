#include "formula/formula_precedents.h"

#include "formula/formula_eval.h"
#include "formula/sheet_bands.h"
#include "types/ascii.h"
#include "types/work_meter.h"
#include "workbook/external_links.h"
#include "workbook/grid_limits.h"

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
thread_local ComputedReadLog* t_computed_reads = nullptr;
}  // namespace

ComputedReadScope::ComputedReadScope(ComputedReadLog* log) noexcept : saved_(t_computed_reads) {
  t_computed_reads = log;
}

ComputedReadScope::~ComputedReadScope() { t_computed_reads = saved_; }

void note_computed_read(const SheetCells& cells, const CellRect& rect) {
  ComputedReadLog* noting = t_computed_reads;
  if (noting == nullptr || noting->overflowed) return;
  std::vector<ComputedRead>* log = &noting->reads;
  // A note is work, whose deadline the evaluation noting it keeps.
  (void)work_must_stop(kWorkUnitsPerCell);
  // A formula reading through computed references in a loop (a MAP whose LAMBDA calls INDIRECT)
  // mostly reads again what it just read: a rectangle inside one of the last few noted adds nothing
  // to the order and is not noted again, so the notes, and their expansion into the cells they
  // cover, follow the distinct reads and not the number of calls.
  constexpr size_t kLookBack = 8;
  const size_t from = log->size() > kLookBack ? log->size() - kLookBack : 0;
  for (size_t i = log->size(); i-- > from;) {
    const ComputedRead& noted = (*log)[i];
    if (noted.cells == &cells && noted.rect.first_row <= rect.first_row && rect.last_row <= noted.rect.last_row &&
        noted.rect.first_col <= rect.first_col && rect.last_col <= noted.rect.last_col) {
      return;
    }
  }
  if (log->size() >= kMaxComputedReadNotes) {
    // Past the bound the notes are given back: the order no longer relies on them.
    noting->overflowed = true;
    std::vector<ComputedRead>().swap(*log);
    return;
  }
  log->push_back(ComputedRead{&cells, rect});
}

std::optional<CellRect> stretched_sum_range(const FormulaExpr& criteria_range, const FormulaExpr& sum_range) {
  // A criteria range of one cell pairs its value with the sum range's first cell, which reading the
  // sum range as written does alike.
  if (!criteria_range.is(FormulaExprKind::Range)) return std::nullopt;
  if (!sum_range.is(FormulaExprKind::CellRef) && !sum_range.is(FormulaExprKind::Range)) return std::nullopt;
  const auto rect_of = [](const FormulaExpr& e) {
    if (e.is(FormulaExprKind::CellRef)) return CellRect{e.row(), e.col(), e.row(), e.col()};
    return CellRect{std::min(e.row1(), e.row2()), std::min(e.col1(), e.col2()), std::max(e.row1(), e.row2()),
                    std::max(e.col1(), e.col2())};
  };
  const CellRect criteria = rect_of(criteria_range);
  const CellRect written = rect_of(sum_range);
  // The sheet ends at its last row within the band the rows lie in (the own sheet's rows are band 0).
  const uint64_t sheet_last_row = uint64_t{written.first_row} - written.first_row % kSheetBandHeight + kMaxSheetRows;
  const uint64_t last_row = std::min<uint64_t>(uint64_t{written.first_row} + (criteria.last_row - criteria.first_row),
                                               sheet_last_row);
  const uint64_t last_col = std::min<uint64_t>(uint64_t{written.first_col} + (criteria.last_col - criteria.first_col),
                                               kMaxSheetCols);
  const CellRect read{written.first_row, written.first_col, static_cast<uint32_t>(last_row),
                      static_cast<uint32_t>(last_col)};
  if (read.last_row == written.last_row && read.last_col == written.last_col) return std::nullopt;
  return read;
}

bool call_stretches_sum_range(const FormulaExpr& expr) {
  if (!expr.is(FormulaExprKind::Call) || expr.args().size() != 3) return false;
  const std::string_view name = expr.name();
  return name == "SUMIF" || name == "AVERAGEIF";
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
