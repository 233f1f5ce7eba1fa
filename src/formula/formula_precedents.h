// Read-only walks over a formula tree: the cells and ranges it reads, whether it names another
// sheet, whether it uses a defined name.
//
// A reference's sheet key is its qualifier's sheet name, or the own sheet, lower-cased with the
// mapping of sheet keys (normalize_formula_sheet_name). Coordinates are those of the sheet itself,
// '$' markers play no part.
#pragma once

#include "formula/defined_name_scope.h"
#include "formula/formula_ast.h"
#include "types/address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct CellPrecedent {
  std::string sheet;
  uint32_t row = 0;
  uint32_t col = 0;
  friend bool operator==(const CellPrecedent&, const CellPrecedent&) = default;
};

// Corners normalised: first <= last on both axes, whichever corner was written first.
struct RangePrecedent {
  std::string sheet;
  uint32_t first_row = 0;
  uint32_t first_col = 0;
  uint32_t last_row = 0;
  uint32_t last_col = 0;
  friend bool operator==(const RangePrecedent&, const RangePrecedent&) = default;
};

// Appends every CellRef to `cells` and every Range to `ranges`, each list in walk order (depth
// first, left to right; a LambdaCall's callee before its arguments). Nothing is merged: a reference
// written twice is listed twice.
void collect_formula_precedents(const FormulaExpr& expr, std::string_view own_sheet, std::vector<CellPrecedent>& cells,
                                std::vector<RangePrecedent>& ranges);

// Whether some CellRef or Range carries a sheet qualifier.
bool formula_has_sheet_reference(const FormulaExpr& expr);

// Whether the tree holds a bare name (a Call without arguments; NOW() counts) that the scope
// defines. Names of calls with arguments are not looked up.
bool formula_uses_defined_name(const FormulaExpr& expr, const NameScope& scope);
bool formula_uses_defined_name(const FormulaExpr& expr, const NameMap& names, const NameMap* sheet_names);

// Whether the tree calls a function whose value may change while every cell it names stays the same:
// the clock and random numbers (NOW, TODAY, RAND, RANDBETWEEN, RANDARRAY), references computed at
// evaluation (INDIRECT, OFFSET) and the environment (CELL, INFO). Dependents found through the
// references alone do not cover such a formula.
bool formula_calls_volatile(const FormulaExpr& expr);
// Whether a call of this function name is volatile in that sense (any case).
bool function_is_volatile(std::string_view name);

// Whether the tree calls INDIRECT or OFFSET: it reads cells through references computed at
// evaluation, which the recalculation learns only as it runs the formula.
bool formula_computes_references(const FormulaExpr& expr);
// Whether some reference the tree computes from text (INDIRECT) may name a sheet: its text is not a
// literal free of '!'. One walk, which also answers formula_has_sheet_reference.
bool formula_may_name_sheet(const FormulaExpr& expr);

class SheetCells;

// A rectangle of cells read through a reference computed at evaluation: the cells it was read from
// (the sheet's, or the combined cells of a workbook-wide recalculation) and the rectangle in their
// coordinates.
struct ComputedRead {
  const SheetCells* cells = nullptr;
  CellRect rect;
};

// What one formula's evaluation read through computed references. Its notes are bounded: a formula
// reading more distinct rectangles than kMaxComputedReadNotes in one evaluation (a MAP calling
// INDIRECT on a million addresses) stops being noted and is marked `overflowed`, so that what it
// read is unknown and the recalculation orders it otherwise (ComputedReadOrder::set_reads_unknown).
inline constexpr size_t kMaxComputedReadNotes = 65'536;
struct ComputedReadLog {
  std::vector<ComputedRead> reads;
  bool overflowed = false;
  void clear() {
    reads.clear();
    overflowed = false;
  }
};

// While it lives, INDIRECT and OFFSET append what they read to `log` (then it restores the log
// before it). Thread-local like the rest of the evaluator's state; without one nothing is noted.
class ComputedReadScope {
 public:
  explicit ComputedReadScope(ComputedReadLog* log) noexcept;
  ~ComputedReadScope();
  ComputedReadScope(const ComputedReadScope&) = delete;
  ComputedReadScope& operator=(const ComputedReadScope&) = delete;

 private:
  ComputedReadLog* saved_;
};
// Notes a computed read for the thread's scope, if any.
void note_computed_read(const SheetCells& cells, const CellRect& rect);

// SUMIF and AVERAGEIF read their sum range at the size of their criteria range, from the sum
// range's top-left cell on, as far as the sheet goes (SUMIF(A1:A9,"x",B1) sums B1:B9, and so does
// SUMIF(A1:A9,"x",B1:B3)). The rectangle read there, when the criteria range is a range, the sum
// range a reference, and the sum range as written has another size; nothing when it is read as
// written. Rows may be those of a
// band of the workbook-wide recalculation: the rectangle stays within the band's sheet.
std::optional<CellRect> stretched_sum_range(const FormulaExpr& criteria_range, const FormulaExpr& sum_range);
// Whether a call is SUMIF or AVERAGEIF given a sum range: the calls whose third argument reads the
// rectangle stretched_sum_range gives, where one is given.
bool call_stretches_sum_range(const FormulaExpr& expr);

// Whether argument `index` of the call, a reference written as such, is read for its address alone
// (ROW, COLUMN, ROWS, COLUMNS, CELL asking for "address", "row" or "col"): its cells' values play
// no part, so it makes the formula depend on nothing, and a formula reading its own address that
// way is no cycle.
bool reads_address_only(const FormulaExpr& call, size_t index);

// Calls f(node) for every CellRef and Range node in walk order whose cells the formula reads (not
// those read for their address alone). A stretched sum range (stretched_sum_range) is met as the
// range it reads.
template <class F>
void visit_formula_references(const FormulaExpr& expr, F&& f) {
  if (expr.is(FormulaExprKind::CellRef) || expr.is(FormulaExprKind::Range)) {
    f(expr);
    return;
  }
  if (call_stretches_sum_range(expr)) [[unlikely]] {
    const auto args = expr.args();
    if (const std::optional<CellRect> read = stretched_sum_range(args[0], args[2])) {
      visit_formula_references(args[0], f);
      visit_formula_references(args[1], f);
      const SheetPrefix* sheet = args[2].sheet();
      f(FormulaExpr::range(sheet != nullptr ? std::optional<SheetPrefix>(*sheet) : std::nullopt, read->first_col,
                           read->first_row, read->last_col, read->last_row, false, false, false, false));
      return;
    }
  }
  if (expr.is(FormulaExprKind::Call)) {
    const auto args = expr.args();
    for (size_t i = 0; i < args.size(); ++i) {
      if (!reads_address_only(expr, i)) visit_formula_references(args[i], f);
    }
    return;
  }
  for (const FormulaExpr& child : expr.children()) visit_formula_references(child, f);
}

}  // namespace vorpane
