// For, For Each, Do and While loops, the loop exits, and the loop tick with its instruction
// budget, deadline and cancellation.
#include "vba_flow_test_util.h"

#include "vm/engine/flow_stmts.h"
#include "vm/engine/loop_tick.h"

#include <chrono>

namespace vorpane {
namespace {

using namespace testing;

TEST(VbaLoops, ForNext) {
  check_cases({
      // A loop that runs to its end leaves the counter one step past it; one that runs no pass
      // still assigns the start.
      {"n = \"\"\nFor i = 1 To 3\nn = n & i\nNext i", "", {{"i", I(4)}, {"n", S("123")}}},
      {"i = 7\nFor i = 3 To 1\nx = 1\nNext", "", {{"i", I(3)}, unbound("x")}},
      {"For i = 3 To 1\nNext", "", {{"i", I(3)}}},
      {"n = \"\"\nFor i = 1 To 2 Step 0.5\nn = n & i & \" \"\nIf i = 1.5 Then half = i\nNext", "",
       {{"n", S("1 1.5 2 ")}, {"half", F(1.5)}, {"i", F(2.5)}}},
      {"n = \"\"\nFor i = 5 To 1 Step -2\nn = n & i\nNext", "", {{"n", S("531")}, {"i", I(-1)}}},
      {"For i = 1 To 5 Step 0\nx = 1\nNext", "For loop: step cannot be zero", {unbound("i"), unbound("x")}},
      // The counter lives in the variable: what the body assigns steers the loop.
      {"c = 0\nFor i = 1 To 3\nc = c + 1\ni = 100\nNext", "", {{"c", I(1)}, {"i", I(101)}}},
      {"c = 0\nFor i = \"2\" To 3.5\nc = c + 1\nNext", "", {{"c", I(2)}, {"i", I(4)}}},
      {"For i = \"x\" To 3\nNext", "Type mismatch", {}},
      {"c = 0\nFor i = 1 To 3\nc = c + 1\ni = \"x\"\nNext", "Type mismatch", {{"c", I(1)}, {"i", S("x")}}},
      {"c = 0\nFor i = 1 To 3\nIf i = 2 Then Exit For\nc = c + 1\nNext\nafter = 1", "",
       {{"c", I(1)}, {"i", I(2)}, {"after", I(1)}}},
      // A failing iteration leaves the variable at that iteration's value.
      {"For i = 1 To 3\nx = 1 / (2 - i)\nNext", "Division by zero", {{"i", I(2)}}},
  });
}

// Integer counters count exactly at the ends of the 64-bit range; the step past the last value
// overflows there instead of wrapping around or standing still.
TEST(VbaLoops, IntegerCountersAtTheEndsOfTheRange) {
  check_cases({
      {"c = 0\nFor i = 9223372036854775800 To 9223372036854775807\nc = c + 1\nNext", "Overflow",
       {{"c", I(8)}, {"i", I(INT64_MAX)}}},
      {"c = 0\nFor i = -9223372036854775805 To -9223372036854775807 - 1 Step -1\nc = c + 1\nNext", "Overflow",
       {{"c", I(4)}, {"i", I(INT64_MIN)}}},
      {"c = 0\nFor i = -9223372036854775801 To -9223372036854775807 - 1 Step -3\nc = c + 1\nNext", "Overflow",
       {{"c", I(3)}, {"i", I(-9223372036854775807)}}},
      {"c = 0\nFor i = 1 To 9223372036854775807 Step 9223372036854775807\nc = c + 1\nNext", "Overflow",
       {{"c", I(1)}, {"i", I(1)}}},
      // An end beyond the range lets the counter run to the last 64-bit value; one below it runs none.
      {"c = 0\nFor i = 9223372036854775806 To 10000000000000000000\nc = c + 1\nNext", "Overflow",
       {{"c", I(2)}, {"i", I(INT64_MAX)}}},
      {"c = 0\nFor i = 9223372036854775806 To -10000000000000000000\nc = c + 1\nNext", "",
       {{"c", I(0)}, {"i", I(9223372036854775806)}}},
      {"c = 0\nFor i = 4503599627370497 To 4503599627370499\nc = c + 1\nNext", "",
       {{"c", I(3)}, {"i", I(4503599627370500)}}},
      {"For i = 9223372036854775800 To 9223372036854775807 Step 0\nx = 1\nNext", "For loop: step cannot be zero",
       {unbound("i"), unbound("x")}},
  });
}

TEST(VbaLoops, DoLoopsAndWhile) {
  check_cases({
      {"n = 0\nDo While n < 3\nn = n + 1\nLoop", "", {{"n", I(3)}}},
      {"n = 0\nDo Until n >= 3\nn = n + 1\nLoop", "", {{"n", I(3)}}},
      {"n = 0\nDo\nn = n + 1\nLoop While n < 3", "", {{"n", I(3)}}},
      {"n = 0\nDo\nn = n + 1\nLoop Until True", "", {{"n", I(1)}}},
      {"n = 5\nDo While n < 3\nn = n + 1\nLoop", "", {{"n", I(5)}}},
      {"n = 0\nDo While n < 10\nn = n + 1\nLoop Until n = 4", "", {{"n", I(4)}}},
      {"n = 0\nWhile n < 2\nn = n + 1\nWend", "", {{"n", I(2)}}},
      // A text converts as CBool converts it.
      {"n = 0\nDo While \" true \"\nn = n + 1\nIf n = 2 Then Exit Do\nLoop", "", {{"n", I(2)}}},
      {"n = 0\nDo While \"False\"\nn = n + 1\nLoop", "", {{"n", I(0)}}},
      {"n = 0\nDo Until 0\nn = n + 1\nIf n = 4 Then Exit Do\nLoop", "", {{"n", I(4)}}},
      {"Do While 1 / 0\nLoop", "Division by zero", {}},
  });
}

TEST(VbaLoops, ExitsTravelToTheirOwnLoop) {
  check_cases({
      // Exit For inside a Do inside a For ends both loops and is cleared by the For.
      {"For i = 1 To 3\nDo\nExit For\nLoop\nc = c + 1\nNext\nafter = 1", "",
       {{"i", I(1)}, unbound("c"), {"after", I(1)}}},
      // Exit Do inside a For inside a Do ends the For, then the Do.
      {"Do\nFor i = 1 To 3\nExit Do\nNext\nc = 1\nLoop\nafter = 1", "", {{"i", I(1)}, unbound("c"), {"after", I(1)}}},
      // An Exit For in a Select Case leaves the Select and the loop.
      {"c = 0\nFor i = 1 To 5\nSelect Case i\nCase 2\nExit For\nEnd Select\nc = c + 1\nNext", "", {{"c", I(1)}, {"i", I(2)}}},
  });
}

TEST(VbaLoops, ForEachOverARangeReadsEachCellRowByRow) {
  VmState state = new_vm_state();
  auto& cells = state.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::integer(1));
  cells.set_value(1, 2, Value::str("b"));
  cells.set_value(2, 2, Value::integer(4));
  check_case(state, {"n = \"\"\nFor Each c In Range(\"a1:b2\")\nn = n & \"[\" & c & \"]\"\nNext", "",
                     {{"n", S("[1][b][][4]")}, unbound("c")}});
  // The loop variable is bound to each one-cell Range alone: read as a value, it reads the cell.
  const ObjectRef* object = find_object_var(state, sym(state, "c"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(*object, range_object_single_area("sheet1", CellRect{2, 2, 2, 2}));

  // A defined name made by a macro resolves too; an address that resolves to nothing fails.
  state.workbook.runtime_names.insert_or_assign("data", "A1:A2");
  check_case(state, {"k = 0\nFor Each c In Range(\"Data\")\nk = k + 1\nNext", "", {{"k", I(2)}}});
  check_case(state, {"For Each c In Range(\"nowhere\")\nNext", "ForEach: invalid range 'NOWHERE'", {}});
}

// A Collection with the given items, held by the local object variable `name`.
void make_collection(VmState& state, std::string_view name, uint64_t id, std::vector<CollectionItem> items) {
  CollectionRecord record;
  for (auto& item : items) collection_insert(record, record.size(), CollectionElement{std::nullopt, std::move(item)});
  state.run.objects.collections[id] = std::move(record);
  state.run.vars.local_objects.insert_or_assign(sym(state, name), CollectionRef{id});
}

TEST(VbaLoops, ForEachOverACollection) {
  VmState state = new_vm_state();
  make_collection(state, "col", 7, {Value::integer(1), Value::str("two"), ObjectRef(CollectionRef{9})});
  state.budgets.max_instructions = 1000;
  check_case(state, {"k = 0\nFor Each v In col\nk = k + 1\nIf k = 1 Then a = v\nIf k = 2 Then b = v\nNext", "",
                     {{"k", I(3)}, {"a", I(1)}, {"b", S("two")}}});
  // The object item binds v as an object and leaves no value behind.
  EXPECT_FALSE(local_value(state, "v"));
  EXPECT_EQ(*find_object_var(state, sym(state, "v")), ObjectRef(CollectionRef{9}));
  EXPECT_TRUE(state.run.for_each_roots.empty());

  // An empty Collection runs nothing and leaves the variable alone.
  make_collection(state, "empty", 8, {});
  check_case(state, {"w = 5\nFor Each w In empty\nx = 1\nNext", "", {{"w", I(5)}, unbound("x")}});
  // v still holds the Collection the loop left in it: a value given without Set goes to its
  // default member, which a Collection cannot take.
  check_case(state, {"v = 5", "Collection.value: Object doesn't support this property or method", {}});

  // Only Collection object variables: a name that holds an array value, or no Collection record.
  check_case(state, {"arr = 1\nFor Each v In arr\nNext", "Object required", {}});
  state.run.vars.local_objects.insert_or_assign(sym(state, "gone"), CollectionRef{99});
  check_case(state, {"For Each v In gone\nNext", "Object variable or With block variable not set", {}});
  // The root is popped on the failure path too.
  check_case(state, {"For Each v In col\nx = 1 / 0\nNext", "Division by zero", {}});
  EXPECT_TRUE(state.run.for_each_roots.empty());
}

TEST(VbaLoops, ForEachOverDictionaryKeysAndItems) {
  VmState state = new_vm_state();
  DictionaryRecord record;
  dictionary_append(record, DictionaryEntry{"i:5", Value::str("five"), Value::integer(5)});
  dictionary_append(record, DictionaryEntry{"s:b", Value::integer(2), Value::str("b")});
  state.run.objects.dictionaries[3] = std::move(record);
  state.run.vars.local_objects.insert_or_assign(sym(state, "d"), DictionaryRef{3});
  // Keys come back as they were added (a number stays a number), in entry order, without a tick.
  state.budgets.max_instructions = 8;
  check_case(state, {"n = \"\"\nFor Each k In d.Keys\nn = n & k\nIf n = \"5\" Then first = k\nNext", "",
                     {{"n", S("5b")}, {"first", I(5)}}});
  EXPECT_EQ(state.run.instruction_count, 7u);  // the statements alone; Dictionary loops do not tick
  check_case(state, {"n = \"\"\nFor Each k In d.Items\nn = n & k\nIf k = 2 Then Exit For\nNext\nafter = 1", "",
                     {{"n", S("five2")}, {"after", I(1)}}});
  check_case(state, {"For Each k In col.Keys\nNext", "Object required", {}});
}

TEST(VbaLoops, EveryIterationCountsAnInstruction) {
  VmState state = new_vm_state();
  state.budgets.max_instructions = 10;
  // The loop statement (1), then each tick (1) and body statement (1): the 5th tick is the 11th.
  check_case(state, {"For i = 1 To 100\nx = i\nNext", "BUDGET: VBA instruction limit exceeded (11; maximum is 10, raise it with set_budgets(max_instructions=...))",
                     {{"x", I(4)}}});
  // An empty body still exhausts the budget.
  check_case(state, {"Do\nLoop", "BUDGET: VBA instruction limit exceeded (11; maximum is 10, raise it with set_budgets(max_instructions=...))", {}});
  // The budget is not absorbed by On Error Resume Next.
  check_case(state, {"On Error Resume Next\nDo\nLoop\nafter = 1",
                     "BUDGET: VBA instruction limit exceeded (11; maximum is 10, raise it with set_budgets(max_instructions=...))", {unbound("after")}});
}

TEST(VbaLoops, DeadlineIsPolledOnEvery256thTick) {
  VmState state = new_vm_state();
  state.budgets.max_instructions.reset();
  state.run.deadline = std::chrono::steady_clock::now();  // already past
  // The statement step polls on every 256th instruction too: "n = 0" and "Do" count one each,
  // every pass two (its tick, then its body), so the 127th body is the 256th and stops the run.
  auto r = run_vba(state, main_sub("n = 0\nDo\nn = n + 1\nLoop"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "TIMEOUT: loop execution exceeded the configured deadline");
  EXPECT_EQ(state.run.loop_tick_count, 127u);
  EXPECT_TRUE(value_eq(*local_value(state, "n"), Value::integer(126)));

  // The tick count lives as long as the state: the next run polls after fewer ticks (the sixth
  // pass fails before its body, with the counter already stepped to 6).
  state.run.loop_tick_count = 250;
  r = run_vba(state, main_sub("For i = 1 To 1000\nNext"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(value_eq(*local_value(state, "i"), Value::integer(6)));

  // Dictionary loops never tick.
  state.run.loop_tick_count = 255;
  DictionaryRecord record;
  dictionary_append(record, DictionaryEntry{"i:1", Value::integer(1)});
  state.run.objects.dictionaries[1] = record;
  state.run.vars.local_objects.insert_or_assign(sym(state, "d"), DictionaryRef{1});
  EXPECT_TRUE(run_vba(state, main_sub("For Each k In d.Items\nNext")));
  EXPECT_EQ(state.run.loop_tick_count, 255u);
}

TEST(VbaLoops, CancellationIsPolledBeforeTheDeadline) {
  VmState state = new_vm_state();
  state.run.cancellation = new_cancellation_flag();
  state.run.cancellation->cancel();
  state.run.deadline = std::chrono::steady_clock::now();
  auto r = run_vba(state, main_sub("For i = 1 To 1000\nNext"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELED: VBA execution was canceled");

  // A flag that is not set lets the loop run.
  state.run.cancellation = new_cancellation_flag();
  state.run.deadline.reset();
  EXPECT_TRUE(run_vba(state, main_sub("For i = 1 To 1000\nNext")));
}

TEST(VbaLoops, TheTickBudgetFailureDoesNotAdvanceThePollCount) {
  VmState state = new_vm_state();
  state.budgets.max_instructions = 0;
  state.run.loop_tick_count = 255;
  auto r = check_loop_iteration(state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA instruction limit exceeded (1; maximum is 0, raise it with set_budgets(max_instructions=...))");
  EXPECT_EQ(state.run.loop_tick_count, 255u);
}

}  // namespace
}  // namespace vorpane
