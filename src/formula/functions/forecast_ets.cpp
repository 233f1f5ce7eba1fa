/*
 * Forecasts a later point of an evenly spaced series and supplies the pieces for judging such a
 * forecast. The arguments are loaded into a checked series sorted by timeline, the options are
 * validated, and a season length is settled before any forecast. That length selects the model
 * throughout: 0 fits a line, 1 repeats the last value, and 2 or more looks one season back. The
 * later steps rely on the loader's guarantees of at least two points and a constant positive step,
 * and do not check them again. Residuals and the accuracy sums work on the same values and season
 * length.
 */
#include "formula/functions/forecast_ets.h"

#include "formula/arg_collect.h"
#include "formula/formula_failure.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/regression.h"
#include "formula/numeric_folds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

namespace vorpane {
namespace {

constexpr char kMsgDuplicates[] = "{}: timeline cannot contain duplicates";
constexpr char kForecastEts[] = "FORECAST.ETS";

constexpr double kStepTolerance = 1e-8;
constexpr double kSeasonShare = 0.2;

// fmt::runtime is needed because the pattern arrives as a parameter and cannot be checked at
// compile time. A pattern must therefore hold no more than the one placeholder filled here.
std::string with_name(const char* pattern, std::string_view name) { return fmt::format(fmt::runtime(pattern), name); }

// Both bounds are inclusive. A value that passes is whole and finite, which is what makes the
// later cast to an unsigned integer well defined.
bool whole_in(double x, double lo, double hi) { return std::isfinite(x) && std::trunc(x) == x && x >= lo && x <= hi; }

// m, the whole number of steps from the last timeline point to the target; nothing when the
// target is not finite, not after the last point or not within 1e-8 steps of a whole step. A
// count of steps too large for a double (a huge target over a tiny step) is no whole step either:
// it has no place in a season.
std::optional<double> steps_ahead(double target, std::span<const double> timeline) {
  if (!std::isfinite(target)) return std::nullopt;
  // The first step stands for all of them, which holds only for a timeline load_ets_series
  // accepted. With 10, 20, 30 a target of 50 gives m = 2, while 45 gives h = 1.5 and is refused.
  const double h = (target - timeline.back()) / (timeline[1] - timeline[0]);
  const double m = std::round(h);
  if (!std::isfinite(h) || !(h > 0) || std::fabs(h - m) > kStepTolerance) return std::nullopt;
  return m;
}

// values[n − s + ((m − 1) mod s)]: the same place in the last season as the target. A target
// within 1e-8 steps of the last point has m = 0 and takes the last place of the season.
double seasonal_value(std::span<const double> values, uint64_t s, double m) {
  const double sd = static_cast<double>(s);
  // fmod keeps the sign of its first operand, hence the correction below. With 8 values, s = 4 and
  // m = 6, pos is 5 mod 4 = 1 and the index 8 − 4 + 1 = 5. The season must not exceed the number
  // of values, or the unsigned subtraction wraps.
  double pos = std::fmod(m - 1, sd);
  if (pos < 0) pos += sd;
  return values[values.size() - s + static_cast<size_t>(pos)];
}

}  // namespace

Result<EtsSeries> load_ets_series(const FormulaExpr& values, const FormulaExpr& timeline, const SheetCells& cells,
                                  std::string_view name) {
  auto v = eval_arg_values(values, cells);
  if (!v) return fail(std::move(v.error()));
  auto t = eval_arg_values(timeline, cells);
  if (!t) return fail(std::move(t.error()));
  std::vector<double> vs = numbers_only(*v);
  std::vector<double> ts = numbers_only(*t);
  // Lists of unequal length are #N/A; too short a series, a value that is no finite number or a
  // timeline without one constant step #NUM!.
  if (vs.size() != ts.size()) return error_failure(ErrorCode::NA);
  if (vs.size() < 2) return error_failure(ErrorCode::Num);
  // Must come before the sort: a NaN in the timeline would break the strict weak ordering
  // std::stable_sort requires.
  for (size_t i = 0; i < vs.size(); ++i) {
    if (!std::isfinite(vs[i]) || !std::isfinite(ts[i])) return error_failure(ErrorCode::Num);
  }
  // Sorts row indices instead of the lists, so each value stays with its timeline point.
  std::vector<size_t> order(vs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ts[a] < ts[b]; });
  EtsSeries series;
  series.values.reserve(vs.size());
  series.timeline.reserve(vs.size());
  for (size_t i : order) {
    series.values.push_back(vs[i]);
    series.timeline.push_back(ts[i]);
  }
  const auto& st = series.timeline;
  // After sorting, equal points are neighbours. They are reported before the step check, which
  // would otherwise turn them into a plain #NUM! without the message.
  for (size_t i = 1; i < st.size(); ++i) {
    if (st[i] == st[i - 1]) return fail(with_name(kMsgDuplicates, name));
  }
  const double step = st[1] - st[0];
  if (step <= 0 || find_irregular_timeline_step(st, step)) return error_failure(ErrorCode::Num);
  return series;
}

Result<EtsOptions> parse_ets_options(FormulaArgs args, const SheetCells& cells, size_t seasonality_at,
                                     size_t data_completion_at, size_t aggregation_at) {
  EtsOptions options;
  if (arg_given(args, seasonality_at)) {
    auto s = eval_number_arg(args[seasonality_at], cells);
    if (!s) return fail(std::move(s.error()));
    if (!whole_in(*s, 0, static_cast<double>(kMaxEtsSeasonality))) return error_failure(ErrorCode::Num);
    options.seasonality = static_cast<uint64_t>(*s);
    // Tells an explicit 1 from the default 1 of an absent argument.
    options.given = true;
  }
  if (arg_given(args, data_completion_at)) {
    auto d = eval_number_arg(args[data_completion_at], cells);
    if (!d) return fail(std::move(d.error()));
    if (!whole_in(*d, 0, 1)) return error_failure(ErrorCode::Num);
  }
  if (arg_given(args, aggregation_at)) {
    auto a = eval_number_arg(args[aggregation_at], cells);
    if (!a) return fail(std::move(a.error()));
    if (!whole_in(*a, 0, 6)) return error_failure(ErrorCode::Num);
  }
  return options;
}

Result<uint64_t> resolve_ets_seasonality(uint64_t seasonality, bool given, std::span<const double> values) {
  // Tested before detection and before the value is used, since seasonal_value needs a full season
  // of data.
  if (seasonality > values.size()) return error_failure(ErrorCode::Num);
  if (seasonality == 0) return uint64_t{0};
  if (seasonality == 1 || !given) return detect_seasonality(values);
  return seasonality;
}

uint64_t detect_seasonality(std::span<const double> v) {
  const size_t n = v.size();
  if (n < 4) return 1;
  const double mean = mean_of(v);
  double sst = -0.0;
  for (double x : v) sst += (x - mean) * (x - mean);
  if (sst == 0) return 1;
  // Lags stop at half the length, so a candidate season fits into the data at least twice.
  const size_t last_lag = std::min(n / 2, kMaxDetectedSeason);
  size_t best = 0;
  double best_d = 0;
  for (size_t lag = 2; lag <= last_lag; ++lag) {
    double d = -0.0;
    for (size_t i = 0; i + lag < n; ++i) d += (v[i + lag] - v[i]) * (v[i + lag] - v[i]);
    // The strict comparison keeps the shorter lag on a tie: a series repeating every 2 values
    // scores 0 at lags 2 and 4, and 2 is kept.
    if (best == 0 || d < best_d) {
      best = lag;
      best_d = d;
    }
  }
  // For 1, 5, 1, 5 the total is 16 and lag 2 scores 0, so the season is 2. For 1, 2, 3, 4 the
  // total is 5 and lag 2 scores 8, above the limit of 1, so the answer is 1.
  return best_d <= kSeasonShare * sst ? best : 1;
}

Result<double> ets_point_forecast(double target, std::span<const double> values, std::span<const double> timeline,
                                  uint64_t s) {
  const auto m = steps_ahead(target, timeline);
  if (!m) return error_failure(ErrorCode::Num);  // the target is no later whole step of the timeline
  if (s == 1) return values.back();
  if (s >= 2) return seasonal_value(values, s, *m);
  auto b = regression_slope(values, timeline);
  if (!b) return fail(std::move(b.error()));
  // The fitted line passes through the two means: timeline 1, 2, 3 with values 2, 4, 6 and target
  // 5 gives 2 · (5 − 2) + 4 = 10.
  return *b * (target - mean_of(timeline)) + mean_of(values);
}

// For s ≥ 1 residual j belongs to values[s + j]; for s = 0 it belongs to values[j]. A caller of
// ets_smape_sum has to pass the matching offset as first. A season as long as the series leaves no
// residuals.
std::vector<double> ets_residuals(std::span<const double> v, uint64_t s) {
  const size_t n = v.size();
  std::vector<double> out;
  if (s >= 1) {
    if (s >= n) return out;
    out.reserve(n - s);
    for (size_t i = 0; i + s < n; ++i) out.push_back(v[i + s] - v[i]);
    return out;
  }
  std::vector<double> positions(n);
  std::iota(positions.begin(), positions.end(), 0.0);
  const double b = regression_slope(v, positions).value_or(0.0);
  // (n − 1) / 2 is the mean position, so this is the intercept at position 0. If no slope could be
  // computed, b is 0 and the line is the mean of the values.
  const double a = mean_of(v) - b * static_cast<double>(n - 1) / 2;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(v[i] - (static_cast<double>(i) * b + a));
  return out;
}

double ets_smape_sum(std::span<const double> residuals, std::span<const double> values, size_t first) {
  double sum = -0.0;
  for (size_t j = 0; j < residuals.size(); ++j) {
    const double e = residuals[j];
    const double y = values[first + j];
    // y − e recovers the forecast from the actual value. With y = 5 and e = 1 the term is 2 · 1 /
    // (4 + 5), about 0.22.
    const double d = std::fabs(y - e) + std::fabs(y);
    sum += d == 0 ? 0.0 : 2 * std::fabs(e) / d;
  }
  return sum;
}

double ets_naive_abs_diff_sum(std::span<const double> values) {
  double sum = -0.0;
  for (size_t i = 1; i < values.size(); ++i) sum += std::fabs(values[i] - values[i - 1]);
  return sum;
}

bool find_irregular_timeline_step(std::span<const double> timeline, double step) {
  // A NaN step leaves the tolerance at 1e-9 and can never flag a pair.
  const double tolerance = 1e-9 * (std::fabs(step) > 1 ? std::fabs(step) : 1.0);
  for (size_t i = 1; i < timeline.size(); ++i) {
    if (std::fabs((timeline[i] - timeline[i - 1]) - step) > tolerance) return true;
  }
  return false;
}

namespace {

FormulaResult fn_forecast_ets(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto target = eval_number_arg(args[0], cells);
  if (!target) return fail(std::move(target.error()));
  auto series = load_ets_series(args[1], args[2], cells, kForecastEts);
  if (!series) return fail(std::move(series.error()));
  auto options = parse_ets_options(args, cells, 3, 4, 5);
  if (!options) return fail(std::move(options.error()));
  const auto& values = series->values;
  uint64_t s = options->seasonality;
  if (options->given && s > values.size()) return Value::error(ErrorCode::Num);
  if (s == 1 || !options->given) s = detect_seasonality(values);
  const auto m = steps_ahead(*target, series->timeline);
  if (!m) return Value::error(ErrorCode::Num);
  if (s == 1) return Value::number(values.back());
  if (s >= 2) return Value::number(seasonal_value(values, s, *m));
  // Reached only with a given seasonality of 0. The original argument expressions are passed on,
  // not the sorted series.
  return forecast_linear(*target, args.subspan(1, 2), cells);
}

constexpr FunctionEntry kForecastEtsFunctions[] = {
    {"FORECAST.ETS", Arity::between(3, 6), fn_forecast_ets},
};

}  // namespace

FunctionTable forecast_ets_functions() { return kForecastEtsFunctions; }

}  // namespace vorpane
