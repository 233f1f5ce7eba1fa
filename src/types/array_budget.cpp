/*
 * Words the errors for two exceeded limits and charges formula arrays to a running total, whose
 * bound is the installed array budget times kRunMemoryFactor.
 */
#include "types/array_budget.h"
#include "types/limit_message.h"

#include <fmt/format.h>

namespace vorpane {

std::string array_budget_message(uint64_t elements, uint64_t maximum) {
  return "BUDGET: VBA array element limit exceeded " + limit_figures(fmt::format("{}", elements), maximum, kLiftMaxArrayElements);
}

std::string run_memory_budget_message(uint64_t values, uint64_t maximum) {
  // The bound is a multiple of the array budget, which is what a caller sets.
  return "BUDGET: VBA run memory limit exceeded " +
         limit_figures(fmt::format("texts and arrays fill {} values", values), maximum, kLiftMaxArrayElements);
}

Result<void> hold_formula_array(uint64_t elements) {
  const auto budget = installed_array_budget();
  // With no budget installed, nothing is counted.
  if (!budget) return {};
  constexpr uint64_t kNone = array_budget_detail::kNone;
  // Dividing first avoids a product that wraps to a small bound.
  const uint64_t bound = *budget > kNone / kRunMemoryFactor ? kNone : *budget * kRunMemoryFactor;
  uint64_t& held = array_budget_detail::t_held;
  // The sum is capped and stored before the check, so a refused array still counts towards later
  // calls.
  held = elements > kNone - held ? kNone : held + elements;
  if (held > bound) return fail(run_memory_budget_message(held, bound));
  return {};
}

}  // namespace vorpane
