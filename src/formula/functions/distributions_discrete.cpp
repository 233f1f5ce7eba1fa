// Statistical functions of the counting distributions and of a tabulated distribution:
// BINOM.DIST, BINOM.DIST.RANGE, BINOM.INV, HYPGEOM.DIST, POISSON.DIST, PERMUTATIONA, PROB and
// PERMUT (with their older names). Counts must be whole (never truncated) and at most
// 2,147,483,647, the range of the counts the probability routines raise to powers.
#include "formula/arg_collect.h"
#include "formula/functions/discrete_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "formula/numeric_folds.h"

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

constexpr double kMaxCount = 2147483647.0;

// A whole count within the powers' range (negative counts are the callers' own checks).
bool valid_count(double x) { return std::isfinite(x) && std::trunc(x) == x && x <= kMaxCount; }

int64_t count_of(double x) { return static_cast<int64_t>(x); }

bool valid_probability(double p) { return p >= 0 && p <= 1; }

FormulaResult fn_binom_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // number_s, trials, probability_s
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double k = a[0], n = a[1], p = a[2];
  if (!valid_count(n) || !valid_count(k) || k < 0 || k > n || n < 0 || !valid_probability(p)) return num_error();
  if (*cumulative) return real(binomial_pmf_range_sum(0, count_of(k), count_of(n), p));
  return real(binomial_pmf(count_of(n), p, count_of(k)));
}

FormulaResult fn_binom_dist_range(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[4] = {0, 0, 0, NAN};  // trials, probability_s, number_s, number_s2
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double n = a[0], p = a[1], s1 = a[2];
  const double s2 = args.size() > 3 ? a[3] : s1;
  if (!valid_count(s1) || !valid_count(s2) || !valid_count(n) || !std::isfinite(p) || s1 < 0 || s1 > s2 || s2 > n ||
      n < 0 || !valid_probability(p)) {
    return num_error();
  }
  return real(binomial_pmf_range_sum(count_of(s1), count_of(s2), count_of(n), p));
}

FormulaResult fn_binom_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // trials, probability_s, alpha
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double n = a[0], p = a[1], alpha = a[2];
  if (!valid_count(n) || n < 0 || !valid_probability(p) || !std::isfinite(alpha) || alpha < 0 || alpha > 1) {
    return num_error();
  }
  const int64_t trials = count_of(n);
  double sum = 0;
  for (int64_t k = 0; k <= trials; ++k) {
    sum += binomial_pmf(trials, p, k);
    if (sum + 1e-15 >= alpha) return Value::integer(k);
    // A NaN sum never meets alpha again: the search would run to its end.
    if (std::isnan(sum)) break;
  }
  return Value::integer(trials);
}

FormulaResult fn_hypgeom_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[4];  // sample_s, number_sample, population_s, number_pop
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  for (double x : a) {
    if (!valid_count(x) || x < 0) return num_error();
  }
  const int64_t k = count_of(a[0]), n = count_of(a[1]), big_k = count_of(a[2]), big_n = count_of(a[3]);
  if (n > big_n || big_k > big_n) return num_error();
  const int64_t lo = std::max<int64_t>(0, n + big_k - big_n);
  if (k < lo || k > std::min(big_k, n)) return num_error();
  if (*cumulative) return real(hypergeom_pmf_range_sum(lo, k, big_n, big_k, n));
  return real(hypergeom_pmf(k, big_n, big_k, n));
}

FormulaResult fn_poisson_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, mean
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], mean = a[1];
  if (!valid_count(x) || x < 0 || !std::isfinite(mean) || !(mean > 0)) return num_error();
  // The single term is the range of one: the same factorial and the same division.
  return real(poisson_pmf_range_sum(mean, *cumulative ? 0 : count_of(x), count_of(x)));
}

FormulaResult fn_permutationa(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // number, number_chosen
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double number = a[0], chosen = a[1];
  for (double x : a) {
    if (!std::isfinite(x) || std::trunc(x) != x || x < 0) return num_error();
  }
  if (number > 1'000'000 || chosen > 1'024) return num_error();
  const double v = std::pow(number, chosen);
  if (!std::isfinite(v)) return num_error();
  return formula_number_value(v);
}

// Lists of unequal length (or none) are #N/A; a probability below 0, probabilities adding up to
// more than 1, or limits that are no finite span #NUM!.
FormulaResult fn_prob(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x_values = eval_arg_values(args[0], cells);
  if (!x_values) return fail(std::move(x_values.error()));
  const std::vector<double> xs = numbers_only(*x_values);
  auto p_values = eval_arg_values(args[1], cells);
  if (!p_values) return fail(std::move(p_values.error()));
  const std::vector<double> probabilities = numbers_only(*p_values);
  if (xs.empty() || xs.size() != probabilities.size()) return Value::error(ErrorCode::NA);
  double total = 0;
  for (double q : probabilities) {
    if (!std::isfinite(q) || q < 0) return Value::error(ErrorCode::Num);
  }
  for (double q : probabilities) total += q;
  if (total > 1.000000000001) return Value::error(ErrorCode::Num);
  double limits[2] = {0, 0};  // lower, upper
  if (auto ok = read_number_args(args.subspan(2), cells, limits); !ok) return fail(std::move(ok.error()));
  const double lower = limits[0];
  const double upper = args.size() > 3 ? limits[1] : lower;
  if (!std::isfinite(lower) || !std::isfinite(upper) || lower > upper) return Value::error(ErrorCode::Num);
  return formula_number_value(prob_range_sum(xs, probabilities, lower, upper));
}

FormulaResult fn_permut(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // number, number_chosen
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const int64_t n = truncate_to_i64(a[0]);
  const int64_t k = truncate_to_i64(a[1]);
  if (n < 0 || k < 0 || n < k) return num_error();
  double product = 1;
  for (int64_t factor = n - k + 1; factor <= n; ++factor) {
    product *= static_cast<double>(factor);
    // Every factor is at least 1: once infinite the product stays so.
    if (std::isinf(product)) break;
  }
  return formula_number_value(product);
}

constexpr FunctionEntry kDiscreteDistributionFunctions[] = {
    {"BINOM.DIST", Arity::exactly(4, "BINOM.DIST"), fn_binom_dist},
    {"BINOMDIST", Arity::exactly(4, "BINOM.DIST"), fn_binom_dist},
    {"BINOM.DIST.RANGE", Arity::between(3, 4), fn_binom_dist_range},
    {"BINOM.INV", Arity::exactly(3, "BINOM.INV"), fn_binom_inv},
    {"CRITBINOM", Arity::exactly(3, "BINOM.INV"), fn_binom_inv},
    {"HYPGEOM.DIST", Arity::exactly(5, "HYPGEOM.DIST"), fn_hypgeom_dist},
    {"HYPGEOMDIST", Arity::exactly(5, "HYPGEOM.DIST"), fn_hypgeom_dist},
    {"POISSON.DIST", Arity::exactly(3, "POISSON.DIST"), fn_poisson_dist},
    {"POISSON", Arity::exactly(3, "POISSON.DIST"), fn_poisson_dist},
    {"PERMUTATIONA", Arity::exactly(2), fn_permutationa},
    {"PROB", Arity::between(3, 4), fn_prob},
    {"PERMUT", Arity::exactly(2), fn_permut},
};

}  // namespace

FunctionTable discrete_distribution_functions() { return kDiscreteDistributionFunctions; }

}  // namespace vorpane
