/*
 * Appends records to the run's trace buffer and keeps count of their size in bytes. Enabling sets
 * the ids, the limits and an empty buffer; a push then tests the event limit first and the byte
 * limit second, and the first one hit raises a flag in the state that turns later pushes away.
 * Taking the records lowers that flag, so recording goes on under the same ids and limits.
 */
#include "vm/engine/trace.h"

#include "vm/engine/flow_messages.h"
#include "vm/vm_state.h"

#include <limits>

namespace vorpane {
namespace {

// Fixed costs of a record in the byte budget: 144 per record; a "truncated" record also counts
// its kind (9 bytes) and its detail (25 bytes).
constexpr uint64_t kRecordCost = 144;
// The sum 144 + 9 + 25; the ids and the procedure name are added when the record is written.
constexpr uint64_t kTruncatedCost = 178;
constexpr std::string_view kTruncatedKind = "truncated";
constexpr std::string_view kTruncatedDetail = "trace event limit reached";

// Sticks at the largest uint64_t instead of wrapping round, since a wrapped total would look small
// and pass the byte limit.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::optional<std::string> current_procedure(const VmState& state) {
  if (state.run.call_stack.empty()) return std::nullopt;
  return std::string(state.run.call_stack.back().procedure);
}

}  // namespace

void trace_push(VmState& state, std::string_view kind, std::optional<SourceSpan> span, std::string_view detail) {
  if (!trace_enabled(state) || state.flags.trace_limit_reached) return;
  RunState& run = state.run;
  const std::string& id = *run.trace_execution_id;
  const std::string& hash = *run.trace_source_hash;
  std::optional<std::string> procedure = current_procedure(state);
  const uint64_t procedure_bytes = procedure ? procedure->size() : 0;
  // The position in the buffer, so numbering starts again at 0 once the records have been taken.
  const uint64_t sequence = run.trace_events.size();

  // The marker comes on top of the limit: with a limit of 3, records 0 to 2 are ordinary and the
  // fourth push stores the marker as sequence 3. Its cost is not tested against the byte limit.
  if (run.trace_events.size() >= run.trace_max_events) {
    const uint64_t cost = kTruncatedCost + id.size() + hash.size() + procedure_bytes;
    run.trace_bytes_used = saturating_add(run.trace_bytes_used, cost);
    run.trace_events.push_back(TraceEvent{sequence, id, hash, std::string(kTruncatedKind), std::move(procedure), span,
                                          std::string(kTruncatedDetail)});
    state.flags.trace_limit_reached = true;
    return;
  }
  uint64_t cost = kRecordCost;
  for (uint64_t part : {uint64_t{id.size()}, uint64_t{hash.size()}, uint64_t{kind.size()}, procedure_bytes,
                        uint64_t{detail.size()}}) {
    cost = saturating_add(cost, part);
  }
  const uint64_t total = saturating_add(run.trace_bytes_used, cost);
  if (total > run.trace_max_bytes) {
    state.flags.trace_limit_reached = true;
    return;
  }
  run.trace_bytes_used = total;
  run.trace_events.push_back(
      TraceEvent{sequence, id, hash, std::string(kind), std::move(procedure), span, std::string(detail)});
}

void trace_enable(VmState& state, std::string_view execution_id, std::string_view source_hash, uint64_t max_events,
                  uint64_t max_bytes) {
  RunState& run = state.run;
  run.trace_events.clear();
  run.trace_execution_id = std::string(execution_id);
  run.trace_source_hash = std::string(source_hash);
  run.trace_max_events = max_events == 0 ? 1 : max_events;
  run.trace_max_bytes = max_bytes == 0 ? 1 : max_bytes;
  run.trace_bytes_used = 0;
  state.flags.trace_limit_reached = false;
}

Result<void> enable_trace_checked(VmState& state, std::string_view execution_id, std::string_view source_hash,
                                  uint64_t max_events, uint64_t max_bytes) {
  if (max_events == 0) return fail(kMsgTraceMaxEventsZero);
  if (max_bytes == 0) return fail(kMsgTraceMaxBytesZero);
  trace_enable(state, execution_id, source_hash, max_events, max_bytes);
  return {};
}

std::vector<TraceEvent> take_trace(VmState& state) {
  std::vector<TraceEvent> events = std::move(state.run.trace_events);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  state.run.trace_events.clear();
  state.run.trace_bytes_used = 0;
  state.flags.trace_limit_reached = false;
  return events;
}

}  // namespace vorpane
