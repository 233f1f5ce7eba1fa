// The exponential-smoothing forecast family: a series checked and sorted by its timeline, the
// optional arguments, the season length, the point forecast and the one-step residuals, with the
// accuracy sums of FORECAST.ETS.STAT. The model is small: the value one season back, the last
// value, or a least-squares line; data_completion and aggregation are only validated.
#pragma once

#include "formula/formula_ast.h"
#include "formula/function_table.h"
#include "types/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;

// Values and timeline of equal length n ≥ 2, in ascending timeline order with a constant step.
struct EtsSeries {
  std::vector<double> values;
  std::vector<double> timeline;
};

// The seasonality argument (1 when absent) and whether it was given.
struct EtsOptions {
  uint64_t seasonality = 1;
  bool given = false;
};

inline constexpr uint64_t kMaxEtsSeasonality = 8760;
inline constexpr size_t kMaxDetectedSeason = 24;

Result<EtsSeries> load_ets_series(const FormulaExpr& values, const FormulaExpr& timeline, const SheetCells& cells,
                                  std::string_view name);
// Each option read when its position is below the argument count, in the order seasonality,
// data_completion, aggregation. An option outside its values fails as #NUM! (error_failure).
Result<EtsOptions> parse_ets_options(FormulaArgs args, const SheetCells& cells, size_t seasonality_at,
                                     size_t data_completion_at, size_t aggregation_at);
// 0 stays 0; 1 or an absent seasonality is detected; a given 2 or more is used as it stands. A
// seasonality above the number of values fails as #NUM!.
Result<uint64_t> resolve_ets_seasonality(uint64_t seasonality, bool given, std::span<const double> values);
// The lag from 2 to min(n/2, 24) with the smallest sum of squared differences when that sum is at
// most a fifth of the total sum of squares; 1 otherwise (also for fewer than 4 values or a constant
// series).
uint64_t detect_seasonality(std::span<const double> values);
// The forecast at a target a whole number of steps after the last timeline point; s is at most
// the number of values (resolve_ets_seasonality sees to it).
Result<double> ets_point_forecast(double target, std::span<const double> values, std::span<const double> timeline,
                                  uint64_t s);
// Seasonal differences v[i + s] − v[i] for s ≥ 1; deviations from the line over positions 0 … n − 1
// for s = 0.
std::vector<double> ets_residuals(std::span<const double> values, uint64_t s);
// Σ 2·|e_j| / (|y − e_j| + |y|), y = values[first + j]; a zero denominator gives a zero term.
double ets_smape_sum(std::span<const double> residuals, std::span<const double> values, size_t first);
// Σ |y[i] − y[i − 1]|.
double ets_naive_abs_diff_sum(std::span<const double> values);
// Whether some neighbouring difference departs from the step by more than 1e-9·max(|step|, 1).
bool find_irregular_timeline_step(std::span<const double> timeline, double step);

}  // namespace vorpane
