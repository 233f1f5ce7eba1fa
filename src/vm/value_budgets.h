// The value budgets every stored value passes: the byte length of texts and the element count of
// arrays, walked through array elements and record fields.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <string>

namespace vorpane {

struct VmState;

std::string msg_string_budget(uint64_t bytes, uint64_t maximum);
std::string msg_array_budget(uint64_t elements, uint64_t maximum);
// The whole of what a run holds (its arrays' elements and its texts, as the values their bytes
// fill) past the run's memory bound.
std::string msg_run_memory_budget(uint64_t values, uint64_t maximum);

// Fails with the first budget the value breaks; a budget that is switched off checks nothing.
Result<void> check_value_budgets(const VmState& state, const Value& value);

// The same for every local the run state still holds: a budget lowered since an earlier run takes
// effect on what its locals hold.
Result<void> check_local_budgets(const VmState& state);

}  // namespace vorpane
