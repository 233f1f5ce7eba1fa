/*
 * Puts the cells of several sheets, and the references of their formulas, into one row space by
 * adding a per-sheet row offset. The offsets come first, from build_sheet_row_bands; the cell view
 * and the lowered trees are then made separately. Both must use the same SheetRowBands, or a
 * lowered reference reads another sheet's cells. Sheet names and keys pass through
 * normalize_formula_sheet_name before a lookup, except link keys, which are used as they stand.
 */
#include "formula/sheet_bands.h"

#include "types/unicode_case.h"
#include "workbook/external_links.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgUnknownSheet[] = "unknown worksheet in formula reference: {}";

// The sum is taken in 64 bits because a 32-bit one would wrap round to a low row, inside some
// other sheet's band. In the last possible band, at 4,294,000,000, row 967,295 still fits and row
// 967,296 fails.
Result<uint32_t> add_band_offset(uint32_t offset, uint32_t row) {
  const uint64_t sum = uint64_t{offset} + row;
  if (sum > std::numeric_limits<uint32_t>::max()) return fail(kMsgBandRowOverflow);
  return static_cast<uint32_t>(sum);
}

// One lowering walk. The own sheet's band is looked up once, on the first unqualified reference.
class Lowerer {
 public:
  // Only a reference to the context is kept, so the context must outlive the walk.
  explicit Lowerer(const BandLowering& context) : context_(context) {}

  Result<FormulaExpr> lower(const FormulaExpr& e) {
    switch (e.kind()) {
      case FormulaExprKind::Number:
      case FormulaExprKind::Text:
      case FormulaExprKind::Boolean:
      case FormulaExprKind::Missing:
      case FormulaExprKind::Error:
        // These kinds hold no reference and no children, so a plain copy is already lowered.
        return e;
      case FormulaExprKind::CellRef: {
        auto offset = band_offset(e.sheet());
        if (!offset) return fail(std::move(offset.error()));
        // A sheet that does not exist (deleted since the formula was written): #REF!, as its
        // references would have become had it been deleted under them.
        if (*offset == nullptr) return FormulaExpr::error(ErrorCode::Ref);
        // The first star opens the Result, the second reads the offset through the pointer just
        // checked for null.
        auto row = add_band_offset(**offset, e.row());
        if (!row) return fail(std::move(row.error()));
        // The qualifier is dropped because the shifted row alone now tells the sheet; the column
        // and the absolute flags stay as they were.
        return FormulaExpr::cell_ref(std::nullopt, e.col(), *row, e.col_absolute(), e.row_absolute());
      }
      case FormulaExprKind::Range: {
        auto offset = band_offset(e.sheet());
        if (!offset) return fail(std::move(offset.error()));
        if (*offset == nullptr) return FormulaExpr::error(ErrorCode::Ref);
        auto row1 = add_band_offset(**offset, e.row1());
        if (!row1) return fail(std::move(row1.error()));
        auto row2 = add_band_offset(**offset, e.row2());
        if (!row2) return fail(std::move(row2.error()));
        // Both corners move by the same offset, so a reversed range stays reversed: rows 5 and 2
        // in the band at 2,000,000 become 2,000,005 and 2,000,002.
        FormulaExpr out = FormulaExpr::range(std::nullopt, e.col1(), *row1, e.col2(), *row2, e.col1_absolute(),
                                             e.row1_absolute(), e.col2_absolute(), e.row2_absolute());
        // The range is built anew and its factory takes no such flag, so the mark has to be
        // carried over by hand.
        if (e.from_defined_name()) out.mark_from_defined_name();
        return out;
      }
      case FormulaExprKind::Binary: {
        auto left = lower(e.left());
        if (!left) return left;
        auto right = lower(e.right());
        if (!right) return right;
        return FormulaExpr::binary(e.op(), std::move(*left), std::move(*right));
      }
      case FormulaExprKind::Negate: {
        auto operand = lower(e.operand());
        if (!operand) return operand;
        return FormulaExpr::negate(std::move(*operand));
      }
      case FormulaExprKind::Call: {
        auto args = lower_args(e.args());
        if (!args) return fail(std::move(args.error()));
        FormulaExpr call = FormulaExpr::call(e.name(), std::move(*args));
        // As with a range's mark, the new call node would otherwise lose how it was written.
        if (e.without_parentheses()) FormulaTreeBuilder::mark_without_parentheses(call);
        return call;
      }
      case FormulaExprKind::LambdaCall: {
        auto callee = lower(e.callee());
        if (!callee) return callee;
        auto args = lower_args(e.args());
        if (!args) return fail(std::move(args.error()));
        return FormulaExpr::lambda_call(std::move(*callee), std::move(*args));
      }
    }
    // Every case above returns, so only a kind the switch does not list gets here.
    return e;
  }

  Result<std::vector<FormulaExpr>> lower_args(std::span<const FormulaExpr> args) {
    std::vector<FormulaExpr> out;
    out.reserve(args.size());
    for (const FormulaExpr& arg : args) {
      auto lowered = lower(arg);
      if (!lowered) return fail(std::move(lowered.error()));
      out.push_back(std::move(*lowered));
    }
    return out;
  }

 private:
  // The band offset of a reference's sheet: null for a qualifier naming no sheet; the formula's own
  // sheet must exist.
  Result<const uint32_t*> band_offset(const SheetPrefix* prefix) {
    // Not remembered, since each qualifier may name a different sheet. A null goes back to the
    // caller, which turns it into #REF!.
    if (prefix != nullptr) return context_.bands.find(normalize_formula_sheet_name(context_.own_sheet, prefix));
    // A flag of its own is needed because a null own_offset_ is also a valid outcome of the
    // lookup.
    if (!own_looked_up_) {
      own_looked_up_ = true;
      own_key_ = normalize_formula_sheet_name(context_.own_sheet, nullptr);
      own_offset_ = context_.bands.find(own_key_);
    }
    // Unlike an unknown qualifier, a missing own sheet fails the whole walk; the key was kept for
    // this message.
    if (own_offset_ == nullptr) return fail(msg_unknown_formula_sheet(own_key_));
    return own_offset_;
  }

  const BandLowering& context_;
  bool own_looked_up_ = false;
  std::string own_key_;
  const uint32_t* own_offset_ = nullptr;
};

}  // namespace

std::string msg_unknown_formula_sheet(std::string_view band_key) { return fmt::format(kMsgUnknownSheet, band_key); }

// A binary search, which relies on `order` being sorted by bytes. With data and sales in it,
// "sales" gives 2, while "other" lands on sales, differs from it and gives 0.
size_t SheetRowBands::position(std::string_view band_key) const {
  auto it = std::lower_bound(order.begin(), order.end(), band_key,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  if (it == order.end() || *it != band_key) return 0;
  return static_cast<size_t>(it - order.begin()) + 1;
}

Result<SheetRowBands> build_sheet_row_bands(std::span<const std::string> sheet_keys) {
  SheetRowBands bands;
  bands.order.reserve(sheet_keys.size());
  for (const std::string& key : sheet_keys) {
    bands.order.push_back(key.starts_with(kExternalSheetKeyMark) ? key : normalize_formula_sheet_name(key, nullptr));
  }
  // Sorting must come before unique, which drops only neighbouring duplicates. Keys that differ
  // only in case, such as Data and data, end up sharing one band.
  std::sort(bands.order.begin(), bands.order.end());
  bands.order.erase(std::unique(bands.order.begin(), bands.order.end()), bands.order.end());
  bands.offsets.reserve(bands.order.size());
  for (size_t k = 0; k < bands.order.size(); ++k) {
    // Keys b, a and c give a the offset 0, b 2,000,000 and c 4,000,000. The product is 64 bits
    // wide so that the check below sees the true value.
    const uint64_t offset = uint64_t{k} * kSheetBandHeight;
    if (offset > std::numeric_limits<uint32_t>::max()) return fail(kMsgTooManyBandSheets);
    bands.offsets.emplace(bands.order[k], static_cast<uint32_t>(offset));
  }
  return bands;
}

Result<SheetCells> build_combined_cell_view(const PerSheet<SheetCells>& sheets, const SheetRowBands& bands,
                                            const PerSheet<SheetCells>* external_sheets) {
  SheetCells view;
  const auto place = [&](const std::string& key, const SheetCells& cells) -> Result<void> {
    // A link's sheet is keyed as its band is already.
    const uint32_t* offset =
        bands.find(key.starts_with(kExternalSheetKeyMark) ? key : normalize_formula_sheet_name(key, nullptr));
    // A sheet that was given no band is left out of the view without a failure.
    if (offset == nullptr) return {};
    // When the storage can be taken over at this offset the sheet is done; otherwise its cells are
    // copied one by one below.
    if (view.adopt_shifted_rows(cells, *offset)) return {};
    std::string failure;
    cells.for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view* formula) {
      // The callback returns nothing to end the walk with, so after a failure the remaining cells
      // are passed over and the first message is kept.
      if (!failure.empty()) return;
      auto r = add_band_offset(*offset, row);
      if (!r) {
        failure = r.error();
        return;
      }
      if (formula != nullptr) {
        view.set_formula(*r, col, *formula, v);
      } else {
        view.set_value(*r, col, v);
      }
    });
    if (!failure.empty()) return fail(std::move(failure));
    return {};
  };
  for (const auto& [key, cells] : sheets) {
    if (auto placed = place(key, cells); !placed) return fail(std::move(placed.error()));
  }
  if (external_sheets != nullptr) {
    for (const auto& [key, cells] : *external_sheets) {
      if (auto placed = place(key, cells); !placed) return fail(std::move(placed.error()));
    }
  }
  return view;
}

// A qualifier takes precedence over own_sheet. The emptiness test has to precede front(), which
// needs a character to read.
std::string normalize_formula_sheet_name(std::string_view own_sheet, const SheetPrefix* prefix) {
  // A sheet of another workbook ([1]Data) has its link's key, which no sheet of this one can take.
  if (prefix != nullptr && !prefix->name.empty() && prefix->name.front() == '[') {
    return *external_qualifier_key(prefix->name);
  }
  // The mapping of sheet keys, so that a qualifier matches its sheet whatever its letters' case.
  return unicode_to_lower(prefix != nullptr ? std::string_view(prefix->name) : own_sheet);
}

// An unknown qualifier is a failure here, where lowering a tree gives #REF! instead. Row 10 of the
// sheet in band 3 gives 6,000,010.
Result<uint32_t> band_row_for_sheet(const SheetRowBands& bands, std::string_view own_sheet, const SheetPrefix* prefix,
                                    uint32_t row) {
  const std::string key = normalize_formula_sheet_name(own_sheet, prefix);
  const uint32_t* offset = bands.find(key);
  if (offset == nullptr) return fail(msg_unknown_formula_sheet(key));
  return add_band_offset(*offset, row);
}

Result<FormulaExpr> lower_formula_to_bands(const FormulaExpr& tree, std::string_view own_sheet,
                                           const SheetRowBands& bands) {
  const BandLowering context{bands, own_sheet};
  return Lowerer(context).lower(tree);
}

// One Lowerer serves all the arguments, so the own sheet is looked up at most once for the call.
Result<std::vector<FormulaExpr>> lower_call_arguments(std::span<const FormulaExpr> args, const BandLowering& context) {
  return Lowerer(context).lower_args(args);
}

}  // namespace vorpane
