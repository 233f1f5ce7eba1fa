// Small steps of the array functions on lists of values: the final selections of UNIQUE and
// PIVOTBY, the ignore filter of TOCOL and TOROW, one argument as a flat element list, the
// broadcast of a branch or case value to n positions, and the text assembly of REPLACE. Element
// order is kept; consumed lists are moved, not copied.
#pragma once

#include "formula/formula_ast.h"
#include "types/error_code.h"
#include "types/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane {

class SheetCells;

using ValueRow = std::vector<Value>;

// The distinct rows that stay: all of them, or with `exactly_once` only those counted once.
std::vector<ValueRow> keep_distinct_rows(std::vector<ValueRow> rows, std::span<const size_t> counts,
                                         bool exactly_once);

struct PositionedValue {
  size_t position = 0;
  Value value;
};
// The values in list order, their positions dropped.
std::vector<Value> drop_unique_positions(std::vector<PositionedValue> values);

struct PivotGroup {
  ValueRow key;
  ValueRow aggregates;  // what the group was sorted by
};
// The key rows in the groups' current order.
std::vector<ValueRow> pivot_group_keys(std::vector<PivotGroup> groups);

// TOCOL and TOROW's ignore code (validated by them to 0..3): 0 keeps all, 1 drops Empty values,
// 2 drops error values, 3 both. An empty text is not Empty.
std::vector<Value> tocol_ignore_filter(std::vector<Value> values, int64_t ignore);

// One argument evaluated into its elements (an array's elements, any other value alone). A failure
// message goes to `failure` and nothing is returned: the caller stops.
std::optional<std::vector<Value>> eval_arg_elements(const FormulaExpr& arg, const SheetCells& cells,
                                                    std::string& failure);

// Element i of a list broadcast to n positions: the only element of a one-element list, element i
// of an n-element list, #VALUE! for any other length (the caller then answers #VALUE! whole).
Value pick_broadcast_element(std::span<const Value> list, size_t n, size_t i);
// A value's elements broadcast to n positions; nothing when its element count is neither 1 nor n.
std::optional<std::vector<Value>> broadcast_values_to_len(Value value, size_t n);

// Appends the characters of the three sequences in order, UTF-8 encoded.
void append_char_ranges(std::span<const char32_t> first, std::span<const char32_t> second,
                        std::span<const char32_t> third, std::string& out);

}  // namespace vorpane
