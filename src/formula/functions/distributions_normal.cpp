// Statistical functions of the normal distribution and its relatives: NORM.DIST, NORM.S.DIST,
// NORM.S.INV, PHI, STANDARDIZE, LOGNORM.DIST, LOGNORM.INV, CONFIDENCE.NORM, CONFIDENCE.T,
// FISHERINV, NORM.INV, GAUSS and FISHER (with their older names). Every argument is evaluated and
// converted in written order before any domain check; a cumulative flag comes last and is read as
// a truth value. Every result is a Float.
#include "formula/functions/distribution_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <cmath>

namespace vorpane {
namespace {

double std_normal_density(double z) { return std::exp(-0.5 * z * z) / kSqrt2Pi; }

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
  if (cumulative) return real(normal_cdf(x, mean, sd));
  const double z = (x - mean) / sd;
  return real(std::exp(-0.5 * z * z) / (sd * kSqrt2Pi));
}

FormulaResult fn_norm_s_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  bool cumulative = false;
  if (auto ok = read_with_flag(args, cells, a, &cumulative); !ok) return fail(std::move(ok.error()));
  if (cumulative) return real((1 + erf_approx(a[0] / kSqrt2)) * 0.5);
  return real(std_normal_density(a[0]));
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
  return real(std_normal_density(a[0]));
}

FormulaResult fn_standardize(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, mean, sd
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2]) || a[2] <= 0) return num_error();
  return real((a[0] - a[1]) / a[2]);
}

FormulaResult fn_lognorm_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, mean, sd
  bool cumulative = false;
  if (auto ok = read_with_flag(args, cells, a, &cumulative); !ok) return fail(std::move(ok.error()));
  const double x = a[0], mean = a[1], sd = a[2];
  if (sd <= 0 || x <= 0 || !std::isfinite(x) || !std::isfinite(mean) || !std::isfinite(sd)) return num_error();
  if (cumulative) return real(normal_cdf(std::log(x), mean, sd));
  const double z = (std::log(x) - mean) / sd;
  return real(std::exp(-0.5 * z * z) / (sd * kSqrt2Pi) / x);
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
bool valid_confidence(double alpha, double sd, double size, bool alpha_may_be_zero, double min_size) {
  if (!std::isfinite(alpha) || !std::isfinite(sd) || !std::isfinite(size)) return false;
  const bool alpha_ok = alpha_may_be_zero ? (alpha >= 0 && alpha < 1) : (alpha > 0 && alpha < 1);
  return alpha_ok && sd > 0 && size >= min_size && std::trunc(size) == size;
}

FormulaResult fn_confidence_norm(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // alpha, sd, size
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!valid_confidence(a[0], a[1], a[2], false, 1)) return num_error();
  return real(a[1] * std_normal_inverse(1 - a[0] / 2) / std::sqrt(a[2]));
}

FormulaResult fn_confidence_t(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // alpha, sd, size
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!valid_confidence(a[0], a[1], a[2], true, 2)) return num_error();
  const double t = student_t_inverse_bisect(a[0], a[2] - 1, true);
  return real(a[1] * std::fabs(t) / std::sqrt(a[2]));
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
  return real((erf_approx(a[0] / kSqrt2) + 1) * 0.5 - 0.5);
}

FormulaResult fn_fisher(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!std::isfinite(a[0]) || std::fabs(a[0]) >= 1) return num_error();
  return real(0.5 * std::log((1 + a[0]) / (1 - a[0])));
}

constexpr FunctionEntry kNormalDistributionFunctions[] = {
    {"NORM.DIST", Arity::exactly(4, "NORM.DIST"), fn_norm_dist},
    {"NORMDIST", Arity::exactly(4, "NORM.DIST"), fn_norm_dist},
    {"NORM.S.DIST", Arity::exactly(2, "NORM.S.DIST"), fn_norm_s_dist},
    {"NORMSDIST", Arity::exactly(2, "NORM.S.DIST"), fn_norm_s_dist},
    {"NORM.S.INV", Arity::exactly(1, "NORM.S.INV"), fn_norm_s_inv},
    {"NORMSINV", Arity::exactly(1, "NORM.S.INV"), fn_norm_s_inv},
    {"PHI", Arity::exactly(1), fn_phi},
    {"STANDARDIZE", Arity::exactly(3), fn_standardize},
    {"LOGNORM.DIST", Arity::exactly(4, "LOGNORM.DIST"), fn_lognorm_dist},
    {"LOGNORMDIST", Arity::exactly(4, "LOGNORM.DIST"), fn_lognorm_dist},
    {"LOGNORM.INV", Arity::exactly(3, "LOGNORM.INV"), fn_lognorm_inv},
    {"LOGINV", Arity::exactly(3, "LOGNORM.INV"), fn_lognorm_inv},
    {"CONFIDENCE.NORM", Arity::exactly(3, "CONFIDENCE.NORM"), fn_confidence_norm},
    {"CONFIDENCE", Arity::exactly(3, "CONFIDENCE.NORM"), fn_confidence_norm},
    {"CONFIDENCE.T", Arity::exactly(3), fn_confidence_t},
    {"FISHERINV", Arity::exactly(1), fn_fisherinv},
    {"NORM.INV", Arity::exactly(3, "NORM.INV"), fn_norm_inv},
    {"NORMINV", Arity::exactly(3, "NORM.INV"), fn_norm_inv},
    {"GAUSS", Arity::exactly(1), fn_gauss},
    {"FISHER", Arity::exactly(1), fn_fisher},
};

}  // namespace

FunctionTable normal_distribution_functions() { return kNormalDistributionFunctions; }

}  // namespace vorpane
