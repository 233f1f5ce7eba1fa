// Math functions: matrices (MMULT, MDETERM, MINVERSE, MUNIT) and the readers that turn a range or
// array argument into a matrix. Matrices are read row by row, computed in doubles with partial
// pivoting against an absolute threshold, and returned as row-major arrays that carry their columns.
#include "formula/arg_collect.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/numeric_folds.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"
#include "types/work_meter.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// A pivot below this magnitude counts as zero, whatever the scale of the matrix.
constexpr double kPivotThreshold = 1e-14;
// MUNIT's largest size, and so the largest matrix result: 4096 x 4096 elements.
constexpr double kMaxUnitSize = 4096;
constexpr uint64_t kMaxMatrixResultElements = 4096ULL * 4096ULL;

constexpr char kMsgNotRectangular[] = "{}: array must be rectangular";
constexpr char kMsgNotSquare[] = "{}: matrix must be square";

// An argument read as a matrix: values in row-major order, rows x cols of them, neither 0.
struct MatrixArg {
  std::vector<Value> values;
  size_t rows = 0;
  size_t cols = 0;
};

struct SquareMatrix {
  size_t n = 0;
  std::vector<double> a;  // n x n, row-major
};

// A matrix argument with its own shape, whatever its form: a range, an array built with its
// columns (-B1:B3, --(A1:A3>0), an IF over a range keep the range's shape), a single value.
Result<MatrixArg> eval_matrix_arg(const FormulaExpr& arg, const SheetCells& cells, std::string_view name) {
  auto grid = read_value_grid(arg, cells, true);
  if (!grid) return fail(std::move(grid.error()));
  size_t count = 0;
  if (grid->rows == 0 || grid->cols == 0 || __builtin_mul_overflow(grid->rows, grid->cols, &count) ||
      count != grid->values.size()) {
    return fail(fmt::format(kMsgNotRectangular, name));
  }
  return MatrixArg{std::move(grid->values), grid->rows, grid->cols};
}

// A matrix element as a number: only a number is one. An error is that error; a blank, a text or
// a logical is #VALUE!, as a matrix function gives for them.
Result<double> matrix_element_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_float()) return v.as_float();
  if (v.is_date()) return static_cast<double>(v.as_date());
  if (v.is_error()) return formula_value_to_number(v);
  return fail(std::string(error_code_text(ErrorCode::Value)));
}

Result<SquareMatrix> eval_square_matrix_arg(const FormulaExpr& arg, const SheetCells& cells, std::string_view name) {
  auto m = eval_matrix_arg(arg, cells, name);
  if (!m) return fail(std::move(m.error()));
  if (m->rows != m->cols) return fail(fmt::format(kMsgNotSquare, name));
  std::vector<double> numbers;
  numbers.reserve(m->values.size());
  for (const Value& v : m->values) {
    auto x = matrix_element_number(v);
    if (!x) return fail(std::move(x.error()));
    numbers.push_back(*x);
  }
  return SquareMatrix{m->rows, std::move(numbers)};
}

// The row among [from, rows) with the largest magnitude in column `col`; the later row wins ties.
size_t pivot_row(const std::vector<double>& a, size_t stride, size_t rows, size_t from, size_t col) {
  size_t best = from;
  for (size_t r = from + 1; r < rows; ++r) {
    if (std::fabs(a[r * stride + col]) >= std::fabs(a[best * stride + col])) best = r;
  }
  return best;
}

void swap_rows(std::vector<double>& a, size_t stride, size_t r1, size_t r2) {
  for (size_t k = 0; k < stride; ++k) std::swap(a[r1 * stride + k], a[r2 * stride + k]);
}

// Every element of a matrix argument as a number, converted once. An element that does not convert
// is marked; its message is produced again only when the product first uses it, so the first
// unconvertible element in computation order decides the message.
struct ConvertedMatrix {
  std::vector<double> numbers;
  std::vector<bool> failed;
};

// Charged as cell reads, and filled as it goes: millions of elements, and the fresh memory they
// fill, take long enough that a deadline or a Ctrl-C must be able to stop the conversion. Once the
// meter stops the work the matrix is left short, for the caller to fail with the stop.
ConvertedMatrix convert_elements(const std::vector<Value>& values) {
  ConvertedMatrix m;
  m.numbers.reserve(values.size());
  m.failed.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if ((i & 4095) == 0 && work_must_stop(4096 * kWorkUnitsPerCell)) [[unlikely]] break;
    auto x = matrix_element_number(values[i]);
    m.numbers.push_back(x ? *x : 0.0);
    m.failed.push_back(!x);
  }
  return m;
}

FormulaResult fn_mmult(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto a = eval_matrix_arg(args[0], cells, "MMULT");
  if (!a) return fail(std::move(a.error()));
  auto b = eval_matrix_arg(args[1], cells, "MMULT");
  if (!b) return fail(std::move(b.error()));
  if (a->cols != b->rows) return Value::error(ErrorCode::Value);
  // Each argument holds at most a million cells, but their product could still ask for 10^12
  // elements; nothing larger than MUNIT's largest result is computed or allocated.
  if (uint64_t{a->rows} * uint64_t{b->cols} > kMaxMatrixResultElements) return Value::error(ErrorCode::Num);
  if (uint64_t{a->rows} * uint64_t{b->cols} > array_result_limit()) {
    return fail(array_result_limit_message("MMULT", uint64_t{a->rows} * uint64_t{b->cols}));
  }
  const ConvertedMatrix x = convert_elements(a->values);
  const ConvertedMatrix y = convert_elements(b->values);
  if (work_stopped()) [[unlikely]] return fail(work_stop_message());
  const size_t inner = a->cols;
  std::vector<Value> out;
  out.reserve(a->rows * b->cols);
  for (size_t i = 0; i < a->rows; ++i) {
    for (size_t j = 0; j < b->cols; ++j) {
      double s = 0.0;
      for (size_t k = 0; k < inner; ++k) {
        const size_t ai = i * inner + k;
        const size_t bi = k * b->cols + j;
        if (x.failed[ai]) return fail(matrix_element_number(a->values[ai]).error());
        if (y.failed[bi]) return fail(matrix_element_number(b->values[bi]).error());
        s += x.numbers[ai] * y.numbers[bi];
      }
      // A product of large matrices is billions of steps: each element charges its inner length,
      // so a deadline or a cancellation stops it in time.
      if (work_must_stop(inner)) return fail(work_stop_message());
      out.push_back(formula_number_value(s));
    }
  }
  return grid_into_value(std::move(out), b->cols);
}

// Gaussian elimination with partial pivoting; a pivot below the threshold makes the determinant 0.
FormulaResult fn_mdeterm(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto m = eval_square_matrix_arg(args[0], cells, "MDETERM");
  if (!m) return fail(std::move(m.error()));
  const size_t n = m->n;
  std::vector<double>& a = m->a;
  double d = 1.0;
  for (size_t g = 0; g < n; ++g) {
    const size_t p = pivot_row(a, n, n, g, g);
    if (std::fabs(a[p * n + g]) < kPivotThreshold) return Value::integer(0);
    if (p != g) {
      swap_rows(a, n, p, g);
      d = -d;
    }
    const double v = a[g * n + g];
    if (work_must_stop((n - g) * (n - g))) return fail(work_stop_message());
    for (size_t j = g + 1; j < n; ++j) {
      const double factor = a[j * n + g] / v;
      for (size_t k = g + 1; k < n; ++k) a[j * n + k] -= factor * a[g * n + k];
    }
    d *= v;
  }
  return formula_number_value(d);
}

// Gauss-Jordan elimination on [a | I]; a pivot below the threshold means singular (#NUM!).
FormulaResult fn_minverse(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto m = eval_square_matrix_arg(args[0], cells, "MINVERSE");
  if (!m) return fail(std::move(m.error()));
  const size_t n = m->n;
  const size_t w2 = 2 * n;
  std::vector<double> a(n * w2, 0.0);
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) a[r * w2 + c] = m->a[r * n + c];
    a[r * w2 + n + r] = 1.0;
  }
  for (size_t w = 0; w < n; ++w) {
    const size_t p = pivot_row(a, w2, n, w, w);
    if (std::fabs(a[p * w2 + w]) < kPivotThreshold) return Value::error(ErrorCode::Num);
    if (p != w) swap_rows(a, w2, p, w);
    const double h = a[w * w2 + w];
    for (size_t k = 0; k < w2; ++k) a[w * w2 + k] /= h;
    if (work_must_stop(n * w2)) return fail(work_stop_message());
    for (size_t j = 0; j < n; ++j) {
      if (j == w) continue;
      const double factor = a[j * w2 + w];
      for (size_t k = 0; k < w2; ++k) a[j * w2 + k] -= factor * a[w * w2 + k];
    }
  }
  std::vector<Value> out;
  out.reserve(n * n);
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) out.push_back(formula_number_value(a[r * w2 + n + c]));
  }
  return grid_into_value(std::move(out), n);
}

FormulaResult fn_munit(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x) || std::trunc(*x) != *x || !(*x > 0) || *x > kMaxUnitSize) {
    return Value::error(ErrorCode::Num);
  }
  const auto n = static_cast<size_t>(*x);
  if (n * n > array_result_limit()) return fail(array_result_limit_message("MUNIT", n * n));
  std::vector<Value> out;
  out.reserve(n * n);
  for (size_t r = 0; r < n; ++r) {
    if (work_must_stop(n * kWorkUnitsPerCell)) return fail(work_stop_message());
    for (size_t c = 0; c < n; ++c) out.push_back(Value::integer(r == c ? 1 : 0));
  }
  return grid_into_value(std::move(out), n);
}

constexpr FunctionEntry kMathMatrixFunctions[] = {
    {"MMULT", Arity::exactly(2), fn_mmult},
    {"MDETERM", Arity::exactly(1), fn_mdeterm},
    {"MINVERSE", Arity::exactly(1), fn_minverse},
    {"MUNIT", Arity::exactly(1), fn_munit},
};

}  // namespace

FunctionTable math_matrix_functions() { return kMathMatrixFunctions; }

}  // namespace vorpane
