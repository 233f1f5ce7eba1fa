#include "vm/objects/array_checks.h"

#include "types/vba_array.h"
#include "vm/engine/failure_records.h"
#include "vm/vm_state.h"

namespace vorpane {

Result<void> check_array_subscripts(VmState& state, std::string_view array_name, std::span<const int64_t> subscripts,
                                    std::span<const ArrayBound> bounds) {
  if (subscripts.size() != bounds.size()) {
    state.run.failure_details.reset();
    return fail(kMsgSubscriptOutOfRange);
  }
  for (size_t i = 0; i < bounds.size(); ++i) {
    const ArrayBound b = bounds[i];
    const int64_t s = subscripts[i];
    const auto len = static_cast<int64_t>(array_bound_len(b));
    // A dimension whose length counts as 0 admits no subscript (see array_bound_len).
    if (len == 0 || s < b.lower || s > b.upper) {
      return fail(record_subscript_failure(state, array_name, s, b.lower, len));
    }
  }
  // Every subscript is inside its bounds: the access failed for another reason, which leaves no
  // detail to report.
  state.run.failure_details.reset();
  return fail(kMsgSubscriptOutOfRange);
}

}  // namespace vorpane
