// Math functions: sums and products (SUM, PRODUCT, SUMSQ, SUMPRODUCT, SUMXMY2, SUMX2MY2,
// SUMX2PY2, SERIESSUM). Sums run strictly in list order from -0; results follow the number rule.
#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/numeric_folds.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"

#include <cmath>

namespace vorpane {
namespace {

// Adds the numbers of a range argument to `total`, read in place: the first error (in row-major
// order) is returned, every other cell is skipped; no cell-count limit, since nothing is copied.
std::optional<Value> add_range_in_place(const FormulaExpr& range, const SheetCells& cells, double& sum) {
  const RangeRect r = range_rect(range);
  double total = sum;  // a local the loop keeps in a register; the order of the additions is the same
  std::optional<Value> error;
  const auto add = [&](const Value& v) {
    // A date is the number of its day: its payload is a whole number, as an Integer's is.
    if (v.is_integer() || v.is_date()) {
      total += static_cast<double>(v.as_integer());
    } else if (v.is_float()) {
      total += v.as_float();
    } else if (v.is_error()) {
      error = v;
      return false;
    }
    return true;
  };
  const CellRect rect{r.first_row, r.first_col, r.last_row, r.last_col};
  // A column kept in a copy is read as a run of every position (Empty adds nothing); otherwise only
  // the stored cells are visited: a whole-grid range over a few cells costs those cells.
  const auto through = visit_column_windows(cells, rect, [&](auto window, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (!add(criterion_detail::window_at(window, k))) return false;
    }
    return true;
  });
  if (!through) visit_stored_cells_row_major(cells, rect, [&](uint32_t, uint32_t, const Value& v) { return add(v); });
  sum = total;
  return error;
}

// Argument by argument, in order: a range adds where its cells lie, any other argument goes
// through the fold's rules; the first error met ends the sum.
FormulaResult fn_sum(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double total = -0.0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].is(FormulaExprKind::Range)) {
      if (auto error = add_range_in_place(args[i], cells, total)) return std::move(*error);
      continue;
    }
    auto failure = fold_aggregate_numbers(args.subspan(i, 1), cells, [&](std::span<const double> xs) {
      for (double x : xs) total += x;
    });
    if (failure) return std::move(*failure);
  }
  return formula_number_value(total);
}

// With no number to multiply (an empty range, cells of text or logicals only) the product is 0.
FormulaResult fn_product(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double product = 1.0;
  bool any = false;
  auto failure = fold_aggregate_numbers(args, cells, [&](std::span<const double> xs) {
    any = any || !xs.empty();
    for (double x : xs) product *= x;
  });
  if (failure) return std::move(*failure);
  return formula_number_value(any ? product : 0.0);
}

FormulaResult fn_sumsq(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto numbers = eval_numeric_args(args, cells);
  if (!numbers) return fail(std::move(numbers.error()));
  double total = -0.0;
  for (double x : *numbers) total += x * x;
  return formula_number_value(total);
}

enum class PairTerm { XMinusYSquared, XSquaredMinusYSquared, XSquaredPlusYSquared };

FormulaResult sum_pairs(FormulaArgs args, const SheetCells& cells, std::string_view name, PairTerm term) {
  auto pairs = eval_paired_numeric_args(args, cells, name);
  if (!pairs) return fail(std::move(pairs.error()));
  double total = -0.0;
  for (size_t i = 0; i < pairs->first.size(); ++i) {
    const double x = pairs->first[i];
    const double y = pairs->second[i];
    switch (term) {
      case PairTerm::XMinusYSquared:
        total += (x - y) * (x - y);
        break;
      case PairTerm::XSquaredMinusYSquared:
        total += x * x - y * y;
        break;
      case PairTerm::XSquaredPlusYSquared:
        total += x * x + y * y;
        break;
    }
  }
  if (!std::isfinite(total)) return Value::error(ErrorCode::Num);
  return formula_number_value(total);
}

FormulaResult fn_sumxmy2(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return sum_pairs(args, cells, "SUMXMY2", PairTerm::XMinusYSquared);
}
FormulaResult fn_sumx2my2(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return sum_pairs(args, cells, "SUMX2MY2", PairTerm::XSquaredMinusYSquared);
}
FormulaResult fn_sumx2py2(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return sum_pairs(args, cells, "SUMX2PY2", PairTerm::XSquaredPlusYSquared);
}

// Whether two arguments of SUMPRODUCT line up: the same number of values, and the same rows and
// columns where both shapes account for their values.
bool grids_line_up(const ValueGrid& a, const ValueGrid& b) {
  if (a.values.size() != b.values.size()) return false;
  const bool a_shaped = a.rows * a.cols == a.values.size();
  const bool b_shaped = b.rows * b.cols == b.values.size();
  return !(a_shaped && b_shaped) || (a.rows == b.rows && a.cols == b.cols);
}

// Arrays of different shapes are #VALUE!; an entry that is not a number (text, even numeric text,
// a logical, a blank) counts 0; the first error value, argument by argument, is the result. An
// argument that is one text (typed, computed, or held in a one-cell reference) is no array of
// numbers at all: #VALUE!.
FormulaResult fn_sumproduct(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto grids = collect_value_grids(args, cells);
  if (!grids) return fail(std::move(grids.error()));
  for (const ValueGrid& grid : *grids) {
    if (!grids_line_up(grid, grids->front())) return Value::error(ErrorCode::Value);
  }
  for (const ValueGrid& grid : *grids) {
    if (grid.one_value && grid.values.size() == 1 && grid.values.front().is_str()) return Value::error(ErrorCode::Value);
    for (const Value& v : grid.values) {
      if (v.is_error()) return v;
    }
  }
  const auto number = [](const Value& v) {
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    if (v.is_date()) return static_cast<double>(v.as_date());
    return v.is_float() ? v.as_float() : 0.0;
  };
  double total = -0.0;
  const size_t terms = grids->front().values.size();
  for (size_t i = 0; i < terms; ++i) {
    double product = 1.0;
    for (const ValueGrid& grid : *grids) product *= number(grid.values[i]);
    total += product;
  }
  return formula_number_value(total);
}

FormulaResult fn_seriessum(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto scalars = eval_args_to_numbers(args.first(3), cells);
  if (!scalars) return fail(std::move(scalars.error()));
  auto values = eval_arg_values(args[3], cells);
  if (!values) return fail(std::move(values.error()));
  const std::vector<double> coefficients = numbers_only(*values);
  const double x = (*scalars)[0];
  const double n = (*scalars)[1];
  const double m = (*scalars)[2];
  if (!std::isfinite(x) || !std::isfinite(n) || !std::isfinite(m) || coefficients.empty()) {
    return Value::error(ErrorCode::Num);
  }
  for (double a : coefficients) {
    if (!std::isfinite(a)) return Value::error(ErrorCode::Num);
  }
  double total = 0.0;
  for (size_t i = 0; i < coefficients.size(); ++i) {
    total += coefficients[i] * std::pow(x, static_cast<double>(i) * m + n);
  }
  if (!std::isfinite(total)) return Value::error(ErrorCode::Num);
  return formula_number_value(total);
}

constexpr FunctionEntry kMathSumFunctions[] = {
    {"SUM", Arity::at_least(1), fn_sum},
    {"PRODUCT", Arity::at_least(1), fn_product},
    {"SUMSQ", Arity::at_least(1), fn_sumsq},
    {"SUMPRODUCT", Arity::at_least(1), fn_sumproduct},
    {"SUMXMY2", Arity::exactly(2), fn_sumxmy2},
    {"SUMX2MY2", Arity::exactly(2), fn_sumx2my2},
    {"SUMX2PY2", Arity::exactly(2), fn_sumx2py2},
    {"SERIESSUM", Arity::exactly(4), fn_seriessum},
};

}  // namespace

FunctionTable math_sum_functions() { return kMathSumFunctions; }

}  // namespace vorpane
