// XLOOKUP and XMATCH: one search core over flat lists (linear or binary), returning either the
// 1-based position (XMATCH) or the element at that position of a second list (XLOOKUP). Range
// arguments are searched where their cells lie; only the binary modes take a list of them.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/lookup_search.h"
#include "formula/result_shapes.h"

#include <fmt/format.h>

#include <optional>

namespace vorpane {
namespace {

constexpr char kMsgXMatchArity[] = "XMATCH requires 2 to 4 arguments";
constexpr char kMsgXLookupArity[] = "XLOOKUP requires 3 to 6 arguments";
constexpr char kMsgUnsupportedSearchMode[] = "{}: unsupported search_mode {}";
constexpr char kMsgWildcardBinary[] = "{}: wildcard match_mode is incompatible with binary search";

// A mode argument: its code, nothing (the caller answers #VALUE!) or the evaluation's message.
// `fallback` when the argument is not written or left empty.
Result<std::optional<int32_t>> mode_arg(FormulaArgs args, size_t index, int32_t fallback, const SheetCells& cells) {
  if (!arg_given(args, index)) return std::optional<int32_t>(fallback);
  auto v = eval_formula_expr(args[index], cells);
  if (!v) return fail(std::move(v.error()));
  return lookup_mode_from_value(*v);
}

struct SearchOutcome {
  std::optional<size_t> position;
  std::optional<ErrorCode> error;  // an answer that bypasses if_not_found
};

// The search of both functions once the lists and modes are known.
Result<SearchOutcome> run_search(const ArgValues& list, const Value& lookup, int32_t match_mode, int32_t search_mode,
                                 std::string_view name) {
  if (search_mode == static_cast<int32_t>(LookupSearchMode::FirstToLast) ||
      search_mode == static_cast<int32_t>(LookupSearchMode::LastToFirst)) {
    if (match_mode == static_cast<int32_t>(LookupMatchMode::Exact)) {
      ArgValues::Reader reader(list);
      const LookupEquality equal(lookup);
      const auto p = find_in_windows(reader, list.size(), search_mode == -1,
                                     [&](auto v, size_t n) { return equal.window(v, n); });
      return SearchOutcome{p ? std::optional<size_t>(static_cast<size_t>(*p)) : std::nullopt, std::nullopt};
    }
    auto p = lookup_linear_search_in([&](auto&& f) { return list.each(f); }, lookup, match_mode, search_mode, name);
    if (!p) return fail(std::move(p.error()));
    return SearchOutcome{*p, std::nullopt};
  }
  if (search_mode == static_cast<int32_t>(LookupSearchMode::BinaryAscending) ||
      search_mode == static_cast<int32_t>(LookupSearchMode::BinaryDescending)) {
    if (match_mode == static_cast<int32_t>(LookupMatchMode::Wildcard)) return fail(fmt::format(kMsgWildcardBinary, name));
    const bool ascending = search_mode == static_cast<int32_t>(LookupSearchMode::BinaryAscending);
    const std::vector<Value> values = list.to_list();
    auto p = lookup_binary_search(values, lookup, ascending, match_mode, name);
    if (!p) return fail(std::move(p.error()));
    return SearchOutcome{*p, std::nullopt};
  }
  return fail(fmt::format(kMsgUnsupportedSearchMode, name, search_mode));
}

FormulaResult fn_xmatch(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup) return lookup;
  const FormulaExpr& array = args[1];
  if (array.is(FormulaExprKind::Range)) {
    const RangeRect rect = range_rect(array);
    if (rect.rows() > 1 && rect.cols() > 1) return Value::error(ErrorCode::Value);
  }
  auto values = ArgValues::open(array, cells);
  if (!values) return fail(std::move(values.error()));
  auto match_mode = mode_arg(args, 2, 0, cells);
  if (!match_mode) return fail(std::move(match_mode.error()));
  if (!*match_mode) return Value::error(ErrorCode::Value);
  auto search_mode = mode_arg(args, 3, 1, cells);
  if (!search_mode) return fail(std::move(search_mode.error()));
  if (!*search_mode) return Value::error(ErrorCode::Value);
  auto found = run_search(*values, *lookup, **match_mode, **search_mode, "XMATCH");
  if (!found) return fail(std::move(found.error()));
  if (found->error) return Value::error(*found->error);
  if (!found->position) return Value::error(ErrorCode::NA);
  return Value::integer(static_cast<int64_t>(*found->position) + 1);
}

// XLOOKUP's return array: a range read where its cells lie, or a computed block, with its rows and
// columns.
struct ReturnBlock {
  std::optional<ArgValues> range;
  std::vector<Value> values;
  uint64_t rows = 0;
  uint64_t cols = 0;
  [[nodiscard]] Value at(uint64_t i) const { return range ? range->at(i) : values[i]; }
};

Result<ReturnBlock> open_return_block(const FormulaExpr& arg, const SheetCells& cells) {
  if (arg.is(FormulaExprKind::Range)) {
    auto values = ArgValues::open(arg, cells);
    if (!values) return fail(std::move(values.error()));
    const RangeRect rect = range_rect(arg);
    return ReturnBlock{std::move(*values), {}, rect.rows(), rect.cols()};
  }
  auto grid = read_value_grid(arg, cells, true);
  if (!grid) return fail(std::move(grid.error()));
  const size_t n = grid->values.size();
  const bool shaped = grid->rows * grid->cols == n;
  return ReturnBlock{std::nullopt, std::move(grid->values), shaped ? grid->rows : n, shaped ? grid->cols : 1};
}

// What XLOOKUP gives for the key found at `position` of `count` keys: the element there when the
// return array is a list of as many values, else its row there (keys down a column) or its column
// there (keys along a row), which spills; #VALUE! when the return array fits the keys neither way.
FormulaResult returned_line(const ReturnBlock& block, size_t position, uint64_t count, bool keys_along_row) {
  if (block.rows * block.cols == count) return block.at(position);
  const bool by_row = !keys_along_row && block.rows == count;
  const bool by_col = !by_row && block.cols == count;
  if (!by_row && !by_col) return Value::error(ErrorCode::Value);
  const uint64_t n = by_row ? block.cols : block.rows;
  std::vector<Value> line;
  line.reserve(n);
  for (uint64_t k = 0; k < n; ++k) {
    line.push_back(block.at(by_row ? position * block.cols + k : k * block.cols + position));
  }
  return Value::array_grid(std::move(line), by_row ? static_cast<size_t>(n) : 1);
}

FormulaResult fn_xlookup(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup) return lookup;
  auto keys = ArgValues::open(args[1], cells);
  if (!keys) return fail(std::move(keys.error()));
  auto results = open_return_block(args[2], cells);
  if (!results) return fail(std::move(results.error()));
  const uint64_t count = keys->size();
  const bool keys_along_row = args[1].is(FormulaExprKind::Range) && range_rect(args[1]).rows() == 1 && count > 1;
  if (results->rows * results->cols != count && results->rows != count && results->cols != count) {
    return Value::error(ErrorCode::Value);
  }
  // An if_not_found written empty is no fallback: nothing found stays #N/A.
  std::optional<Value> if_not_found;
  if (arg_given(args, 3)) {
    auto v = eval_formula_expr(args[3], cells);
    if (!v) return v;
    if_not_found = std::move(*v);
  }
  auto match_mode = mode_arg(args, 4, 0, cells);
  if (!match_mode) return fail(std::move(match_mode.error()));
  if (!*match_mode) return Value::error(ErrorCode::Value);
  auto search_mode = mode_arg(args, 5, 1, cells);
  if (!search_mode) return fail(std::move(search_mode.error()));
  if (!*search_mode) return Value::error(ErrorCode::Value);
  auto found = run_search(*keys, *lookup, **match_mode, **search_mode, "XLOOKUP");
  if (!found) return fail(std::move(found.error()));
  if (found->error) return Value::error(*found->error);
  if (found->position) return returned_line(*results, *found->position, count, keys_along_row);
  if (if_not_found) return std::move(*if_not_found);
  return Value::error(ErrorCode::NA);
}

constexpr FunctionEntry kXLookupFunctions[] = {
    {"XMATCH", Arity::custom(2, 4, kMsgXMatchArity), fn_xmatch},
    {"XLOOKUP", Arity::custom(3, 6, kMsgXLookupArity), fn_xlookup},
};

}  // namespace

FunctionTable lookup_x_functions() { return kXLookupFunctions; }

}  // namespace vorpane
