#include "vm/value_budgets.h"

#include "types/limit_message.h"
#include "vm/vm_state.h"

#include "types/array_budget.h"
#include "types/flat_map.h"
#include "types/work_meter.h"
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace vorpane {
namespace {

// The stamp container payloads get once found within the budgets `max_bytes` and `max_elements`:
// one number per pair of budgets (a new one whenever the pair this thread last asked about
// changes), unique in the process, never 0.
uint32_t stamp_for(const std::optional<uint64_t>& max_bytes, const std::optional<uint64_t>& max_elements) {
  struct Last {
    std::optional<uint64_t> max_bytes;
    std::optional<uint64_t> max_elements;
    uint32_t stamp = 0;
  };
  static std::atomic<uint32_t> next_stamp{1};
  thread_local Last last;
  if (last.stamp != 0 && last.max_bytes == max_bytes && last.max_elements == max_elements) return last.stamp;
  uint32_t stamp = next_stamp.fetch_add(1, std::memory_order_relaxed);
  while (stamp == 0) stamp = next_stamp.fetch_add(1, std::memory_order_relaxed);
  last = Last{max_bytes, max_elements, stamp};
  return stamp;
}

// Depth-first, in element order (record fields in name order, so the failure reported never
// depends on hash order), with an explicit stack: values nest without limit. A shared payload
// (the same array reached twice) is walked once, since it passed the first time. A payload that
// carries the stamp of these budgets passed them before and has not been written since, nor has
// anything it holds (a write reaches an inner payload only through the outer one's writable
// access, which clears the stamp): it is not walked again, so storing a value that wraps another
// (x = Array(x)) costs the new payload only, not the whole depth.
Result<void> check(const Value& root, const std::optional<uint64_t>& max_bytes,
                   const std::optional<uint64_t>& max_elements) {
  if (root.is_str()) {  // the common store, checked without setting anything up
    if (max_bytes && root.as_str().size() > *max_bytes) return fail(msg_string_budget(root.as_str().size(), *max_bytes));
    return {};
  }
  if (!root.is_array() && !root.is_vba_array() && !root.is_record()) return {};
  if (!max_bytes && !max_elements) return {};
  const uint32_t stamp = stamp_for(max_bytes, max_elements);
  if (root.budget_stamp() == stamp) return {};
  // The walk's stack: a value still to look at, or an array with the position of its next element
  // (an array of millions of scalars is walked in place, not first copied onto the stack).
  struct Pending {
    const Value* single = nullptr;
    const std::vector<Value>* items = nullptr;
    size_t next = 0;
  };
  std::vector<Pending> pending{Pending{&root}};
  std::vector<const Value*> passed;  // the payloads walked, stamped once the whole value passed
  FlatSet<const void*> walked;
  std::vector<const std::pair<const std::string, Value>*> fields;
  auto push_items = [&](const std::vector<Value>& items) -> Result<void> {
    if (max_elements && items.size() > *max_elements) return fail(msg_array_budget(items.size(), *max_elements));
    if (!walked.insert(&items).second) return {};
    pending.push_back(Pending{nullptr, &items, 0});
    return {};
  };
  while (!pending.empty()) {
    Pending& top = pending.back();
    const Value* at = top.single;
    if (top.items != nullptr) {
      if (top.next == top.items->size()) {
        pending.pop_back();
        continue;
      }
      at = &(*top.items)[top.next++];
    } else {
      pending.pop_back();
    }
    // An array of millions of elements is walked in one statement: the walk is work, charged as
    // it goes, so that the deadline or a cancellation stops it.
    if (work_must_stop(kWorkUnitsPerCell)) return fail(work_stop_message());
    const Value& v = *at;
    if (v.tag() >= ValueTag::Array) {
      if (v.budget_stamp() == stamp) continue;
      passed.push_back(&v);
    }
    switch (v.tag()) {
      case ValueTag::Str:
        if (max_bytes && v.as_str().size() > *max_bytes) return fail(msg_string_budget(v.as_str().size(), *max_bytes));
        break;
      case ValueTag::Array:
        if (auto r = push_items(v.as_array()); !r) return r;
        break;
      case ValueTag::VbaArray:
        if (auto r = push_items(v.as_vba_array().elements); !r) return r;
        break;
      case ValueTag::Record: {
        if (!walked.insert(&v.as_record()).second) break;
        fields.clear();
        for (const auto& entry : v.as_record()) fields.push_back(&entry);
        std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) pending.push_back(Pending{&(*it)->second});
        break;
      }
      default:
        break;
    }
  }
  for (const Value* v : passed) v->set_budget_stamp(stamp);
  return {};
}

}  // namespace

std::string msg_string_budget(uint64_t bytes, uint64_t maximum) {
  return "BUDGET: VBA string size limit exceeded " + limit_figures(fmt::format("{} bytes", bytes), maximum, kLiftMaxStringBytes);
}

std::string msg_array_budget(uint64_t elements, uint64_t maximum) { return array_budget_message(elements, maximum); }

std::string msg_run_memory_budget(uint64_t values, uint64_t maximum) { return run_memory_budget_message(values, maximum); }

Result<void> check_value_budgets(const VmState& state, const Value& value) {
  return check(value, state.budgets.max_string_bytes, state.budgets.max_array_elements);
}

Result<void> check_local_budgets(const VmState& state) {
  Result<void> result;
  state.run.vars.locals.for_each([&](Symbol, const Value& v) {
    if (result) result = check_value_budgets(state, v);
  });
  return result;
}

}  // namespace vorpane
