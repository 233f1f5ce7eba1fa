// The bounded execution trace: enabling, draining, sequence numbers, byte accounting and the
// single "truncated" record.
#include "vba_flow_test_util.h"

#include "vm/engine/trace.h"

namespace vorpane {
namespace {

using namespace testing;

std::vector<std::string> kinds(const std::vector<TraceEvent>& events) {
  std::vector<std::string> out;
  for (const TraceEvent& e : events) out.push_back(e.kind + ":" + e.detail);
  return out;
}

TEST(VbaTrace, EnableChecksAndReplaces) {
  VmState state = new_vm_state();
  auto r = enable_trace_checked(state, "run", "hash", 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "max_events must be greater than zero");
  r = enable_trace_checked(state, "run", "hash", 5, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "max_bytes must be greater than zero");
  EXPECT_FALSE(trace_enabled(state));

  ASSERT_TRUE(enable_trace_checked(state, "run", "hash", 4096, 262'144));
  ASSERT_TRUE(run_vba(state, main_sub("x = 1")));
  ASSERT_EQ(state.run.trace_events.size(), 3u);
  EXPECT_EQ(state.run.trace_events[1].execution_id, "run");
  EXPECT_EQ(state.run.trace_events[1].source_hash, "hash");
  // Enabling again with other ids starts a fresh buffer.
  trace_enable(state, "run2", "h2", 0, 0);
  EXPECT_TRUE(state.run.trace_events.empty());
  EXPECT_EQ(state.run.trace_max_events, 1u);
  EXPECT_EQ(state.run.trace_max_bytes, 1u);
}

TEST(VbaTrace, TakeDrainsAndSequencesRestart) {
  VmState state = new_vm_state();
  trace_enable(state, "id", "h", 4096, 262'144);
  ASSERT_TRUE(run_vba(state, main_sub("x = 1\ny = 2")));
  std::vector<TraceEvent> first = take_trace(state);
  EXPECT_EQ(kinds(first), (std::vector<std::string>{"entry:Sub main", "statement:started", "statement:started",
                                                     "exit:Sub main"}));
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].sequence, i);
  EXPECT_TRUE(state.run.trace_events.empty());
  EXPECT_EQ(state.run.trace_bytes_used, 0u);
  EXPECT_TRUE(trace_enabled(state));
  trace_push(state, "statement", SourceSpan{1, 2}, "started");
  EXPECT_EQ(state.run.trace_events.at(0).sequence, 0u);
  EXPECT_FALSE(state.run.trace_events.at(0).procedure);  // no procedure is running
}

TEST(VbaTrace, FailuresAtEachLevelButNotWhenTrapped) {
  VmState state = new_vm_state();
  trace_enable(state, "id", "h", 4096, 262'144);
  // A failure inside a loop inside an If: one record per level, then the procedure's own.
  ASSERT_FALSE(run_vba(state, main_sub("If True Then\nFor i = 1 To 2\nx = 1 / 0\nNext\nEnd If")));
  EXPECT_EQ(kinds(state.run.trace_events),
            (std::vector<std::string>{"entry:Sub main", "statement:started", "statement:started",
                                      "statement:started", "failure:Division by zero", "failure:Division by zero",
                                      "failure:Division by zero", "failure:Sub main"}));
  const auto& events = state.run.trace_events;
  EXPECT_EQ(events[4].span, events[3].span);  // the innermost statement first
  EXPECT_EQ(events[6].span, events[1].span);
  EXPECT_EQ(events[7].span, events[3].span);  // the procedure's record: the span started last

  // Under Resume Next the failing statement has its "statement" record and no "failure" record.
  ASSERT_TRUE(run_vba(state, main_sub("On Error Resume Next\nx = 1 / 0")));
  EXPECT_EQ(kinds(state.run.trace_events), (std::vector<std::string>{"entry:Sub main", "statement:started",
                                                                     "statement:started", "exit:Sub main"}));
}

TEST(VbaTrace, ByteAccounting) {
  // A "statement" record of Main costs 144 + 2 ("id") + 1 ("h") + 9 + 4 ("main") + 7 = 167; the
  // "entry" record 144 + 2 + 1 + 5 + 4 + 8 ("Sub main") = 164.
  VmState state = new_vm_state();
  trace_enable(state, "id", "h", 4096, 164 + 167 * 2);
  ASSERT_TRUE(run_vba(state, main_sub("x = 1\ny = 2\nz = 3")));
  EXPECT_EQ(state.run.trace_events.size(), 3u);
  EXPECT_EQ(state.run.trace_bytes_used, 164u + 167 * 2);
  EXPECT_TRUE(state.flags.trace_limit_reached);
  // The record that did not fit stopped the trace: the smaller ones after it are not kept either.
  EXPECT_EQ(state.run.trace_events.back().kind, "statement");

  // The event limit writes one "truncated" record, counted at 178 + the ids and procedure.
  trace_enable(state, "id", "h", 2, 262'144);
  ASSERT_TRUE(run_vba(state, main_sub("x = 1\ny = 2\nz = 3")));
  ASSERT_EQ(state.run.trace_events.size(), 3u);
  EXPECT_EQ(state.run.trace_events[2].kind, "truncated");
  EXPECT_EQ(state.run.trace_events[2].detail, "trace event limit reached");
  EXPECT_EQ(state.run.trace_events[2].sequence, 2u);
  EXPECT_EQ(state.run.trace_events[2].procedure, "main");
  EXPECT_EQ(state.run.trace_bytes_used, 164u + 167 + 178 + 2 + 1 + 4);

  // Only one of the two ids: nothing is recorded.
  VmState half = new_vm_state();
  half.run.trace_execution_id = "id";
  ASSERT_TRUE(run_vba(half, main_sub("x = 1")));
  EXPECT_TRUE(half.run.trace_events.empty());
}

}  // namespace
}  // namespace vorpane
