/*
 * Turns builtin arguments into numbers, counts and texts, and refuses oversized results before
 * they are built. Counts go through vba_value_to_number and then saturate, so a huge argument
 * stays huge instead of wrapping to a small one. Both size checks read the run's budgets, and a
 * set budget replaces the fallback limit rather than adding to it.
 */
#include "vm/objects/builtin_args.h"

#include "types/vba_array.h"
#include "vm/engine/vba_conversions.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <unistd.h>

#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr double kTwo64 = 18446744073709551616.0;  // 2^64, exact as a double

// The machine's memory in bytes; a result larger than this can never be built. Read once.
uint64_t physical_memory_bytes() {
  static const uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot determine; the maximum then lets every size pass.
    if (pages <= 0 || page_size <= 0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
  }();
  return bytes;
}

}  // namespace

uint64_t saturating_count(double x) noexcept {
  if (std::isnan(x) || x <= 0) return 0;
  // Converting 2^64 or more to uint64_t is undefined, so it is caught before the cast; 2.9 gives
  // 2.
  if (x >= kTwo64) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

Result<double> arg_number(const BuiltinCall& call, size_t i) { return vba_value_to_number(call.values[i]); }

Result<uint64_t> arg_count(const BuiltinCall& call, size_t i) {
  auto n = arg_number(call, i);
  if (!n) return fail(std::move(n.error()));
  return saturating_count(*n);
}

ArgText::ArgText(const Value& v) {
  if (v.is_str()) {
    view_ = v.as_str();
  } else {
    // view_ points into owned_ here, so a memberwise copy would still view the source's buffer.
    owned_ = vba_value_to_text(v);
    view_ = owned_;
  }
}

Result<void> check_result_text_bytes(const VmState& state, uint64_t bytes) {
  if (const auto& max = state.budgets.max_string_bytes) {
    if (bytes > *max) return fail(msg_string_budget(bytes, *max));
    return {};
  }
  if (bytes > physical_memory_bytes()) return fail(kMsgOutOfMemory);
  return {};
}

Result<void> check_result_elements(const VmState& state, uint64_t count) {
  if (const auto& max = state.budgets.max_array_elements) {
    if (count > *max) return fail(msg_array_budget(count, *max));
    return {};
  }
  if (count > static_cast<uint64_t>(kMaxArrayElements)) return fail(kMsgOutOfMemory);
  return {};
}

}  // namespace vorpane
