// Statistical functions of the normal distribution and its relatives: NORM.DIST, NORM.S.DIST,
// NORM.S.INV, PHI, STANDARDIZE, LOGNORM.DIST, LOGNORM.INV, CONFIDENCE.NORM, CONFIDENCE.T,
// FISHERINV, NORM.INV, GAUSS and FISHER, and the older names with their own argument lists
// (NORMSDIST(z) and LOGNORMDIST(x, mean, sd) are cumulative and take no flag). Every argument is
// evaluated and converted in written order before any domain check; a cumulative flag comes last
// and is read as a truth value. Every result is a Float.
#include "formula/functions/distribution_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <cmath>

namespace vorpane {
namespace {

// Reads `count` numbers and then, when `flag` is given, the cumulative flag after them.
template <size_t N>
Result<void> read_with_flag(FormulaArgs args, const SheetCells& cells, double (&numbers)[N], bool* flag) {
  if (auto ok = read_number_args(args.first(N), cells, numbers); !ok) return ok;
  if (flag != nullptr) {
    auto f = eval_flag_arg(args[N], cells);
    if (!f) return fail(std::move(f.error()));
    *flag = *f;
  }
  return {};
}

FormulaResult fn_norm_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, mean, sd
  bool cumulative = false;
  if (auto ok = read_with_flag(args, cells, a, &cumulative); !ok) return fail(std::move(ok.error()));
  const double x = a[0], mean = a[1], sd = a[2];
  if (sd <= 0) return num_error();
  return real(cumulative ? normal_cdf(x, mean, sd) : normal_density(x, mean, sd));
}

FormulaResult fn_norm_s_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  bool cumulative = false;
  if (auto ok = read_with_flag(args, cells, a, &cumulative); !ok) return fail(std::move(ok.error()));
  return real(cumulative ? std_normal_cdf(a[0]) : normal_density(a[0], 0, 1));
}

// NORMSDIST(z): the distribution function only.
FormulaResult fn_normsdist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  return real(std_normal_cdf(a[0]));
}

FormulaResult fn_norm_s_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!(a[0] > 0 && a[0] < 1)) return num_error();
  return real(std_normal_inverse(a[0]));
}

FormulaResult fn_phi(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  return real(normal_density(a[0], 0, 1));
}

FormulaResult fn_standardize(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, mean, sd
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2]) || a[2] <= 0) return num_error();
  return real((a[0] - a[1]) / a[2]);
}

bool valid_lognormal(double x, double mean, double sd) {
  return sd > 0 && x > 0 && std::isfinite(x) && std::isfinite(mean) && std::isfinite(sd);
}

// LOGNORM.DIST (selector.flag false: x, mean, sd, cumulative) and LOGNORMDIST (true: x, mean, sd,
// always cumulative).
FormulaResult fn_lognorm_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[3];  // x, mean, sd
  bool cumulative = true;
  if (auto ok = read_with_flag(args, cells, a, selector.flag ? nullptr : &cumulative); !ok) {
    return fail(std::move(ok.error()));
  }
  const double x = a[0], mean = a[1], sd = a[2];
  if (!valid_lognormal(x, mean, sd)) return num_error();
  if (cumulative) return real(normal_cdf(std::log(x), mean, sd));
  return real(normal_density(std::log(x), mean, sd) / x);
}

FormulaResult fn_lognorm_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // probability, mean, sd
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], mean = a[1], sd = a[2];
  if (!std::isfinite(p) || !std::isfinite(mean) || !std::isfinite(sd) || !(p > 0 && p < 1) || !(sd > 0)) {
    return num_error();
  }
  return real(std::exp(std_normal_inverse(p) * sd + mean));
}

// The alpha, sd and size of the two confidence widths, with size at least `min_size` and whole.
bool valid_confidence(double alpha, double sd, double size, double min_size) {
  if (!std::isfinite(alpha) || !std::isfinite(sd) || !std::isfinite(size)) return false;
  return alpha > 0 && alpha < 1 && sd > 0 && size >= min_size && std::trunc(size) == size;
}

FormulaResult fn_confidence_norm(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // alpha, sd, size
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!valid_confidence(a[0], a[1], a[2], 1)) return num_error();
  // The upper α/2 point as −Φ⁻¹(α/2): 1 − α/2 would round α away.
  return real(-a[1] * std_normal_inverse(a[0] / 2) / std::sqrt(a[2]));
}

FormulaResult fn_confidence_t(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // alpha, sd, size
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!valid_confidence(a[0], a[1], a[2], 2)) return num_error();
  const double t = student_t_inverse(a[0] / 2, a[2] - 1);
  return finite_or_num(-a[1] * t / std::sqrt(a[2]));
}

FormulaResult fn_fisherinv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!std::isfinite(a[0])) return num_error();
  return real(std::tanh(a[0]));
}

FormulaResult fn_norm_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // probability, mean, sd
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (a[0] <= 0 || a[0] >= 1 || a[2] <= 0) return num_error();
  return real(a[1] + a[2] * std_normal_inverse(a[0]));
}

FormulaResult fn_gauss(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  // Φ(z) − 0.5 as erf(z/√2)/2: no cancellation near 0.
  return real(erf_value(a[0] / kSqrt2) * 0.5);
}

FormulaResult fn_fisher(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!std::isfinite(a[0]) || std::fabs(a[0]) >= 1) return num_error();
  return real(std::atanh(a[0]));
}

constexpr FunctionEntry kNormalDistributionFunctions[] = {
    {"NORM.DIST", Arity::exactly(4), fn_norm_dist},
    {"NORMDIST", Arity::exactly(4), fn_norm_dist},
    {"NORM.S.DIST", Arity::exactly(2), fn_norm_s_dist},
    {"NORMSDIST", Arity::exactly(1), fn_normsdist},
    {"NORM.S.INV", Arity::exactly(1), fn_norm_s_inv},
    {"NORMSINV", Arity::exactly(1), fn_norm_s_inv},
    {"PHI", Arity::exactly(1), fn_phi},
    {"STANDARDIZE", Arity::exactly(3), fn_standardize},
    {"LOGNORM.DIST", Arity::exactly(4), fn_lognorm_dist, {.flag = false}},
    {"LOGNORMDIST", Arity::exactly(3), fn_lognorm_dist, {.flag = true}},
    {"LOGNORM.INV", Arity::exactly(3), fn_lognorm_inv},
    {"LOGINV", Arity::exactly(3), fn_lognorm_inv},
    {"CONFIDENCE.NORM", Arity::exactly(3), fn_confidence_norm},
    {"CONFIDENCE", Arity::exactly(3), fn_confidence_norm},
    {"CONFIDENCE.T", Arity::exactly(3), fn_confidence_t},
    {"FISHERINV", Arity::exactly(1), fn_fisherinv},
    {"NORM.INV", Arity::exactly(3), fn_norm_inv},
    {"NORMINV", Arity::exactly(3), fn_norm_inv},
    {"GAUSS", Arity::exactly(1), fn_gauss},
    {"FISHER", Arity::exactly(1), fn_fisher},
};

}  // namespace

FunctionTable normal_distribution_functions() { return kNormalDistributionFunctions; }

}  // namespace vorpane
