// The array element budget (a Vm's max_array_elements) of the formulas evaluating on the calling
// thread, installed for as long as they evaluate. The functions that build arrays (SEQUENCE,
// MAKEARRAY, HSTACK, MUNIT...) refuse a result past it before they build it, and the arrays the
// formula cells hold between their evaluation and the spill pass that spreads them may together
// fill the memory bound a macro's run has (kRunMemoryFactor times the budget). So a small file of
// formulas asking for huge arrays stops at the budgets, as a spill past them does, rather than
// when every cell's array has been built and held at once.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vorpane {

// A run, or a recalculation, may hold arrays and texts of this many times max_array_elements values.
inline constexpr uint64_t kRunMemoryFactor = 4;

namespace array_budget_detail {

inline constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
inline constinit thread_local uint64_t t_budget = kNone;
inline constinit thread_local uint64_t t_held = 0;

}  // namespace array_budget_detail

// The budget installed on the calling thread, if any.
[[nodiscard]] inline std::optional<uint64_t> installed_array_budget() noexcept {
  const uint64_t budget = array_budget_detail::t_budget;
  if (budget == array_budget_detail::kNone) return std::nullopt;
  return budget;
}

// Installs the budget (none: nothing bounds the arrays) with no array held yet, for its lifetime;
// then puts back what was installed before, and its count of arrays held.
class ScopedArrayBudget {
 public:
  explicit ScopedArrayBudget(std::optional<uint64_t> budget) noexcept
      : previous_budget_(array_budget_detail::t_budget), previous_held_(array_budget_detail::t_held) {
    array_budget_detail::t_budget = budget.value_or(array_budget_detail::kNone);
    array_budget_detail::t_held = 0;
  }
  ~ScopedArrayBudget() {
    array_budget_detail::t_budget = previous_budget_;
    array_budget_detail::t_held = previous_held_;
  }
  ScopedArrayBudget(const ScopedArrayBudget&) = delete;
  ScopedArrayBudget& operator=(const ScopedArrayBudget&) = delete;

 private:
  uint64_t previous_budget_;
  uint64_t previous_held_;
};

// "BUDGET: VBA array element limit exceeded ({elements}; maximum is {maximum}, raise it with
// set_budgets(max_array_elements=...))": the one message of
// an array past the budget, whether a macro, a spill or a formula's function made it.
std::string array_budget_message(uint64_t elements, uint64_t maximum);

// "BUDGET: VBA run memory limit exceeded (texts and arrays fill {values} values; maximum is {maximum},
// raise it with set_budgets(max_array_elements=...))".
std::string run_memory_budget_message(uint64_t values, uint64_t maximum);

// Counts an array of `elements` that a formula cell holds until the next spill pass; fails with the
// run memory message when the arrays held together pass kRunMemoryFactor times the budget.
Result<void> hold_formula_array(uint64_t elements);

// Gives back `elements` held with hold_formula_array by a holder shorter-lived than a cell (the
// names of a LET, the parameters of a LAMBDA), under the same budget that counted them.
inline void release_formula_array(uint64_t elements) noexcept {
  if (array_budget_detail::t_budget == array_budget_detail::kNone) return;
  uint64_t& held = array_budget_detail::t_held;
  held = held >= elements ? held - elements : 0;
}

// The spill pass spreads the arrays the cells held: they count no more.
inline void release_formula_arrays() noexcept { array_budget_detail::t_held = 0; }

}  // namespace vorpane
