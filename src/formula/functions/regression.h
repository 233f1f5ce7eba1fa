// Least-squares regression shared by the statistical functions: the simple slope of one list on
// another, the normal equations of a fit with several x columns and their solver, the argument
// shapes of TREND and GROWTH and the statistics block of LINEST and LOGEST. Plain functions of
// lists; a problem of the values fails as the error the call gives (error_failure), a misuse of the
// arguments with a message naming the caller.
#pragma once

#include "formula/formula_result.h"
#include "formula/function_table.h"
#include "types/result.h"
#include "types/value.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;

// Σx / n with the sum taken in order from −0; NaN for an empty list.
double mean_of(std::span<const double> xs);

// Σ(y − ȳ)(x − x̄) / Σ(x − x̄)². Fails as #N/A for lists of unequal length, as #DIV/0! for fewer
// than 2 values or an Sxx of exactly 0 (a NaN Sxx passes) (error_failure).
Result<double> regression_slope(std::span<const double> known_y, std::span<const double> known_x);

// first[i] − second[i] over the common length.
std::vector<double> paired_differences(std::span<const double> first, std::span<const double> second);

// Σ(x − mean)² / (n − 1), two passes; the callers guarantee n ≥ 2.
double sample_variance(std::span<const double> values);

// b·(x − x̄) + ȳ for the line through the paired lists of the two argument expressions (read as
// FORECAST.LINEAR reads them, with its messages).
FormulaResult forecast_linear(double x, FormulaArgs known_y_and_x, const SheetCells& cells);

// Gauss–Jordan elimination with partial pivoting of A (p×p, row-major) against m right-hand
// sides held as the columns of b (p×m, row-major). The pivot of a column is its largest
// magnitude from the diagonal down, the later row on ties, a NaN above every number; a pivot that
// is not finite or below 1e-12, or a non-finite entry of the solution, fails as #NUM!
// (error_failure). Each column of the result
// gets exactly the operations a solve of that column alone would, so the columns are
// bit-identical to separate solves.
Result<std::vector<double>> solve_linear_system(std::vector<double> a, std::vector<double> b, size_t p,
                                                size_t m);
// One right-hand side.
Result<std::vector<double>> solve_linear_system(std::vector<double> a, std::vector<double> b, size_t p);

// The arguments of TREND and GROWTH: known_x row-major, n observations of k variables; new_x
// new_rows rows of k values.
struct TrendArrays {
  std::vector<double> known_y;
  std::vector<double> known_x;
  std::vector<double> new_x;
  size_t observations = 0;
  size_t columns = 0;
  size_t new_rows = 0;
  bool constant = true;
};
Result<TrendArrays> parse_trend_arrays(FormulaArgs args, const SheetCells& cells, std::string_view name);

// The statistics block of LINEST or LOGEST for k ≥ 2 x columns (flat Array, row-major, k + 1 or k
// values a row; five rows with statistics).
FormulaResult linest_fit(std::span<const double> known_y, std::span<const double> known_x, size_t n, size_t k,
                         bool constant, bool statistics, bool log_form);
// The coefficients alone: the k slopes in column order, then the constant when fitted. More
// coefficients than observations fail as #NUM! before anything is allocated: such normal
// equations cannot have full rank. Known arrays of incompatible shapes fail as #REF!.
Result<std::vector<double>> trend_fit(std::span<const double> known_y, std::span<const double> known_x, size_t n,
                                      size_t k, bool constant, bool log_form);

// Each x·slope + intercept, or exp of it, by the integral-result rule.
std::vector<Value> linear_trend_values(std::vector<double> xs, double slope, double intercept);
std::vector<Value> exponential_trend_values(std::vector<double> xs, double slope, double intercept);
std::vector<double> ln_values(std::span<const double> xs);
void number_values_from_floats(std::vector<Value>& target, std::span<const double> xs);
// y[i] − (x[i]·slope + intercept) over the common length.
std::vector<double> linear_residuals(std::span<const double> xs, std::span<const double> ys, double slope,
                                     double intercept);

}  // namespace vorpane
