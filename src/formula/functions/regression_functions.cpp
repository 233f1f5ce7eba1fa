// Statistical functions of paired samples and least-squares fits: INTERCEPT, SLOPE, RSQ, STEYX,
// CORREL and PEARSON, the covariances, FORECAST and FORECAST.LINEAR, the predictions of TREND and
// GROWTH and the fitted lines of LINEST and LOGEST. The paired statistics keep their pairs by
// position (a pair with a side that is not a number is dropped whole); every sum runs in order
// from −0.
#include "formula/arg_collect.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/regression.h"
#include "formula/numeric_folds.h"
#include "formula/result_shapes.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgLinestKnownY[] = "LINEST: known_y must contain at least 2 numeric values";

Value div_zero() { return Value::error(ErrorCode::DivZero); }

// Σ(a − ā)(b − b̄) over paired lists of equal length.
double co_deviation(std::span<const double> a, std::span<const double> b) {
  const double am = mean_of(a);
  const double bm = mean_of(b);
  double s = -0.0;
  for (size_t i = 0; i < a.size(); ++i) s += (a[i] - am) * (b[i] - bm);
  return s;
}

double squared_deviation(std::span<const double> xs) {
  const double m = mean_of(xs);
  double s = -0.0;
  for (double x : xs) s += (x - m) * (x - m);
  return s;
}

// The paired lists of the two arguments; the name is the one the messages carry.
Result<NumberPairs> pairs_of(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  return eval_paired_numeric_args(args, cells, selector.name);
}

// The first argument is y and the second x. For y = {3, 5, 7} and x = {1, 2, 3} the slope is 2 and
// the result 5 − 2·2 = 1.
FormulaResult fn_intercept(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto p = pairs_of(args, cells, selector);
  if (!p) return fail(std::move(p.error()));
  auto b = regression_slope(p->first, p->second);
  if (!b) return fail(std::move(b.error()));
  return Value::number(mean_of(p->first) - *b * mean_of(p->second));
}

FormulaResult fn_slope(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto p = pairs_of(args, cells, selector);
  if (!p) return fail(std::move(p.error()));
  auto b = regression_slope(p->first, p->second);
  if (!b) return fail(std::move(b.error()));
  return Value::number(*b);
}

// Measures the residuals of the fitted line instead of squaring a correlation. For y = {1, 2, 4}
// and x = {1, 2, 3} the slope is 1.5, sse about 0.1667 and sst about 4.6667, giving about 0.964.
FormulaResult fn_rsq(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto p = pairs_of(args, cells, selector);
  if (!p) return fail(std::move(p.error()));
  auto b = regression_slope(p->first, p->second);
  if (!b) return fail(std::move(b.error()));
  const auto& y = p->first;
  const auto& x = p->second;
  const double sst = squared_deviation(y);
  // Guards the division for a y without spread; an x without spread has already failed in
  // regression_slope.
  if (sst == 0) return div_zero();
  const double a = mean_of(y) - mean_of(x) * *b;
  double sse = -0.0;
  for (size_t i = 0; i < y.size(); ++i) {
    const double r = y[i] - (x[i] * *b + a);
    sse += r * r;
  }
  return Value::number(1 - sse / sst);
}

FormulaResult fn_steyx(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto p = pairs_of(args, cells, selector);
  if (!p) return fail(std::move(p.error()));
  const auto& y = p->first;
  const auto& x = p->second;
  // Two pairs leave no degrees of freedom, and the test also keeps the unsigned size − 2 below
  // from wrapping or being 0.
  if (y.size() <= 2) return div_zero();
  auto m = regression_slope(y, x);
  if (!m) return fail(std::move(m.error()));
  const double b = mean_of(y) - mean_of(x) * *m;
  double ss = -0.0;
  for (size_t i = 0; i < y.size(); ++i) {
    const double r = y[i] - (x[i] * *m + b);
    ss += r * r;
  }
  return Value::number(std::sqrt(ss / static_cast<double>(y.size() - 2)));
}

FormulaResult fn_correl(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto p = pairs_of(args, cells, selector);
  if (!p) return fail(std::move(p.error()));
  const auto& x = p->first;
  const auto& y = p->second;
  const double sxy = co_deviation(y, x);
  const double sxx = squared_deviation(x);
  const double syy = squared_deviation(y);
  if (sxx == 0 || syy == 0) return div_zero();
  // Taking the roots separately keeps the product in range: two sums of 1e200 would overflow when
  // multiplied, while their roots give 1e200.
  return Value::number(sxy / (std::sqrt(syy) * std::sqrt(sxx)));
}

// The population covariance of COVAR and COVARIANCE.P (selector.flag false: divisor n) and the
// sample covariance of COVARIANCE.S (true: divisor n − 1, #DIV/0! for a single pair).
FormulaResult fn_covariance(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto p = pairs_of(args, cells, selector);
  if (!p) return fail(std::move(p.error()));
  const double n = static_cast<double>(p->first.size());
  // For {1, 2, 3} and {2, 4, 6} this sum is 4, so the population form gives 4/3 and the sample
  // form 2.
  const double s = co_deviation(p->first, p->second);
  if (!selector.flag) return Value::number(s / n);
  if (p->first.size() < 2) return div_zero();
  return Value::number(s / (n - 1));
}

// Ignores the selector, since forecast_linear supplies the name for its messages. The first
// argument is the x to predict at; the other two are y and x in that order.
FormulaResult fn_forecast(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  return forecast_linear(*x, args.subspan(1, 2), cells);
}

// Σ v_j·β_j over each new_x row, plus the constant (0 without it).
std::vector<double> fitted_rows(const TrendArrays& t, std::span<const double> beta) {
  const size_t k = t.columns;
  // beta has only k entries when no constant was fitted, so beta[k] may be read only under this
  // condition.
  const double intercept = t.constant ? beta[k] : 0.0;
  std::vector<double> out(t.new_rows);
  for (size_t r = 0; r < t.new_rows; ++r) {
    double s = -0.0;
    for (size_t j = 0; j < k; ++j) s += t.new_x[r * k + j] * beta[j];
    out[r] = s + intercept;
  }
  return out;
}

// TREND (selector.flag false) and GROWTH (true, the exponential curve through ln y).
FormulaResult fn_trend(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool growth = selector.flag;
  auto t = parse_trend_arrays(args, cells, selector.name);
  if (!t) return fail(std::move(t.error()));
  // The x lists must be positive too, although the logarithm is taken of known_y alone.
  if (growth) {
    for (const auto* list : {&t->known_y, &t->known_x, &t->new_x}) {
      for (double v : *list) {
        if (v <= 0) return Value::error(ErrorCode::Num);
      }
    }
  }
  // One column with a constant uses centred sums instead of the matrix solver. The error differs
  // with the path: an x without spread gives #DIV/0! here, while the solver reports a singular
  // system as #NUM!.
  if (t->columns == 1 && t->constant) {
    const std::vector<double> y = growth ? ln_values(t->known_y) : t->known_y;
    auto m = regression_slope(y, t->known_x);
    if (!m) return fail(std::move(m.error()));
    const double b = mean_of(y) - *m * mean_of(t->known_x);
    return Value::array(growth ? exponential_trend_values(std::move(t->new_x), *m, b)
                               : linear_trend_values(std::move(t->new_x), *m, b));
  }
  // Receives the raw known_y, because trend_fit takes the logarithms itself when growth is set;
  // passing ln y would apply them twice.
  auto beta = trend_fit(t->known_y, t->known_x, t->observations, t->columns, t->constant, growth);
  if (!beta) return fail(std::move(beta.error()));
  std::vector<double> fitted = fitted_rows(*t, *beta);
  if (growth) {
    // Undoes the logarithm only after the whole linear sum, constant included, has been formed.
    for (double& v : fitted) v = std::exp(v);
  }
  std::vector<Value> out;
  out.reserve(fitted.size());
  number_values_from_floats(out, fitted);
  return Value::array(std::move(out));
}

// LINEST and LOGEST with one x variable: the line (through ln y for LOGEST), with the ten-value
// statistics block on request.
FormulaResult single_variable_fit(std::span<const double> ys, std::span<const double> x, bool constant,
                                  bool statistics, bool log_form) {
  const std::vector<double> y = log_form ? ln_values(ys) : std::vector<double>(ys.begin(), ys.end());
  const size_t n = y.size();
  const double xm = mean_of(x);
  const double ym = mean_of(y);
  // The sum of squares of x, around its mean or around 0 depending on constant. It divides the
  // slope here and its standard error further down, so both must use the same form.
  double s = -0.0;
  double m = 0;
  double b = 0;
  if (constant) {
    for (double v : x) s += (v - xm) * (v - xm);
    // An x without spread is #NUM! here, unlike in SLOPE, where regression_slope gives #DIV/0!.
    if (s == 0) return Value::error(ErrorCode::Num);
    double sxy = -0.0;
    for (size_t i = 0; i < n; ++i) sxy += (y[i] - ym) * (x[i] - xm);
    m = sxy / s;
    b = ym - xm * m;
  } else {
    // A line through the origin uses uncentred sums and leaves b at 0.
    for (double v : x) s += v * v;
    if (s == 0) return Value::error(ErrorCode::Num);
    double sxy = -0.0;
    for (size_t i = 0; i < n; ++i) sxy += x[i] * y[i];
    m = sxy / s;
  }
  std::vector<Value> block;
  // The curve is y = exp(b)·exp(m)^x, so both coefficients go back through exp; without a constant
  // the second one is exp(0) = 1.
  if (log_form) {
    block = {Value::number(std::exp(m)), Value::number(std::exp(b))};
  } else {
    block = {formula_number_value(m), formula_number_value(b)};
  }
  if (!statistics) return Value::array(std::move(block));

  double ss_resid = -0.0;
  for (double r : linear_residuals(x, y, m, b)) ss_resid += r * r;
  // fn_linest admits no fewer than 2 values, so n − 2 can't wrap. Two points with a constant give
  // 0 and end as #NUM! once statistics are asked for.
  const size_t df = constant ? n - 2 : n - 1;
  if (df == 0) return Value::error(ErrorCode::Num);
  const double dfd = static_cast<double>(df);
  const double sey = std::sqrt(ss_resid / dfd);
  double ss_tot = -0.0;
  if (constant) {
    for (double v : y) ss_tot += (v - ym) * (v - ym);
  } else {
    for (double v : y) ss_tot += v * v;
  }
  const double se_m = sey / std::sqrt(s);
  const double se_b = constant ? std::sqrt(xm * xm / s + 1 / static_cast<double>(n)) * sey : 0.0;
  const double r2 = ss_tot == 0 ? 0.0 : 1 - ss_resid / ss_tot;
  const double ss_reg = std::max(ss_tot - ss_resid, 0.0);
  // A perfect fit would divide by 0, so F is set to infinity.
  const double f = ss_resid == 0 ? std::numeric_limits<double>::infinity() : ss_reg / (ss_resid / dfd);
  // Together with the two coefficients this makes five rows of two: slope and constant, their
  // errors, r² and the error of y, F and degrees of freedom, then the regression and residual
  // sums. For x = {1, 2, 3} and y = {1, 2, 4} the last two rows are about 27 and 1, then 4.5 and
  // 0.1667.
  for (double v : {se_m, se_b, r2, sey, f, dfd, ss_reg, ss_resid}) block.push_back(formula_number_value(v));
  return Value::array(std::move(block));
}

// LINEST (selector.flag false) and LOGEST (true).
FormulaResult fn_linest(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool log_form = selector.flag;
  auto y_values = eval_arg_values(args[0], cells);
  if (!y_values) return fail(std::move(y_values.error()));
  const std::vector<double> y = numbers_only(*y_values);
  const size_t n = y.size();
  if (log_form) {
    // Too few values are folded into the same #NUM! as a value that isn't positive; LINEST fails
    // with a message instead.
    bool positive = n >= 2;
    for (double v : y) positive = positive && !(v <= 0);
    if (!positive) return Value::error(ErrorCode::Num);
  } else if (n < 2) {
    return fail(kMsgLinestKnownY);
  }
  // Without known_x the values are placed at 1, 2, …, n, with a constant and no statistics.
  if (args.size() == 1) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i + 1);
    return single_variable_fit(y, x, true, false, log_form);
  }
  auto x_values = eval_arg_values(args[1], cells);
  if (!x_values) return fail(std::move(x_values.error()));
  const std::vector<double> x = numbers_only(*x_values);
  const Shape shape = formula_expr_shape(args[1], cells, x.size());
  // A first sieve only. Six y values against a 2×3 block pass on the count, but linest_fit then
  // takes n = 2 and fit_response answers #REF!.
  const bool accepted = x.size() == n || (shape.cols >= 2 && shape.rows == n);
  bool finite = true;
  if (log_form) {
    for (double v : x) finite = finite && std::isfinite(v);
  }
  // A shape mismatch is reported ahead of a non-finite x, and both ahead of any failure in the two
  // flags, which are evaluated afterwards.
  if (!accepted) return Value::error(ErrorCode::Ref);
  if (!finite) return Value::error(ErrorCode::Num);
  bool constant = true;
  bool statistics = false;
  if (args.size() >= 3) {
    auto c = eval_flag_arg(args[2], cells);
    if (!c) return fail(std::move(c.error()));
    constant = *c;
  }
  if (args.size() >= 4) {
    auto s = eval_flag_arg(args[3], cells);
    if (!s) return fail(std::move(s.error()));
    statistics = *s;
  }
  // Whatever reaches the single-variable fit has as many x values as y: the other way to be
  // accepted needs n ≥ 2 rows and at least 2 columns, which goes to linest_fit.
  if (shape.rows <= 1 || shape.cols <= 1) return single_variable_fit(y, x, constant, statistics, log_form);
  return linest_fit(y, x, shape.rows, shape.cols, constant, statistics, log_form);
}

// Functions that share a handler differ only in their selector: flag picks the variant, and name
// puts the called function into the messages, so PEARSON doesn't report itself as CORREL. The
// selector's flag must match what each handler expects, such as true for the logarithmic forms.
constexpr FunctionEntry kRegressionFunctions[] = {
    {"INTERCEPT", Arity::exactly(2), fn_intercept, {.name = "INTERCEPT"}},
    {"SLOPE", Arity::exactly(2), fn_slope, {.name = "SLOPE"}},
    {"RSQ", Arity::exactly(2), fn_rsq, {.name = "RSQ"}},
    {"STEYX", Arity::exactly(2), fn_steyx, {.name = "STEYX"}},
    {"CORREL", Arity::exactly(2), fn_correl, {.name = "CORREL"}},
    {"PEARSON", Arity::exactly(2), fn_correl, {.name = "PEARSON"}},
    {"COVARIANCE.P", Arity::exactly(2), fn_covariance, {.flag = false, .name = "COVARIANCE.P"}},
    {"COVARIANCE.S", Arity::exactly(2), fn_covariance, {.flag = true, .name = "COVARIANCE.S"}},
    {"COVAR", Arity::exactly(2), fn_covariance, {.flag = false, .name = "COVAR"}},
    {"FORECAST", Arity::exactly(3), fn_forecast},
    {"FORECAST.LINEAR", Arity::exactly(3), fn_forecast},
    {"TREND", Arity::between(2, 4), fn_trend, {.flag = false, .name = "TREND"}},
    {"GROWTH", Arity::between(2, 4), fn_trend, {.flag = true, .name = "GROWTH"}},
    {"LINEST", Arity::between(1, 4), fn_linest, {.flag = false, .name = "LINEST"}},
    {"LOGEST", Arity::between(1, 4), fn_linest, {.flag = true, .name = "LOGEST"}},
};

}  // namespace

FunctionTable regression_functions() { return kRegressionFunctions; }

}  // namespace vorpane
