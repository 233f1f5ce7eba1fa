#include "vm/value_budgets.h"

#include "vm/vm_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vorpane {
namespace {

Result<void> check(const Value& v, const std::optional<uint64_t>& max_bytes,
                   const std::optional<uint64_t>& max_elements) {
  switch (v.tag()) {
    case ValueTag::Str:
      if (max_bytes && v.as_str().size() > *max_bytes) return fail(msg_string_budget(v.as_str().size(), *max_bytes));
      return {};
    case ValueTag::Array: {
      const auto& items = v.as_array();
      if (max_elements && items.size() > *max_elements) return fail(msg_array_budget(items.size(), *max_elements));
      for (const Value& e : items) {
        if (auto r = check(e, max_bytes, max_elements); !r) return r;
      }
      return {};
    }
    case ValueTag::VbaArray: {
      const auto& items = v.as_vba_array().elements;
      if (max_elements && items.size() > *max_elements) return fail(msg_array_budget(items.size(), *max_elements));
      for (const Value& e : items) {
        if (auto r = check(e, max_bytes, max_elements); !r) return r;
      }
      return {};
    }
    case ValueTag::Record: {
      // Fields in name order, so the failure reported does not depend on hash order.
      std::vector<const std::pair<const std::string, Value>*> fields;
      for (const auto& entry : v.as_record()) fields.push_back(&entry);
      std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->first < b->first; });
      for (const auto* entry : fields) {
        if (auto r = check(entry->second, max_bytes, max_elements); !r) return r;
      }
      return {};
    }
    default:
      return {};
  }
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
