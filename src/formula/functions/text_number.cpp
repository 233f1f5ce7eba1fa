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

// Every occurrence of `from` (not empty) replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos)).append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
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
  if (decimal.empty() || decimal == group) return Value::error(ErrorCode::Value);
  if (trim_unicode_whitespace(*text).empty()) return Value::integer(0);
  const std::string ungrouped = group.empty() ? *text : replace_all(*text, group, "");
  const auto x = parse_float_strict(replace_all(ungrouped, decimal, "."));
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
