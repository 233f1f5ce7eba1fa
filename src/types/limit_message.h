// The one wording of the figures in a message of a limit: what was counted, the limit in force and
// how to lift it, so that a job stopped by a limit tells its caller what to change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// What lifts a limit: the keyword `parameter` of `call` (set_budgets, load_workbook, ...).
struct LimitLift {
  std::string_view call;
  std::string_view parameter;
};

// "({counted}; maximum is {maximum}, raise it with {call}({parameter}=...))"; without a count,
// "(maximum is {maximum}, raise it with ...)".
std::string limit_figures(std::string_view counted, uint64_t maximum, LimitLift lift);
// "({counted}; maximum is {maximum}, a fixed limit)" for a limit no parameter changes.
std::string fixed_limit_figures(std::string_view counted, uint64_t maximum);

// The lifts of the run budgets.
inline constexpr LimitLift kLiftMaxInstructions{"set_budgets", "max_instructions"};
inline constexpr LimitLift kLiftMaxCallDepth{"set_budgets", "max_call_depth"};
inline constexpr LimitLift kLiftMaxStringBytes{"set_budgets", "max_string_bytes"};
inline constexpr LimitLift kLiftMaxArrayElements{"set_budgets", "max_array_elements"};
inline constexpr LimitLift kLiftMaxCells{"set_budgets", "max_cells"};

}  // namespace vorpane
