// Statistical hypothesis tests: T.TEST, F.TEST, Z.TEST and CHISQ.TEST with their older names. Each
// sample argument is read alone (arrays opened one more level, only Integer and Float values kept)
// and each test answers its p-value as a Float; misuse of tails, type, μ or σ and data a test
// cannot use are worksheet errors, decided in a fixed order.
#include "formula/arg_collect.h"
#include "formula/functions/distribution_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "formula/functions/regression.h"
#include "formula/numeric_folds.h"

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

Value div_zero() { return Value::error(ErrorCode::DivZero); }
Value not_available() { return Value::error(ErrorCode::NA); }

Result<std::vector<double>> sample_of(const FormulaExpr& arg, const SheetCells& cells) {
  auto values = eval_arg_values(arg, cells);
  if (!values) return fail(std::move(values.error()));
  return numbers_flattened_once(*values);
}

double sum_of_squares(std::span<const double> xs) {
  const double m = mean_of(xs);
  double s = -0.0;
  for (double x : xs) s += (x - m) * (x - m);
  return s;
}

bool positive_finite(double x) { return x > 0 && std::isfinite(x); }

FormulaResult fn_t_test(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = sample_of(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  auto y = sample_of(args[1], cells);
  if (!y) return fail(std::move(y.error()));
  double a[2];  // tails, type
  if (auto ok = read_number_args(args.subspan(2), cells, a); !ok) return fail(std::move(ok.error()));
  // Tails and type are truncated, as the spreadsheet reads them.
  const double tails = std::trunc(a[0]), type = std::trunc(a[1]);
  if (!(tails == 1 || tails == 2) || !(type == 1 || type == 2 || type == 3)) return num_error();
  const size_t n1 = x->size(), n2 = y->size();
  if (n1 < 2 || n2 < 2) return div_zero();
  double t = 0;
  double df = 0;
  if (type == 1) {
    if (n1 != n2) return not_available();
    const std::vector<double> d = paired_differences(*x, *y);
    const double s2 = sample_variance(d);
    if (s2 <= 0) return div_zero();
    const double n = static_cast<double>(n1);
    t = mean_of(d) / std::sqrt(s2 / n);
    df = n - 1;
  } else {
    const double d1 = static_cast<double>(n1), d2 = static_cast<double>(n2);
    const double v1 = sample_variance(*x), v2 = sample_variance(*y);
    const double diff = mean_of(*x) - mean_of(*y);
    if (type == 2) {
      const double pooled = ((d1 - 1) * v1 + (d2 - 1) * v2) / (d1 + d2 - 2);
      if (pooled <= 0) return div_zero();
      t = diff / std::sqrt((1 / d2 + 1 / d1) * pooled);
      df = d1 + d2 - 2;
    } else {
      const double u1 = v1 / d1, u2 = v2 / d2;
      const double s = u1 + u2;
      if (s <= 0) return div_zero();
      const double w = u1 * u1 / (d1 - 1) + u2 * u2 / (d2 - 1);
      if (w <= 0) return div_zero();
      t = diff / std::sqrt(s);
      df = s * s / w;
    }
  }
  const double p = tails * student_t_cdf(-std::fabs(t), df);
  if (std::isnan(p)) return num_error();
  return Value::number(std::min(p, 1.0));
}

FormulaResult fn_f_test(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = sample_of(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  auto y = sample_of(args[1], cells);
  if (!y) return fail(std::move(y.error()));
  if (x->size() < 2 || y->size() < 2) return div_zero();
  const double d1 = static_cast<double>(x->size() - 1), d2 = static_cast<double>(y->size() - 1);
  const double v1 = sum_of_squares(*x) / d1, v2 = sum_of_squares(*y) / d2;
  if (!positive_finite(v1) || !positive_finite(v2)) return div_zero();
  // Two tails: twice the smaller tail of v1/v2 on (n1 − 1, n2 − 1) degrees of freedom.
  const double f = v1 / v2;
  const double p = std::min(f_cdf(f, d1, d2), f_cdf_upper(f, d1, d2));
  if (std::isnan(p)) return num_error();
  return Value::number(std::min(2 * p, 1.0));
}

FormulaResult fn_z_test(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = sample_of(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  const size_t n = x->size();
  if (n == 0) return div_zero();
  auto mu = eval_number_arg(args[1], cells);
  if (!mu) return fail(std::move(mu.error()));
  const double mean = mean_of(*x);
  double sigma = 0;
  if (args.size() == 3) {
    auto s = eval_number_arg(args[2], cells);
    if (!s) return fail(std::move(s.error()));
    sigma = *s;
  } else {
    if (n == 1) return div_zero();
    sigma = std::sqrt(sum_of_squares(*x) / static_cast<double>(n - 1));
  }
  if (!std::isfinite(*mu) || !positive_finite(sigma)) return num_error();
  const double z = (mean - *mu) / (sigma / std::sqrt(static_cast<double>(n)));
  // One-tailed, with its sign: above one half when the sample mean lies below μ.
  return Value::number(std_normal_cdf(-z));
}

// (rows, columns) of a range reference from its corners; anything else is one row of `count`.
ArgShape chi_square_shape(const FormulaExpr& arg, size_t count) {
  if (!arg.is(FormulaExprKind::Range)) return {1, count};
  const RangeRect r = range_rect(arg);
  return {r.rows(), r.cols()};
}

FormulaResult fn_chisq_test(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto actual = sample_of(args[0], cells);
  if (!actual) return fail(std::move(actual.error()));
  auto expected = sample_of(args[1], cells);
  if (!expected) return fail(std::move(expected.error()));
  if (actual->empty() || actual->size() != expected->size()) return not_available();
  double chi = 0.0;
  for (size_t i = 0; i < actual->size(); ++i) {
    const double a = (*actual)[i], e = (*expected)[i];
    if (!std::isfinite(a) || !positive_finite(e)) return num_error();
    chi += (a - e) * (a - e) / e;
  }
  const ArgShape shape = chi_square_shape(args[0], actual->size());
  if (args[1].is(FormulaExprKind::Range)) {
    const RangeRect r = range_rect(args[1]);
    if (r.rows() != shape.rows || r.cols() != shape.cols) return not_available();
  }
  // (r − 1)(c − 1) degrees of freedom for a table, r − 1 or c − 1 for a single column or row.
  const double rows = static_cast<double>(shape.rows) - 1, cols = static_cast<double>(shape.cols) - 1;
  const double df = rows == 0 ? cols : cols == 0 ? rows : rows * cols;
  if (df <= 0) return num_error();
  return finite_or_num(gamma_cdf_upper(chi, df / 2, 2));
}

constexpr FunctionEntry kHypothesisTestFunctions[] = {
    {"T.TEST", Arity::exactly(4), fn_t_test},
    {"TTEST", Arity::exactly(4), fn_t_test},
    {"F.TEST", Arity::exactly(2), fn_f_test},
    {"FTEST", Arity::exactly(2), fn_f_test},
    {"Z.TEST", Arity::between(2, 3), fn_z_test},
    {"ZTEST", Arity::between(2, 3), fn_z_test},
    {"CHISQ.TEST", Arity::exactly(2), fn_chisq_test},
    {"CHITEST", Arity::exactly(2), fn_chisq_test},
};

}  // namespace

FunctionTable hypothesis_test_functions() { return kHypothesisTestFunctions; }

}  // namespace vorpane
