#include "vm/engine/array_alloc.h"

#include "types/vba_array.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

namespace vorpane {
namespace {

Result<void> check_count(const VmState& state, uint64_t count) {
  if (count > static_cast<uint64_t>(kMaxArrayElements)) return fail(kMsgOutOfMemory);
  const auto& budget = state.budgets.max_array_elements;
  if (budget && count > *budget) return fail(msg_array_budget(count, *budget));
  return {};
}

}  // namespace

Result<void> check_array_shape(const VmState& state, std::span<const ArrayBound> bounds) {
  if (bounds.empty()) return fail(kMsgNoDimension);
  uint64_t count = 1;
  for (const ArrayBound& b : bounds) {
    if (__builtin_mul_overflow(count, array_bound_len(b), &count)) return fail(kMsgOutOfMemory);
    // Once past the hard limit the product only matters as "too many".
    if (count > static_cast<uint64_t>(kMaxArrayElements)) return fail(kMsgOutOfMemory);
  }
  return check_count(state, count);
}

Result<VbaArray> new_budgeted_vba_array(const VmState& state, std::vector<ArrayBound> bounds) {
  if (auto shape = check_array_shape(state, bounds); !shape) return fail(std::move(shape.error()));
  return vba_array_new(std::move(bounds));
}

Result<Value> new_budgeted_flat_array(const VmState& state, uint64_t count, const Value& fill) {
  // A flat array has no hard limit of its own: the budget decides, and with the budget off the
  // limit of every other array applies.
  const auto& budget = state.budgets.max_array_elements;
  if (budget && count > *budget) return fail(msg_array_budget(count, *budget));
  if (!budget && count > static_cast<uint64_t>(kMaxArrayElements)) return fail(kMsgOutOfMemory);
  return Value::array(std::vector<Value>(static_cast<size_t>(count), fill));
}

}  // namespace vorpane
