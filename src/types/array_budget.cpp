#include "types/array_budget.h"

#include <fmt/format.h>

namespace vorpane {

std::string array_budget_message(uint64_t elements, uint64_t maximum) {
  return fmt::format("BUDGET: VBA array element limit exceeded ({}; maximum is {})", elements, maximum);
}

std::string run_memory_budget_message(uint64_t values, uint64_t maximum) {
  return fmt::format("BUDGET: VBA run memory limit exceeded (texts and arrays fill {} values; maximum is {})", values,
                     maximum);
}

Result<void> hold_formula_array(uint64_t elements) {
  const auto budget = installed_array_budget();
  if (!budget) return {};
  constexpr uint64_t kNone = array_budget_detail::kNone;
  const uint64_t bound = *budget > kNone / kRunMemoryFactor ? kNone : *budget * kRunMemoryFactor;
  uint64_t& held = array_budget_detail::t_held;
  held = elements > kNone - held ? kNone : held + elements;
  if (held > bound) return fail(run_memory_budget_message(held, bound));
  return {};
}

}  // namespace vorpane
