// The orders by which values and records are sorted: the keys of the array functions' sorts, the
// distinct values of UNIQUE over one row or column,
// sheet names, recalculation nodes and the entries of the dependency report.
//
// Every comparison is three-way, pure and never fails. Every sort is stable: elements that compare
// equal keep their input order. A comparison need not be a consistent total order (numbers and
// non-numeric texts mixed in one key are not), so sorts go through stable_sort_three_way, which
// completes and keeps every element whatever the comparison answers.
#pragma once

#include "formula/dependency_records.h"
#include "formula/formula_node.h"
#include "types/value.h"
#include "types/work_meter.h"

#include <compare>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// The order of SORT, SORTBY, GROUPBY and PIVOTBY keys: numbers (Integer, Float, Date) by value,
// then texts without regard to case (compare_texts_ignoring_case), then FALSE and TRUE, then error
// values (equal to each other), then blanks (Empty, Null). A text is a text even when it reads as a
// number. NaN is equivalent to every number.
std::weak_ordering compare_formula_values(const Value& a, const Value& b);

// compare_formula_values under a direction (a negative one reverses it), with blanks after every
// other value in both directions.
std::weak_ordering compare_sort_values(const Value& a, const Value& b, int64_t direction);

// A negative direction reverses the order (descending); zero or a positive one keeps it.
std::weak_ordering apply_sort_direction(std::weak_ordering order, int64_t direction);

// A key sequence: key i compares a[i] with b[i] by compare_sort_values under directions[i], for
// i below the smallest of the three lengths; the first key that is not equal decides.
std::weak_ordering compare_sort_keys(std::span<const Value> a, std::span<const Value> b,
                                     std::span<const int64_t> directions);

// A hash shared by every two values that formula_values_equal may find equal: numbers (Integer,
// Float, Date) by their value as a double, texts by their ASCII-lower-cased bytes, Booleans,
// Empty. Nothing for the values that equal nothing (errors, Null, NaN, arrays, records).
std::optional<uint64_t> formula_value_equality_hash(const Value& v);

// UNIQUE value by value: the values, in input order, that have no earlier equal value under
// formula_values_equal; with `exactly_once`, only those that equal no other value of the list.
std::vector<Value> unique_values_in_order(std::span<const Value> values, bool exactly_once = false);

// The order of the comparison operators of formulas (= <> < <= > >=). Numbers (Integer, Float and
// Date alike) by value, texts without regard to case (compare_texts_ignoring_case), FALSE before
// TRUE; across kinds every number comes before every text and every text before every logical. A
// blank (Empty, Null) takes the kind of the other side, as 0, "" or FALSE, and equals another
// blank. Unordered when either side is NaN. Errors come after the logicals and arrays and records
// after those, each kind equal within itself: the operators keep them out.
std::partial_ordering compare_operator_operands(const Value& a, const Value& b);

// Texts character by character, each character taken as its lower-case form (the first character
// of its full lower-case mapping); a proper prefix comes first. 'apple' < 'Banana', 'a' == 'A',
// 'É' == 'é'. A byte that is not valid UTF-8 compares as U+FFFD.
std::weak_ordering compare_texts_ignoring_case(std::string_view a, std::string_view b);

// Texts with the ASCII capitals A-Z taken as small letters, every other byte as it is, compared
// byte by byte; a proper prefix comes first. 'calc' < 'Data', 'Sheet10' < 'Sheet2'.
std::weak_ordering compare_names_ignoring_ascii_case(std::string_view a, std::string_view b);

// Recalculation nodes: sheet key bytes (no folding), then row, then column.
std::weak_ordering compare_cell_keys(const FormulaNode& a, const FormulaNode& b);

// Entries of the dependency report: sheet texts by compare_names_ignoring_ascii_case, numbers
// ascending, kinds and details byte by byte, in the field order of each list.
std::weak_ordering compare_precedent_entries(const FormulaDependency& a, const FormulaDependency& b);
std::weak_ordering compare_input_candidates(const DependencyCandidate& a, const DependencyCandidate& b);
std::weak_ordering compare_output_candidates(const DependencyCandidate& a, const DependencyCandidate& b);
std::weak_ordering compare_diagnostics(const DependencyDiagnostic& a, const DependencyDiagnostic& b);

// A stable merge sort by a three-way comparison: an element is moved before another only when the
// comparison says less. Terminates and returns a permutation of the input for any comparison.
// Each comparison is charged to the thread's work meter as a cell read; once the work must stop,
// every pair compares as equal and the sort ends with the merge pass it is in (one move per
// element: the passes left would take a tenth of a second over millions), still a permutation,
// which its caller, whose evaluation fails with the stop, drops.
template <class T, class Compare>
void stable_sort_three_way(std::vector<T>& items, Compare raw_compare) {
  const size_t n = items.size();
  if (n < 2) return;
  constexpr uint32_t kChargeEvery = 4096;
  uint32_t uncharged = 0;
  bool stopped = false;
  const auto compare = [&](const T& a, const T& b) -> int {
    if (stopped) [[unlikely]] return 0;
    if (++uncharged == kChargeEvery) [[unlikely]] {
      uncharged = 0;
      stopped = work_must_stop(uint64_t{kChargeEvery} * kWorkUnitsPerCell);
      if (stopped) return 0;
    }
    const auto order = raw_compare(a, b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  };
  // Short runs by insertion (guarded: every step compares two elements inside the run).
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    const size_t hi = std::min(n, lo + kRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      for (size_t j = i; j > lo && compare(items[j], items[j - 1]) < 0; --j) std::swap(items[j], items[j - 1]);
    }
  }
  if (n <= kRun) return;
  std::vector<T> buffer(n);
  std::vector<T>* from = &items;
  std::vector<T>* to = &buffer;
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(n, lo + width);
      const size_t hi = std::min(n, lo + 2 * width);
      size_t i = lo;
      size_t j = mid;
      size_t k = lo;
      while (i < mid && j < hi) {
        // The right element goes first only when strictly less: equal elements keep their order.
        if (compare((*from)[j], (*from)[i]) < 0) {
          (*to)[k++] = std::move((*from)[j++]);
        } else {
          (*to)[k++] = std::move((*from)[i++]);
        }
      }
      while (i < mid) (*to)[k++] = std::move((*from)[i++]);
      while (j < hi) (*to)[k++] = std::move((*from)[j++]);
    }
    std::swap(from, to);
    if (stopped) [[unlikely]] break;
  }
  if (from != &items) items = std::move(*from);
}

}  // namespace vorpane
