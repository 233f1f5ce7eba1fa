/*
 * Solves least-squares problems over flat lists of doubles, from a single slope by centred sums to
 * fits with several x columns by normal equations. Both trend_fit and linest_fit run fit_response
 * for the shape checks and optional logarithms, then accumulate_normal_equations, then
 * solve_linear_system; linest_fit solves a second time for the standard errors. Matrices are
 * row-major and a fitted constant sits last, at index k, which the code reading the coefficients
 * relies on. No state is kept between calls, and failures travel back through Result.
 */
#include "formula/functions/regression.h"

#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/numeric_folds.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgTrendArity[] = "{} requires 2 to 4 arguments";
constexpr char kMsgNoKnownY[] = "{}: known_y must have non-zero length";
constexpr char kMsgNewXEmpty[] = "{}: new_x must not be empty";
constexpr char kForecastLinear[] = "FORECAST.LINEAR";

// Compared with the pivot as it stands, not relative to the other entries, so the scale of x
// counts: a lone column {1e-7, 1e-7} without a constant gives the pivot 2e-14 and fails.
constexpr double kPivotFloor = 1e-12;

std::string with_name(const char* pattern, std::string_view name) { return fmt::format(fmt::runtime(pattern), name); }

// A NaN magnitude ranks above every number; between equals the later row wins (>=).
bool ranks_at_least(double candidate, double best) {
  // Letting a NaN win carries it to the solver's isfinite test, which fails the solve; a plain >=
  // is false for a NaN and would pass over it.
  if (std::isnan(candidate)) return true;
  if (std::isnan(best)) return false;
  return candidate >= best;
}

// The response of the fit after the shape checks: y itself, or ln y once every y is found
// positive and finite.
Result<std::vector<double>> fit_response(std::span<const double> y, std::span<const double> x, size_t n, size_t k,
                                         bool log_form) {
  // k is tested for 0 before it divides, and n is compared with a quotient so that no product n·k
  // can wrap. Six x values with k = 2 need exactly 3 observations.
  if (y.size() != n || k == 0 || x.size() % k != 0 || x.size() / k != n) return error_failure(ErrorCode::Ref);
  if (!log_form) return std::vector<double>(y.begin(), y.end());
  for (double v : y) {
    // The negated form refuses a NaN as well; v <= 0 would let it through to the logarithm.
    if (!(v > 0) || !std::isfinite(v)) return error_failure(ErrorCode::Num);
  }
  return ln_values(y);
}

struct NormalEquations {
  std::vector<double> xtx;  // p×p row-major
  std::vector<double> xty;  // p
};

// XᵀX and Xᵀy accumulated observation by observation; the design row is read in place from the
// row-major x list, with a trailing 1 for the constant.
NormalEquations accumulate_normal_equations(std::span<const double> y, std::span<const double> x, size_t n, size_t k,
                                            bool constant) {
  const size_t p = k + (constant ? 1 : 0);
  NormalEquations eq{std::vector<double>(p * p, 0.0), std::vector<double>(p, 0.0)};
  // Column k is reached only with a constant, when p = k + 1. Its ones make xty[k] the sum of y
  // and the last diagonal entry of xtx the count n.
  auto z = [&](size_t i, size_t j) { return j < k ? x[i * k + j] : 1.0; };
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < p; ++j) {
      const double zj = z(i, j);
      eq.xty[j] += zj * y[i];
      // Both triangles of the symmetric matrix are filled, because the solver swaps and reduces
      // whole rows.
      double* row = &eq.xtx[j * p];
      for (size_t l = 0; l < p; ++l) row[l] += zj * z(i, l);
    }
  }
  return eq;
}

// Σ_j x_{i,j}·β_j in column order, plus the constant when fitted.
double fitted_value(std::span<const double> x, size_t i, size_t k, std::span<const double> beta, bool constant) {
  // Adding to −0 returns the first term unchanged, even when that term is −0 itself; a start from
  // +0 would lose the sign of such a sum.
  double s = -0.0;
  for (size_t j = 0; j < k; ++j) s += x[i * k + j] * beta[j];
  return constant ? s + beta[k] : s;
}

// The diagonal of (XᵀX)⁻¹: one elimination against all p unit vectors.
Result<std::vector<double>> inverse_diagonal(std::vector<double> xtx, size_t p) {
  // The right-hand sides form the identity, so column q of the solution is column q of the inverse
  // and its diagonal entry lies at q·p + q.
  std::vector<double> unit(p * p, 0.0);
  for (size_t q = 0; q < p; ++q) unit[q * p + q] = 1.0;
  auto solved = solve_linear_system(std::move(xtx), std::move(unit), p, p);
  if (!solved) return fail(std::move(solved.error()));
  std::vector<double> diag(p);
  for (size_t q = 0; q < p; ++q) diag[q] = (*solved)[q * p + q];
  return diag;
}

}  // namespace

double mean_of(std::span<const double> xs) {
  double s = -0.0;
  for (double x : xs) s += x;
  return s / static_cast<double>(xs.size());
}

Result<double> regression_slope(std::span<const double> known_y, std::span<const double> known_x) {
  // Tested before the count, so an empty list against a longer one gives #N/A rather than #DIV/0!.
  if (known_y.size() != known_x.size()) return error_failure(ErrorCode::NA);
  if (known_x.size() < 2) return error_failure(ErrorCode::DivZero);
  const double xm = mean_of(known_x);
  const double ym = mean_of(known_y);
  // For y = {2, 4, 6} and x = {1, 2, 3} the means are 4 and 2, sxx is 2, sxy is 4 and the slope is
  // 2.
  double sxx = -0.0;
  for (double x : known_x) sxx += (x - xm) * (x - xm);
  if (sxx == 0) return error_failure(ErrorCode::DivZero);
  double sxy = -0.0;
  for (size_t i = 0; i < known_x.size(); ++i) sxy += (known_y[i] - ym) * (known_x[i] - xm);
  return sxy / sxx;
}

std::vector<double> paired_differences(std::span<const double> first, std::span<const double> second) {
  const size_t n = std::min(first.size(), second.size());
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = first[i] - second[i];
  return out;
}

double sample_variance(std::span<const double> values) {
  const double m = mean_of(values);
  double ss = -0.0;
  for (double x : values) ss += (x - m) * (x - m);
  return ss / static_cast<double>(values.size() - 1);
}

FormulaResult forecast_linear(double x, FormulaArgs known_y_and_x, const SheetCells& cells) {
  auto pairs = eval_paired_numeric_args(known_y_and_x, cells, kForecastLinear);
  if (!pairs) return fail(std::move(pairs.error()));
  auto b = regression_slope(pairs->first, pairs->second);
  if (!b) return fail(std::move(b.error()));
  // The pairs hold y first and x second. With y = {2, 4, 6}, x = {1, 2, 3} and a target of 5 this
  // is 2·(5 − 2) + 4 = 10.
  return Value::number(*b * (x - mean_of(pairs->second)) + mean_of(pairs->first));
}

Result<std::vector<double>> solve_linear_system(std::vector<double> a, std::vector<double> b, size_t p,
                                                size_t m) {
  for (size_t c = 0; c < p; ++c) {
    size_t pivot_row = c;
    double best = std::fabs(a[c * p + c]);
    for (size_t r = c + 1; r < p; ++r) {
      const double mag = std::fabs(a[r * p + c]);
      if (ranks_at_least(mag, best)) {
        pivot_row = r;
        best = mag;
      }
    }
    // The isfinite test is needed beside the floor, since a NaN compares false with it and would
    // otherwise become the divisor.
    if (!std::isfinite(best) || best < kPivotFloor) return error_failure(ErrorCode::Num);
    if (pivot_row != c) {
      // The rows of a and b must move together, or the right-hand sides would belong to other
      // equations.
      std::swap_ranges(a.begin() + static_cast<ptrdiff_t>(pivot_row * p), a.begin() + static_cast<ptrdiff_t>((pivot_row + 1) * p),
                       a.begin() + static_cast<ptrdiff_t>(c * p));
      std::swap_ranges(b.begin() + static_cast<ptrdiff_t>(pivot_row * m), b.begin() + static_cast<ptrdiff_t>((pivot_row + 1) * m),
                       b.begin() + static_cast<ptrdiff_t>(c * m));
    }
    double* prow = &a[c * p];
    double* pb = &b[c * m];
    // Copied because the first pass of the loop below overwrites prow[c] with 1. Columns left of c
    // are already 0 in this row, so the loop starts at c.
    const double pivot = prow[c];
    for (size_t j = c; j < p; ++j) prow[j] /= pivot;
    for (size_t q = 0; q < m; ++q) pb[q] /= pivot;
    // Clearing the column above the diagonal as well as below makes back substitution unnecessary:
    // b ends as the solution. For a = {2, 1, 1, 3} and b = {3, 5}, step 0 leaves b = {1.5, 3.5}
    // and step 1 leaves {0.8, 1.4}.
    for (size_t i = 0; i < p; ++i) {
      if (i == c) continue;
      double* row = &a[i * p];
      // Held in a copy because the update of a below reduces row[c] itself, while b still needs
      // the factor.
      const double f = row[c];
      if (f == 0) continue;
      for (size_t j = c; j < p; ++j) row[j] -= prow[j] * f;
      double* rb = &b[i * m];
      for (size_t q = 0; q < m; ++q) rb[q] -= f * pb[q];
    }
  }
  // Finite pivots don't rule out an overflow in the divisions and updates, so the solution is
  // checked too.
  for (double v : b) {
    if (!std::isfinite(v)) return error_failure(ErrorCode::Num);
  }
  return b;
}

Result<std::vector<double>> solve_linear_system(std::vector<double> a, std::vector<double> b, size_t p) {
  return solve_linear_system(std::move(a), std::move(b), p, 1);
}

Result<TrendArrays> parse_trend_arrays(FormulaArgs args, const SheetCells& cells, std::string_view name) {
  // Must come first: args[0] and args[1] are read without a further test.
  if (args.size() < 2 || args.size() > 4) return fail(with_name(kMsgTrendArity, name));
  auto y_values = eval_arg_values(args[0], cells);
  if (!y_values) return fail(std::move(y_values.error()));
  auto x_values = eval_arg_values(args[1], cells);
  if (!x_values) return fail(std::move(x_values.error()));
  TrendArrays t;
  t.known_y = numbers_only(*y_values);
  t.known_x = numbers_only(*x_values);
  if (t.known_y.empty()) return fail(with_name(kMsgNoKnownY, name));
  const size_t n = t.known_y.size();
  // The extent comes from the expression, the count from the numbers kept. The checks below make
  // them agree, so a rectangle from which a value was left out ends as #REF!.
  const Shape shape = formula_expr_shape(args[1], cells, t.known_x.size());
  // A single row as long as known_y is one variable seen n times, not one observation of n
  // variables: 1×5 against 5 y values gives 5 observations and 1 column.
  if (shape.rows == 1 && shape.cols == n) {
    t.observations = n;
    t.columns = 1;
  } else {
    t.observations = shape.rows;
    t.columns = shape.cols;
  }
  // n·k compared by division: a shape of unknown extent must not wrap the product.
  if (t.observations != n || t.columns < 1 || t.known_x.size() % t.columns != 0 ||
      t.known_x.size() / t.columns != n) {
    return error_failure(ErrorCode::Ref);
  }
  // Without new_x the fit is evaluated at the known points, so there is one prediction for each
  // known_y.
  if (args.size() < 3) {
    t.new_x = t.known_x;
    t.new_rows = n;
  } else {
    auto new_values = eval_arg_values(args[2], cells);
    if (!new_values) return fail(std::move(new_values.error()));
    t.new_x = numbers_only(*new_values);
    if (t.new_x.empty()) return fail(with_name(kMsgNewXEmpty, name));
    const Shape new_shape = formula_expr_shape(args[2], cells, t.new_x.size());
    // t.columns is at least 1 after the check on known_x, so it can divide here.
    if (new_shape.cols != t.columns || t.new_x.size() % t.columns != 0 || t.new_x.size() / t.columns != new_shape.rows) {
      return error_failure(ErrorCode::Ref);
    }
    t.new_rows = new_shape.rows;
  }
  if (args.size() == 4) {
    auto c = eval_formula_expr(args[3], cells);
    if (!c) return fail(std::move(c.error()));
    t.constant = formula_value_is_truthy(*c);
  }
  return t;
}

Result<std::vector<double>> trend_fit(std::span<const double> known_y, std::span<const double> known_x, size_t n,
                                      size_t k, bool constant, bool log_form) {
  auto y = fit_response(known_y, known_x, n, k, log_form);
  if (!y) return fail(std::move(y.error()));
  const size_t p = k + (constant ? 1 : 0);
  // p unknowns need at least p observations; two x columns and a constant need 3.
  if (p > n) return error_failure(ErrorCode::Num);
  auto eq = accumulate_normal_equations(*y, known_x, n, k, constant);
  // With log_form these are coefficients of ln y, and the caller applies exp to the fitted values;
  // linest_fit instead applies it to the coefficients.
  return solve_linear_system(std::move(eq.xtx), std::move(eq.xty), p);
}

FormulaResult linest_fit(std::span<const double> known_y, std::span<const double> known_x, size_t n, size_t k,
                         bool constant, bool statistics, bool log_form) {
  auto y = fit_response(known_y, known_x, n, k, log_form);
  if (!y) return fail(std::move(y.error()));
  const size_t p = k + (constant ? 1 : 0);
  if (n < p) return error_failure(ErrorCode::Num);
  auto eq = accumulate_normal_equations(*y, known_x, n, k, constant);
  // The solver consumes its matrix, so the standard errors need a copy taken before the move.
  std::vector<double> xtx = statistics ? eq.xtx : std::vector<double>{};
  auto beta = solve_linear_system(std::move(eq.xtx), std::move(eq.xty), p);
  if (!beta) return fail(std::move(beta.error()));

  // With log_form the residuals and both sums of squares are in ln y, not in the original units.
  double sse = -0.0;
  for (size_t i = 0; i < n; ++i) {
    const double r = (*y)[i] - fitted_value(known_x, i, k, *beta, constant);
    sse += r * r;
  }
  double sst = -0.0;
  // With a constant the total is measured around the mean, without one around 0, matching the
  // model each fit is compared with.
  if (constant) {
    const double ym = mean_of(*y);
    for (double v : *y) sst += (v - ym) * (v - ym);
  } else {
    for (double v : *y) sst += v * v;
  }

  std::vector<Value> block;
  block.reserve(statistics ? 5 * p : p);
  auto coefficient = [&](double b) { return log_form ? std::exp(b) : b; };
  // Slopes are written from the last x column to the first, then the constant: k = 2 gives
  // beta[1], beta[0], beta[2].
  for (size_t j = k; j-- > 0;) block.push_back(formula_number_value(coefficient((*beta)[j])));
  if (constant) block.push_back(formula_number_value(coefficient((*beta)[k])));
  if (!statistics) return Value::array(std::move(block));

  // n ≥ p was established above, so the unsigned difference can't wrap. An exact fit with n = p
  // still yields coefficients, but no statistics.
  if (n - p < 1) return error_failure(ErrorCode::Num);
  const double df = static_cast<double>(n - p);
  auto diag = inverse_diagonal(std::move(xtx), p);
  if (!diag) return fail(std::move(diag.error()));
  const double mse = sse / df;
  // Rounding can push a diagonal entry that should be near 0 below it; the clamp keeps the root
  // from becoming NaN.
  auto se = [&](size_t q) { return formula_number_value(std::sqrt(std::max(mse * (*diag)[q], 0.0))); };
  for (size_t j = k; j-- > 0;) block.push_back(se(j));
  if (constant) block.push_back(se(k));

  const double r2 = sst == 0 ? 0.0 : 1 - sse / sst;
  // Regression sum per x column over residual variance. A residual sum of exactly 0 would divide
  // by 0, so infinity is set directly.
  const double f = sse != 0 ? std::max(sst - sse, 0.0) / (mse * static_cast<double>(k))
                            : std::numeric_limits<double>::infinity();
  const Value na = Value::error(ErrorCode::NA);
  // Pads each row to p values so the flat block stays rectangular; with k = 2 and a constant, two
  // statistics are followed by one #N/A. The k ≥ 2 precondition keeps p at 2 or more.
  auto stat_row = [&](Value first, Value second) {
    block.push_back(std::move(first));
    block.push_back(std::move(second));
    for (size_t j = 2; j < p; ++j) block.push_back(na);
  };
  stat_row(formula_number_value(r2), formula_number_value(std::sqrt(mse)));
  stat_row(formula_number_value(f), Value::integer(static_cast<int64_t>(n - p)));
  stat_row(formula_number_value(std::max(sst - sse, 0.0)), formula_number_value(sse));
  return Value::array(std::move(block));
}

std::vector<Value> linear_trend_values(std::vector<double> xs, double slope, double intercept) {
  std::vector<Value> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(formula_number_value(x * slope + intercept));
  return out;
}

std::vector<Value> exponential_trend_values(std::vector<double> xs, double slope, double intercept) {
  std::vector<Value> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(formula_number_value(std::exp(x * slope + intercept)));
  return out;
}

// std::log returns −inf for 0 and NaN for a negative number without failing, so the domain has to
// be checked before the call.
std::vector<double> ln_values(std::span<const double> xs) {
  std::vector<double> out(xs.size());
  std::transform(xs.begin(), xs.end(), out.begin(), [](double x) { return std::log(x); });
  return out;
}

// Appends after whatever target already holds.
void number_values_from_floats(std::vector<Value>& target, std::span<const double> xs) {
  for (double x : xs) target.push_back(formula_number_value(x));
}

std::vector<double> linear_residuals(std::span<const double> xs, std::span<const double> ys, double slope,
                                     double intercept) {
  const size_t n = std::min(xs.size(), ys.size());
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = ys[i] - (xs[i] * slope + intercept);
  return out;
}

}  // namespace vorpane
