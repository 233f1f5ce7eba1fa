// What one run may hold as a whole. The value budgets bound each text and each array; beside them,
// while max_array_elements is set, the array elements held by all live values of a run (variables,
// array elements, record fields, Collection and Dictionary items, instance fields) may total at
// most kRunMemoryFactor times that maximum. The count is kept by the value blocks as arrays are
// made and freed (types/array_meter.h); an array shared by several holders counts once. The entries
// of Collections and Dictionaries count too, as the values they store (run_memory_values): a run
// filling many of them meets the same refusal as one building arrays.
#pragma once

#include "types/array_budget.h"
#include "types/array_meter.h"
#include "types/result.h"

#include <cstdint>
#include <optional>

namespace vorpane {

struct VmState;

// The bytes of text the MsgBox and Debug.Print logs of a run may keep: kRunMemoryFactor times
// max_string_bytes (saturating); none while that budget is off.
std::optional<uint64_t> run_text_bound(const VmState& state);

// For the length of an outermost run: when max_array_elements is set, installs the VM's array
// meter on the calling thread (limit kRunMemoryFactor times the maximum) and charges to it the
// arrays the VM holds already. A run inside another run (an event handler) counts on the outer
// run's meter; with the budget off nothing is counted.
class RunArrayMeterScope {
 public:
  explicit RunArrayMeterScope(VmState& state);
  RunArrayMeterScope(const RunArrayMeterScope&) = delete;
  RunArrayMeterScope& operator=(const RunArrayMeterScope&) = delete;

 private:
  std::optional<ScopedArrayMeter> installed_;
};

// After a statement: when an array made since the last look took the run's total past its limit
// and the total is still past it, fails with the array budget message naming the total and the
// limit. A run that starts above the limit (a budget lowered since) fails only once it grows.
Result<void> check_run_arrays(VmState& state);

// After a run that failed for memory (its budget, or memory running out): lets go of what the run
// held that no later run can reach, so that the memory is back before the call returns: the
// procedure-level variables and the Collections and Dictionaries no variable reaches any more.
void release_run_memory(VmState& state);

// Before making an array of `count` elements that replaces one of `replaced`: fails with the
// array budget message when the run's total would pass its limit, so that the array is never made.
Result<void> check_run_array_room(const VmState& state, uint64_t count, uint64_t replaced = 0);
// The same against whatever meter the calling thread has installed (that of the run in progress).
Result<void> check_installed_array_room(uint64_t count, uint64_t replaced = 0);

}  // namespace vorpane
