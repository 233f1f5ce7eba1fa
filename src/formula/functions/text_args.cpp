/*
 * Turns argument expressions into text or saturated counts, and UTF-8 into character lists and
 * back; both count readers clamp through whole_count, and failures travel up in the Result.
 */
#include "formula/functions/text_args.h"

#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <cmath>

namespace vorpane {

Result<std::string> text_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  // An error value is a successful evaluation, so it is tested apart from the failure above.
  if (v->is_error()) return error_failure(v->as_error());
  return formula_value_to_text(*v);
}

uint64_t whole_count(double x) noexcept {
  x = std::trunc(x);
  if (std::isnan(x) || x <= 0) return 0;
  // A double cannot hold kCountMax exactly, and casting 2^64 or more would be undefined.
  if (x >= 18446744073709551616.0) return kCountMax;
  return static_cast<uint64_t>(x);
}

Result<uint64_t> whole_count_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  auto n = formula_value_to_number(*v);
  if (!n) return fail(std::move(n.error()));
  return whole_count(*n);
}

Result<std::optional<uint64_t>> bounded_count_arg(const FormulaExpr& arg, const SheetCells& cells, double least) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  auto n = formula_value_to_number(*v);
  if (!n) return fail(std::move(n.error()));
  // Truncated first: -0.5 passes a `least` of 0, while 0.9 falls below a `least` of 1.
  if (std::trunc(*n) < least) return std::nullopt;
  return whole_count(*n);
}

std::vector<char32_t> text_chars(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  // utf8_next itself advances pos.
  for (size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
  return out;
}

std::string chars_text(const std::vector<char32_t>& chars) {
  std::string out;
  // Only a minimum: characters above U+007F take two to four bytes.
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

}  // namespace vorpane
