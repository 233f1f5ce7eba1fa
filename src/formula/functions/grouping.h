// The aggregate argument of GROUPBY and PIVOTBY: one item or an HSTACK / VSTACK of items, each a
// text such as "sum", a bare function name such as SUM, or a LAMBDA of one or two parameters, and
// the reduction of one group's values by one item. The reduction's messages begin with "GROUPBY:"
// whichever function called it.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"

#include <optional>
#include <span>
#include <vector>

namespace vorpane {

class SheetCells;

// SideBySide: a single item or the items of HSTACK; Stacked: the items of VSTACK.
enum class AggregateLayout : uint8_t { SideBySide = 0, Stacked = 1 };

// One aggregate item: the expression as written, not evaluated.
struct GroupAggregate {
  const FormulaExpr* expr = nullptr;
};

struct GroupAggregates {
  std::vector<GroupAggregate> items;
  AggregateLayout layout = AggregateLayout::SideBySide;
};

// The items of the function argument, or nothing when the caller returns #VALUE! (an HSTACK or
// VSTACK without arguments, or an item that is neither a text, a bare name nor a LAMBDA).
std::optional<GroupAggregates> parse_group_aggregates(const FormulaExpr& argument);

// One group's values reduced by the item; `relative` is seen only by a LAMBDA of two or more
// parameters. Evaluates nothing but a LAMBDA body.
FormulaResult apply_group_aggregate(const GroupAggregate& item, std::span<const Value> values,
                                    std::span<const Value> relative, const SheetCells& cells);

// ---- Keys shared by GROUPBY and PIVOTBY

// The hash of a key's equality class under the loose key equality (numbers by value, texts by
// their ASCII-lower-cased bytes), or nothing when a field can equal nothing (an error, Null, an
// array, a record). Keys that are equal always share a hash.
std::optional<size_t> group_key_hash(std::span<const Value> key);
// Field by field formula_values_equal; the keys have the same length.
bool group_keys_equal(std::span<const Value> a, std::span<const Value> b);
// One key field in sorting, by compare_formula_values (numbers, then texts without regard to
// case, then logicals). Negative, zero or positive.
int compare_group_key_values(const Value& a, const Value& b);

}  // namespace vorpane
