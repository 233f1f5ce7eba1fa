#include "formula/numeric_folds.h"

#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgPairArity[] = "{} requires 2 arguments";

// The numbers of an array's elements: numbers kept, the first Error ends with its code.
std::optional<ErrorCode> append_array_numbers(std::span<const Value> elements, std::vector<double>& out) {
  for (const Value& v : elements) {
    if (v.is_integer()) {
      out.push_back(static_cast<double>(v.as_integer()));
    } else if (v.is_float()) {
      out.push_back(v.as_float());
    } else if (v.is_date()) {
      out.push_back(static_cast<double>(v.as_date()));  // a date is the number of its day
    } else if (v.is_error()) {
      return v.as_error();
    }
  }
  return std::nullopt;
}

// The number of an Integer, Float or Date; nothing for every other kind.
std::optional<double> plain_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_float()) return v.as_float();
  if (v.is_date()) return static_cast<double>(v.as_date());
  return std::nullopt;
}

// The values with arrays opened one level, in order.
std::vector<Value> values_flattened_once(std::vector<Value> values) {
  if (std::none_of(values.begin(), values.end(), [](const Value& v) { return v.is_array() || v.is_vba_array(); })) {
    return values;
  }
  std::vector<Value> out;
  out.reserve(values.size());
  for (Value& v : values) {
    if (v.is_array() || v.is_vba_array()) {
      for (Value& element : value_into_values(std::move(v))) out.push_back(std::move(element));
    } else {
      out.push_back(std::move(v));
    }
  }
  return out;
}

}  // namespace

Result<std::vector<double>> eval_fold_numbers(FormulaArgs args, const SheetCells& cells) {
  auto numbers = eval_aggregate_numbers(args, cells);
  if (!numbers) {
    FormulaResult& failure = numbers.error();
    if (!failure) return fail(std::move(failure.error()));
    return error_failure(failure->is_error() ? failure->as_error() : ErrorCode::Value);
  }
  return std::move(*numbers);
}

Result<std::vector<double>> eval_numeric_args(FormulaArgs args, const SheetCells& cells) {
  auto numbers = eval_fold_numbers(args, cells);
  if (!numbers) return fail(std::move(numbers.error()));
  for (double x : *numbers) {
    if (std::isnan(x)) return error_failure(ErrorCode::Num);
  }
  return std::move(*numbers);
}

Result<NumberPairs> eval_paired_numeric_args(FormulaArgs args, const SheetCells& cells, std::string_view name) {
  if (args.size() != 2) return fail(fmt::format(kMsgPairArity, name));
  auto first = eval_arg_values(args[0], cells);
  if (!first) return fail(std::move(first.error()));
  auto second = eval_arg_values(args[1], cells);
  if (!second) return fail(std::move(second.error()));
  const std::vector<Value> xs = values_flattened_once(std::move(*first));
  const std::vector<Value> ys = values_flattened_once(std::move(*second));
  if (xs.size() != ys.size()) return error_failure(ErrorCode::NA);
  // Pairs stay together by position: a pair where either side is not a number is dropped whole,
  // so a text in one list never shifts the later pairs.
  NumberPairs pairs;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (xs[i].is_error()) return error_failure(xs[i].as_error());
    if (ys[i].is_error()) return error_failure(ys[i].as_error());
    const auto x = plain_number(xs[i]);
    const auto y = plain_number(ys[i]);
    if (!x || !y) continue;
    pairs.first.push_back(*x);
    pairs.second.push_back(*y);
  }
  if (pairs.first.empty()) return error_failure(ErrorCode::DivZero);
  return pairs;
}

std::optional<FormulaResult> fold_aggregate_numbers(FormulaArgs args, const SheetCells& cells,
                                                    absl::FunctionRef<void(std::span<const double>)> take,
                                                    TypedText typed_text) {
  const auto ends_with = [](ErrorCode code) { return std::optional<FormulaResult>(Value::error(code)); };
  std::vector<double> list;  // the numbers of an argument that is not a range
  for (const FormulaExpr& arg : args) {
    list.clear();
    if (arg.is(FormulaExprKind::Range)) {
      // The range reader's rule and limit, with the cells converted where they lie, a batch at a
      // time, instead of being copied into a list first.
      const RangeRect rect = range_rect(arg);
      if (rect.cell_count() > kMaxRangeArgumentCells) return ends_with(ErrorCode::Value);
      double batch[64];
      size_t filled = 0;
      std::optional<ErrorCode> error;
      const auto add = [&](const Value& v) {
        // A date is the number of its day: its payload is a whole number, as an Integer's is.
        if (v.is_integer() || v.is_date()) {
          batch[filled++] = static_cast<double>(v.as_integer());
        } else if (v.is_float()) {
          batch[filled++] = v.as_float();
        } else if (v.is_error()) {
          error = v.as_error();
          return false;
        }
        if (filled == std::size(batch)) {
          take(std::span<const double>(batch, filled));
          filled = 0;
        }
        return true;
      };
      const CellRect cell_rect{rect.first_row, rect.first_col, rect.last_row, rect.last_col};
      // Empty cells add nothing, so a column kept in a copy is read as a run of every position.
      const auto through = visit_column_windows(cells, cell_rect, [&](auto window, size_t n) {
        for (size_t k = 0; k < n; ++k) {
          if (!add(criterion_detail::window_at(window, k))) return false;
        }
        return true;
      });
      if (!through) visit_stored_cells_row_major(cells, cell_rect, [&](uint32_t, uint32_t, const Value& v) { return add(v); });
      if (error) return ends_with(*error);
      if (filled > 0) take(std::span<const double>(batch, filled));
      continue;
    }
    if (is_offset_call(arg)) {
      // OFFSET is read as the reference it designates; a failure to make it (#REF! for one that
      // leaves the sheet) is reported as OFFSET says it.
      auto values = eval_arg_values(arg, cells);
      if (!values) return std::optional<FormulaResult>(fail(std::move(values.error())));
      if (auto code = append_array_numbers(*values, list)) return ends_with(*code);
      take(list);
      continue;
    }
    auto v = eval_formula_expr(arg, cells);
    if (!v) return std::optional<FormulaResult>(fail(std::move(v.error())));  // a stop of the work
    if (arg.is(FormulaExprKind::CellRef) && !v->is_array() && !v->is_vba_array()) {
      // A cell met through a reference counts only when it holds a number, as a range's cells do:
      // its blank, text or logical is skipped, never converted.
      if (v->is_error()) return ends_with(v->as_error());
      if (const std::optional<double> x = plain_number(*v)) {
        list.push_back(*x);
        take(list);
      }
      continue;
    }
    if (v->is_array() || v->is_vba_array()) {
      const std::span<const Value> elements = v->is_array() ? std::span<const Value>(v->as_array())
                                                            : std::span<const Value>(v->as_vba_array().elements);
      if (auto code = append_array_numbers(elements, list)) return ends_with(*code);
      take(list);
      continue;
    }
    if (v->is_error()) return ends_with(v->as_error());
    if (typed_text == TypedText::Refused && v->is_str()) return ends_with(ErrorCode::Value);
    auto n = formula_value_to_number(*v);
    if (!n) return ends_with(ErrorCode::Value);
    list.push_back(*n);
    take(list);
  }
  return std::nullopt;
}

std::expected<std::vector<double>, FormulaResult> eval_aggregate_numbers(FormulaArgs args, const SheetCells& cells,
                                                                        TypedText typed_text) {
  std::vector<double> out;
  auto failure = fold_aggregate_numbers(
      args, cells, [&](std::span<const double> xs) { out.insert(out.end(), xs.begin(), xs.end()); }, typed_text);
  if (failure) return std::unexpected<FormulaResult>(std::move(*failure));
  return out;
}

std::vector<double> numbers_flattened_once(const std::vector<Value>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  const auto take = [&](const Value& v) {
    if (const std::optional<double> x = plain_number(v)) out.push_back(*x);
  };
  for (const Value& v : values) {
    if (v.is_array() || v.is_vba_array()) {
      for (const Value& element : v.is_array() ? v.as_array() : v.as_vba_array().elements) take(element);
    } else {
      take(v);
    }
  }
  return out;
}

std::vector<double> numbers_only(const std::vector<Value>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    if (const std::optional<double> x = plain_number(v)) out.push_back(*x);
  }
  return out;
}

Result<std::vector<double>> values_to_numbers(const std::vector<Value>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    auto n = formula_value_to_number(v);
    if (!n) return fail(std::move(n.error()));
    out.push_back(*n);
  }
  return out;
}

std::vector<double> numbers_or_zero(const std::vector<Value>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    auto n = formula_value_to_number(v);
    out.push_back(n ? *n : 0.0);
  }
  return out;
}

std::optional<ErrorCode> append_numbers_a(Value value, std::vector<double>& out) {
  // Arrays nest without limit, so their elements are walked with an explicit stack.
  std::vector<Value> pending;
  pending.push_back(std::move(value));
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    switch (v.tag()) {
      case ValueTag::Integer:
        out.push_back(static_cast<double>(v.as_integer()));
        break;
      case ValueTag::Date:
        out.push_back(static_cast<double>(v.as_date()));
        break;
      case ValueTag::Float:
        out.push_back(v.as_float());
        break;
      case ValueTag::Boolean:
        out.push_back(v.as_boolean() ? 1.0 : 0.0);
        break;
      case ValueTag::Str:
        out.push_back(0.0);
        break;
      case ValueTag::Error:
        return v.as_error();
      case ValueTag::Array:
      case ValueTag::VbaArray: {
        std::vector<Value> elements = value_into_values(std::move(v));
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) pending.push_back(std::move(*it));
        break;
      }
      case ValueTag::Empty:
      case ValueTag::Null:
      case ValueTag::Record:
        break;
    }
  }
  return std::nullopt;
}

SortDirections sort_directions_from_values(const std::vector<Value>& values) {
  SortDirections out;
  for (const Value& v : values) {
    if (v.is_integer() && (v.as_integer() == 1 || v.as_integer() == -1)) {
      out.directions.push_back(v.as_integer());
    } else if (v.is_float() && (v.as_float() == 1.0 || v.as_float() == -1.0)) {
      out.directions.push_back(v.as_float() > 0 ? 1 : -1);
    } else {
      out.invalid = true;
      break;
    }
  }
  return out;
}

}  // namespace vorpane
