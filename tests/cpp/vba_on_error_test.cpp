// The Err object, every On Error form, Resume, Err.Raise and Err.Clear; failures that no handler
// traps; hostile macros that must stop within their budgets.
#include "vba_flow_test_util.h"

#include "vm/engine/err_record.h"
#include "vm/engine/run_failure.h"

#include <chrono>

namespace vorpane {
namespace {

using namespace testing;

TEST(VbaOnError, ErrNumbersOfFailureTexts) {
  struct Case {
    std::string_view text;
    int64_t number;
  };
  for (const Case& c : {Case{"Invalid procedure call or argument", 5}, Case{"Overflow", 6},
                        Case{"Subscript out of range", 9}, Case{"Division by zero", 11}, Case{"Type mismatch", 13},
                        Case{"Object variable or With block variable not set", 91}, Case{"Invalid use of Null", 94},
                        Case{"Object required", 424},
                        Case{"This key is already associated with an element of this collection", 457},
                        Case{"Type mismatch ", 1004}, Case{"type mismatch", 1004}, Case{"Overflow", 6},
                        Case{"Integer division overflow", 1004}, Case{"", 1004}, Case{"Cannot convert 'x' to number", 1004}}) {
    EXPECT_EQ(err_number_for_message(c.text), c.number) << c.text;
  }
  EXPECT_EQ(err_description_for_number(6), "Overflow");
  EXPECT_EQ(err_description_for_number(457), "This key is already associated with an element of this collection");
  EXPECT_EQ(err_description_for_number(1004), "Application-defined or object-defined error");
  EXPECT_EQ(err_description_for_number(0), "Application-defined or object-defined error");
}

TEST(VbaOnError, ResumeNextRecordsAndGoesOn) {
  check_cases({
      {"On Error Resume Next\nx = 1 / 0\nn = Err.Number\nd = Err.Description\ny = 1", "",
       {{"n", I(11)}, {"d", S("Division by zero")}, {"y", I(1)}, unbound("x")}},
      {"On Error Resume Next\nFor i = \"a\" To 1\nNext\nn = Err.Number\nd = Err.Description", "",
       {{"n", I(13)}, {"d", S("Type mismatch")}}},
      // Inside a block only the failing statement is skipped; in a loop header the whole loop.
      {"On Error Resume Next\nFor i = 1 To 2\nx = 1 / 0\nc = i\nNext", "", {{"c", I(2)}}},
      {"On Error Resume Next\nFor i = 1 To 1 / 0\nc = i\nNext\nafter = 1", "", {unbound("c"), {"after", I(1)}}},
      // On Error GoTo 0 disarms it.
      {"On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0\ny = 1", "Division by zero", {unbound("y")}},
      // Err.Clear empties Err and leaves the handler armed.
      {"On Error Resume Next\nx = 1 / 0\nErr.Clear\nn = Err.Number\nd = Err.Description\nx = 1 / 0\nm = Err.Number", "",
       {{"n", I(0)}, {"d", S("")}, {"m", I(11)}}},
  });
}

TEST(VbaOnError, ErrRaise) {
  check_cases({
      {"On Error Resume Next\nErr.Raise 513, \"src\", \"desc\"\nn = Err.Number\ns = Err.Source\nd = Err.Description\n"
       "f = Err.HelpFile\nc = Err.HelpContext",
       "", {{"n", I(513)}, {"s", S("src")}, {"d", S("desc")}, {"f", S("")}, {"c", I(0)}}},
      {"On Error Resume Next\nErr.Raise 5, \"s\", \"d\", \"f\", 7\nf = Err.HelpFile\nc = Err.HelpContext", "",
       {{"f", S("f")}, {"c", I(7)}}},
      {"On Error Resume Next\nErr.Raise 2.5\nn = Err.Number", "", {{"n", I(2)}}},
      {"On Error Resume Next\nErr.Raise 3.5\nn = Err.Number", "", {{"n", I(4)}}},
      // Error 0 is no error: raising it raises error 5.
      {"On Error Resume Next\nErr.Raise 0\nn = Err.Number\nd = Err.Description", "",
       {{"n", I(5)}, {"d", S("Invalid procedure call or argument")}}},
      {"On Error Resume Next\nErr.Raise 5, , 3.5\nd = Err.Description", "", {{"d", S("3.5")}}},
      {"On Error Resume Next\nErr.Raise 5, , Null\nd = Err.Description", "", {{"d", S("Null")}}},
      {"On Error Resume Next\nErr.Raise 6\nd = Err.Description", "", {{"d", S("Overflow")}}},
      // Untrapped, the run fails with the description.
      {"Err.Raise 5", "Invalid procedure call or argument", {}},
      {"Err.Raise 70", "Application-defined or object-defined error", {}},
      {"Err.Raise 1000, , \"custom\"", "custom", {}},
      // An argument that fails to evaluate is the statement's failure.
      {"Err.Raise 1 / 0", "Division by zero", {}},
      {"Err.Raise \"x\"", "Type mismatch", {}},
  });
  // A number that converts to NaN is 0, and raising 0 raises error 5.
  VmState state = new_vm_state();
  set_local(state, "nan", Value::number(std::numeric_limits<double>::quiet_NaN()));
  check_case(state, {"On Error Resume Next\nErr.Raise nan, , \"d\"\nn = Err.Number", "", {{"n", I(5)}}});
}

TEST(VbaOnError, GoToHandlers) {
  check_cases({
      // The handler runs with the handler already disarmed; a second failure ends the procedure.
      {"On Error GoTo H\nx = 1 / 0\ny = 1\nExit Sub\nH:\nn = Err.Number\nz = 1 / 0\nw = 1", "Division by zero",
       {unbound("y"), {"n", I(11)}, unbound("w")}},
      // Resume Next goes on after the failing statement, with Err cleared.
      {"On Error GoTo H\nx = 1 / 0\ny = Err.Number\nExit Sub\nH:\nn = Err.Number\nResume Next\nz = 2", "",
       {{"y", I(0)}, {"n", I(11)}, unbound("z")}},
      // Resume arms the handler again: the next failure is taken too.
      {"c = 0\nOn Error GoTo H\nx = 1 / 0\ny = 1 / 0\nExit Sub\nH:\nc = c + 1\nResume Next", "", {{"c", I(2)}}},
      // Resume label continues at the label; one that names no top-level label fails like a GoTo.
      {"On Error GoTo H\nx = 1 / 0\ny = 1\nL:\nz = 1\nExit Sub\nH:\nResume L", "", {unbound("y"), {"z", I(1)}}},
      {"On Error GoTo H\nx = 1 / 0\nExit Sub\nH:\nResume Nowhere", "GoTo: label 'nowhere' not found", {}},
      // Resume without a running handler.
      {"Resume", "Resume without error", {}},
      {"On Error GoTo H\nResume Next\nExit Sub\nH:\nn = Err.Number\nd = Err.Description", "",
       {{"n", I(20)}, {"d", S("Resume without error")}}},
      {"On Error GoTo H\nOn Error Resume Next\nOn Error GoTo H\nx = 1 / 0\nExit Sub\nH:\nz = 1", "", {{"z", I(1)}}},
      // A failure inside a nested loop ends the whole top-level statement before the transfer.
      {"On Error GoTo H\nc = 0\nFor i = 1 To 3\nc = c + 1\nIf i = 2 Then x = 1 / 0\nNext\nH:", "",
       {{"c", I(2)}, {"i", I(2)}}},
      {"On Error GoTo Nowhere\nx = 1 / 0", "On Error GoTo: label 'nowhere' not found", {}},
      // A handler that re-arms itself retries.
      // The second failure comes while the handler is still active (no Resume ended it): not taken.
      {"n = 0\nRetry:\nOn Error GoTo Retry\nn = n + 1\nIf n < 3 Then x = 1 / 0", "Division by zero", {{"n", I(2)}}},
      // Err.Raise trapped by a handler.
      {"On Error GoTo H\nErr.Raise 513, \"me\", \"bad\"\nExit Sub\nH:\nn = Err.Number\nd = Err.Description", "",
       {{"n", I(513)}, {"d", S("bad")}}},
  });
}

TEST(VbaOnError, NestedProcedures) {
  check_cases({
      // A callee without a handler raises; the caller's Resume Next goes on after the call.
      {"Dim x\nSub Main()\nOn Error Resume Next\nCall Inner\nn = Err.Number\nEnd Sub\n"
       "Sub Inner()\nErr.Raise 513\nx = 1\nEnd Sub\n",
       "", {{"n", I(513)}, {"x", Value::empty()}}},
      // A callee's own handler traps its failure; the caller's handler is not touched.
      {"Dim ih\nSub Main()\nOn Error GoTo H\nCall Inner\nafter = 1\nExit Sub\nH:\nh = 1\nEnd Sub\n"
       "Sub Inner()\nOn Error GoTo IH\nx = 1 / 0\nExit Sub\nIH:\nih = Err.Number\nEnd Sub\n",
       "", {{"ih", I(11)}, {"after", I(1)}, unbound("h")}},
      // A failure in the callee's handler reaches the caller's handler.
      {"Sub Main()\nOn Error GoTo H\nCall Inner\nafter = 1\nExit Sub\nH:\nh = Err.Number\nEnd Sub\n"
       "Sub Inner()\nOn Error GoTo IH\nx = 1 / 0\nExit Sub\nIH:\nErr.Raise 7\nEnd Sub\n",
       "", {{"h", I(7)}, unbound("after")}},
      // The callee's Resume Next does not outlive its call.
      {"Sub Main()\nCall Inner\nx = 1 / 0\nafter = 1\nEnd Sub\nSub Inner()\nOn Error Resume Next\nEnd Sub\n",
       "Division by zero", {unbound("after")}},
      // Under Resume Next the call-depth budget is passed on out of the procedure.
      {"Sub Main()\nOn Error Resume Next\nCall Main\nafter = 1\nEnd Sub\n",
       "BUDGET: VBA call depth limit exceeded (257; maximum is 256, raise it with set_budgets(max_call_depth=...))", {unbound("after")}},
  });
}

TEST(VbaOnError, BudgetFailuresAreTakenOnlyByGoToAndSecurityFailuresByNone) {
  VmState state = new_vm_state();
  state.budgets.max_string_bytes = 8;
  check_case(state, {"On Error Resume Next\ns = \"0123456789\"\nafter = 1",
                     "BUDGET: VBA string size limit exceeded (10 bytes; maximum is 8, raise it with set_budgets(max_string_bytes=...))", {unbound("after")}});
  check_case(state, {"On Error GoTo H\ns = \"0123456789\"\nExit Sub\nH:\nn = Err.Number\nd = Left(Err.Description, 7)", "",
                     {{"n", I(1004)}, {"d", S("BUDGET:")}}});
  check_case(state, {"On Error Resume Next\nShell \"calc\"\nafter = 1",
                     "SECURITY: blocked external VBA effect: 'shell' as a bare statement (no Call keyword or "
                     "parentheses) is not supported and was skipped",
                     {unbound("after")}});
  // A blocked external effect ends the run under On Error GoTo too: no handler goes on as if the
  // file had been reached.
  check_case(state, {"On Error GoTo H\nKill \"f\"\nExit Sub\nH:\nk = Err.Number",
                     "SECURITY: blocked external VBA effect: 'kill' as a bare statement (no Call keyword or "
                     "parentheses) is not supported and was skipped",
                     {unbound("k")}});
  EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::SecurityBlocked));
  // Under strict resolution nothing is trapped.
  state.flags.strict_resolution = true;
  check_case(state, {"On Error GoTo H\nx = 1 / 0\nExit Sub\nH:\nh = 1", "Division by zero", {unbound("h")}});
  check_case(state, {"On Error Resume Next\nx = 1 / 0\ny = 1", "Division by zero", {unbound("y")}});
}

// A deadline already passed and no instruction budget: only the deadline can stop these.
VmState past_deadline_state() {
  VmState state = new_vm_state();
  state.budgets.max_instructions.reset();
  state.run.deadline = std::chrono::steady_clock::now();
  return state;
}

TEST(VbaOnError, TimeoutAndCancellationEndTheRunWhateverHandlerIsArmed) {
  constexpr char kTimeout[] = "TIMEOUT: loop execution exceeded the configured deadline";
  {
    // Resume Next does not skip the timed-out loop.
    VmState state = past_deadline_state();
    check_case(state, {"On Error Resume Next\nDo\nLoop\nafter = 1", kTimeout, {unbound("after")}});
    EXPECT_EQ(state.run.err_number, 0);
  }
  {
    // A GoTo handler does not run and Err stays clear.
    VmState state = past_deadline_state();
    check_case(state, {"On Error GoTo H\nDo\nLoop\nExit Sub\nH:\nh = 1", kTimeout, {unbound("h")}});
    EXPECT_EQ(state.run.err_number, 0);
    EXPECT_EQ(state.run.err_description, "");
  }
  {
    // Nor does the caller's handler.
    VmState state = past_deadline_state();
    check_case(state, {"Sub Main()\nOn Error GoTo H\nCall Spin\nExit Sub\nH:\nh = 1\nEnd Sub\n"
                       "Sub Spin()\nOn Error Resume Next\nDo\nLoop\nEnd Sub\n",
                       kTimeout, {unbound("h")}});
  }
  {
    VmState state = new_vm_state();
    state.run.cancellation = new_cancellation_flag();
    state.run.cancellation->cancel();
    check_case(state, {"On Error GoTo H\nDo\nLoop\nExit Sub\nH:\nh = 1", "CANCELED: VBA execution was canceled",
                       {unbound("h")}});
  }
}

TEST(VbaOnError, LoopsMadeOfJumpsPollTheDeadline) {
  // The statement step polls on every 256th statement (a label is a statement): no loop
  // statement, and still the run stops.
  constexpr char kTimeout[] = "TIMEOUT: loop execution exceeded the configured deadline";
  {
    // Three statements a pass (the label, the assignment, the GoTo) after the first "n = 0".
    VmState state = past_deadline_state();
    check_case(state, {"n = 0\nTop:\nn = n + 1\nGoTo Top", kTimeout, {{"n", I(85)}}});
  }
  {
    // A handler that resumes at a label before the failing statement.
    VmState state = past_deadline_state();
    check_case(state, {"n = 0\nStart:\nOn Error GoTo H\nn = n + 1\nx = 1 / 0\nH:\nResume Start", kTimeout, {{"n", I(42)}}});
  }
  {
    // Re-entering a handler placed before the failing statement.
    VmState state = past_deadline_state();
    check_case(state, {"n = 0\nH:\nn = n + 1\nOn Error GoTo -1\nOn Error GoTo H\nx = 1 / 0", kTimeout, {{"n", I(51)}}});
  }
  {
    // Code with fewer statements than the cadence never polls.
    VmState state = past_deadline_state();
    check_case(state, {"GoTo A\nA:\nOn Error GoTo B\nx = 1 / 0\nB:\ny = 1", "", {{"y", I(1)}}});
  }
}

struct Hostile {
  std::string_view name;
  std::string source;
  std::string failure;
  TerminationClass cls;
};

TEST(VbaOnError, HostileMacrosStopWithinTheirBudgets) {
  const std::vector<Hostile> cases = {
      {"infinite loop", main_sub("Do\nLoop"), "BUDGET: VBA instruction limit exceeded (10001; maximum is 10000, raise it with set_budgets(max_instructions=...))",
       TerminationClass::Other},
      {"infinite loop under Resume Next", main_sub("On Error Resume Next\nWhile True\nWend"),
       "BUDGET: VBA instruction limit exceeded (10001; maximum is 10000, raise it with set_budgets(max_instructions=...))", TerminationClass::Other},
      {"label loop", main_sub("Top:\nGoTo Top"), "BUDGET: VBA instruction limit exceeded (10001; maximum is 10000, raise it with set_budgets(max_instructions=...))",
       TerminationClass::Other},
      {"runaway recursion", "Sub Main()\nCall Main\nEnd Sub\n",
       "BUDGET: VBA call depth limit exceeded (65; maximum is 64, raise it with set_budgets(max_call_depth=...))", TerminationClass::Other},
      // Each of the 64 frames' handlers takes the budget failure once, so the count may pass the
      // limit by a step or two per frame, never more.
      {"recursion with a handler that retries", "Sub Main()\nOn Error GoTo H\nCall Main\nH:\nCall Main\nEnd Sub\n",
       "BUDGET: VBA instruction limit exceeded (10057; maximum is 10000, raise it with set_budgets(max_instructions=...))", TerminationClass::Other},
      {"string doubling", main_sub("s = \"ab\"\nDo\ns = s & s\nLoop"),
       "BUDGET: VBA string size limit exceeded (2048 bytes; maximum is 1024, raise it with set_budgets(max_string_bytes=...))", TerminationClass::Other},
      {"shell", main_sub("Shell \"rm -rf /\""),
       "SECURITY: blocked external VBA effect: 'shell' as a bare statement (no Call keyword or parentheses) is not "
       "supported and was skipped",
       TerminationClass::SecurityBlocked},
      {"CreateObject", main_sub("Set fso = CreateObject(\"Scripting.FileSystemObject\")"),
       "SECURITY: blocked external VBA effect: 'Set fso = createobject ...' targets an unmodeled object expression "
       "and was skipped",
       TerminationClass::SecurityBlocked},
  };
  for (const Hostile& h : cases) {
    VmState state = new_vm_state();
    state.budgets.max_instructions = 10'000;
    state.budgets.max_call_depth = 64;
    state.budgets.max_string_bytes = 1024;
    auto r = run_vba(state, h.source);
    ASSERT_FALSE(r) << h.name;
    EXPECT_EQ(r.error(), h.failure) << h.name;
    EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(h.cls)) << h.name;
    EXPECT_LE(state.run.instruction_count, 10'000u + 2 * 64) << h.name;
    EXPECT_TRUE(state.run.call_stack.empty()) << h.name;
  }
}

}  // namespace
}  // namespace vorpane
