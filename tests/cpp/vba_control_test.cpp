// If/ElseIf, Select Case, With, Exit Sub/Function and GoTo.
#include "vba_flow_test_util.h"

#include "vm/engine/flow_stmts.h"

namespace vorpane {
namespace {

using namespace testing;

TEST(VbaControl, IfAndElseIf) {
  check_cases({
      {"x = 0\nIf False Then x = 1", "", {{"x", I(0)}}},
      {"If 1 Then x = 1 Else x = 2", "", {{"x", I(1)}}},
      {"If \"0\" Then x = 1 Else x = 2", "", {{"x", I(2)}}},
      {"If \"\" Then x = 1 Else x = 2", "Type mismatch", {}},
      {"If Null Then\nx = 1\nElse\nx = 2\nEnd If", "", {{"x", I(2)}}},
      // Later conditions are evaluated only when every earlier one was false.
      {"If True Then\nx = 1\nElseIf 1 / 0 Then\nx = 2\nEnd If", "", {{"x", I(1)}}},
      {"If False Then\nx = 1\nElseIf False Then\nx = 2\nElseIf True Then\nx = 3\nElse\nx = 4\nEnd If", "", {{"x", I(3)}}},
      {"If 1 / 0 Then x = 1", "Division by zero", {unbound("x")}},
  });
}

TEST(VbaControl, SelectCase) {
  check_cases({
      // The first matching arm runs; later arms and later tests are not evaluated.
      {"Select Case 7\nCase 1 To 10\nx = 1\nCase 7\nx = 2\nEnd Select", "", {{"x", I(1)}}},
      {"Select Case 2\nCase 1, 2, 1 / 0\nx = 1\nEnd Select", "", {{"x", I(1)}}},
      {"Select Case 3\nCase 1, 2, 1 / 0\nx = 1\nEnd Select", "Division by zero", {unbound("x")}},
      {"n = \"\"\nFor i = 2 To 6\nSelect Case i * 1.5\nCase 3 To 7.5\nn = n & \"y\"\n"
       "Case Else\nn = n & \"n\"\nEnd Select\nNext",
       "", {{"n", S("yyyyn")}}},
      {"Select Case 4.5\nCase 3 To 5\nx = 1\nEnd Select", "", {{"x", I(1)}}},
      {"x = 0\nSelect Case 4\nCase 5 To 3\nx = 1\nEnd Select", "", {{"x", I(0)}}},
      {"Select Case 10\nCase Is >= 10\nx = 1\nEnd Select", "", {{"x", I(1)}}},
      {"Select Case 3\nCase Is < 3\nx = 1\nCase Is <> 3\nx = 2\nCase Is = 3\nx = 3\nEnd Select", "", {{"x", I(3)}}},
      {"Select Case 9\nCase Is > 9, Is <= 8\nx = 1\nCase Else\nx = 2\nEnd Select", "", {{"x", I(2)}}},
      {"x = 0\nSelect Case 9\nCase 1\nx = 1\nEnd Select", "", {{"x", I(0)}}},
      // Only under Option Compare Text do texts compare without case.
      {"Select Case \"abc\"\nCase \"ABC\"\nx = 1\nCase Else\nx = 2\nEnd Select", "", {{"x", I(2)}}},
      {"Option Compare Text\nSub Main()\nSelect Case \"abc\"\nCase \"ABC\"\nx = 1\nCase Else\nx = 2\nEnd Select\nEnd Sub\n",
       "", {{"x", I(1)}}},
      {"Option Compare Binary\nSub Main()\nSelect Case \"abc\"\nCase \"ABC\"\nx = 1\nCase Else\nx = 2\nEnd Select\nEnd Sub\n",
       "", {{"x", I(2)}}},
      {"Select Case \"b\"\nCase \"a\" To \"c\"\nx = 1\nEnd Select", "", {{"x", I(1)}}},
      // The selector is evaluated once; its failure ends the statement.
      {"Select Case 1 / 0\nCase Else\nx = 1\nEnd Select", "Division by zero", {unbound("x")}},
  });
}

TEST(VbaControl, ExitSubAndExitFunctionEndOnlyTheirProcedure) {
  check_cases({
      {"Dim x\nDim y\nSub Main()\nCall Inner\nafter = 1\nEnd Sub\nSub Inner()\nx = 1\nIf x = 1 Then Exit Sub\ny = 1\nEnd Sub\n",
       "", {{"x", I(1)}, {"y", Value::empty()}, {"after", I(1)}}},
      // Exit Sub inside nested loops of the callee.
      {"Dim i\nSub Main()\nCall Inner\nafter = 1\nEnd Sub\nSub Inner()\nDo\nFor i = 1 To 3\nExit Sub\nNext\nLoop\nEnd Sub\n", "",
       {{"i", I(1)}, {"after", I(1)}}},
      {"x = 1\nExit Sub\nx = 2", "", {{"x", I(1)}}},
  });
}

TEST(VbaControl, GoToJumpsBetweenTopLevelStatements) {
  check_cases({
      {"GoTo Skip\nx = 1\nSkip:\ny = 1", "", {unbound("x"), {"y", I(1)}}},
      // The jump is taken at once, out of the block it sits in: nothing after it there runs.
      {"If True Then\nGoTo Done\nx = 1\nEnd If\ny = 1\nDone:\nz = 1", "", {unbound("x"), unbound("y"), {"z", I(1)}}},
      // Out of a loop too, in its first pass.
      {"c = 0\nFor i = 1 To 3\nc = c + 1\nGoTo Out\nNext\nz = 1\nOut:", "", {{"c", I(1)}, {"i", I(1)}, unbound("z")}},
      // A label inside a block is never found.
      {"GoTo Inside\nIf True Then\nInside:\nx = 1\nEnd If", "GoTo: a jump to label 'inside' from outside its block is not supported", {unbound("x")}},
      // The retry pattern: the last statement jumps back.
      {"n = 0\nRetry:\nn = n + 1\nIf n < 3 Then GoTo Retry", "", {{"n", I(3)}}},
      // The first of two GoTo statements jumps; the second never runs.
      {"If True Then\nGoTo A\nGoTo B\nEnd If\nA:\nx = 1\nB:\ny = 1", "", {{"x", I(1)}, {"y", I(1)}}},
  });
}

TEST(VbaControl, WithTargetsAndTheStack) {
  VmState state = new_vm_state();
  state.run.vars.local_objects.insert_or_assign(sym(state, "c"), CollectionRef{4});
  state.run.vars.local_objects.insert_or_assign(sym(state, "n"), NothingRef{});
  auto module = parse_module(main_sub(
      "With c\nEnd With\nWith rec\nEnd With\nWith ActiveSheet\nEnd With\nWith ActiveSheet.PageSetup\n"
      "End With\nWith Cells(2, 3)\nEnd With\nWith Cells(0, 1)\nEnd With\nWith n\nEnd With"));
  auto code = ModuleCode::build(module, state.program.symbols);
  auto entries = code->block(module->subs.at(0).body);
  ASSERT_EQ(entries.size(), 7u);
  auto target = [&](size_t i) { return resolve_member_target(state, *code, entries[i].stmt); };

  EXPECT_EQ(target(0)->object, ObjectRef(CollectionRef{4}));
  EXPECT_EQ(target(1).error(), "Object required");  // holds neither an object nor a record
  EXPECT_EQ(target(2)->object, ObjectRef(WorksheetRef{"sheet1"}));
  EXPECT_TRUE(target(3)->screen_only);  // a look of the page, which the model does not hold
  EXPECT_EQ(target(4)->object, range_object_single_area("sheet1", CellRect{2, 3, 2, 3}));
  EXPECT_EQ(target(5).error(), "Application-defined or object-defined error");
  EXPECT_EQ(target(6).error(), "Object variable or With block variable not set");

  // The target is pushed for the body and popped however the body ends.
  EXPECT_EQ(current_with_object(state).error(), "Object variable or With block variable not set");
  check_case(state, {"With c\nWith ActiveSheet\nx = 1 / 0\nEnd With\nEnd With", "Division by zero", {}});
  EXPECT_TRUE(state.run.with_stack.empty());
  check_case(state, {"For i = 1 To 2\nWith c\nExit For\nEnd With\nNext\nafter = 1", "", {{"after", I(1)}}});
  EXPECT_TRUE(state.run.with_stack.empty());
  check_case(state, {"With n\nx = 1\nEnd With", "Object variable or With block variable not set", {unbound("x")}});
}

}  // namespace
}  // namespace vorpane
