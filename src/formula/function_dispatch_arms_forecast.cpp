// The dispatcher's own arms for the statistics of the exponential-smoothing forecast:
// FORECAST.ETS.CONFINT (the half-width of the interval around a forecast), FORECAST.ETS.STAT (the
// parameters and error measures of the model) and FORECAST.ETS.SEASONALITY (the detected season
// length). They share FORECAST.ETS's model, which fits no smoothing parameters: a least-squares
// line (seasonality 0) or the value one season back, whose one-step residuals feed the interval
// and the error measures. Each passes its own name to the series and option routines, which put it
// at the front of their messages.
#include "formula/functions/distribution_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/forecast_ets.h"
#include "formula/functions/math_args.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorpane {
namespace {

constexpr char kConfint[] = "FORECAST.ETS.CONFINT";
constexpr char kStat[] = "FORECAST.ETS.STAT";
constexpr char kSeasonality[] = "FORECAST.ETS.SEASONALITY";

constexpr double kDefaultConfidence = 0.95;
// An option position that no call reaches: the option is not read.
constexpr size_t kAbsent = std::numeric_limits<size_t>::max();

// The series, its seasonality in effect and its one-step residuals.
struct FittedSeries {
  EtsSeries series;
  uint64_t season = 0;
  std::vector<double> residuals;
};

// Values and timeline at `values_at` and `values_at + 1`, then the options at `options_at`,
// `options_at + 1` and `options_at + 2`; the first failure wins.
Result<FittedSeries> fit_series(FormulaArgs args, const SheetCells& cells, size_t values_at, size_t options_at,
                                std::string_view name) {
  auto series = load_ets_series(args[values_at], args[values_at + 1], cells, name);
  if (!series) return fail(std::move(series.error()));
  auto options = parse_ets_options(args, cells, options_at, options_at + 1, options_at + 2);
  if (!options) return fail(std::move(options.error()));
  auto season = resolve_ets_seasonality(options->seasonality, options->given, series->values);
  if (!season) return fail(std::move(season.error()));
  FittedSeries fitted{std::move(*series), *season, {}};
  fitted.residuals = ets_residuals(fitted.series.values, fitted.season);
  return fitted;
}

FormulaResult fn_forecast_ets_confint(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto target = eval_number_arg(args[0], cells);
  if (!target) return fail(std::move(target.error()));
  double confidence = kDefaultConfidence;
  if (arg_given(args, 3)) {
    auto given = eval_number_arg(args[3], cells);
    if (!given) return fail(std::move(given.error()));
    confidence = *given;
  }
  if (!(std::isfinite(confidence) && confidence >= 0 && confidence < 1)) return Value::error(ErrorCode::Num);
  auto fitted = fit_series(args, cells, 1, 4, kConfint);
  if (!fitted) return fail(std::move(fitted.error()));
  const EtsSeries& series = fitted->series;
  // Only the refusal of the target matters: the half-width does not depend on the forecast.
  if (auto forecast = ets_point_forecast(*target, series.values, series.timeline, fitted->season); !forecast) {
    return fail(std::move(forecast.error()));
  }
  const std::vector<double>& residuals = fitted->residuals;
  // A season as long as the series leaves no residual to measure the spread with.
  if (residuals.empty()) return Value::error(ErrorCode::Num);
  double sse = -0.0;
  for (double e : residuals) sse += e * e;
  const double z = std_normal_inverse(confidence * 0.5 + 0.5);
  const auto n = static_cast<double>(series.values.size());
  const auto m = static_cast<double>(residuals.size());
  return Value::number(std::sqrt(1 / n + 1) * (std::sqrt(sse / m) * z));
}

enum class EtsStatistic : uint8_t { Alpha = 1, Beta, Gamma, Mase, Smape, Mae, Rmse, StepSize };

FormulaResult fn_forecast_ets_stat(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto type = eval_number_arg(args[2], cells);
  if (!type) return fail(std::move(type.error()));
  const double t = *type;
  if (!(std::isfinite(t) && std::trunc(t) == t && t >= 1 && t <= 8)) return Value::error(ErrorCode::Num);
  const auto statistic = static_cast<EtsStatistic>(static_cast<int>(t));
  // The residuals are fitted whatever is asked, so a bad option fails even for alpha.
  auto fitted = fit_series(args, cells, 0, 3, kStat);
  if (!fitted) return fail(std::move(fitted.error()));
  const std::vector<double>& y = fitted->series.values;
  const std::vector<double>& e = fitted->residuals;
  double abs_sum = -0.0;
  double square_sum = -0.0;
  for (double r : e) {
    abs_sum += std::fabs(r);
    square_sum += r * r;
  }
  const auto m = static_cast<double>(e.size());
  switch (statistic) {
    case EtsStatistic::Alpha: return Value::number(1.0);
    case EtsStatistic::Beta: return Value::number(0.0);
    case EtsStatistic::Gamma: return Value::number(0.0);
    case EtsStatistic::StepSize: return Value::number(fitted->series.timeline[1] - fitted->series.timeline[0]);
    case EtsStatistic::Mase: {
      const double scale = ets_naive_abs_diff_sum(y) / static_cast<double>(y.size() - 1);
      if (scale == 0) return Value::error(ErrorCode::DivZero);
      if (e.empty()) return Value::error(ErrorCode::Num);
      return Value::number(abs_sum / m / scale);
    }
    case EtsStatistic::Smape:
      if (e.empty()) return Value::error(ErrorCode::Num);
      return Value::number(ets_smape_sum(e, y, fitted->season) / m);
    case EtsStatistic::Mae:
      if (e.empty()) return Value::error(ErrorCode::Num);
      return Value::number(abs_sum / m);
    case EtsStatistic::Rmse:
      if (e.empty()) return Value::error(ErrorCode::Num);
      return Value::number(std::sqrt(square_sum / m));
  }
  return Value::error(ErrorCode::Num);
}

FormulaResult fn_forecast_ets_seasonality(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto series = load_ets_series(args[0], args[1], cells, kSeasonality);
  if (!series) return fail(std::move(series.error()));
  // data_completion and aggregation are checked and have no effect; there is no seasonality.
  auto options = parse_ets_options(args, cells, kAbsent, 2, 3);
  if (!options) return fail(std::move(options.error()));
  return Value::integer(static_cast<int64_t>(detect_seasonality(series->values)));
}

constexpr FunctionEntry kDispatcherForecastArms[] = {
    {"FORECAST.ETS.CONFINT", Arity::between(3, 7), fn_forecast_ets_confint},
    {"FORECAST.ETS.STAT", Arity::between(3, 6), fn_forecast_ets_stat},
    {"FORECAST.ETS.SEASONALITY", Arity::between(2, 4), fn_forecast_ets_seasonality},
};

}  // namespace

FunctionTable dispatcher_forecast_arm_functions() { return kDispatcherForecastArms; }

}  // namespace vorpane
