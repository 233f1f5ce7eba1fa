// The dynamic-array functions (SORT, SORTBY, UNIQUE, FILTER, the slicing and reshaping functions,
// HSTACK, VSTACK, SEQUENCE, RANDARRAY, SINGLE): what other families and the tests reach of them,
// and the small pieces their files share.
//
// Each function returns a flat row-major list (none gives Empty, one the value itself, more an
// Array carrying its column count, Value::array_grid), so callers read the shape from the value.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"
#include "formula/function_table.h"
#include "types/array_budget.h"
#include "types/array_meter.h"
#include "types/value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;

// The largest array result a function builds: the size of MUNIT(4096). Larger requests fail
// before anything is allocated.
inline constexpr uint64_t kMaxArrayResultValues = 16'777'216;

// The most values a function's array result may hold on the calling thread: kMaxArrayResultValues,
// or the array budget installed there (types/array_budget.h) when it is lower.
[[nodiscard]] inline uint64_t array_result_limit() noexcept {
  const auto budget = installed_array_budget();
  return budget && *budget < kMaxArrayResultValues ? *budget : kMaxArrayResultValues;
}

// The failure of a result of `count` values past array_result_limit(): past kMaxArrayResultValues
// "{name}: result too large ({count} values; maximum is 16,777,216)", else the budget's message.
std::string array_result_limit_message(std::string_view name, unsigned __int128 count);

// The memory an element-by-element result (an operator or a lifted call over arrays) makes as its
// elements are computed: the texts and arrays made while it lives, counted as the values they
// would fill (16 bytes a value) by the array meter of the calling thread (types/array_meter.h).
// Texts shared with their source (IF(SEQUENCE(n),A1) gives n copies of one text) make nothing.
// Past kMaxArrayResultValues of them, 256 MiB, the result is too large, however few its elements:
// n texts near the cell's limit would otherwise fill the machine. Inside a run the run's meter
// counts (its own bound stays in force); elsewhere one of the result's own is installed.
class ArrayResultMemory {
 public:
  ArrayResultMemory() noexcept
      : outer_(installed_array_meter()), start_(outer_ != nullptr ? outer_->live : 0) {
    if (outer_ == nullptr) own_.emplace(meter_);
  }
  ArrayResultMemory(const ArrayResultMemory&) = delete;
  ArrayResultMemory& operator=(const ArrayResultMemory&) = delete;

  // Whether what was made since the start passes the bound.
  [[nodiscard]] bool too_large() const noexcept { return made() > kMaxArrayResultValues; }
  // "{name}: result texts too large ({bytes} bytes; maximum is 268,435,456)".
  [[nodiscard]] std::string message(std::string_view name) const;

 private:
  [[nodiscard]] uint64_t made() const noexcept {
    const ArrayMeter& m = outer_ != nullptr ? *outer_ : meter_;
    return m.live > start_ ? m.live - start_ : 0;
  }
  ArrayMeter* outer_;
  uint64_t start_;
  ArrayMeter meter_;
  std::optional<ScopedArrayMeter> own_;
};

// FILTER's include argument as one flag per element (row-major), or a message. A range gives the
// truthiness of its cells; a * or + of two conditions combines their masks (AND, OR; a mask of one
// element is reused at every position); a comparison or other operator whose operands hold more
// than one value compares them element by element; anything else is evaluated and read by
// truthiness. GROUPBY and PIVOTBY read their filter argument through it.
Result<std::vector<uint8_t>> filter_include_mask(const FormulaExpr& include, const SheetCells& cells);

// One element of the include routine: the operator applied as a formula applies it (a text
// compares above every number, a blank as 0, "" or FALSE), kept when the outcome is TRUE or a
// number other than 0; a text, an error value or a failure is not kept. Never fails.
bool compare_values_with_operator(FormulaBinaryOp op, const Value& left, const Value& right);

// The next number of the calling thread's xorshift generator, in [0, 1). The state is seeded from
// the wall clock on the first draw of the thread.
double thread_random_unit();
// The generator state a wall-clock reading seeds (never 0).
uint64_t thread_random_seed(std::chrono::system_clock::time_point now);
// Replaces the calling thread's generator state (0: seed again on the next draw) and returns the
// previous one. Tests fix the sequence with it.
uint64_t exchange_thread_random_state(uint64_t state);

// ---- Pieces shared by the array-function files

// The data of an array argument with the shape inferred for its expression.
struct ArrayData {
  std::vector<Value> values;
  size_t rows = 0;
  size_t cols = 0;
  // Whether rows x cols positions can be read (the inference may promise more than was produced).
  [[nodiscard]] bool covers_shape() const {
    return rows == 0 || cols <= values.size() / rows;
  }
};
// eval_arg_values of the argument (with `flatten`, array elements replaced by their elements) and
// its inferred shape.
Result<ArrayData> read_array_data(const FormulaExpr& arg, const SheetCells& cells, bool flatten);

// A whole number within +-2^63 (saturating at the ends): an Integer, or a finite Float without a
// fractional part; nothing for every other value.
std::optional<int64_t> whole_number_within_i64(const Value& v);

// The sort direction a value gives: 1 or -1 (Integer or Float); nothing for every other value.
std::optional<int64_t> sort_direction_of(const Value& v);

}  // namespace vorpane
