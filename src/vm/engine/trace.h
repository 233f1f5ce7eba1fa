// Appending to the bounded execution trace. Tracing is on exactly when the host has given both an
// execution id and a source hash; the buffer stops at its event and byte limits.
#pragma once

#include "vm/engine/source_span.h"
#include "vm/vm_state.h"

#include <optional>
#include <string_view>

namespace vorpane {

// Whether records are being kept; callers test it before building a detail text.
inline bool trace_enabled(const VmState& state) noexcept {
  return state.run.trace_execution_id.has_value() && state.run.trace_source_hash.has_value();
}

// Appends one record (kind, the top frame's procedure, span, detail) when tracing is on and the
// limits allow. At the event limit one "truncated" record is written and nothing after it; a
// record that would pass the byte limit stops the trace without a "truncated" record.
void trace_push(VmState& state, std::string_view kind, std::optional<SourceSpan> span, std::string_view detail);

}  // namespace vorpane
