// The statement step and the procedure body runner: budgets, spans, trace events, On Error.
#include "vba_test_util.h"

#include "vm/engine/stmt_step.h"
#include "vm/procedures/call_protocol.h"
#include "vm/workbook_ops/cell_writes.h"

namespace vorpane {
namespace {

using testing::local_value;
using testing::main_sub;
using testing::run_vba;

// A module installed into a state without running it, and the body of its first Sub.
struct Installed {
  // Shared ownership keeps the parsed module alive for as long as a test holds this struct, since
  // body() reads from it on every call.
  std::shared_ptr<const ParsedModule> module;
  std::shared_ptr<const ModuleCode> code;
  StmtBlock body() const { return module->subs.at(0).body; }
  // The span only views entries owned by code, so the Installed must outlive any use of what this
  // returns.
  std::span<const StmtEntry> entries() const { return code->block(body()); }
};

// Wraps the body in Sub Main, parses it and builds its code against this state's symbol table, so
// the result belongs with that state. Nothing runs and no call frame is pushed; a test that needs
// an On Error handler calls push_frame itself.
Installed install(VmState& state, std::string_view body) {
  Installed i;
  i.module = testing::parse_module(main_sub(body));
  i.code = ModuleCode::build(i.module, state.program.symbols);
  return i;
}

// Stands in for the call protocol when a test enters run_procedure_body directly. The name given
// here is the one trace records show, as in "statement:main".
void push_frame(VmState& state, OnErrorHandler handler) {
  state.run.call_stack.push_back(CallFrame{"main", std::move(handler)});
}

// Needed once per state: the settings survive run_vba, which starts each run with a fresh event
// list.
void enable_trace(VmState& state) {
  state.run.trace_execution_id = "run-1";
  state.run.trace_source_hash = "abc";
}

// Flattens each event to "kind:procedure", with "-" where no procedure is recorded, so one
// comparison checks both the kinds and their order.
std::vector<std::string> trace_kinds(const VmState& state) {
  std::vector<std::string> kinds;
  for (const TraceEvent& e : state.run.trace_events) kinds.push_back(e.kind + ":" + e.procedure.value_or("-"));
  return kinds;
}

TEST(VbaStatementStep, InstructionBudgetStopsBeforeTheStatement) {
  VmState state = new_vm_state();
  state.budgets.max_instructions = 3;
  // The fourth statement brings the count to 4, over the maximum of 3, and is refused before it
  // runs: c is set, d is not.
  auto r = run_vba(state, main_sub("a = 1\nb = 2\nc = 3\nd = 4\ne = 5"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA instruction limit exceeded (4; maximum is 3, raise it with set_budgets(max_instructions=...))");
  EXPECT_TRUE(local_value(state, "c"));
  EXPECT_FALSE(local_value(state, "d"));

  // Not absorbed by Resume Next, and no trace record for the refused statement.
  VmState s2 = new_vm_state();
  s2.budgets.max_instructions = 1;
  enable_trace(s2);
  Installed m = install(s2, "a = 1\nb = 2");
  push_frame(s2, OnErrorHandler::resume_next());
  r = run_procedure_body(s2, *m.code, m.body());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA instruction limit exceeded (2; maximum is 1, raise it with set_budgets(max_instructions=...))");
  // The body runner is entered without a call, so there are no entry or exit records around the
  // statement.
  EXPECT_EQ(trace_kinds(s2), (std::vector<std::string>{"statement:main"}));
}

TEST(VbaStatementStep, ResumeNextAbsorbsOrdinaryFailures) {
  VmState state = new_vm_state();
  enable_trace(state);
  Installed m = install(state, "x = 1 / 0\ny = 2");
  push_frame(state, OnErrorHandler::resume_next());
  // The division fails and fills Err with 11, then execution goes on to y = 2 and the body as a
  // whole succeeds.
  ASSERT_TRUE(run_procedure_body(state, *m.code, m.body()));
  EXPECT_EQ(state.run.err_number, 11);
  EXPECT_EQ(state.run.err_description, "Division by zero");
  EXPECT_TRUE(value_eq(*local_value(state, "y"), Value::integer(2)));
  // An absorbed failure adds no "failure" record; each of the two statements leaves just its own.
  EXPECT_EQ(trace_kinds(state), (std::vector<std::string>{"statement:main", "statement:main"}));
  EXPECT_EQ(state.run.call_stack.back().handler.kind, OnErrorHandler::Kind::ResumeNext);  // stays armed

  // A pending Err.Raise record takes precedence over the text.
  state.run.pending_err_raise = PendingErrRaise{"custom", "src", "help.chm", 513, 7};
  // The same division fails again, but Err now takes 513 and "custom" from the record instead of
  // 11 and "Division by zero". The record is used up by this, so a later failure cannot pick it
  // up.
  ASSERT_TRUE(run_procedure_body(state, *m.code, m.body()));
  EXPECT_EQ(state.run.err_number, 513);
  EXPECT_EQ(state.run.err_description, "custom");
  EXPECT_EQ(state.run.err_source, "src");
  EXPECT_EQ(state.run.err_help_context, 7);
  EXPECT_FALSE(state.run.pending_err_raise);

  // Under strict resolution nothing is trapped.
  state.flags.strict_resolution = true;
  // The frame still has Resume Next armed; the flag alone makes the failure come back to the
  // caller.
  auto r = run_procedure_body(state, *m.code, m.body());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Division by zero");
}

TEST(VbaStatementStep, CellBudgetAfterAStatementThatSucceeded) {
  VmState state = new_vm_state();
  auto& cells = state.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::integer(1));
  cells.set_value(2, 1, Value::empty());  // a stored empty cell counts
  state.budgets.max_cells = 1;
  Installed m = install(state, "x = 1");
  push_frame(state, OnErrorHandler::resume_next());
  // Two stored cells exceed the maximum of 1. The count is checked once x = 1 has run, and Resume
  // Next does not absorb the refusal.
  auto r = run_procedure_body(state, *m.code, m.body());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA cell count limit exceeded (2; maximum is 1, raise it with set_budgets(max_cells=...))");
  EXPECT_TRUE(local_value(state, "x"));  // the statement's own effect stays
}

TEST(VbaStatementStep, DeferredFailureIsReportedByTheNextStatementThatSucceeds) {
  VmState state = new_vm_state();
  Installed failing = install(state, "x = 1 / 0");
  state.run.deferred_failure = "Class_Terminate failed";
  // Stepping a single entry shows the precedence: the statement's own error is returned and the
  // deferred one waits.
  auto r = vm_step(state, *failing.code, failing.entries()[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Division by zero");
  EXPECT_TRUE(state.run.deferred_failure);  // kept for a later statement
  Installed ok = install(state, "y = 1");
  // The assignment itself works, yet the step returns the deferred text and clears it, so it is
  // reported once.
  r = vm_step(state, *ok.code, ok.entries()[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Class_Terminate failed");
  EXPECT_FALSE(state.run.deferred_failure);
}

TEST(VbaStatementStep, PendingExitSkipsWithoutCounting) {
  VmState state = new_vm_state();
  Installed m = install(state, "x = 1");
  state.run.pending_exit = static_cast<uint8_t>(PendingExit::Sub);
  // A skipped statement counts as success and leaves no mark: no instruction counted, no span set,
  // no variable assigned.
  ASSERT_TRUE(vm_step(state, *m.code, m.entries()[0]));
  EXPECT_EQ(state.run.instruction_count, 0u);
  EXPECT_FALSE(state.run.current_span);
  EXPECT_FALSE(local_value(state, "x"));
}

TEST(VbaStatementStep, OnErrorGoToTakesTheFailureOnce) {
  VmState state = new_vm_state();
  Installed m = install(state, "x = 1 / 0\ny = 1\nh:\nz = Err.Number");
  push_frame(state, OnErrorHandler::go_to("h"));
  // The failure jumps to h, passing over y = 1, and z reads Err.Number as 11 before the end of the
  // body resets it.
  ASSERT_TRUE(run_procedure_body(state, *m.code, m.body()));
  EXPECT_FALSE(local_value(state, "y"));
  EXPECT_TRUE(value_eq(*local_value(state, "z"), Value::integer(11)));
  // Running off the end of the procedure from its handler clears Err.
  EXPECT_EQ(state.run.err_number, 0);
  EXPECT_EQ(state.run.call_stack.back().handler.kind, OnErrorHandler::Kind::None);

  // The handler is disarmed: a second failure in the handler code ends the body.
  Installed twice = install(state, "h:\nx = 1 / 0");
  state.run.call_stack.back().handler = OnErrorHandler::go_to("h");
  // The first failure jumps back to h and uses up the handler; the second finds none and is
  // returned, which keeps this from looping forever.
  auto r = run_procedure_body(state, *twice.code, twice.body());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Division by zero");

  // A BUDGET failure is diverted like any other; it repeats at the label, where the handler is
  // disarmed.
  Installed budget = install(state, "w = 1\nh:\nv = 2");
  state.budgets.max_cells = 0;
  state.run.call_stack.back().handler = OnErrorHandler::go_to("h");
  state.workbook.sheets.at("sheet1").set_value(1, 1, Value::integer(1));
  // One stored cell is over a maximum of 0, so the check after w = 1 fails and diverts to h. The
  // label's own step then fails the same check with no handler left, before v = 2 is reached.
  r = run_procedure_body(state, *budget.code, budget.body());
  ASSERT_FALSE(r);
  EXPECT_FALSE(local_value(state, "v"));
  EXPECT_EQ(r.error(), "BUDGET: VBA cell count limit exceeded (1; maximum is 0, raise it with set_budgets(max_cells=...))");
  // Err keeps the diverted failure because the body ended in an error; only running off the end
  // clears it.
  EXPECT_EQ(state.run.err_description, "BUDGET: VBA cell count limit exceeded (1; maximum is 0, raise it with set_budgets(max_cells=...))");

  state.budgets.max_cells.reset();
  state.run.call_stack.back().handler = OnErrorHandler::go_to("nowhere");
  // With the cell limit lifted, the division is what fails, and the missing label's message
  // replaces "Division by zero".
  r = run_procedure_body(state, *m.code, m.body());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "On Error GoTo: label 'nowhere' not found");
}

TEST(VbaStatementStep, PendingGoToIsTakenBetweenTopLevelStatements) {
  VmState state = new_vm_state();
  Installed m = install(state, "a = 1\ntarget:\nb = 2");
  state.run.pending_goto = "target";
  // The jump is taken before the first statement, so a = 1 never runs.
  ASSERT_TRUE(run_procedure_body(state, *m.code, m.body()));
  EXPECT_FALSE(local_value(state, "a"));
  EXPECT_TRUE(local_value(state, "b"));
  state.run.pending_goto = "nowhere";
  auto r = run_procedure_body(state, *m.code, m.body());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "GoTo: label 'nowhere' not found");
  // The request is dropped even when its label is missing, so it cannot affect a later body.
  EXPECT_FALSE(state.run.pending_goto);
}

TEST(VbaStatementStep, TraceOfCallsStatementsAndFailures) {
  VmState state = new_vm_state();
  enable_trace(state);
  ASSERT_TRUE(run_vba(state, "Sub Main()\nx = 1\nCall Inner\nEnd Sub\nSub Inner()\ny = 2\nEnd Sub\n"));
  // A statement is recorded as it starts, so the Call line comes before the entry of Inner.
  EXPECT_EQ(trace_kinds(state),
            (std::vector<std::string>{"entry:main", "statement:main", "statement:main", "entry:inner",
                                      "statement:inner", "exit:inner", "exit:main"}));
  const auto& events = state.run.trace_events;
  EXPECT_EQ(events[0].detail, "Sub main");
  // No statement has begun when Main is entered, so there is no span to record.
  EXPECT_FALSE(events[0].span);
  EXPECT_EQ(events[1].detail, "started");
  // An exit carries the span of the statement begun last, here in the procedure Main called.
  EXPECT_EQ(events[6].span, events[4].span);
  EXPECT_EQ(events[6].sequence, 6u);

  auto r = run_vba(state, main_sub("x = 1 / 0"));
  ASSERT_FALSE(r);
  // The statement's failure carries the error text; the procedure's own failure record follows it
  // in place of an exit.
  EXPECT_EQ(trace_kinds(state), (std::vector<std::string>{"entry:main", "statement:main", "failure:main",
                                                          "failure:main"}));
  EXPECT_EQ(state.run.trace_events[2].detail, "Division by zero");
  EXPECT_EQ(state.run.trace_events[3].detail, "Sub main");
}

TEST(VbaStatementStep, CellWritesAreTracedUnderTheCurrentSpan) {
  VmState state = new_vm_state();
  enable_trace(state);
  state.run.current_span = SourceSpan{4, 9};
  ASSERT_TRUE(write_cell_checked(state, "sheet1", 2, 3, Value::integer(1)));
  ASSERT_EQ(state.run.trace_events.size(), 1u);
  EXPECT_EQ(state.run.trace_events[0].kind, "cell_change");
  EXPECT_EQ(state.run.trace_events[0].detail, "sheet1!R2C3");
  EXPECT_EQ(state.run.trace_events[0].span, (SourceSpan{4, 9}));
  // No call frame was pushed, so the record names no procedure.
  EXPECT_FALSE(state.run.trace_events[0].procedure);
}

TEST(VbaStatementStep, TraceLimits) {
  VmState state = new_vm_state();
  enable_trace(state);
  state.run.trace_max_events = 1;
  ASSERT_TRUE(run_vba(state, main_sub("x = 1\ny = 2")));
  // The limit of 1 keeps the entry record, and a closing marker is added beyond it, making two.
  // The run itself still succeeds.
  ASSERT_EQ(state.run.trace_events.size(), 2u);
  EXPECT_EQ(state.run.trace_events[1].kind, "truncated");
  EXPECT_EQ(state.run.trace_events[1].detail, "trace event limit reached");
  EXPECT_EQ(state.run.trace_events[1].sequence, 1u);
  EXPECT_TRUE(state.flags.trace_limit_reached);

  // Raised so that only the byte limit can take effect in this run.
  state.run.trace_max_events = 100;
  state.run.trace_max_bytes = 100;  // below the first record's cost: nothing at all
  ASSERT_TRUE(run_vba(state, main_sub("x = 1")));
  EXPECT_TRUE(state.run.trace_events.empty());
  EXPECT_TRUE(state.flags.trace_limit_reached);
}

}  // namespace
}  // namespace vorpane
