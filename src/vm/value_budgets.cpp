#include "vm/value_budgets.h"

#include "vm/vm_state.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vorpane {
namespace {

// Depth-first, in element order (record fields in name order, so the failure reported never
// depends on hash order), with an explicit stack: values nest without limit. A shared payload
// (the same array reached twice) is walked once, since it passed the first time.
Result<void> check(const Value& root, const std::optional<uint64_t>& max_bytes,
                   const std::optional<uint64_t>& max_elements) {
  if (root.is_str()) {  // the common store, checked without setting anything up
    if (max_bytes && root.as_str().size() > *max_bytes) return fail(msg_string_budget(root.as_str().size(), *max_bytes));
    return {};
  }
  if (!root.is_array() && !root.is_vba_array() && !root.is_record()) return {};
  std::vector<const Value*> pending{&root};
  FlatSet<const void*> walked;
  std::vector<const std::pair<const std::string, Value>*> fields;
  auto push_items = [&](const std::vector<Value>& items) -> Result<void> {
    if (max_elements && items.size() > *max_elements) return fail(msg_array_budget(items.size(), *max_elements));
    if (!walked.insert(&items).second) return {};
    for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(&*it);
    return {};
  };
  while (!pending.empty()) {
    const Value& v = *pending.back();
    pending.pop_back();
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
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) pending.push_back(&(*it)->second);
        break;
      }
      default:
        break;
    }
  }
  return {};
}

}  // namespace

std::string msg_string_budget(uint64_t bytes, uint64_t maximum) {
  return fmt::format("BUDGET: VBA string size limit exceeded ({} bytes; maximum is {})", bytes, maximum);
}

std::string msg_array_budget(uint64_t elements, uint64_t maximum) {
  return fmt::format("BUDGET: VBA array element limit exceeded ({}; maximum is {})", elements, maximum);
}

Result<void> check_value_budgets(const VmState& state, const Value& value) {
  return check(value, state.budgets.max_string_bytes, state.budgets.max_array_elements);
}

}  // namespace vorpane
