// Appending to the bounded execution trace. Tracing is on exactly when the host has given both an
// execution id and a source hash; the buffer stops at its event and byte limits.
#pragma once

#include "types/result.h"
#include "vm/engine/source_span.h"
#include "vm/vm_state.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {

// Whether records are being kept; callers test it before building a detail text.
inline bool trace_enabled(const VmState& state) noexcept {
  return state.run.trace_execution_id.has_value() && state.run.trace_source_hash.has_value();
}

// Appends one record (kind, the top frame's procedure, span, detail) when tracing is on and the
// limits allow. At the event limit one "truncated" record is written and nothing after it; a
// record that would pass the byte limit stops the trace without a "truncated" record.
void trace_push(VmState& state, std::string_view kind, std::optional<SourceSpan> span, std::string_view detail);

// Turns tracing on with the host's ids and limits (a 0 limit counts as 1), emptying the buffer and
// its counters. Enabling again replaces the ids and starts a fresh buffer.
void trace_enable(VmState& state, std::string_view execution_id, std::string_view source_hash, uint64_t max_events,
                  uint64_t max_bytes);
// trace_enable behind the host's checks: "max_events must be greater than zero", then "max_bytes
// must be greater than zero".
Result<void> enable_trace_checked(VmState& state, std::string_view execution_id, std::string_view source_hash,
                                  uint64_t max_events, uint64_t max_bytes);
// The records in buffer order; the buffer is emptied and its byte count and limit flag reset.
// Tracing stays on.
std::vector<TraceEvent> take_trace(VmState& state);

}  // namespace vorpane
