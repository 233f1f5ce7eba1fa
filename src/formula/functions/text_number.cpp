// Text functions that read numbers out of text: VALUE, the reading every formula gives a text
// where it wants a number (read_number_text), and NUMBERVALUE (given separators).
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/text_args.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

// The first character of a separator argument, as written (empty for an empty text).
std::string_view first_char(std::string_view text) {
  if (text.empty()) return text;
  size_t pos = 0;
  utf8_next(text, pos);
  return text.substr(0, pos);
}

// NUMBERVALUE's reading of `text` with its own separators: white space anywhere is dropped ("1 000",
// " 3 000 "), each "%" at either end divides by a hundred ("50%", "9%%", "%5"), group separators may
// stand anywhere before the decimal one, and the decimal separator at most once. Nothing when the
// rest reads as no finite number.
std::optional<double> read_with_separators(std::string_view text, std::string_view decimal, std::string_view group) {
  std::string t;
  t.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t from = pos;
    const char32_t c = utf8_next(text, pos);
    if (!is_unicode_whitespace(c)) t.append(text.substr(from, pos - from));
  }
  int percents = 0;
  while (!t.empty() && t.back() == '%') {
    t.pop_back();
    ++percents;
  }
  size_t lead = 0;
  while (lead < t.size() && t[lead] == '%') ++lead;
  percents += static_cast<int>(lead);
  const std::string_view body = std::string_view(t).substr(lead);
  std::string plain;
  plain.reserve(body.size());
  bool seen_decimal = false;
  for (size_t pos = 0; pos < body.size();) {
    const std::string_view rest = body.substr(pos);
    if (rest.starts_with(decimal)) {
      if (seen_decimal) return std::nullopt;
      seen_decimal = true;
      plain.push_back('.');
      pos += decimal.size();
    } else if (!group.empty() && rest.starts_with(group)) {
      if (seen_decimal) return std::nullopt;
      pos += group.size();
    } else {
      plain.push_back(body[pos++]);
    }
  }
  auto x = parse_float_strict(plain);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  for (int i = 0; i < percents; ++i) *x /= 100;
  return x;
}

FormulaResult fn_value(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  if (const auto x = read_number_text(*text)) return formula_number_value(*x);
  // A text that reads as no finite number ("abc", "inf") is #VALUE!.
  return Value::error(ErrorCode::Value);
}

FormulaResult fn_numbervalue(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  std::string decimal = ".";
  std::string group = ",";
  if (args.size() > 1) {
    auto d = text_arg(args[1], cells);
    if (!d) return fail(std::move(d.error()));
    decimal = std::move(*d);
  }
  if (args.size() > 2) {
    auto g = text_arg(args[2], cells);
    if (!g) return fail(std::move(g.error()));
    group = std::move(*g);
  }
  // Only the first character of each separator counts.
  const std::string_view d = first_char(decimal);
  const std::string_view g = first_char(group);
  if (d.empty() || d == g) return Value::error(ErrorCode::Value);
  if (trim_unicode_whitespace(*text).empty()) return Value::integer(0);
  const auto x = read_with_separators(*text, d, g);
  if (!x) return Value::error(ErrorCode::Value);
  return formula_number_value(*x);
}

constexpr FunctionEntry kTextNumberFunctions[] = {
    {"VALUE", Arity::exactly(1), fn_value},
    {"NUMBERVALUE", Arity::between(1, 3), fn_numbervalue},
};

}  // namespace

FunctionTable text_number_functions() { return kTextNumberFunctions; }

}  // namespace vorpane
