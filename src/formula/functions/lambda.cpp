// LET, LAMBDA and ISOMITTED, and the functions that apply a LAMBDA to values: MAP, REDUCE, SCAN,
// BYROW, BYCOL and MAKEARRAY. The LAMBDA argument (a LAMBDA written in place, or a name a LET binds
// to one) is never evaluated as a value; it is read at its first application, so with nothing to
// apply it to even a malformed one written in place does not fail. Results
// are packaged: none gives Empty, one gives that value itself, more an Array with the rows and
// columns of the function's input. Where one value is wanted per element, row or column, an
// application giving an array of several is #CALC! there, so that no element is itself an array.
// The first failing application ends the call and what was collected is dropped.
#include "formula/arg_collect.h"
#include "formula/evaluation_limits.h"
#include "formula/formula_eval.h"
#include "formula/formula_scopes.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/iteration_helpers.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

namespace vorpane {
namespace {

constexpr char kMsgLetArity[] = "LET requires an odd number of arguments: LET(name, val, ..., result)";
constexpr char kMsgLetNames[] = "LET: name arguments must be identifiers";
constexpr char kMsgMapLengths[] = "MAP: all array arguments must have equal length";
constexpr char kMsgMakeArrayDims[] = "MAKEARRAY dimensions must be positive integers";

// The most elements MAKEARRAY builds, and the most cells BYROW and BYCOL read from a range.
constexpr uint64_t kMaxLambdaElements = 10'000'000;

FormulaResult fn_let(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  // The scope is on the stack from the start and takes each name as soon as its value is known, so
  // each value sees the names bound before it. A LAMBDA bound to a name closes over what is bound
  // so far and is callable by that name in the values after it and in the body.
  const FormulaScopeGuard guard{FormulaScope()};
  ScopeArrayCharge charge;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (!is_bare_name(args[i])) return fail(kMsgLetNames);
    auto lambda = close_lambda(args[i + 1]);
    if (!lambda) return fail(std::move(lambda.error()));
    if (*lambda) {
      formula_scope_bind_lambda(args[i].name(), std::move(*lambda));
      continue;
    }
    auto v = eval_value_to_bind(args[i + 1], cells);
    if (!v) return v;
    if (auto held = charge.hold(*v); !held) return fail(std::move(held.error()));
    formula_scope_bind(args[i].name(), std::move(*v));
  }
  return eval_formula_expr(args.back(), cells);
}

// A LAMBDA that is not applied: a marker text; its arguments are neither checked nor evaluated.
FormulaResult fn_lambda(FormulaArgs, const SheetCells&, const FunctionSelector&) { return unapplied_lambda_value(); }

FormulaResult fn_isomitted(FormulaArgs args, const SheetCells&, const FunctionSelector&) {
  const FormulaExpr& arg = args[0];
  if (arg.is(FormulaExprKind::Missing)) return Value::boolean(true);
  if (is_bare_name(arg)) return Value::boolean(formula_scope_is_omitted(arg.name()));
  return Value::boolean(false);
}

// The results as one value; `cols` to a row when given (0: one row).
FormulaResult packaged(Result<std::vector<Value>> results, size_t cols = 0) {
  if (!results) return fail(std::move(results.error()));
  return grid_into_value(std::move(*results), cols);
}

// The number of columns of an array argument's block (0 when it has no rows and columns to keep).
size_t block_columns(const ValueGrid& grid) {
  return grid.rows * grid.cols == grid.values.size() ? grid.cols : 0;
}

// MAP's results take the rows and columns of its first array.
FormulaResult fn_map(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto first = read_value_grid(args[0], cells, true);
  if (!first) return fail(std::move(first.error()));
  const size_t cols = block_columns(*first);
  auto lists = eval_arg_value_lists(args, 1, args.size() - 1, cells);
  if (!lists) return fail(std::move(lists.error()));
  lists->insert(lists->begin(), std::move(first->values));
  const size_t n = lists->front().size();
  for (const ValueRow& list : *lists) {
    if (list.size() != n) return fail(kMsgMapLengths);
  }
  return packaged(map_step(*lists, 0, n, args.back(), cells), cols);
}

// REDUCE and SCAN: the accumulator starts as the first argument's value and becomes each
// application's result, whatever its kind (REDUCE may so build an array). SCAN also collects every
// accumulator, #CALC! for one that is an array.
FormulaResult fold_with_lambda(FormulaArgs args, const SheetCells& cells, bool collect) {
  auto acc = eval_formula_expr(args[0], cells);
  if (!acc) return acc;
  auto grid = read_value_grid(args[1], cells, true);
  if (!grid) return fail(std::move(grid.error()));
  std::vector<Value>* values = &grid->values;
  LambdaApplier apply(args[2], cells);
  LambdaArgument pair[2];
  std::vector<Value> steps;
  if (collect) steps.reserve(values->size());
  // The accumulators SCAN keeps, and the one REDUCE carries on, count as an element-by-element
  // result's memory does.
  const ArrayResultMemory memory;
  for (Value& v : *values) {
    pair[0] = std::move(*acc);
    pair[1] = std::move(v);
    acc = apply(pair);
    if (!acc) return acc;
    if (memory.too_large()) [[unlikely]] return fail(memory.message(collect ? "SCAN" : "REDUCE"));
    // The accumulator goes on as it is; SCAN's own element must be one value.
    if (collect) steps.push_back(lambda_element_of(*acc));
  }
  // SCAN's accumulators take the rows and columns of the array.
  if (collect) return grid_into_value(std::move(steps), block_columns(*grid));
  return acc;
}

FormulaResult fn_reduce(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return fold_with_lambda(args, cells, false);
}
FormulaResult fn_scan(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return fold_with_lambda(args, cells, true);
}

// BYROW (selector flag set) and BYCOL. A range written as such is read straight from the cells, one
// row or column per application, corners as written; any other argument (a computed array, a LET
// name, one value) by its rows and columns as it evaluated.
FormulaResult fn_by_line(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool by_row = selector.flag;
  const FormulaExpr& data = args[0];
  if (data.is(FormulaExprKind::Range)) {
    if (by_row ? data.row1() > data.row2() : data.col1() > data.col2()) return Value();
    // These reads are exempt from the collectors' 1,000,000-cell limit, but not unbounded: a
    // range of billions of cells would run the process out of memory and time.
    if (range_rect(data).cell_count() > kMaxLambdaElements) {
      return fail(fmt::format(kMsgRangeOverElementLimit, by_row ? "BYROW" : "BYCOL"));
    }
    const CellRect rect{data.row1(), data.col1(), data.row2(), data.col2()};
    const size_t lines = by_row ? 1 : static_cast<size_t>(data.col2() - data.col1() + 1);
    return packaged(by_row ? byrow_step(cells, rect, args[1]) : bycol_step(cells, rect, args[1]), lines);
  }
  auto grid = read_value_grid(data, cells, false);
  if (!grid) return fail(std::move(grid.error()));
  const size_t lines = by_row ? 1 : grid->cols;
  return packaged(by_row ? byrow_grid_step(*grid, args[1], cells) : bycol_grid_step(*grid, args[1], cells), lines);
}

// A MAKEARRAY dimension: a finite whole number of at least 1, saturated to 64 bits.
Result<double> dimension_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_number(*v);
}

uint64_t saturated_count(double x) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  return x >= kTwoTo64 ? UINT64_MAX : static_cast<uint64_t>(x);
}

FormulaResult fn_makearray(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto rows = dimension_arg(args[0], cells);
  if (!rows) return fail(std::move(rows.error()));
  auto cols = dimension_arg(args[1], cells);
  if (!cols) return fail(std::move(cols.error()));
  for (double d : {*rows, *cols}) {
    if (!std::isfinite(d) || d != std::trunc(d) || d < 1) return fail(kMsgMakeArrayDims);
  }
  const uint64_t r = saturated_count(*rows);
  const uint64_t c = saturated_count(*cols);
  uint64_t count = 0;
  if (__builtin_mul_overflow(r, c, &count)) return fail(fmt::format(kMsgDimensionsTooLarge, "MAKEARRAY"));
  if (count > kMaxLambdaElements) return fail(fmt::format(kMsgDimensionsOverElementLimit, "MAKEARRAY"));
  if (count > array_result_limit()) return fail(array_result_limit_message("MAKEARRAY", count));
  LambdaApplier apply(args[2], cells);
  LambdaArgument pair[2];
  return packaged(collect_lambda_steps("MAKEARRAY", count, [&](size_t k) {
    pair[0] = Value::integer(static_cast<int64_t>(k / c + 1));
    pair[1] = Value::integer(static_cast<int64_t>(k % c + 1));
    return lambda_element_value(apply(pair));
  }), static_cast<size_t>(c));
}

constexpr FunctionEntry kLambdaFunctions[] = {
    {"LET", Arity::pairs_after(1, kMsgLetArity), fn_let},
    {"LAMBDA", Arity::any(), fn_lambda},
    {"ISOMITTED", Arity::exactly(1), fn_isomitted},
    {"MAP", Arity::at_least(2), fn_map},
    {"REDUCE", Arity::custom(3, Arity::kUnbounded, "REDUCE requires 3 arguments: REDUCE(initial, array, LAMBDA(acc,x,body))"),
     fn_reduce},
    {"SCAN", Arity::custom(3, Arity::kUnbounded, "SCAN requires 3 arguments: SCAN(initial, array, LAMBDA(acc,x,body))"),
     fn_scan},
    {"BYROW", Arity::custom(2, Arity::kUnbounded, "BYROW requires 2 arguments"), fn_by_line, {.flag = true}},
    {"BYCOL", Arity::custom(2, Arity::kUnbounded, "BYCOL requires 2 arguments"), fn_by_line, {.flag = false}},
    {"MAKEARRAY", Arity::exactly(3), fn_makearray},
};

}  // namespace

FunctionTable lambda_functions() { return kLambdaFunctions; }

}  // namespace vorpane
