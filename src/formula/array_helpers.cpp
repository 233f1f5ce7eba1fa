/*
 * Independent steps on value lists that share no state: selecting rows or values, flattening a
 * value and stretching it to a length. Lists to be consumed come in by value, so a caller that
 * moves its list in avoids copying the elements.
 */
#include "formula/array_helpers.h"

#include "formula/formula_eval.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <algorithm>

namespace vorpane {

std::vector<ValueRow> keep_distinct_rows(std::vector<ValueRow> rows, std::span<const size_t> counts,
                                         bool exactly_once) {
  if (!exactly_once) return rows;
  std::vector<ValueRow> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i is paired with counts[i], and a row without a count is dropped: counts 1, 2, 1 keep
    // the first and third rows.
    if (i < counts.size() && counts[i] == 1) out.push_back(std::move(rows[i]));
  }
  return out;
}

std::vector<Value> drop_unique_positions(std::vector<PositionedValue> values) {
  std::vector<Value> out;
  out.reserve(values.size());
  for (PositionedValue& p : values) out.push_back(std::move(p.value));
  return out;
}

std::vector<ValueRow> pivot_group_keys(std::vector<PivotGroup> groups) {
  std::vector<ValueRow> out;
  out.reserve(groups.size());
  for (PivotGroup& g : groups) out.push_back(std::move(g.key));
  return out;
}

std::vector<Value> tocol_ignore_filter(std::vector<Value> values, int64_t ignore) {
  const bool drop_empty = ignore == 1 || ignore == 3;
  const bool drop_errors = ignore == 2 || ignore == 3;
  // Code 0 returns here, before the list is scanned.
  if (!drop_empty && !drop_errors) return values;
  std::erase_if(values, [&](const Value& v) { return (drop_empty && v.is_empty()) || (drop_errors && v.is_error()); });
  return values;
}

std::optional<std::vector<Value>> eval_arg_elements(const FormulaExpr& arg, const SheetCells& cells,
                                                    std::string& failure) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) {
    // Written only on failure, so the caller must test the returned optional, not this text.
    failure = std::move(v.error());
    return std::nullopt;
  }
  return value_into_values(std::move(*v));
}

Value pick_broadcast_element(std::span<const Value> list, size_t n, size_t i) {
  // Tested first, so a single element serves every position and i is not used as an index.
  if (list.size() == 1) return list[0];
  if (list.size() == n) return list[i];
  return Value::error(ErrorCode::Value);
}

std::optional<std::vector<Value>> broadcast_values_to_len(Value value, size_t n) {
  std::vector<Value> elements = value_into_values(std::move(value));
  // An exact match is handed on without copying, including an empty list for n = 0. Otherwise a
  // lone 7 with n = 3 becomes 7, 7, 7.
  if (elements.size() == n) return elements;
  if (elements.size() != 1) return std::nullopt;
  return std::vector<Value>(n, elements[0]);
}

void append_char_ranges(std::span<const char32_t> first, std::span<const char32_t> second,
                        std::span<const char32_t> third, std::string& out) {
  // Counts one byte per character, exact for ASCII; longer encodings make the string grow further.
  out.reserve(out.size() + first.size() + second.size() + third.size());
  for (std::span<const char32_t> part : {first, second, third}) {
    for (char32_t c : part) append_utf8(out, c);
  }
}

}  // namespace vorpane
