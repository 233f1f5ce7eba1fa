// The macro run driver and the procedure call protocol.
#include "vba_test_util.h"

#include "vm/engine/run_failure.h"
#include "vm/engine/stmt_exec.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/named_call_slots.h"
#include "vm/procedures/proc_entry.h"

namespace vorpane {
namespace {

using testing::local_value;
using testing::main_sub;
using testing::run_vba;
using testing::set_local;
using testing::sym;

// The entry name is matched without regard to case, so "MAIN" finds `Sub Main`, but the failure
// text quotes the name as the caller spelled it.
TEST(VbaRunDriver, EntrySubByLowerCasedName) {
  VmState state = new_vm_state();
  const std::string module = main_sub("x = 1");
  ASSERT_TRUE(run_vba(state, module, "MAIN"));
  auto r = run_vba(state, module, "Nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Sub 'Nope' not found");
  EXPECT_EQ(state.run.termination_class, 255);  // not a failure of the call: not classified
}

// A repeated Sub name is accepted and the last one replaces the earlier, unlike a repeated Type,
// which is refused. The entry Sub's variables can still be read from the state after the run,
// which is how these tests see what ran.
TEST(VbaRunDriver, LaterDeclarationOfOneNameWins) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, "Sub Go()\nx = 1\nEnd Sub\nSub Go()\nx = 2\nEnd Sub\n", "go"));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::integer(2)));
}

TEST(VbaRunDriver, DuplicateTypesFailBeforeAnyCode) {
  VmState state = new_vm_state();
  auto r = run_vba(state,
                   "Type Point\nx As Long\nEnd Type\nType Point\ny As Long\nEnd Type\n" + main_sub("z = 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "duplicate Type 'point' in one module — UDT declarations must be unique");
  // `z` is assigned by the first statement of Main, so its absence shows that the failure came
  // before the body started.
  EXPECT_FALSE(local_value(state, "z"));
}

// Both keys are lower-cased and lead to the type, so code can write `Point` or `Geo.Point`. The
// ASSERT checks come first because `at` throws on a key that is not there.
TEST(VbaRunDriver, TypesAreInstalledUnderTheirNameAndTheModuleName) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, "Attribute VB_Name = \"Geo\"\nType Point\nx As Long\nEnd Type\n" + main_sub("z = 1")));
  ASSERT_TRUE(state.program.types.contains("point"));
  ASSERT_TRUE(state.program.types.contains("geo.point"));
  EXPECT_EQ(state.program.types.at("point").at(0).name, "x");
}

// The state is filled with leftovers as if an earlier run had ended badly. A record that is added
// to the run state and must not carry over needs a leftover here and a check below.
TEST(VbaRunDriver, EachRunStartsWithItsOwnRecords) {
  VmState state = new_vm_state();
  state.run.msgbox_log.push("old", std::nullopt);
  state.run.print_log = {"old"};
  state.run.print_log_bytes = 3;
  state.run.err_number = 5;
  state.run.err_description = "old";
  state.run.pending_err_raise = PendingErrRaise{};
  state.run.trace_execution_id = "id";
  state.run.trace_source_hash = "h";
  state.run.trace_events.push_back(TraceEvent{});
  state.run.instruction_count = 99;
  state.workbook.append_cursor["sheet1"] = 7;
  // The statement reads Err from inside the run: the 5 planted above must be gone before the first
  // statement executes, not just by the end.
  ASSERT_TRUE(run_vba(state, main_sub("x = Err.Number")));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::integer(0)));
  EXPECT_TRUE(state.run.msgbox_log.empty());
  EXPECT_TRUE(state.run.print_log.empty());
  EXPECT_EQ(state.run.print_log_bytes, 0u);
  EXPECT_FALSE(state.run.pending_err_raise);
  EXPECT_EQ(state.run.trace_events.size(), 3u);  // entry, statement, exit of this run only
  // Numbering starts again at 0, so the planted event neither stays in the list nor shifts the
  // sequence of the new ones.
  EXPECT_EQ(state.run.trace_events.front().sequence, 0u);
  // One statement ran; had the count gone on from the planted 99, it would be 100 and would eat
  // into the new run's budget.
  EXPECT_EQ(state.run.instruction_count, 1u);
  // The cursor lives in the workbook part of the state, not in `run`, and still has to be reset
  // with the rest.
  EXPECT_TRUE(state.workbook.append_cursor.empty());
}

// One state serves three runs, so the checks also show that a result replaces the one before it.
// An undefined variable has no number of its own and gets 1004, while "Division by zero" maps to
// 11; the termination class is a separate judgement and is Other for the division.
TEST(VbaRunDriver, FailedCallIsClassifiedWithItsEvidence) {
  VmState state = new_vm_state();
  auto r = run_vba(state, main_sub("x = nope"));
  ASSERT_FALSE(r);
  EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::UndefinedVariable));
  ASSERT_TRUE(state.run.err_evidence);
  EXPECT_EQ(state.run.err_evidence->number, 1004);
  EXPECT_EQ(state.run.err_evidence->description, "Undefined variable: 'nope'");

  r = run_vba(state, main_sub("x = 1 / 0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::Other));
  EXPECT_EQ(state.run.err_evidence->number, 11);

  // Refused by the checks before the run: no classification.
  r = run_vba(state, main_sub("Call Missing"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "'missing': Sub or Function not defined");
  // The run before left the class at Other, so 255 here shows that the class is reset even when
  // the checks refuse the module and no statement runs.
  EXPECT_EQ(state.run.termination_class, 255);
}

// The class is read from the message text alone, so rewording a message can change its class. The
// near misses mark the limits: a bare "Undefined variable:" is not enough, "Sheet 'Data' already
// exists" shares just its beginning with the not-found text, and one added "!" breaks the match
// for the unset object.
TEST(VbaRunDriver, TerminationClassesOfMessages) {
  struct Case {
    std::string_view message;
    TerminationClass cls;
  };
  for (const Case& c : {Case{"Undefined variable: 'x'", TerminationClass::UndefinedVariable},
                        Case{"Undefined variable:", TerminationClass::Other},
                        Case{"Sub 'x' not found", TerminationClass::UnknownProcedure},
                        Case{"Unknown VBA function: 'f'", TerminationClass::UnknownProcedure},
                        Case{"Sheet 'Data' not found", TerminationClass::SheetNotFound},
                        Case{"Sheet 'Data' already exists", TerminationClass::Other},
                        Case{"MsgBox: hi", TerminationClass::MsgBoxBlocked},
                        Case{"Object variable or With block variable not set", TerminationClass::ObjectNotSet},
                        Case{"Object variable or With block variable not set!", TerminationClass::Other},
                        Case{"SECURITY: blocked external VBA effect: shell", TerminationClass::SecurityBlocked},
                        Case{"abc", TerminationClass::Other}}) {
    EXPECT_EQ(termination_class_for_message(c.message), c.cls) << c.message;
  }
}

// The VERSION header makes the module a class, so its `Sub Main` is a method and no entry point.
// The class is still registered, under its lower-cased name, though the run fails.
TEST(VbaRunDriver, ClassModuleAloneHasNoEntrySub) {
  VmState state = new_vm_state();
  auto r = run_vba(state, "VERSION 1.0 CLASS\nAttribute VB_Name = \"Counter\"\nSub Main()\nx = 1\nEnd Sub\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Sub 'Main' not found");
  EXPECT_TRUE(state.program.classes.contains("counter"));
}

// The planted frame, its by-reference binding, the pending jump and the compare mode belong to an
// outer run in progress. The inner run must put them aside and give them back, or the outer
// procedure would go on with the wrong handler, write-back target or text comparison.
TEST(VbaRunDriver, ARunInsideAnotherLeavesItsCallsAlone) {
  VmState state = new_vm_state();
  state.run.call_stack.push_back(CallFrame{"outer", OnErrorHandler::resume_next()});
  state.run.call_stack.back().byref.push_back(ByRefBinding{sym(state, "p"), "q"});
  // The inner module has no label `later`, so the inner run succeeds only if it does not act on
  // this jump.
  state.run.pending_goto = "later";
  state.run.compare_mode = 1;
  ASSERT_TRUE(run_vba(state, main_sub("x = 1")));
  ASSERT_EQ(state.run.call_stack.size(), 1u);
  EXPECT_EQ(state.run.call_stack[0].procedure, "outer");
  EXPECT_EQ(state.run.call_stack[0].byref.size(), 1u);
  EXPECT_EQ(state.run.pending_goto, "later");
  EXPECT_EQ(state.run.compare_mode, 1);
}

// The deadline is part of the state and would cut short a later run on it if it stayed set.
// UINT64_MAX takes the extreme end of the range, where working out a deadline by plain addition
// could overflow.
TEST(VbaRunDriver, TimeoutSetsAndClearsTheDeadline) {
  VmState state = new_vm_state();
  auto module = testing::parse_module(main_sub("x = 1"));
  ASSERT_TRUE(run_macro_with_timeout(state, module, "main", 1000));
  EXPECT_FALSE(state.run.deadline);
  ASSERT_TRUE(run_macro_with_timeout(state, module, "main", UINT64_MAX));
  EXPECT_FALSE(state.run.deadline);
}

// --- The call protocol ----------------------------------------------------------------------------

TEST(VbaCalls, SubCallsHaveVariablesOfTheirOwn) {
  VmState state = new_vm_state();
  // Helper's `x = 10` goes to a variable of Helper's own, so `y` copies Main's 1; with shared
  // variables it would be 10.
  ASSERT_TRUE(run_vba(state, "Sub Main()\nx = 1\nCall Helper\ny = x\nEnd Sub\nSub Helper()\nx = 10\nEnd Sub\n"));
  EXPECT_TRUE(value_eq(*local_value(state, "y"), Value::integer(1)));
  EXPECT_TRUE(state.run.call_stack.empty());
}

// The message gives the depth that was refused, one above the limit: with a maximum of 3 the
// fourth level fails. The stack must be empty afterwards, since the same state is used for the
// next run.
TEST(VbaCalls, CallDepthBudget) {
  VmState state = new_vm_state();
  auto r = run_vba(state, main_sub("Call Main"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA call depth limit exceeded (257; maximum is 256, raise it with set_budgets(max_call_depth=...))");
  EXPECT_TRUE(state.run.call_stack.empty());

  state.budgets.max_call_depth = 3;
  r = run_vba(state, main_sub("Call Main"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA call depth limit exceeded (4; maximum is 3, raise it with set_budgets(max_call_depth=...))");

  // With the budget off the engine still bounds the depth of its own stack.
  state.budgets.max_call_depth.reset();
  r = run_vba(state, main_sub("Call Main"));
  ASSERT_FALSE(r);
  // Just the start of the text is checked, so the engine's own bound can change without breaking
  // this test.
  EXPECT_TRUE(r.error().starts_with("BUDGET: VBA call depth limit exceeded (")) << r.error();
}

TEST(VbaCalls, ArgumentsOfACallStatementAreBound) {
  VmState state = new_vm_state();
  // `seen` is declared at module level because Helper's own variables, its parameter included, are
  // gone once the call returns.
  ASSERT_TRUE(run_vba(state, "Dim seen\nSub Main()\nCall Helper(1)\nEnd Sub\nSub Helper(n)\nseen = n\nEnd Sub\n"));
  EXPECT_TRUE(value_eq(*local_value(state, "seen"), Value::integer(1)));
}

// invoke_sub and call_sub directly, with evaluated arguments.
struct Program {
  // The state is initialized before the constructor body runs, and its symbol table is used to
  // build the code. Sharing that table makes the symbols the tests look up the same ones the
  // compiled code uses.
  VmState state = new_vm_state();
  std::shared_ptr<const ModuleCode> code;
  // The comparison is exact and the parsed names are lower-cased, so `Sub Inner` is asked for as
  // "inner". The tests dereference the result directly, so the name must exist; an unknown one
  // gives a null handle.
  ProcHandle sub(std::string_view name) {
    for (const Procedure& p : code->module().subs) {
      if (p.name == name) return make_proc_entry(code, p, nullptr, state.program.symbols);
    }
    return nullptr;
  }
  // Building the code registers no procedures in the state, so a test whose body calls another Sub
  // has to add the entries itself.
  explicit Program(std::string_view source) {
    code = ModuleCode::build(testing::parse_module(source), state.program.symbols);
  }
  // A module-level variable (Empty), where a body leaves what a test reads after the call.
  void module_variable(std::string_view name) {
    // These tests call procedures without going through run_vba, so the module-level variable is
    // put in place by hand before the call.
    state.run.vars.module_values.set(ScopedKey{kNoSymbol, sym(state, name)}, Value::empty());
  }
};

TEST(VbaCalls, DepthFailureIsDivertedToTheCallersHandler) {
  Program p(
      "Sub Outer()\nCall Rec\nafter = 1\nh:\nhandled = Err.Description\nn = Err.Number\nEnd Sub\nSub Rec()\nCall Rec\n"
      "End Sub\n");
  // `Call Rec` looks the procedure up in the state, so both Subs are entered under their interned
  // names first.
  for (const Procedure& proc : p.code->module().subs) {
    p.state.program.subs.insert_or_assign(p.state.program.symbols.intern(proc.name),
                                          make_proc_entry(p.code, proc, nullptr, p.state.program.symbols));
  }
  p.state.budgets.max_call_depth = 2;
  // run_procedure_body runs in the frame that is already on top, so the test supplies Outer's
  // frame and its armed handler. That frame is level 1, the first Rec is level 2, and the second
  // Rec would be level 3, over the limit of 2. Rec has no handler, so the failure passes up to
  // Outer and continues at `h`, skipping `after = 1`.
  p.state.run.call_stack.push_back(CallFrame{"outer", OnErrorHandler::go_to("h")});
  ASSERT_TRUE(run_procedure_body(p.state, *p.code, p.code->module().subs.at(0).body));
  EXPECT_FALSE(local_value(p.state, "after"));
  EXPECT_TRUE(value_eq(*local_value(p.state, "handled"),
                       Value::str("BUDGET: VBA call depth limit exceeded (3; maximum is 2, raise it with set_budgets(max_call_depth=...))")));
  // The budget text is not among the messages with a number of their own, so Err.Number falls back
  // to 1004.
  EXPECT_TRUE(value_eq(*local_value(p.state, "n"), Value::integer(1004)));
  EXPECT_EQ(p.state.run.err_number, 0);  // the handler ran to the end of the procedure
  // The frame pushed by the test is still there: whoever pushes a frame also pops it.
  EXPECT_EQ(p.state.run.call_stack.size(), 1u);
}

TEST(VbaCalls, ParametersShadowOnlyTheirNames) {
  Program p("Sub Inner(x, y)\nz = x + 1\nx = 100\nEnd Sub\n");
  set_local(p.state, "x", Value::str("caller x"));
  set_local(p.state, "y", Value::str("caller y"));
  // Fewer arguments than parameters: y stays unbound by the call and reads the caller's.
  ASSERT_TRUE(invoke_sub(p.state, *p.sub("inner"), {Value::integer(1)}));
  // The body set its parameter `x` to 100 without a by-reference binding, so that value is dropped
  // and the caller's text comes back.
  EXPECT_TRUE(value_eq(*local_value(p.state, "x"), Value::str("caller x")));
  EXPECT_TRUE(value_eq(*local_value(p.state, "y"), Value::str("caller y")));
  EXPECT_FALSE(local_value(p.state, "z"));  // a name the body made goes with the call
}

// Trace: `a` and `n` start at 1. The first statement makes `n` 2 and copies it to `a`, so `seen`
// reads 2; the last makes `n` 3, and `a` ends at 3. With write-back at return alone, `seen` would
// be 1.
TEST(VbaCalls, ByRefTargetsAreWrittenBackAfterEachStatementAndAtReturn) {
  // The callee sees the caller's variable only when it is one both can name: a module-level one.
  Program p("Dim seen\nDim a\nSub Inc(n)\nn = n + 1\nseen = a\nn = n + 1\nEnd Sub\n");
  p.module_variable("seen");
  p.state.run.vars.module_values.set(ScopedKey{kNoSymbol, sym(p.state, "a")}, Value::integer(1));
  // The binding links the parameter's symbol to the caller's variable, given by name and by
  // symbol. It says where to write back; the starting value still comes from `args`.
  const std::vector<ByRefBinding> bindings{ByRefBinding{sym(p.state, "n"), "a", sym(p.state, "a")}};
  std::vector<Value> args{Value::integer(1)};
  ASSERT_TRUE(call_sub(p.state, *p.sub("inc"), args, bindings, {}));
  EXPECT_TRUE(value_eq(*local_value(p.state, "seen"), Value::integer(2)));  // written back after `n = n + 1`
  EXPECT_TRUE(value_eq(*local_value(p.state, "a"), Value::integer(3)));
  EXPECT_FALSE(local_value(p.state, "n"));
  EXPECT_TRUE(p.state.run.call_stack.empty());
  // Values hidden by parameters are held here during a call; one left behind would mean a caller's
  // variable was not restored.
  EXPECT_TRUE(p.state.run.shadowed_locals.empty());
}

TEST(VbaCalls, FailedBodyStillUnwindsAndWritesBack) {
  Program p("Sub Bad(n)\nn = 5\nx = 1 / 0\nEnd Sub\n");
  set_local(p.state, "a", Value::integer(1));
  // Marker values for the caller's module and compare mode, which must be back in place after a
  // call that fails, just as after one that succeeds.
  p.state.run.vars.current_module = sym(p.state, "caller");
  p.state.run.compare_mode = 1;
  std::vector<Value> args{Value::integer(1)};
  auto r = call_sub(p.state, *p.sub("bad"), args, {ByRefBinding{sym(p.state, "n"), "a", sym(p.state, "a")}}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Division by zero");
  // `n = 5` finished before the division failed, so its value reaches the caller's `a` even though
  // the call reports an error.
  EXPECT_TRUE(value_eq(*local_value(p.state, "a"), Value::integer(5)));
  EXPECT_TRUE(p.state.run.call_stack.empty());
  EXPECT_EQ(p.state.run.vars.current_module, sym(p.state, "caller"));
  EXPECT_EQ(p.state.run.compare_mode, 1);
}

// The limit applies to an argument passed directly from C++ too: "abc" is 3 bytes against 2. The
// refusal comes before the parameter is bound, so there is nothing to unwind and no `t` left over.
TEST(VbaCalls, ArgumentsPassTheValueBudgetsBeforeAnythingIsPushed) {
  Program p("Sub S(t)\nEnd Sub\n");
  p.state.budgets.max_string_bytes = 2;
  auto r = invoke_sub(p.state, *p.sub("s"), {Value::str("abc")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA string size limit exceeded (3 bytes; maximum is 2, raise it with set_budgets(max_string_bytes=...))");
  EXPECT_FALSE(local_value(p.state, "t"));
}

TEST(VbaCalls, FrameHandlerAndOmittedParameters) {
  CallStack stack;
  set_top_frame_error_handler(stack, OnErrorHandler::resume_next());  // no frame: nothing happens
  EXPECT_TRUE(stack.empty());
  stack.push_back(CallFrame{"p", OnErrorHandler::go_to("h")});
  set_top_frame_error_handler(stack, OnErrorHandler::none());
  EXPECT_EQ(stack.back().handler.kind, OnErrorHandler::Kind::None);

  Program p("Dim missing\nSub S(Optional n = 5)\nmissing = IsMissing(n)\nEnd Sub\n");
  p.module_variable("missing");
  const Symbol n = sym(p.state, "n");
  std::vector<Value> five{Value::integer(5)};
  // An omitted argument arrives as its default, 5, so the value alone can't tell `S` from `S 5`.
  // The separate list of omitted parameters is what IsMissing goes by.
  ASSERT_TRUE(call_sub(p.state, *p.sub("s"), five, {}, std::vector<Symbol>{n}));
  EXPECT_TRUE(value_eq(*local_value(p.state, "missing"), Value::boolean(true)));
  std::vector<Value> one{Value::integer(1)};
  // The same state is used again with an empty list, so a mark left over from the first call would
  // show up as True.
  ASSERT_TRUE(call_sub(p.state, *p.sub("s"), one, {}, {}));
  EXPECT_TRUE(value_eq(*local_value(p.state, "missing"), Value::boolean(false)));
}

TEST(VbaCalls, NamedCallSlots) {
  auto module = testing::parse_module("Sub S(a, Optional b, ByVal Optional c = 1)\nEnd Sub\n");
  const Procedure& s = module->subs.at(0);
  // 7, and 3 and 4 below, are expression ids and not argument values. An optional slot left open
  // becomes kOmittedArgument, for `c` as well: its default of 1 is not filled in at this stage.
  const std::vector<std::optional<ExprId>> filled{7, std::nullopt, std::nullopt};
  auto args = fill_named_call_slots(s, filled);
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(*args, (std::vector<ExprId>{7, kOmittedArgument, kOmittedArgument}));
  // Here the required `a` is open while both optional slots are filled; the call fails and names
  // the parameter, since a filled slot further on does not make up for it.
  const std::vector<std::optional<ExprId>> missing{std::nullopt, 3, 4};
  EXPECT_EQ(fill_named_call_slots(s, missing).error(), "argument 'a': Argument not optional");
}

}  // namespace
}  // namespace vorpane
