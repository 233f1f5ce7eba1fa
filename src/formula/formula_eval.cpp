#include "formula/formula_eval.h"

#include "types/unicode.h"

#include "formula/arg_collect.h"
#include "formula/formula_cell_place.h"
#include "formula/formula_cells.h"
#include "formula/formula_failure.h"
#include "formula/formula_parser.h"
#include "formula/formula_scopes.h"
#include "formula/function_dispatch.h"
#include "formula/function_parameters.h"
#include "formula/functions/array.h"
#include "formula/reference_sheets.h"
#include "formula/result_shapes.h"
#include "formula/sheet_bands.h"
#include "formula/value_order.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/work_meter.h"
#include "types/stack_guard.h"
#include "types/unicode_case.h"
#include "workbook/sheet_registry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

thread_local FormulaSheetPosition t_sheet_position;
thread_local FormulaCellPlace t_formula_cell;
thread_local ReferenceSheets t_reference_sheets;

FormulaResult eval_node(const FormulaExpr& expr, const SheetCells& cells);

// Whether a range of several cells where one value is wanted stands for its cell in the formula's
// row or column (FormulaCellScope): off, not looked up yet, or on. Calls that take ranges and
// arrays turn it off for what they evaluate.
enum class RangeIntersection : uint8_t { Off, Unresolved, On };
thread_local RangeIntersection t_intersection = RangeIntersection::Off;
thread_local const SheetCells* t_intersection_sheet = nullptr;

// Whether ranges intersect here; the formula's kind is looked up the first time it is asked.
bool intersects_ranges() {
  if (t_intersection == RangeIntersection::Unresolved) [[unlikely]] {
    const FormulaCellPlace own = t_formula_cell;
    const bool one_cell = t_intersection_sheet != nullptr &&
                          t_intersection_sheet->formula_array_kind(own.row, own.col) == FormulaArrayKind::FirstElement;
    t_intersection = one_cell ? RangeIntersection::On : RangeIntersection::Off;
  }
  return t_intersection == RangeIntersection::On;
}

// Turns intersection off for as long as it lives: what a function taking ranges or arrays
// evaluates keeps them whole.
class IntersectionOff {
 public:
  IntersectionOff() noexcept : saved_(t_intersection) { t_intersection = RangeIntersection::Off; }
  ~IntersectionOff() { t_intersection = saved_; }
  IntersectionOff(const IntersectionOff&) = delete;
  IntersectionOff& operator=(const IntersectionOff&) = delete;

 private:
  RangeIntersection saved_;
};

// A range where one value is wanted, intersected with the formula's own cell: one column gives its
// cell in the formula's row, one row its cell in the formula's column, one cell that cell; no
// common cell, or a block of several rows and columns, is #VALUE!. A range lowered into a band of
// a combined workbook view is met in that band.
Value intersected_value(const FormulaExpr& range, const SheetCells& cells) {
  const RangeRect rect = range_rect(range);
  const FormulaCellPlace own = t_formula_cell;
  if (rect.cell_count() == 1) return read_cell_value(cells, rect.first_row, rect.first_col);
  if (rect.first_col == rect.last_col) {
    const uint64_t row = uint64_t{rect.first_row - rect.first_row % kSheetBandHeight} + own.row;
    if (own.row == 0 || row < rect.first_row || row > rect.last_row) return Value::error(ErrorCode::Value);
    return read_cell_value(cells, static_cast<uint32_t>(row), rect.first_col);
  }
  if (rect.first_row == rect.last_row) {
    if (own.col < rect.first_col || own.col > rect.last_col) return Value::error(ErrorCode::Value);
    return read_cell_value(cells, rect.first_row, own.col);
  }
  return Value::error(ErrorCode::Value);
}

// The elements of an array operand, or the value itself as a one-element list.
std::span<const Value> operand_elements(const Value& v) {
  if (v.is_array()) return v.as_array();
  if (v.is_vba_array()) return v.as_vba_array().elements;
  return std::span<const Value>(&v, 1);
}

bool is_array_operand(const Value& v) { return v.is_array() || v.is_vba_array(); }

FormulaResult broadcast(const FormulaExpr& expr, const Value& left, const Value& right, const SheetCells& cells) {
  const std::span<const Value> lhs = operand_elements(left);
  const std::span<const Value> rhs = operand_elements(right);
  const auto shape_of = [&](const FormulaExpr& operand, const Value& v, size_t count) -> Shape {
    if (v.is_array() && v.array_cols() != 0) return Shape{count / v.array_cols(), v.array_cols()};
    return is_array_operand(v) ? formula_expr_shape(operand, cells, count) : Shape{1, 1};
  };
  const Shape ls = shape_holding(shape_of(expr.left(), left, lhs.size()), lhs.size());
  const Shape rs = shape_holding(shape_of(expr.right(), right, rhs.size()), rhs.size());
  const Shape out_shape = broadcast_shape(ls, rs);
  const size_t rows = out_shape.rows;
  const size_t cols = out_shape.cols;
  std::vector<Value> out;
  out.reserve(rows * cols);
  const ArrayResultMemory memory;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      // Cheap per element, but millions of them (and the memory they fill) take a good part of a
      // second: charged as cell reads, a few thousand elements at a time.
      if ((out.size() & 4095) == 0 && work_must_stop(4096 * kWorkUnitsPerCell)) [[unlikely]] {
        return fail(work_stop_message());
      }
      const std::optional<size_t> li = broadcast_index(ls, r, c);
      const std::optional<size_t> ri = broadcast_index(rs, r, c);
      if (!li || !ri) {
        out.push_back(Value::error(ErrorCode::NA));
        continue;
      }
      // An element the operator cannot take is that element's error value, as it would be alone.
      auto element = apply_binary_op(expr.op(), lhs[*li], rhs[*ri]);
      if (!element) [[unlikely]] {
        element = failure_as_error_value(std::move(element));
        if (!element) return element;
      }
      out.push_back(std::move(*element));
      if (memory.too_large()) [[unlikely]] return fail(memory.message(formula_binary_op_text(expr.op())));
    }
  }
  return Value::array_grid(std::move(out), cols);
}

// The value of an operand that is a cell reference or a number, read in place where it is stored
// (`scratch` holds it otherwise); nullptr for any other operand. Gives what eval_node gives.
const Value* leaf_operand(const FormulaExpr& operand, const SheetCells& cells, Value& scratch) {
  if (operand.is(FormulaExprKind::CellRef)) {
    if (const Value* v = formula_cell_value(cells, operand.row(), operand.col())) return v;
    return &scratch;  // an absent cell reads as Empty
  }
  if (operand.is(FormulaExprKind::Number)) {
    scratch = formula_number_value(operand.number_value());
    return &scratch;
  }
  return nullptr;
}

// An operand: a range of more than one cell is the block of its cells' values (an operator
// applies to it element by element), anything else its value. Inlined: every operator of every
// formula passes here, and nearly all operands are not ranges.
[[gnu::always_inline]] inline FormulaResult eval_operand(const FormulaExpr& operand, const SheetCells& cells) {
  if (operand.is(FormulaExprKind::Range) && (operand.row1() != operand.row2() || operand.col1() != operand.col2())) [[unlikely]] {
    if (intersects_ranges()) return intersected_value(operand, cells);
    auto values = eval_arg_values(operand, cells);
    if (!values) return fail(std::move(values.error()));
    const uint32_t cols = operand.col1() > operand.col2() ? operand.col1() - operand.col2() + 1
                                                          : operand.col2() - operand.col1() + 1;
    return Value::array_grid(std::move(*values), cols);
  }
  return eval_node(operand, cells);
}

FormulaResult eval_binary(const FormulaExpr& expr, const SheetCells& cells) {
  // Two operands read in place (A1+1, B2>C2): no copy of either value and no result per operand.
  // The stack is checked once, where evaluating the left operand would check it.
  Value left_scratch;
  Value right_scratch;
  if (const Value* l = leaf_operand(expr.left(), cells, left_scratch)) {
    if (const Value* r = leaf_operand(expr.right(), cells, right_scratch)) {
      if (native_stack_low()) return fail(kMsgNotEnoughStack);
      if (l->is_error()) return *l;
      if (r->is_error()) return *r;
      if (!is_array_operand(*l) && !is_array_operand(*r)) return apply_binary_op(expr.op(), *l, *r);
      return broadcast(expr, *l, *r, cells);
    }
  }
  auto left = eval_operand(expr.left(), cells);
  if (!left) return left;
  if (expr.right().is(FormulaExprKind::CellRef) || expr.right().is(FormulaExprKind::Number)) {
    // A cell or number on the right (A1*B1+1) is read in place, after the stack check that
    // evaluating it would make.
    if (native_stack_low()) return fail(kMsgNotEnoughStack);
    const Value* r = leaf_operand(expr.right(), cells, right_scratch);
    if (left->is_error()) return left;
    if (r->is_error()) return *r;
    if (!is_array_operand(*left) && !is_array_operand(*r)) return apply_binary_op(expr.op(), *left, *r);
    return broadcast(expr, *left, *r, cells);
  }
  auto right = eval_operand(expr.right(), cells);
  // The right operand's own failure is its error value further up; an error on the left comes
  // first, as it would against that value.
  if (!right) [[unlikely]] return left->is_error() && !failure_ends_recalculation(right.error()) ? left : right;
  if (left->is_error()) return left;
  if (right->is_error()) return right;
  if (!is_array_operand(*left) && !is_array_operand(*right)) return apply_binary_op(expr.op(), *left, *right);
  return broadcast(expr, *left, *right, cells);
}

FormulaResult eval_negate(const FormulaExpr& expr, const SheetCells& cells) {
  auto operand = eval_operand(expr.operand(), cells);
  if (!operand) return operand;
  switch (operand->tag()) {
    case ValueTag::Integer:
      // Two's complement: the most negative integer stays as it is.
      return Value::integer(static_cast<int64_t>(0ULL - static_cast<uint64_t>(operand->as_integer())));
    case ValueTag::Float:
      return Value::number(-operand->as_float());
    case ValueTag::Array:
    case ValueTag::VbaArray: {
      const bool grid = operand->is_array();
      const uint32_t cols = grid ? operand->array_cols() : 0;
      std::vector<Value> negated = values_to_negated_numbers(value_into_values(std::move(*operand)));
      // A negation the work meter stopped part way is no value.
      if (work_stopped()) [[unlikely]] return fail(work_stop_message());
      return grid ? Value::array_grid(std::move(negated), cols) : Value::array(std::move(negated));
    }
    default:
      return negated_number(*operand);
  }
}

// ---- Functions lifted over arrays: a parameter that takes one value, given an array.

// Sorted: functions whose result is an array when any argument is (besides the lifted ones).
constexpr std::array<std::string_view, 9> kArrayPassingFunctions = {
    "CHOOSE", "COLUMN", "IF", "IFERROR", "IFNA", "IFS", "INDEX", "ROW", "XLOOKUP",
};

// Sorted: functions whose result may be an array whatever their arguments.
constexpr std::array<std::string_view, 36> kArrayFunctions = {
    "BYCOL", "BYROW", "CHOOSECOLS", "CHOOSEROWS", "DROP", "EXPAND", "FILTER", "FREQUENCY", "GROUPBY",
    "GROWTH", "HSTACK", "INDIRECT", "LINEST", "LOGEST", "MAKEARRAY", "MAP", "MINVERSE", "MMULT", "MUNIT",
    "OFFSET", "PIVOTBY", "RANDARRAY", "SCAN", "SEQUENCE", "SORT", "SORTBY", "TAKE", "TEXTSPLIT", "TOCOL",
    "TOROW", "TRANSPOSE", "TREND", "UNIQUE", "VSTACK", "WRAPCOLS", "WRAPROWS",
};

template <size_t N>
bool listed_function_name(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::binary_search(list.begin(), list.end(), name);
}

bool may_hold_array_value(const FormulaExpr& e);

// An argument whose value is one value without looking further: a cell, a literal, a gap.
[[gnu::always_inline]] inline bool plain_one_value(const FormulaExpr& a) {
  return a.is(FormulaExprKind::CellRef) || a.is(FormulaExprKind::Number) || a.is(FormulaExprKind::Text) ||
         a.is(FormulaExprKind::Boolean) || a.is(FormulaExprKind::Missing);
}

// Whether an operator's operands reach a range of several cells through operators alone.
bool operator_reaches_range(const FormulaExpr& e) {
  switch (e.kind()) {
    case FormulaExprKind::Range:
      return e.row1() != e.row2() || e.col1() != e.col2();
    case FormulaExprKind::Binary:
      return operator_reaches_range(e.left()) || operator_reaches_range(e.right());
    case FormulaExprKind::Negate:
      return operator_reaches_range(e.operand());
    default:
      return false;
  }
}

// Whether some argument in a one-value position may hold an array: the call is then lifted.
bool lifts_over_arguments(const ParameterKinds& kinds, FormulaArgs args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (plain_one_value(args[i]) || !kinds.takes_one_value(i)) continue;
    if (may_hold_array_value(args[i])) return true;
  }
  return false;
}

bool may_hold_array_value(const FormulaExpr& e) {
  switch (e.kind()) {
    case FormulaExprKind::Range:
      return e.row1() != e.row2() || e.col1() != e.col2();
    case FormulaExprKind::Binary:
      return may_hold_array_value(e.left()) || may_hold_array_value(e.right());
    case FormulaExprKind::Negate:
      return may_hold_array_value(e.operand());
    case FormulaExprKind::Call: {
      const FormulaArgs args = e.args();
      if (args.empty()) {
        const std::optional<Value> bound = formula_scope_lookup(e.name());
        return bound && (bound->is_array() || bound->is_vba_array());
      }
      const std::string_view name = e.name();
      if (listed_function_name(kArrayFunctions, name)) return true;
      if (const ParameterKinds* kinds = function_parameter_kinds(name); kinds != nullptr && lifts_over_arguments(*kinds, args)) {
        return true;
      }
      if (!listed_function_name(kArrayPassingFunctions, name)) return false;
      return std::any_of(args.begin(), args.end(), [](const FormulaExpr& a) { return may_hold_array_value(a); });
    }
    default:
      return false;
  }
}

// Of a subtree: whether its value may be an array, and whether an array meets an operator or a
// lifted function somewhere in it. One pass, so a long operator chain costs its length.
struct ArrayUse {
  bool may_hold = false;
  bool computes = false;
};

ArrayUse array_use(const FormulaExpr& e) {
  switch (e.kind()) {
    case FormulaExprKind::Range:
      return {e.row1() != e.row2() || e.col1() != e.col2(), false};
    case FormulaExprKind::Binary: {
      const ArrayUse l = array_use(e.left());
      const ArrayUse r = array_use(e.right());
      const bool may_hold = l.may_hold || r.may_hold;
      return {may_hold, may_hold || l.computes || r.computes};
    }
    case FormulaExprKind::Negate: {
      const ArrayUse o = array_use(e.operand());
      return {o.may_hold, o.may_hold || o.computes};
    }
    case FormulaExprKind::Call: {
      const std::string_view name = e.name();
      const ParameterKinds* kinds = function_parameter_kinds(name);
      ArrayUse args;
      bool lifted = false;
      for (size_t i = 0; i < e.args().size(); ++i) {
        const ArrayUse u = array_use(e.args()[i]);
        args.may_hold = args.may_hold || u.may_hold;
        args.computes = args.computes || u.computes;
        lifted = lifted || (kinds != nullptr && kinds->takes_one_value(i) && u.may_hold);
      }
      if (listed_function_name(kArrayFunctions, name)) return {true, args.computes};
      if (lifted) return {true, true};
      if (listed_function_name(kArrayPassingFunctions, name)) return args;
      return {false, args.computes};
    }
    default:
      return {};
  }
}

// The name of the i-th placeholder argument: a byte no formula name holds, then the position.
std::string lifted_placeholder_name(size_t i) { return std::string("\x01") + std::to_string(i); }

// Whether an argument taken whole by a lifted call is evaluated once and handed to every
// application as its value: a computation is; a reference, a literal, a name and the calls that
// give references (OFFSET, INDIRECT) or functions (LAMBDA) are passed as written.
bool evaluated_once_for_lifting(const FormulaExpr& a) {
  switch (a.kind()) {
    case FormulaExprKind::Binary:
    case FormulaExprKind::Negate:
    case FormulaExprKind::LambdaCall:
      return true;
    case FormulaExprKind::Call:
      return !a.args().empty() && !ascii_iequals(a.name(), "OFFSET") && !ascii_iequals(a.name(), "INDIRECT") &&
             !ascii_iequals(a.name(), "LAMBDA");
    default:
      return false;
  }
}

// A lifted call: a function applied to each element of the arrays given where it takes one value
// (MOD(SEQUENCE(3), 2), LEN(A1:A3), VLOOKUP(A1:A3, G1:H5, 2, FALSE), COUNTIF(A1:A5, A1:A3)). Every
// one-value argument is evaluated once and broadcast to one block (a line of one row or one column
// stretches across the other lines; past a shorter argument's end it holds #N/A); the function is
// called once per position with that position's values bound to placeholder names, so n elements
// cost n calls. An argument taken whole goes to every call as written, or as its value computed
// once. Arguments that turn out to hold one value each give the one result as it is.
FormulaResult eval_lifted_call(const FormulaExpr& call, const ParameterKinds& kinds, const SheetCells& cells,
                               bool intersecting) {
  const FormulaArgs args = call.args();
  std::vector<ValueGrid> grids(args.size());
  std::vector<std::string> names(args.size());
  std::vector<FormulaExpr> placeholders;
  placeholders.reserve(args.size());
  FormulaScope whole;  // the arguments taken whole and computed once
  // Their values: every call may walk them all (RANK, LARGE, AVERAGEIF, IRR over a computed list),
  // so each call is charged for them, and a lift of n calls over a list of m values keeps to the
  // deadline however large n x m grows.
  uint64_t whole_values = 0;
  size_t rows = 1;
  size_t cols = 1;
  bool any_array = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const FormulaExpr& arg = args[i];
    if (arg.is(FormulaExprKind::Missing)) {
      placeholders.push_back(FormulaExpr::missing());
      continue;
    }
    names[i] = lifted_placeholder_name(i);
    placeholders.push_back(FormulaExpr::call(names[i], {}));
    if (!kinds.takes_one_value(i)) {
      if (!evaluated_once_for_lifting(arg)) {
        names[i].clear();
        placeholders.back() = arg;
        continue;
      }
      std::optional<IntersectionOff> whole_arrays;
      if (intersecting) whole_arrays.emplace();
      auto v = eval_formula_expr(arg, cells);
      if (!v) return v;
      if (v->is_array() && v->array_cols() == 0) {
        const Shape s = formula_value_shape(arg, *v, cells);
        if (s.cols != 0 && s.rows * s.cols == v->as_array().size()) *v = Value::array_grid(v->take_array(), s.cols);
      }
      whole_values += v->is_array() ? v->as_array().size() : v->is_vba_array() ? v->as_vba_array().elements.size() : 1;
      whole.bind(placeholders.back().name(), std::move(*v));
      names[i].clear();
      continue;
    }
    auto grid = intersecting && arg.is(FormulaExprKind::Range)
                    ? Result<ValueGrid>(ValueGrid{{intersected_value(arg, cells)}, 1, 1})
                    : read_value_grid(arg, cells, true);
    if (!grid) return FormulaResult(fail(std::move(grid.error())));
    if (grid->values.empty()) grid->values.push_back(Value());
    if (grid->rows == 0 || grid->cols == 0 || grid->rows * grid->cols != grid->values.size()) {
      grid->rows = 1;
      grid->cols = grid->values.size();
    }
    any_array = any_array || grid->values.size() > 1;
    const Shape stretched = broadcast_shape(Shape{rows, cols}, Shape{grid->rows, grid->cols});
    rows = stretched.rows;
    cols = stretched.cols;
    grids[i] = std::move(*grid);
  }

  const FormulaScopeGuard whole_guard(std::move(whole));
  std::optional<IntersectionOff> whole_arrays;
  if (intersecting) whole_arrays.emplace();
  uint64_t text_bytes = 0;  // of the texts the call at hand is given and gives back
  const auto apply_at = [&](size_t r, size_t c) -> FormulaResult {
    FormulaScope scope;
    for (size_t i = 0; i < args.size(); ++i) {
      if (names[i].empty()) continue;
      const ValueGrid& g = grids[i];
      // A shorter argument is stretched with #N/A, which the function meets as any other value
      // (IFERROR and IFS choose past it).
      const std::optional<size_t> at = broadcast_index(Shape{g.rows, g.cols}, r, c);
      if (at && g.values[*at].is_str()) text_bytes += g.values[*at].as_str().size();
      scope.bind(placeholders[i].name(), at ? g.values[*at] : Value::error(ErrorCode::NA));
    }
    const FormulaScopeGuard guard(std::move(scope));
    FormulaResult result = call_worksheet_function(call.name(), placeholders, cells);
    if (!result) [[unlikely]] return failure_as_error_value(std::move(result));
    if (result->is_float() && !std::isfinite(result->as_float())) return Value::error(ErrorCode::Num);
    return result;
  };
  if (!any_array) return apply_at(0, 0);
  std::vector<Value> out;
  out.reserve(rows * cols);
  const ArrayResultMemory memory;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      // Each position is a call of its own, charged as a cell read and the reads of the values
      // taken whole: a lift over a million positions keeps to the deadline however little each
      // call costs.
      if (work_must_stop((1 + whole_values) * kWorkUnitsPerCell + text_bytes)) [[unlikely]] {
        return fail(work_stop_message());
      }
      text_bytes = 0;
      FormulaResult element = apply_at(r, c);
      if (!element) return element;
      // The texts it was given are searched or copied, and the one it gives was built: a byte each,
      // charged with the next call.
      if (element->is_str()) text_bytes += element->as_str().size();
      if (memory.too_large()) [[unlikely]] return fail(memory.message(call.name()));
      // An element that is itself an array stands for its first value, as a cell would show it.
      if (element->is_array()) {
        const std::vector<Value>& inner = element->as_array();
        out.push_back(inner.empty() ? Value() : inner.front());
      } else {
        out.push_back(std::move(*element));
      }
    }
  }
  return FormulaResult(Value::array_grid(std::move(out), cols));
}

// An OFFSET whose row, column, height or width may be an array: it designates one reference per
// element, and whatever takes it is applied to each of them.
bool offset_over_arrays(const FormulaExpr& e) {
  if (!is_offset_call(e)) return false;
  const FormulaArgs args = e.args();
  for (size_t i = 1; i < args.size(); ++i) {
    if (!plain_one_value(args[i]) && may_hold_array_value(args[i])) return true;
  }
  return false;
}

// A call over OFFSETs of arrays (SUBTOTAL(9, OFFSET(A1, 0, 0, SEQUENCE(3))), or such an OFFSET
// alone): the arrays are stretched to one block as a lifted call's are, and the call is evaluated
// once per position with each OFFSET built from that position's elements. An OFFSET alone gives
// its cell's value where it designates one cell, #VALUE! where it designates more.
FormulaResult eval_over_offset_arrays(const FormulaExpr& call, const SheetCells& cells) {
  const bool alone = is_offset_call(call);
  std::vector<std::string> names;
  std::vector<ValueGrid> grids;
  Shape block{1, 1};
  // Each OFFSET over arrays rewritten with a placeholder name for each of its array arguments.
  const auto rewrite_offset = [&](const FormulaExpr& offset) -> Result<FormulaExpr> {
    std::vector<FormulaExpr> rewritten;
    rewritten.reserve(offset.args().size());
    for (size_t i = 0; i < offset.args().size(); ++i) {
      const FormulaExpr& a = offset.args()[i];
      if (i == 0 || plain_one_value(a) || !may_hold_array_value(a)) {
        rewritten.push_back(a);
        continue;
      }
      auto grid = read_value_grid(a, cells, true);
      if (!grid) return fail(std::move(grid.error()));
      const Shape s = shape_holding(Shape{grid->rows, grid->cols}, grid->values.size());
      grid->rows = s.rows;
      grid->cols = s.cols;
      block = broadcast_shape(block, s);
      names.push_back(std::string("\x02") + std::to_string(names.size()));
      grids.push_back(std::move(*grid));
      rewritten.push_back(FormulaExpr::call(names.back(), {}));
    }
    return FormulaExpr::call(offset.name(), std::move(rewritten));
  };
  FormulaExpr target = FormulaExpr::missing();
  if (alone) {
    auto rewritten = rewrite_offset(call);
    if (!rewritten) return fail(std::move(rewritten.error()));
    target = std::move(*rewritten);
  } else {
    std::vector<FormulaExpr> args;
    args.reserve(call.args().size());
    for (const FormulaExpr& a : call.args()) {
      if (!offset_over_arrays(a)) {
        args.push_back(a);
        continue;
      }
      auto rewritten = rewrite_offset(a);
      if (!rewritten) return fail(std::move(rewritten.error()));
      args.push_back(std::move(*rewritten));
    }
    target = FormulaExpr::call(call.name(), std::move(args));
  }
  std::vector<Value> out;
  out.reserve(block.rows * block.cols);
  const ArrayResultMemory memory;
  for (size_t r = 0; r < block.rows; ++r) {
    for (size_t c = 0; c < block.cols; ++c) {
      if (work_must_stop(kWorkUnitsPerCell)) [[unlikely]] return fail(work_stop_message());
      FormulaScope scope;
      for (size_t k = 0; k < names.size(); ++k) {
        const std::optional<size_t> at = broadcast_index(Shape{grids[k].rows, grids[k].cols}, r, c);
        scope.bind(names[k], at ? grids[k].values[*at] : Value::error(ErrorCode::NA));
      }
      const FormulaScopeGuard guard(std::move(scope));
      FormulaResult element = eval_node(target, cells);
      if (!element) [[unlikely]] {
        element = failure_as_error_value(std::move(element));
        if (!element) return element;
      }
      // One position holds one value: a reference of several cells there is none.
      if (element->is_array() || element->is_vba_array()) *element = Value::error(ErrorCode::Value);
      out.push_back(std::move(*element));
      if (memory.too_large()) [[unlikely]] return fail(memory.message(call.name()));
    }
  }
  if (out.size() == 1) return std::move(out.front());
  return Value::array_grid(std::move(out), block.cols);
}

// A call whose arguments may hold arrays: lifted when an array may meet a parameter that takes one
// value, else as usual.
//
// Where ranges intersect (a formula that shows only its first element), a one-value argument meets
// its range's cell in the formula's row or column instead of being lifted over the range; what the
// function itself evaluates keeps ranges and arrays whole, except in the functions that pass an
// argument's value on (IF, CHOOSE, IFERROR, ...), where one value is still wanted. Only calls that
// lift, or have an operator over a range for an argument, ask which kind the formula is: a nested
// call asks for itself.
[[gnu::noinline]] FormulaResult eval_call_over_arrays(const FormulaExpr& expr, const SheetCells& cells) {
  const FormulaArgs args = expr.args();
  if (offset_over_arrays(expr) || std::any_of(args.begin(), args.end(), offset_over_arrays)) {
    return eval_over_offset_arrays(expr, cells);
  }
  const ParameterKinds* kinds = function_parameter_kinds(expr.name());
  const bool lifts = kinds != nullptr && lifts_over_arguments(*kinds, args);
  const bool operates_on_range = std::any_of(args.begin(), args.end(), [](const FormulaExpr& a) {
    return (a.is(FormulaExprKind::Binary) || a.is(FormulaExprKind::Negate)) && operator_reaches_range(a);
  });
  if ((lifts || operates_on_range) && intersects_ranges()) {
    if (lifts) return eval_lifted_call(expr, *kinds, cells, true);
    if (kinds == nullptr && listed_function_name(kArrayPassingFunctions, expr.name())) {
      return call_worksheet_function(expr.name(), args, cells);
    }
    const IntersectionOff whole;
    return call_worksheet_function(expr.name(), args, cells);
  }
  if (lifts) return eval_lifted_call(expr, *kinds, cells, false);
  return call_worksheet_function(expr.name(), args, cells);
}

// Whether a call's arguments may hold an array: the cheap test every call makes before the
// element-by-element road is looked at (a plain cell or number argument answers at once).
[[gnu::always_inline]] inline bool any_argument_may_hold_array(FormulaArgs args) {
  for (const FormulaExpr& a : args) {
    if (a.is(FormulaExprKind::CellRef) || a.is(FormulaExprKind::Number) || a.is(FormulaExprKind::Text)) continue;
    if (may_hold_array_value(a)) return true;
  }
  return false;
}

// A call that failed is its error value, unless the failure ends the recalculation; one given the
// #REF! of a deleted reference where it needs a reference (OFFSET(#REF!,1,0), ROW(#REF!)) is that
// #REF!, as in Excel.
[[gnu::cold]] FormulaResult failed_call_value(FormulaResult failed, FormulaArgs args) {
  if (failure_ends_recalculation(failed.error())) return failed;
  for (const FormulaExpr& arg : args) {
    if (arg.is(FormulaExprKind::Error)) return Value::error(arg.error_code());
  }
  return Value::error(failure_error_code(failed.error()));
}

// A call of a name a LET or LAMBDA binds to a LAMBDA (f(4)); nothing when the name binds none.
[[gnu::noinline]] std::optional<FormulaResult> eval_bound_lambda_call(const FormulaExpr& expr, const SheetCells& cells) {
  if (expr.without_parentheses()) return std::nullopt;
  std::shared_ptr<const LambdaClosure> closure = formula_scope_lambda(expr.name());
  if (!closure) return std::nullopt;
  FormulaResult result = call_lambda_closure(*closure, expr.args(), cells);
  if (!result) [[unlikely]] return failure_as_error_value(std::move(result));
  return result;
}

FormulaResult eval_call(const FormulaExpr& expr, const SheetCells& cells) {
  // Inside a LET or LAMBDA a name may be bound to a LAMBDA, which the call applies.
  if (formula_scope_depth() != 0) [[unlikely]] {
    if (std::optional<FormulaResult> applied = eval_bound_lambda_call(expr, cells)) return std::move(*applied);
  }
  if (expr.args().empty()) {
    if (auto bound = formula_scope_lookup(expr.name())) return std::move(*bound);
    // A name no LET or LAMBDA binds and no defined name replaced: a function's name written
    // without its parentheses (=PI, =NOW) names nothing.
    if (expr.without_parentheses()) [[unlikely]] return Value::error(ErrorCode::Name);
  }
  FormulaResult result = any_argument_may_hold_array(expr.args()) ? eval_call_over_arrays(expr, cells)
                                                                   : call_worksheet_function(expr.name(), expr.args(), cells);
  if (!result) [[unlikely]] return failed_call_value(std::move(result), expr.args());
  // A result past the doubles (EXP(1000), a NaN out of a computation) is #NUM!, never a number.
  if (result->is_float() && !std::isfinite(result->as_float())) [[unlikely]] return Value::error(ErrorCode::Num);
  return result;
}

FormulaResult eval_lambda_call(const FormulaExpr& expr, const SheetCells& cells) {
  auto args = eval_lambda_call_args(expr.args(), cells);
  if (!args) return fail(std::move(args.error()));
  FormulaResult result = apply_lambda(expr.callee(), std::move(*args), cells);
  if (!result) [[unlikely]] return failure_as_error_value(std::move(result));
  return result;
}

// Evaluation of a node whose subtree is known to hold no sheet qualifier.
FormulaResult eval_node(const FormulaExpr& expr, const SheetCells& cells) {
  // Every nested evaluation (operands, arguments through the worksheet functions, lambdas) comes
  // back through here.
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  switch (expr.kind()) {
    case FormulaExprKind::Number:
      return formula_number_value(expr.number_value());
    case FormulaExprKind::Text:
      return Value::str(expr.text());
    case FormulaExprKind::Boolean:
      return Value::boolean(expr.boolean_value());
    case FormulaExprKind::Missing:
      return Value();
    case FormulaExprKind::CellRef:
      return read_cell_value(cells, expr.row(), expr.col());
    case FormulaExprKind::Range:
      // A range of one cell (A1:A1, a defined name for one cell) reads as the cell, as a cell
      // reference would: ISBLANK(A1:A1) of a blank is TRUE, ABS(B1:B1) the number.
      if (expr.row1() == expr.row2() && expr.col1() == expr.col2()) {
        return read_cell_value(cells, expr.row1(), expr.col1());
      }
      // A range as a value: the formula's cell in it where the formula intersects ranges, else the
      // block of its cells (a range standing alone spills, as any array does).
      if (expr.row1() == expr.row2() && expr.col1() == expr.col2()) return read_cell_value(cells, expr.row1(), expr.col1());
      if (intersects_ranges()) return intersected_value(expr, cells);
      return eval_operand(expr, cells);
    // An operator's own failure (a text that is no number) goes up as it is and becomes the error
    // value where an argument or the cell's value is taken (eval_unqualified).
    case FormulaExprKind::Binary:
      return eval_binary(expr, cells);
    case FormulaExprKind::Negate:
      return eval_negate(expr, cells);
    case FormulaExprKind::Call:
      return eval_call(expr, cells);
    case FormulaExprKind::LambdaCall:
      return eval_lambda_call(expr, cells);
    case FormulaExprKind::Error:
      return Value::error(expr.error_code());
  }
  return Value::error(ErrorCode::Value);
}

}  // namespace

bool formula_computes_on_arrays(const FormulaExpr& expr) { return array_use(expr).computes; }


namespace {

FormulaResult eval_unqualified(const FormulaExpr& expr, const SheetCells& cells) {
  FormulaResult result = eval_node(expr, cells);
  if (work_stopped()) [[unlikely]] return fail(work_stop_message());
  if (!result) [[unlikely]] return failure_as_error_value(std::move(result));
  return result;
}

}  // namespace

FormulaResult eval_formula_expr(const FormulaExpr& expr, const SheetCells& cells) {
  if (formula_expr_has_sheet_prefix(expr)) return fail(kMsgCrossSheetEval);
  return eval_unqualified(expr, cells);
}

bool formula_expr_has_sheet_prefix(const FormulaExpr& expr) {
  if (expr.is(FormulaExprKind::CellRef) || expr.is(FormulaExprKind::Range)) return expr.sheet() != nullptr;
  for (const FormulaExpr& child : expr.children()) {
    if (formula_expr_has_sheet_prefix(child)) return true;
  }
  return false;
}

namespace {

// An Integer or Float operand as a double.
inline double operand_as_double(const Value& v) {
  return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_float();
}

// formula_value_to_number with the numbers, most operands, taken in place.
inline Result<double> operand_number(const Value& v) {
  if (v.is_integer() || v.is_float()) return operand_as_double(v);
  return formula_value_to_number(v);
}

bool is_container_operand(const Value& v) { return v.is_array() || v.is_vba_array() || v.is_record(); }

// A comparison operator's answer from the order of its operands; #NUM! when they have none (NaN).
Value comparison_value(FormulaBinaryOp op, std::partial_ordering order) {
  if (order == std::partial_ordering::unordered) return Value::error(ErrorCode::Num);
  switch (op) {
    case FormulaBinaryOp::Eq:
      return Value::boolean(order == 0);
    case FormulaBinaryOp::Ne:
      return Value::boolean(order != 0);
    case FormulaBinaryOp::Lt:
      return Value::boolean(order < 0);
    case FormulaBinaryOp::Le:
      return Value::boolean(order <= 0);
    case FormulaBinaryOp::Gt:
      return Value::boolean(order > 0);
    default:
      return Value::boolean(order >= 0);
  }
}

}  // namespace

FormulaResult apply_binary_op(FormulaBinaryOp op, const Value& left, const Value& right) {
  if (left.is_error()) return left;
  if (right.is_error()) return right;
  switch (op) {
    case FormulaBinaryOp::Add:
    case FormulaBinaryOp::Sub:
    case FormulaBinaryOp::Mul:
    case FormulaBinaryOp::Div: {
      auto l = operand_number(left);
      if (!l) return fail(std::move(l.error()));
      auto r = operand_number(right);
      if (!r) return fail(std::move(r.error()));
      switch (op) {
        case FormulaBinaryOp::Add:
          return formula_number_value(*l + *r);
        case FormulaBinaryOp::Sub:
          return formula_number_value(*l - *r);
        case FormulaBinaryOp::Mul:
          return formula_number_value(*l * *r);
        default:
          if (*r == 0.0) return Value::error(ErrorCode::DivZero);
          return formula_number_value(*l / *r);
      }
    }
    case FormulaBinaryOp::Eq:
    case FormulaBinaryOp::Ne:
    case FormulaBinaryOp::Lt:
    case FormulaBinaryOp::Le:
    case FormulaBinaryOp::Gt:
    case FormulaBinaryOp::Ge:
      if ((left.is_integer() || left.is_float()) && (right.is_integer() || right.is_float())) {
        return comparison_value(op, operand_as_double(left) <=> operand_as_double(right));
      }
      if (is_container_operand(left) || is_container_operand(right)) return Value::error(ErrorCode::Value);
      return comparison_value(op, compare_operator_operands(left, right));
    case FormulaBinaryOp::Concat: {
      std::string text = formula_value_to_text(left);
      text += formula_value_to_text(right);
      if (!within_cell_text_limit(text)) [[unlikely]] return Value::error(ErrorCode::Value);
      return Value::str(text);
    }
  }
  return Value::error(ErrorCode::Value);
}

Value formula_range_intersection(const FormulaExpr& range, const SheetCells& cells) {
  return intersected_value(range, cells);
}

Value read_cell_value(const SheetCells& cells, uint32_t row, uint32_t col) {
  const Value* v = formula_cell_value(cells, row, col);
  return v == nullptr ? Value() : *v;
}

std::vector<Value> single_value_vec(const Value& v) { return std::vector<Value>{v}; }

FormulaSheetPosition current_formula_sheet_position() { return t_sheet_position; }

FormulaCellPlace current_formula_cell() { return t_formula_cell; }

FormulaCellScope::FormulaCellScope(uint32_t row, uint32_t col, const SheetCells* own) noexcept
    : saved_(t_formula_cell), saved_sheet_(t_intersection_sheet), saved_intersection_(static_cast<uint8_t>(t_intersection)) {
  t_formula_cell = {row, col};
  t_intersection_sheet = own;
  t_intersection = own != nullptr ? RangeIntersection::Unresolved : RangeIntersection::Off;
}

FormulaCellScope::FormulaCellScope(uint32_t row, uint32_t col, bool intersects) noexcept
    : saved_(t_formula_cell), saved_sheet_(t_intersection_sheet), saved_intersection_(static_cast<uint8_t>(t_intersection)) {
  t_formula_cell = {row, col};
  t_intersection_sheet = nullptr;
  t_intersection = intersects ? RangeIntersection::On : RangeIntersection::Off;
}

FormulaCellScope::~FormulaCellScope() {
  t_formula_cell = saved_;
  t_intersection_sheet = saved_sheet_;
  t_intersection = static_cast<RangeIntersection>(saved_intersection_);
}

ReferenceSheetsScope::ReferenceSheetsScope(const ReferenceSheets& sheets) noexcept : saved_(t_reference_sheets) {
  t_reference_sheets = sheets;
}

ReferenceSheetsScope::~ReferenceSheetsScope() { t_reference_sheets = saved_; }

std::optional<ReferenceSheetCells> reference_sheet_cells(std::optional<std::string_view> sheet_name,
                                                         const SheetCells& evaluated) {
  const ReferenceSheets& context = t_reference_sheets;
  if (context.bands != nullptr) {
    const std::string key = sheet_name ? unicode_to_lower(*sheet_name) : std::string(context.own_sheet);
    const uint32_t* offset = context.bands->find(key);
    if (offset == nullptr) return std::nullopt;
    return ReferenceSheetCells{&evaluated, *offset};
  }
  if (!sheet_name) return ReferenceSheetCells{&evaluated, 0};
  if (context.sheets == nullptr) return std::nullopt;
  const std::string key = unicode_to_lower(*sheet_name);
  if (key == context.own_sheet) return ReferenceSheetCells{&evaluated, 0};
  const SheetCells* cells = find_in(*context.sheets, key);
  if (cells == nullptr) return std::nullopt;
  return ReferenceSheetCells{cells, 0};
}

namespace {

// The sheet key and sheet row a row of the evaluated cells stands for; nothing without a view of
// the hidden rows or for a row of no band.
std::optional<std::pair<std::string_view, uint32_t>> row_on_sheet(uint32_t row) {
  const ReferenceSheets& context = t_reference_sheets;
  if (context.hidden_rows == nullptr) return std::nullopt;
  if (context.bands == nullptr) return std::pair{context.own_sheet, row};
  const size_t band = row / kSheetBandHeight;
  if (band >= context.bands->order.size()) return std::nullopt;
  return std::pair{std::string_view(context.bands->order[band]), row % kSheetBandHeight};
}

}  // namespace

RowVisibility evaluated_row_visibility(uint32_t row) {
  const auto place = row_on_sheet(row);
  if (!place) return RowVisibility::Shown;
  return t_reference_sheets.hidden_rows->row_visibility(place->first, place->second);
}

bool sheet_of_row_hides_rows(uint32_t row) {
  const auto place = row_on_sheet(row);
  return place && t_reference_sheets.hidden_rows->sheet_has_hidden_rows(place->first);
}

namespace {

FormulaResult eval_unqualified_at_position(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                          const SheetCells& cells) {
  const FormulaSheetPosition saved = t_sheet_position;
  t_sheet_position = {sheet_number == 0 ? 1 : sheet_number, sheet_count == 0 ? 1 : sheet_count};
  FormulaResult result = eval_unqualified(expr, cells);
  t_sheet_position = saved;
  return result;
}

}  // namespace

FormulaResult eval_with_sheet_position(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                       const SheetCells& cells) {
  if (formula_expr_has_sheet_prefix(expr)) return fail(kMsgCrossSheetEval);
  return eval_unqualified_with_sheet_position(sheet_number, sheet_count, expr, cells);
}

FormulaResult eval_unqualified_with_sheet_position(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                                   const SheetCells& cells) {
  FormulaResult result = eval_unqualified_at_position(sheet_number, sheet_count, expr, cells);
  settle_cell_result(result);
  // A formula whose value is a blank (=A1 of an empty cell, an INDEX or VLOOKUP that lands on one)
  // shows 0. The elements of an array stay as they are: a blank there is a cell left empty.
  if (result && result->is_empty()) *result = Value::integer(0);
  return result;
}

FormulaResult eval_argument_with_sheet_position(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                                const SheetCells& cells) {
  if (formula_expr_has_sheet_prefix(expr)) return fail(kMsgCrossSheetEval);
  return eval_unqualified_at_position(sheet_number, sheet_count, expr, cells);
}

FormulaResult eval_in_active_sheet(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                   const WorkbookState& wb) {
  auto cells = active_sheet_cells(wb);
  if (!cells) return fail(std::move(cells.error()));
  return eval_with_sheet_position(sheet_number, sheet_count, expr, **cells);
}

Result<std::vector<LambdaArgument>> eval_lambda_call_args(FormulaArgs args, const SheetCells& cells) {
  std::vector<LambdaArgument> out;
  out.reserve(args.size());
  for (const FormulaExpr& arg : args) {
    if (arg.is(FormulaExprKind::Missing)) {
      out.emplace_back(std::nullopt);
      continue;
    }
    auto v = eval_value_to_bind(arg, cells);
    if (!v) return fail(std::move(v.error()));
    out.emplace_back(std::move(*v));
  }
  return out;
}

Result<std::vector<double>> eval_args_to_numbers(FormulaArgs args, const SheetCells& cells) {
  std::vector<double> out;
  out.reserve(args.size());
  for (const FormulaExpr& arg : args) {
    auto v = eval_formula_expr(arg, cells);
    if (!v) return fail(std::move(v.error()));
    auto n = formula_value_to_number(*v);
    if (!n) return fail(std::move(n.error()));
    out.push_back(*n);
  }
  return out;
}

Value negated_number(const Value& v) {
  if (v.is_error()) return v;
  auto n = formula_value_to_number(v);
  return n ? formula_number_value(-*n) : Value::error(ErrorCode::Value);
}

std::vector<Value> values_to_negated_numbers(std::vector<Value> values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if ((i & 4095) == 0 && work_must_stop(4096 * kWorkUnitsPerCell)) [[unlikely]] break;
    values[i] = negated_number(values[i]);
  }
  return values;
}

Value negated_boolean(const Value& v) {
  if (v.is_error()) return v;
  // A text is a logical only when it spells one; any other text (a numeral included) is #VALUE!.
  if (v.is_str()) {
    if (ascii_iequals(v.as_str(), "TRUE")) return Value::boolean(false);
    if (ascii_iequals(v.as_str(), "FALSE")) return Value::boolean(true);
    return Value::error(ErrorCode::Value);
  }
  return Value::boolean(!formula_value_is_truthy(v));
}

std::vector<Value> values_to_negated_booleans(std::vector<Value> values) {
  for (Value& v : values) v = negated_boolean(v);
  return values;
}

}  // namespace vorpane
