// Text functions that join values into one text and write values as text: CONCAT and
// CONCATENATE, TEXTJOIN, ARRAYTOTEXT and VALUETOTEXT. An error value among the joined values is
// the result; ARRAYTOTEXT and VALUETOTEXT write an error value inside what they write as its text.
#include "formula/functions/text_join.h"

#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/text_args.h"
#include "formula/iteration_helpers.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string join_texts(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(texts[i]);
  }
  return out;
}

// The same as a formula result: #VALUE! when longer than a cell holds.
Value joined_text_value(std::span<const std::string> texts, std::string_view separator) {
  CellTextBuilder out;
  for (size_t i = 0; i < texts.size() && !out.over(); ++i) {
    if (i > 0) out.append(separator);
    out.append(texts[i]);
  }
  return out.finish();
}

// CONCAT joins every value of every argument: a range's cells row by row (a blank adds nothing)
// and an array's elements; the first error value met is the result.
FormulaResult fn_concat(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = eval_args_values(args, cells);
  if (!values) return fail(std::move(values.error()));
  // An error anywhere is the result even when the text is already too long.
  CellTextBuilder out;
  for (const Value& v : *values) {
    if (v.is_error()) return v;
    if (!v.is_array()) {
      if (!out.over()) out.append(formula_value_to_text(v));
      continue;
    }
    for (const Value& e : v.as_array()) {
      if (e.is_error()) return e;
      if (!out.over()) out.append(formula_value_to_text(e));
    }
  }
  return out.finish();
}

// CONCATENATE joins its arguments, each one value.
FormulaResult fn_concatenate(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  CellTextBuilder out;
  for (const FormulaExpr& arg : args) {
    auto text = text_arg(arg, cells);
    if (!text) return fail(std::move(text.error()));
    out.append(*text);
  }
  return out.finish();
}

FormulaResult fn_textjoin(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  // The delimiters: one text, or a range's or array's values used in turn (cycling), each as the
  // text it shows; an error among them is the result.
  auto delimiter_values = flattened_arg_values(args[0], cells);
  if (!delimiter_values) return fail(std::move(delimiter_values.error()));
  std::vector<std::string> delimiters;
  delimiters.reserve(delimiter_values->size());
  for (const Value& d : *delimiter_values) {
    if (d.is_error()) return d;
    delimiters.push_back(formula_value_to_text(d));
  }
  if (delimiters.empty()) delimiters.emplace_back();
  auto ignore = eval_formula_expr(args[1], cells);
  if (!ignore) return fail(std::move(ignore.error()));
  if (ignore->is_error()) return std::move(*ignore);
  auto values = eval_args_values(args.subspan(2), cells);
  if (!values) return fail(std::move(values.error()));
  // The first error value among the joined values (an array's elements included) is the result.
  for (const Value& v : *values) {
    if (v.is_error()) return v;
    if (v.is_array()) {
      for (const Value& e : v.as_array()) {
        if (e.is_error()) return e;
      }
    }
  }
  // Joined as they are read, so that a huge array stops as soon as the text is too long.
  const bool ignore_empty = formula_value_is_truthy(*ignore);
  CellTextBuilder out;
  size_t joined = 0;
  const auto add = [&](const Value& v) {
    const std::string text = formula_value_to_text(v);
    if (ignore_empty && text.empty()) return;
    if (joined != 0) out.append(delimiters[(joined - 1) % delimiters.size()]);
    ++joined;
    out.append(text);
  };
  for (const Value& v : *values) {
    if (!v.is_array()) {
      add(v);
    } else {
      for (const Value& e : v.as_array()) {
        if (out.over()) break;
        add(e);
      }
    }
    if (out.over()) break;
  }
  return out.finish();
}

FormulaResult fn_arraytotext(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  bool strict = false;
  if (args.size() > 1) {
    // The format comes first: a bad one ends the call before the array is evaluated.
    auto format = eval_number_arg(args[1], cells);
    if (!format) return fail(std::move(format.error()));
    if (*format != 0 && *format != 1) return Value::error(ErrorCode::Value);
    strict = *format == 1;
  }
  // A range gives its cells as an array would, row by row.
  auto grid = read_value_grid(args[0], cells, false);
  if (!grid) return fail(std::move(grid.error()));
  const bool reference = args[0].is(FormulaExprKind::Range) || is_offset_call(args[0]);
  if (!reference && grid->values.size() == 1) {
    // One value: an error is the result; anything else is written without braces.
    const Value& v = grid->values.front();
    if (v.is_error()) return v;
    return Value::str(array_to_text_item(v, strict));
  }
  const std::vector<std::string> items = array_to_text_items(grid->values, strict, array_to_text_item);
  if (!strict) return joined_text_value(items, ", ");
  // The strict style is an array constant: elements joined by ',' within a row, rows by ';'.
  const size_t cols = grid->cols == 0 ? items.size() : grid->cols;
  CellTextBuilder out;
  out.append("{");
  for (size_t i = 0; i < items.size() && !out.over(); ++i) {
    if (i > 0) out.append(i % cols == 0 ? ";" : ",");
    out.append(items[i]);
  }
  out.append("}");
  return out.finish();
}

FormulaResult fn_valuetotext(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return fail(std::move(v.error()));
  bool strict = false;
  if (args.size() > 1) {
    auto format = eval_number_arg(args[1], cells);
    if (!format) return fail(std::move(format.error()));
    strict = truncate_to_i64(*format) == 1;
  }
  if (strict && v->is_str()) {
    CellTextBuilder out;
    out.append(quoted_text(v->as_str()));
    return out.finish();
  }
  return Value::str(formula_value_to_text(*v));
}

constexpr FunctionEntry kTextJoinFunctions[] = {
    {"CONCAT", Arity::at_least(1), fn_concat},
    {"CONCATENATE", Arity::at_least(1), fn_concatenate},
    {"TEXTJOIN", Arity::at_least(3), fn_textjoin},
    {"ARRAYTOTEXT", Arity::between(1, 2), fn_arraytotext},
    {"VALUETOTEXT", Arity::at_least(1), fn_valuetotext},
};

}  // namespace

std::string array_to_text_item(const Value& value, bool strict) {
  if (value.is_str()) return strict ? quoted_text(value.as_str()) : std::string(value.as_str());
  if (value.is_array()) {
    const std::vector<std::string> items = array_to_text_items(value.as_array(), strict, array_to_text_item);
    return join_texts(items, ",");
  }
  return formula_value_to_text(value);
}

FunctionTable text_join_functions() { return kTextJoinFunctions; }

}  // namespace vorpane
