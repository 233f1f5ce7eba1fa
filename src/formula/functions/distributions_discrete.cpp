// Statistical functions of the counting distributions and of a tabulated distribution:
// BINOM.DIST, BINOM.DIST.RANGE, BINOM.INV, HYPGEOM.DIST, POISSON.DIST, PERMUTATIONA, PROB and
// PERMUT, and the older names with their own argument lists (HYPGEOMDIST(sample_s, number_sample,
// population_s, number_pop) is the probability of the one count and takes no flag). Counts are
// truncated to whole numbers, as the spreadsheet reads them.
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

bool valid_probability(double p) { return p >= 0 && p <= 1; }

FormulaResult fn_binom_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // number_s, trials, probability_s
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double k = std::trunc(a[0]), n = std::trunc(a[1]), p = a[2];
  if (!std::isfinite(n) || !(k >= 0 && k <= n) || !valid_probability(p)) return num_error();
  return finite_or_num(*cumulative ? binomial_cdf(n, p, k) : binomial_pmf(n, p, k));
}

FormulaResult fn_binom_dist_range(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[4] = {0, 0, 0, NAN};  // trials, probability_s, number_s, number_s2
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double n = std::trunc(a[0]), p = a[1], s1 = std::trunc(a[2]);
  const double s2 = args.size() > 3 ? std::trunc(a[3]) : s1;
  if (!std::isfinite(n) || !(s1 >= 0 && s1 <= s2 && s2 <= n) || !valid_probability(p)) return num_error();
  return finite_or_num(binomial_range(n, p, s1, s2));
}

FormulaResult fn_binom_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // trials, probability_s, alpha
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double n = std::trunc(a[0]), p = a[1], alpha = a[2];
  if (!std::isfinite(n) || n < 0 || !valid_probability(p) || !valid_probability(alpha)) return num_error();
  const double k = binomial_inverse(n, p, alpha);
  if (!std::isfinite(k)) return num_error();
  return formula_number_value(k);
}

// HYPGEOM.DIST (selector.flag false: sample_s, number_sample, population_s, number_pop,
// cumulative) and HYPGEOMDIST (true: the same four counts, the probability of the one count).
FormulaResult fn_hypgeom_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[4];  // sample_s, number_sample, population_s, number_pop
  if (auto ok = read_number_args(args.first(4), cells, a); !ok) return fail(std::move(ok.error()));
  bool cumulative = false;
  if (!selector.flag) {
    auto flag = eval_flag_arg(args[4], cells);
    if (!flag) return fail(std::move(flag.error()));
    cumulative = *flag;
  }
  const double k = std::trunc(a[0]), n = std::trunc(a[1]), big_k = std::trunc(a[2]), big_n = std::trunc(a[3]);
  if (!std::isfinite(big_n) || big_n <= 0 || !(n > 0 && n <= big_n) || !(big_k > 0 && big_k <= big_n)) {
    return num_error();
  }
  if (!(k >= std::max(0.0, n + big_k - big_n) && k <= std::min(big_k, n))) return num_error();
  return finite_or_num(cumulative ? hypergeom_cdf(k, big_n, big_k, n) : hypergeom_pmf(k, big_n, big_k, n));
}

FormulaResult fn_poisson_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, mean
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = std::trunc(a[0]), mean = a[1];
  if (!std::isfinite(x) || x < 0 || !std::isfinite(mean) || mean < 0) return num_error();
  return finite_or_num(*cumulative ? poisson_cdf(mean, x) : poisson_pmf(mean, x));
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
  auto p_values = eval_arg_values(args[1], cells);
  if (!p_values) return fail(std::move(p_values.error()));
  // An error among the values (a name nothing defines among them) is the answer, not a value to pass over.
  for (const auto* values : {&*x_values, &*p_values}) {
    const auto error = std::find_if(values->begin(), values->end(), [](const Value& v) { return v.is_error(); });
    if (error != values->end()) return *error;
  }
  const std::vector<double> xs = numbers_only(*x_values);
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
    {"BINOM.DIST", Arity::exactly(4), fn_binom_dist},
    {"BINOMDIST", Arity::exactly(4), fn_binom_dist},
    {"BINOM.DIST.RANGE", Arity::between(3, 4), fn_binom_dist_range},
    {"BINOM.INV", Arity::exactly(3), fn_binom_inv},
    {"CRITBINOM", Arity::exactly(3), fn_binom_inv},
    {"HYPGEOM.DIST", Arity::exactly(5), fn_hypgeom_dist, {.flag = false}},
    {"HYPGEOMDIST", Arity::exactly(4), fn_hypgeom_dist, {.flag = true}},
    {"POISSON.DIST", Arity::exactly(3), fn_poisson_dist},
    {"POISSON", Arity::exactly(3), fn_poisson_dist},
    {"PERMUTATIONA", Arity::exactly(2), fn_permutationa},
    {"PROB", Arity::between(3, 4), fn_prob},
    {"PERMUT", Arity::exactly(2), fn_permut},
};

}  // namespace

FunctionTable discrete_distribution_functions() { return kDiscreteDistributionFunctions; }

}  // namespace vorpane
