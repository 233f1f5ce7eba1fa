// Statistical functions: COUNT, the extremes (MAX, MIN, MAXA, MINA), means and dispersion
// (AVERAGE ... HARMEAN), KURT and SKEW, and the shared collectors and kernels of statistical.h.
// Sums run in list order from -0.0; squared deviations take a second pass over the list.
#include "formula/functions/statistical.h"

#include "formula/arg_collect.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/formula_precedents.h"
#include "formula/functions/families.h"
#include "formula/functions/lookup_reference.h"
#include "formula/numeric_folds.h"
#include "formula/reference_sheets.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vorpane {
namespace {

// Reduces the arguments of a worksheet call to one Value. The table ties function names to
// handlers, and a selector's flag and value bits let one handler serve several names. A handler
// gathers its numbers first, as a list or folded as they arrive, returns a collection failure at
// once, then tests how many there are; only after that may kernels such as mean_of run, as they
// divide by the size untested. The functions after the table are shared with other callers: the
// A-variant collector, the percentile kernels, and the value collection and shape test for
// subtotals and AVERAGEIFS.
constexpr char kMsgShape[] = "{}: ranges must have the same shape";

// Looks at the outermost call only: SUBTOTAL(9,A1:A3) as an argument is one,
// ROUND(SUBTOTAL(9,A1:A3),2) is not. The formula texts of cells go through
// is_nested_subtotal_formula instead, which finds the call at any depth.
bool is_subtotal_call(const FormulaExpr& e) {
  return e.is(FormulaExprKind::Call) && (ascii_iequals(e.name(), "SUBTOTAL") || ascii_iequals(e.name(), "AGGREGATE"));
}

// Whether a formula text calls SUBTOTAL or AGGREGATE anywhere (=SUBTOTAL(9,A1:A3),
// =ROUND(subtotal(9,A1:A3),2), a loaded text without its '=' or with AGGREGATE's _xlfn. prefix):
// such a cell is a subtotal itself, which the subtotals over it leave out. Texts in quotes (string
// literals, quoted sheet names) are passed over.
bool is_nested_subtotal_formula(std::string_view formula) {
  constexpr std::string_view kNames[] = {"SUBTOTAL", "AGGREGATE"};
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto name_char = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.'; };
  for (size_t i = 0; i < formula.size(); ++i) {
    const char c = formula[i];
    // Jumps from the opening quote to its partner, so a name inside a literal or a quoted sheet
    // name is never tested. A quote without a partner ends the search, the rest of the text being
    // inside it.
    if (c == '"' || c == '\'') {
      const size_t close = formula.find(c, i + 1);  // a doubled quote reopens at once
      if (close == std::string_view::npos) return false;
      i = close;
      continue;
    }
    // A name may start only at a letter that does not continue a longer name: in MYSUBTOTAL( the S
    // follows a Y and is passed over. The one exception is a letter right after _xlfn., whose dot
    // would otherwise count as part of the name.
    if (!letter(c) || (i > 0 && name_char(formula[i - 1]) &&
                                !(i >= 6 && ascii_iequals(formula.substr(i - 6, 6), "_xlfn.")))) {
      continue;
    }
    for (const std::string_view name : kNames) {
      // The <= demands at least one character after the name, since a name that ends the text
      // cannot be followed by a parenthesis.
      if (formula.size() - i <= name.size() || !ascii_iequals(formula.substr(i, name.size()), name)) continue;
      size_t after = i + name.size();
      while (after < formula.size() && (formula[after] == ' ' || formula[after] == '\n')) ++after;
      // The parenthesis is what makes the name a call; SUBTOTALS( fails here because an S follows
      // the matched letters.
      if (after < formula.size() && formula[after] == '(') return true;
    }
  }
  return false;
}

// The number of a value met in a reference or an array by the A-variant rules, for every kind but
// arrays and errors: a text counts 0 whatever it reads as, a logical 1 or 0.
std::optional<double> referenced_number_a(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer: return static_cast<double>(v.as_integer());
    case ValueTag::Float: return v.as_float();
    case ValueTag::Date: return static_cast<double>(v.as_date());
    case ValueTag::Boolean: return v.as_boolean() ? 1.0 : 0.0;
    case ValueTag::Str: return 0.0;
    // Covers both the kinds that count nothing (Empty, Null, Record) and arrays and errors;
    // append_referenced_a tells them apart after the nullopt.
    default: return std::nullopt;
  }
}

// Appends the numbers of values met in a reference or an array; the first Error stops with its code.
std::optional<ErrorCode> append_referenced_a(std::vector<Value> values, std::vector<double>& out) {
  for (Value& v : values) {
    if (auto n = referenced_number_a(v)) {
      // Anything that is neither a number here nor an error or array below falls through both
      // branches and adds nothing, so blank cells do not enlarge the divisor of AVERAGEA or VARA.
      out.push_back(*n);
    } else if (v.is_error() || v.is_array() || v.is_vba_array()) {
      if (auto code = append_numbers_a(std::move(v), out)) return code;
    }
  }
  return std::nullopt;
}

// ---- COUNT ----------------------------------------------------------------------------------

bool counts_in_array(const Value& v) { return v.is_integer() || v.is_float() || v.is_date(); }

uint64_t array_count(const Value& v) {
  const auto& elements = v.is_array() ? v.as_array() : v.as_vba_array().elements;
  return static_cast<uint64_t>(std::count_if(elements.begin(), elements.end(), counts_in_array));
}

// For a value that sits in a cell: texts and logicals add 0, even a text such as "12".
uint64_t referenced_count(const Value& v) {
  if (v.is_array() || v.is_vba_array()) return array_count(v);
  return counts_in_array(v) ? 1 : 0;
}

// For a value written in the call or computed: =COUNT("12",TRUE) gives 2, while the same two
// values read from cells give 0. Elements of an array still follow the stricter cell rule.
uint64_t direct_count(const Value& v) {
  if (v.is_array() || v.is_vba_array()) return array_count(v);
  if (v.is_str()) return formula_value_to_number(v) ? 1 : 0;  // a text that reads as a number
  return counts_in_array(v) || v.is_boolean() ? 1 : 0;
}

// Sorts each argument by how it is written, because the same value counts differently in a
// reference and in the call itself. Error values met in cells add 0; only an argument that fails
// to evaluate ends the count.
FormulaResult fn_count(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  uint64_t count = 0;
  for (const FormulaExpr& arg : args) {
    if (arg.is(FormulaExprKind::Range)) {
      const RangeRect r = range_rect(arg);
      // Tests the size of the rectangle, not the number of stored cells, so an oversized range is
      // refused even when it is nearly empty.
      if (r.cell_count() > kMaxRangeArgumentCells) return fail(range_too_large_message(r.cell_count()));
      // Visiting stored cells alone is enough, as an absent cell could add nothing to the count.
      visit_stored_cells_row_major(cells, CellRect{r.first_row, r.first_col, r.last_row, r.last_col},
                                   [&](uint32_t, uint32_t, const Value& v) { count += referenced_count(v); });
    } else if (is_offset_call(arg)) {
      auto values = eval_arg_values(arg, cells);
      if (!values) return fail(std::move(values.error()));
      for (const Value& v : *values) count += referenced_count(v);
    } else {
      auto v = eval_formula_expr(arg, cells);
      if (!v) return fail(std::move(v.error()));
      count += arg.is(FormulaExprKind::CellRef) ? referenced_count(*v) : direct_count(*v);
    }
  }
  return Value::integer(static_cast<int64_t>(count));
}

// ---- Extremes ---------------------------------------------------------------------------------

FormulaResult fn_max_min(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  // extreme_of as a fold: the first number, then every later one that is not NaN and beats it (or
  // replaces a NaN kept so far).
  const bool largest = s.flag;
  // Tells "no number yet" from a best of 0; without it MAX(-5) would compare -5 with the initial
  // 0.0 and give 0.
  bool any = false;
  double best = 0.0;
  auto failure = fold_aggregate_numbers(args, cells, [&](std::span<const double> xs) {
    for (double x : xs) {
      if (!any) {
        best = x;
        any = true;
      } else if (!std::isnan(x) && (std::isnan(best) || (largest ? x > best : x < best))) {
        best = x;
      }
    }
  });
  if (failure) return std::move(*failure);
  if (!any) return Value::integer(0);  // no number among the arguments
  return formula_number_value(best);
}

FormulaResult fn_max_min_a(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto numbers = eval_args_values_a(args, cells);
  if (!numbers) return fail(std::move(numbers.error()));
  // Must come before extreme_of, which reads the first element without a test.
  if (numbers->empty()) return Value::integer(0);
  return formula_number_value(extreme_of(*numbers, s.flag));
}

// ---- Means and dispersion ---------------------------------------------------------------------

double sum_of(const std::vector<double>& xs) {
  // Negative zero is the neutral start of a floating-point sum: -0.0 + -0.0 stays -0.0, while a
  // start of 0.0 would turn it into 0.0.
  double total = -0.0;
  for (double x : xs) total += x;
  return total;
}

// Needs a non-empty list, since it divides by the size; each caller tests the size first.
double mean_of(const std::vector<double>& xs) { return sum_of(xs) / static_cast<double>(xs.size()); }

// Σ(x − mean)², a second pass over the list.
double squared_deviations(const std::vector<double>& xs, double mean) {
  double total = -0.0;
  for (double x : xs) total += (x - mean) * (x - mean);
  return total;
}

// Variance flavours: `value` bit 0 set for the sample divisor (n − 1), bit 1 set for the square
// root; `flag` set for the A-variant collector. `name` is the name in the count message.
constexpr int64_t kSample = 1;
// Combined with kSample: 0 is VARP, 1 VAR, 2 STDEVP and 3 STDEV.
constexpr int64_t kRoot = 2;

// Too few values for the divisor (fewer than 2 for a sample, none for a population) is #DIV/0!.
FormulaResult variance(std::vector<double> xs, const FunctionSelector& s) {
  const bool sample = (s.value & kSample) != 0;
  if (xs.size() < (sample ? 2U : 1U)) return Value::error(ErrorCode::DivZero);
  const double ss = squared_deviations(xs, mean_of(xs));
  // For 1, 2, 3, 4 the mean is 2.5 and the squared deviations sum to 5, so the sample variance is
  // 5/3 and the population variance 5/4.
  const double var = ss / static_cast<double>(sample ? xs.size() - 1 : xs.size());
  return Value::number((s.value & kRoot) != 0 ? std::sqrt(var) : var);
}

FormulaResult fn_variance(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto numbers = eval_aggregate_numbers(args, cells);
  // This collector's error converts to a FormulaResult as it stands, so it is not wrapped in fail
  // as the errors of the other collectors are.
  if (!numbers) return std::move(numbers.error());
  return variance(std::move(*numbers), s);
}

// The A-variant list holds a 0 for each text cell, so texts raise the divisor too: cells 1, "x", 2
// give the list 1, 0, 2 and n = 3.
FormulaResult fn_variance_a(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto numbers = eval_args_values_a(args, cells);
  if (!numbers) return fail(std::move(numbers.error()));
  return variance(std::move(*numbers), s);
}

// STDEVA and STDEVPA: the root of VARA or VARPA, whose error values pass on.
FormulaResult fn_stdev_a(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  // The selectors of STDEVA and STDEVPA leave kRoot clear, so this call returns a plain variance.
  // Setting the bit in the table would take the root twice.
  auto var = fn_variance_a(args, cells, s);
  if (!var || var->is_error()) return var;
  auto n = formula_value_to_number(*var);
  if (!n) return fail(std::move(n.error()));
  return Value::number(std::sqrt(*n));
}

// Keeps a running total and count instead of a list, as the mean needs a single pass. The numbers
// may arrive in several spans; both variables carry over from one to the next.
FormulaResult fn_average(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double total = -0.0;
  uint64_t count = 0;
  auto failure = fold_aggregate_numbers(args, cells, [&](std::span<const double> xs) {
    for (double x : xs) total += x;
    count += xs.size();
  });
  // Checked before the count, so a failure is not masked by #DIV/0! when it struck before any
  // number arrived.
  if (failure) return std::move(*failure);
  if (count == 0) return Value::error(ErrorCode::DivZero);
  return Value::number(total / static_cast<double>(count));
}

// Cells 4, "x" and TRUE give (4 + 0 + 1) / 3, where AVERAGE would leave the text out of both sum
// and count.
FormulaResult fn_averagea(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto numbers = eval_args_values_a(args, cells);
  if (!numbers) return fail(std::move(numbers.error()));
  if (numbers->empty()) return Value::error(ErrorCode::DivZero);
  return Value::number(mean_of(*numbers));
}

FormulaResult fn_devsq(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = eval_numeric_args(args, cells);
  if (!xs) return fail(std::move(xs.error()));
  // An empty list is #NUM! here, not the #DIV/0! of the variances; a single number is allowed and
  // gives 0 for a finite value.
  if (xs->empty()) return Value::error(ErrorCode::Num);
  return formula_number_value(squared_deviations(*xs, mean_of(*xs)));
}

FormulaResult fn_avedev(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = eval_numeric_args(args, cells);
  if (!xs) return fail(std::move(xs.error()));
  if (xs->empty()) return Value::error(ErrorCode::Num);
  const double mean = mean_of(*xs);
  double total = -0.0;
  for (double x : *xs) total += std::fabs(x - mean);
  // For 1, 2, 3, 6 the mean is 3 and the distances are 2, 1, 0 and 3, so the result is 6/4 = 1.5.
  return Value::number(total / static_cast<double>(xs->size()));
}

FormulaResult fn_skew_p(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = eval_numeric_args(args, cells);
  if (!xs) return fail(std::move(xs.error()));
  if (xs->size() < 2) return Value::error(ErrorCode::DivZero);
  const double n = static_cast<double>(xs->size());
  const double mean = mean_of(*xs);
  const double m2 = squared_deviations(*xs, mean) / n;
  // Equal values have no spread, and the division by the power of m2 below would be 0/0.
  if (m2 == 0.0) return Value::error(ErrorCode::DivZero);
  double cubes = -0.0;
  for (double x : *xs) {
    const double d = x - mean;
    cubes += d * d * d;
  }
  // The third central moment over the second to the power 1.5, both with divisor n. For 1, 1, 4:
  // mean 2, m2 = 6/3 = 2, cubes -1 - 1 + 8 = 6, so 2 / 2^1.5, about 0.707.
  return Value::number(cubes / n / std::pow(m2, 1.5));
}

// GEOMEAN (flag set) and HARMEAN: every value is checked for x <= 0 before anything is computed;
// such a value, or no number at all, is #NUM!.
FormulaResult fn_geo_harmonic_mean(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto xs = eval_numeric_args(args, cells);
  if (!xs) return fail(std::move(xs.error()));
  if (xs->empty()) return Value::error(ErrorCode::Num);
  // Needed before the loop below, where a zero would give an infinite logarithm or reciprocal and
  // a negative number a NaN logarithm.
  for (double x : *xs) {
    if (x <= 0) return Value::error(ErrorCode::Num);
  }
  const double n = static_cast<double>(xs->size());
  double total = -0.0;
  // Summing logarithms avoids a long product that could overflow. For 2 and 8, GEOMEAN is exp(ln
  // 16 / 2) = 4 and HARMEAN is 2 / (0.5 + 0.125) = 3.2.
  for (double x : *xs) total += s.flag ? std::log(x) : 1.0 / x;
  return Value::number(s.flag ? std::exp(total / n) : n / total);
}

// ---- KURT and SKEW ------------------------------------------------------------------------------

struct Moments {
  double n;
  double mean;
  // The sample standard deviation (divisor n - 1), never 0, as sample_moments refuses a list
  // without spread; KURT and SKEW divide by it.
  double s;
};

// Fewer than `least` values, or no spread, is #DIV/0! (error_failure).
Result<Moments> sample_moments(const std::vector<double>& xs, size_t least) {
  // The caller picks `least` so that its own divisors stay above 0: KURT divides by n - 3 and
  // passes 4, SKEW divides by n - 2 and passes 3.
  if (xs.size() < least) return error_failure(ErrorCode::DivZero);
  const double n = static_cast<double>(xs.size());
  const double mean = mean_of(xs);
  const double f = squared_deviations(xs, mean);
  if (f == 0.0) return error_failure(ErrorCode::DivZero);
  return Moments{n, mean, std::sqrt(f / (n - 1))};
}

FormulaResult fn_kurt(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = eval_numeric_args(args, cells);
  if (!xs) return fail(std::move(xs.error()));
  auto m = sample_moments(*xs, 4);
  if (!m) return fail(std::move(m.error()));
  double q = -0.0;
  for (double x : *xs) {
    const double d = (x - m->mean) / m->s;
    q += (d * d) * (d * d);
  }
  const double n = m->n;
  // The sample-corrected excess kurtosis. For 1, 2, 3, 4 the first term is -27/2 = -13.5, q is
  // 3.69 and its factor 20/6, so the result is -13.5 + 12.3 = -1.2.
  return Value::number(-3 * (n - 1) * (n - 1) / ((n - 3) * (n - 2)) +
                       (n + 1) * n / ((n - 1) * (n - 2) * (n - 3)) * q);
}

FormulaResult fn_skew(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = eval_numeric_args(args, cells);
  if (!xs) return fail(std::move(xs.error()));
  auto m = sample_moments(*xs, 3);
  if (!m) return fail(std::move(m.error()));
  double h = -0.0;
  for (double x : *xs) {
    const double d = (x - m->mean) / m->s;
    h += d * d * d;
  }
  // The divisor is multiplied out in 64-bit integers and converted once. For 1, 1, 4 the factor is
  // 3/(2 * 1) = 1.5 and h about 1.155, giving about 1.732, where SKEW.P gives 0.707.
  const auto k = static_cast<int64_t>(xs->size());
  return Value::number(m->n / static_cast<double>((k - 1) * (k - 2)) * h);
}

// Dotted and undotted names, such as VAR.S and VAR, share one handler and an identical selector,
// so a change to one row belongs in its twin too. Rows without a selector use handlers that ignore
// it.
constexpr FunctionEntry kStatisticalFunctions[] = {
    {"COUNT", Arity::at_least(1), fn_count},
    {"MAX", Arity::at_least(1), fn_max_min, {.flag = true, .name = "MAX"}},
    {"MIN", Arity::at_least(1), fn_max_min, {.flag = false, .name = "MIN"}},
    {"MAXA", Arity::at_least(1), fn_max_min_a, {.flag = true}},
    {"MINA", Arity::at_least(1), fn_max_min_a, {.flag = false}},
    {"KURT", Arity::at_least(1), fn_kurt},
    {"SKEW", Arity::at_least(1), fn_skew},
    {"AVERAGE", Arity::at_least(1), fn_average},
    {"AVERAGEA", Arity::at_least(1), fn_averagea},
    {"VAR", Arity::at_least(1), fn_variance, {.value = kSample, .name = "VAR"}},
    {"VAR.S", Arity::at_least(1), fn_variance, {.value = kSample, .name = "VAR"}},
    {"VAR.P", Arity::at_least(1), fn_variance, {.value = 0, .name = "VARP"}},
    {"VARP", Arity::at_least(1), fn_variance, {.value = 0, .name = "VARP"}},
    {"STDEV", Arity::at_least(1), fn_variance, {.value = kSample | kRoot, .name = "STDEV"}},
    {"STDEV.S", Arity::at_least(1), fn_variance, {.value = kSample | kRoot, .name = "STDEV"}},
    {"STDEV.P", Arity::at_least(1), fn_variance, {.value = kRoot, .name = "STDEVP"}},
    {"STDEVP", Arity::at_least(1), fn_variance, {.value = kRoot, .name = "STDEVP"}},
    {"VARA", Arity::at_least(1), fn_variance_a, {.value = kSample, .name = "VARA"}},
    {"VARPA", Arity::at_least(1), fn_variance_a, {.value = 0, .name = "VARPA"}},
    {"STDEVA", Arity::at_least(1), fn_stdev_a, {.value = kSample, .name = "VARA"}},
    {"STDEVPA", Arity::at_least(1), fn_stdev_a, {.value = 0, .name = "VARPA"}},
    {"DEVSQ", Arity::at_least(1), fn_devsq},
    {"AVEDEV", Arity::at_least(1), fn_avedev},
    {"SKEW.P", Arity::at_least(1), fn_skew_p},
    {"GEOMEAN", Arity::at_least(1), fn_geo_harmonic_mean, {.flag = true, .name = "GEOMEAN"}},
    {"HARMEAN", Arity::at_least(1), fn_geo_harmonic_mean, {.flag = false, .name = "HARMEAN"}},
};

}  // namespace

// The form of the argument decides the rule: references, arrays and errors go through
// append_referenced_a, any other value is converted. The first failure ends the collection and the
// numbers gathered so far are dropped.
Result<std::vector<double>> eval_args_values_a(FormulaArgs args, const SheetCells& cells) {
  std::vector<double> out;
  for (const FormulaExpr& arg : args) {
    if (arg.is(FormulaExprKind::Range) || is_offset_call(arg)) {
      auto values = eval_arg_values(arg, cells);
      if (!values) return fail(std::move(values.error()));
      if (auto code = append_referenced_a(std::move(*values), out)) return error_failure(*code);
      continue;
    }
    auto v = eval_formula_expr(arg, cells);
    if (!v) return fail(std::move(v.error()));
    // A computed array follows the cell rule too, so a text inside it counts 0 instead of failing.
    // The single value is wrapped in a list to reuse the same helper.
    if (arg.is(FormulaExprKind::CellRef) || v->is_array() || v->is_vba_array() || v->is_error()) {
      std::vector<Value> one;
      one.push_back(std::move(*v));
      if (auto code = append_referenced_a(std::move(one), out)) return error_failure(*code);
      continue;
    }
    // A value typed as an argument or computed: converted, a text that reads as no number is #VALUE!.
    auto n = formula_value_to_number(*v);
    // The conversion's own message is replaced by the worksheet error.
    if (!n) return error_failure(ErrorCode::Value);
    out.push_back(*n);
  }
  return out;
}

double extreme_of(const std::vector<double>& numbers, bool largest) {
  // The seed is taken even when it is NaN; the first real number after it then replaces it
  // whatever its size.
  double c = numbers.front();
  for (size_t i = 1; i < numbers.size(); ++i) {
    const double e = numbers[i];
    if (std::isnan(e)) continue;
    if (std::isnan(c) || (largest ? e > c : e < c)) c = e;
  }
  return c;
}

void sort_numbers_ascending(std::vector<double>& values) {
  // With a plain a < b, a NaN would be equivalent to every number, which breaks the strict weak
  // ordering std::stable_sort requires. The second clause puts each number before NaN and leaves
  // NaNs equal among themselves.
  std::stable_sort(values.begin(), values.end(),
                   [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
}

FormulaResult percentile_of_values(std::vector<double> values, double k, bool exclusive) {
  if (!std::isfinite(k) || values.empty()) return Value::error(ErrorCode::Num);
  sort_numbers_ascending(values);
  const double n = static_cast<double>(values.size());
  // A 1-based rank. For 1, 2, 3, 4 and k = 0.25 the inclusive rank is 0.25 * 3 + 1 = 1.75 and the
  // exclusive one 0.25 * 5 = 1.25, giving the values 1.75 and 1.25.
  const double rank = exclusive ? k * (n + 1) : k * (n - 1) + 1;
  // Keeps the position passed on within 0 to n - 1, the range interpolate_sorted_at indexes
  // without a test. With the exclusive rule this refuses k near 0 or 1: for n = 4, anything below
  // 0.2 or above 0.8.
  if (rank < 1 || rank > n) return Value::error(ErrorCode::Num);
  return interpolate_sorted_at(values, rank - 1);
}

Value interpolate_sorted_at(const std::vector<double>& sorted, double position) {
  const auto lo = static_cast<size_t>(std::floor(position));
  const auto hi = static_cast<size_t>(std::ceil(position));
  // A whole position needs no neighbour and returns the element without arithmetic.
  if (lo == hi) return formula_number_value(sorted[lo]);
  // In 10, 20, 40 at position 1.25, lo is 1 and hi is 2: (40 - 20) * 0.25 + 20 = 25.
  return formula_number_value((sorted[hi] - sorted[lo]) * (position - static_cast<double>(lo)) + sorted[lo]);
}

namespace {

// Whether a subtotal leaves the row out: asked only of sheets that hide some row, the answer kept
// for the row last asked, since a range is walked row by row.
class SubtotalRowFilter {
 public:
  explicit SubtotalRowFilter(SubtotalHiddenRows mode) : mode_(mode) {}

  bool leaves_out(uint32_t row) {
    // Answers before the visibility of any row is looked up, so this mode costs nothing per cell.
    if (mode_ == SubtotalHiddenRows::Counted) return false;
    if (row == last_row_) return last_answer_;
    // Row and default answer are stored together before the lookups, so the early return below
    // also leaves a valid cached answer.
    last_row_ = row;
    last_answer_ = false;
    if (!sheet_of_row_hides_rows(row)) return false;
    const RowVisibility shown = evaluated_row_visibility(row);
    // Filtered rows are left out in both remaining modes, rows hidden by hand only under AllLeft.
    last_answer_ = shown == RowVisibility::FilteredOut ||
                   (shown == RowVisibility::HiddenByHand && mode_ == SubtotalHiddenRows::AllLeft);
    return last_answer_;
  }

 private:
  SubtotalHiddenRows mode_;
  uint32_t last_row_ = 0;  // no sheet row is 0
  bool last_answer_ = false;
};

}  // namespace

Result<std::vector<Value>> collect_subtotal_values(FormulaArgs args, const SheetCells& cells, bool skip_nested,
                                                   SubtotalHiddenRows hidden_rows) {
  std::vector<Value> out;
  // One filter serves all the arguments, its answer depending on nothing but the row and the mode.
  SubtotalRowFilter rows(hidden_rows);
  for (const FormulaExpr& arg : args) {
    // A range as written, or one OFFSET, INDIRECT or INDEX designates on this formula's cells, is
    // walked row by row so that its hidden rows and nested subtotals can be left out.
    std::optional<CellRect> walked;
    if (arg.is(FormulaExprKind::Range)) {
      const RangeRect r = range_rect(arg);
      walked = CellRect{r.first_row, r.first_col, r.last_row, r.last_col};
    } else if (arg.is(FormulaExprKind::Call) && !is_subtotal_call(arg) && (hidden_rows != SubtotalHiddenRows::Counted || skip_nested)) {
      auto reference = formula_reference(arg, cells);
      // A reference that fails, or lies on other cells, leaves `walked` unset, and the argument is
      // evaluated below like any other.
      if (reference && *reference && (*reference)->cells == &cells) {
        walked = (*reference)->rect;
        // Reports the rectangle as read, since it came out of a computation; a range as written
        // takes no such step.
        note_computed_read(cells, *walked);
      }
    }
    if (walked) {
      const CellRect rect = *walked;
      // Widened to 64 bits before the product, so a very large rectangle is counted in full. A1:B3
      // gives 3 * 2 = 6.
      const uint64_t count = (uint64_t{rect.last_row} - rect.first_row + 1) * (uint64_t{rect.last_col} - rect.first_col + 1);
      // Must precede the reserve, which would otherwise ask for memory for a rectangle of any
      // size.
      if (count > kMaxRangeArgumentCells) return fail(range_too_large_message(count));
      out.reserve(out.size() + count);
      // Spares a formula lookup for each cell when the sheet holds no formulas.
      const bool test_formulas = skip_nested && cells.formula_count() > 0;
      visit_cells_row_major(cells, rect,
                            [&](uint32_t row, uint32_t col, const Value* v) {
                              // The row test comes first: its answer is cached along the row,
                              // while the formula test scans a text for each cell.
                              if (rows.leaves_out(row)) return true;
                              if (v != nullptr && test_formulas) {
                                auto formula = cells.formula_at(row, col);
                                if (formula && is_nested_subtotal_formula(*formula)) return true;
                              }
                              // An absent cell still takes a place as an Empty value, unlike in
                              // COUNT, which visits stored cells only.
                              out.push_back(v == nullptr ? Value() : *v);
                              return true;
                            });
      continue;
    }
    // Dropped without being evaluated, so an error inside the nested call cannot reach the outer
    // one.
    if (skip_nested && is_subtotal_call(arg)) continue;
    // Only the row is tested here: a single-cell reference to a subtotal cell is still read under
    // skip_nested.
    if (arg.is(FormulaExprKind::CellRef) && rows.leaves_out(arg.row())) continue;
    auto values = eval_arg_values(arg, cells);
    if (!values) return fail(std::move(values.error()));
    for (Value& v : *values) out.push_back(std::move(v));
  }
  return out;
}

void drop_error_values(std::vector<Value>& values) {
  std::erase_if(values, [](const Value& v) { return v.is_error(); });
}

Result<void> check_averageifs_range_shape(uint64_t rows, uint64_t columns, const FormulaExpr& expr,
                                          const SheetCells& cells) {
  if (expr.is(FormulaExprKind::Range)) {
    // Compared by its corners, without reading a cell.
    const RangeRect r = range_rect(expr);
    if (r.rows() == rows && r.cols() == columns) return {};
  } else {
    auto values = eval_arg_values(expr, cells);
    if (!values) return fail(std::move(values.error()));
    // The collected values are a flat list that has lost its width, so it can match a one-column
    // average range only.
    if (values->size() == rows && columns == 1) return {};
  }
  return fail(fmt::format(kMsgShape, "AVERAGEIFS"));
}

FunctionTable statistical_functions() { return kStatisticalFunctions; }

}  // namespace vorpane
