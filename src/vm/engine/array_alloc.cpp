/*
 * Builds VBA arrays in a fixed order: the shape is checked against the hard limit, the configured
 * budget and the run's total, and only then are elements made. A ReDim either carries elements
 * over from an array of the same rank or falls through to a fresh array. Callers measure the old
 * array first, pass that count in as `replaced`, store the result, then charge the release of the
 * old elements.
 */
#include "vm/engine/array_alloc.h"

#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/run_memory.h"
#include "vm/objects/redim_preserve.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <algorithm>

namespace vorpane {
namespace {

Result<void> check_count(const VmState& state, uint64_t count, uint64_t replaced) {
  if (count > static_cast<uint64_t>(kMaxArrayElements)) return fail(kMsgOutOfMemory);
  const auto& budget = state.budgets.max_array_elements;
  if (budget && count > *budget) return fail(msg_array_budget(count, *budget));
  return check_run_array_room(state, count, replaced);
}

}  // namespace

uint64_t held_array_elements(const Value* v) noexcept {
  if (v == nullptr) return 0;
  if (v->is_vba_array()) return v->as_vba_array().elements.size();
  if (v->is_array()) return v->as_array().size();
  return 0;
}

Result<void> check_array_shape(const VmState& state, std::span<const ArrayBound> bounds, uint64_t replaced) {
  if (bounds.empty()) return fail(kMsgNoDimension);
  uint64_t count = 1;
  for (const ArrayBound& b : bounds) {
    // The product is checked after each dimension, so 4000 x 4000 = 16,000,000 fails at the
    // second. A dimension of length 0 makes the product 0 for the rest, but cannot excuse an
    // earlier one already past the limit.
    if (__builtin_mul_overflow(count, array_bound_len(b), &count)) return fail(kMsgOutOfMemory);
    // Once past the hard limit the product only matters as "too many".
    if (count > static_cast<uint64_t>(kMaxArrayElements)) return fail(kMsgOutOfMemory);
  }
  return check_count(state, count, replaced);
}

Result<VbaArray> new_budgeted_vba_array(const VmState& state, std::vector<ArrayBound> bounds, uint64_t replaced,
                                        const Value& fill) {
  if (auto shape = check_array_shape(state, bounds, replaced); !shape) return fail(std::move(shape.error()));
  return vba_array_new(std::move(bounds), fill);
}

Result<Value> redimmed_array(const VmState& state, const Value* target, std::vector<ArrayBound> bounds, bool preserve,
                             const Value& fill, uint64_t replaced) {
  const bool same_rank =
      target != nullptr && target->is_vba_array() && target->as_vba_array().bounds.size() == bounds.size();
  if (preserve && same_rank) {
    const VbaArray& old = target->as_vba_array();
    // Runs before the shape check, so bounds that Preserve does not allow are reported ahead of a
    // size failure.
    if (auto checked = check_redim_preserve_bounds(old, bounds); !checked) return fail(std::move(checked.error()));
    if (auto shape = check_array_shape(state, bounds, replaced); !shape) return fail(std::move(shape.error()));
    auto kept = redim_preserve(old, std::move(bounds), fill);
    if (!kept) return fail(std::move(kept.error()));
    Value array = Value::vba_array(std::move(*kept));
    // The kept elements were within the budgets when they were stored; a budget lowered since
    // then applies here.
    if (auto budget = check_value_budgets(state, array); !budget) return fail(std::move(budget.error()));
    return array;
  }
  // Any other case makes a fresh array: the old contents, of whatever kind or shape, go.
  auto made = new_budgeted_vba_array(state, std::move(bounds), replaced, fill);
  if (!made) return fail(std::move(made.error()));
  return Value::vba_array(std::move(*made));
}

Value element_default(DeclaredType declared) {
  return declared.of_elements() ? scalar_type_default(declared.scalar) : Value();
}

Result<void> charge_released_elements(uint64_t count) {
  // The meter caps one charge at 2^18 units, so releasing 16,384 elements or more (16 units each)
  // is sure to poll. A count of 0 skips the meter and succeeds even when a stop is already
  // recorded.
  if (count != 0 && work_must_stop(count * kWorkUnitsPerCell)) return fail(work_stop_message());
  return {};
}

}  // namespace vorpane
