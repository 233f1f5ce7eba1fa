// Variables and scopes: Let and Set stores, object lookups, budgets on stored values.
#include "vba_test_util.h"

#include "types/vba_array.h"

namespace vorpane {
namespace {

using testing::eval_vba;
using testing::local_value;
using testing::main_sub;
using testing::run_vba;
using testing::set_local;
using testing::sym;

// Each case builds a fresh state, and the locals stay in it after a run, so their values can be
// read back once the macro has ended. Here y becomes 1 + 1 = 2, and the last line joins "s" with
// that number, so x changes from an integer to the string "s2".
TEST(VbaVariables, LetCreatesLocalsAndReadsThemBack) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, main_sub("x = 1\ny = x + 1\nx = \"s\" & y")));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::str("s2")));
  EXPECT_TRUE(value_eq(*local_value(state, "y"), Value::integer(2)));
  auto r = run_vba(state, main_sub("z = q"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Undefined variable: 'q'");
  EXPECT_EQ(local_value(state, "z"), std::nullopt);  // a failed Let leaves nothing behind
}

TEST(VbaVariables, ConstantsAreReadOnly) {
  VmState state = new_vm_state();
  const Symbol pi = sym(state, "pi");
  auto& vars = state.run.vars;
  vars.current_module = sym(state, "m1");
  // Constants are keyed by module and name together. With m1 as the current module, an entry under
  // m2 isn't matched, so the assignment below goes through and creates a local holding 1.
  vars.module_constants.set({sym(state, "m2"), pi}, Value::integer(3));
  ASSERT_TRUE(assign_variable(state, pi, Value::integer(1)));  // another module's constant does not block
  // An entry under kNoSymbol does apply although the current module is m1. The refusal comes
  // before the store, which is why the local still holds 1 and not 2 at the end.
  vars.module_constants.set({kNoSymbol, pi}, Value::integer(3));
  auto r = assign_variable(state, pi, Value::integer(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot assign to constant 'pi': constant is read-only");
  EXPECT_TRUE(value_eq(*vars.locals.find(pi), Value::integer(1)));
}

TEST(VbaVariables, LetGoesToTheLocalThenTheModuleVariable) {
  VmState state = new_vm_state();
  const Symbol v = sym(state, "v");
  auto& vars = state.run.vars;
  // No current module is set in this state, so its module-level entries are found under kNoSymbol.
  vars.module_values.set({kNoSymbol, v}, Value::integer(0));
  ASSERT_TRUE(assign_variable(state, v, Value::integer(1)));
  EXPECT_TRUE(value_eq(*vars.module_values.find({kNoSymbol, v}), Value::integer(1)));
  EXPECT_EQ(vars.locals.find(v), nullptr);
  // A local takes the store as soon as it exists, even when it holds Empty. The value 2 goes to
  // the local and the module variable keeps the 1 from the earlier assignment.
  vars.locals.set(v, Value::empty());
  ASSERT_TRUE(assign_variable(state, v, Value::integer(2)));
  EXPECT_TRUE(value_eq(*vars.locals.find(v), Value::integer(2)));
  EXPECT_TRUE(value_eq(*vars.module_values.find({kNoSymbol, v}), Value::integer(1)));
}

TEST(VbaVariables, SetChecksTheDeclaredTypeAndChoosesTheMap) {
  VmState state = new_vm_state();
  const Symbol r = sym(state, "r");
  auto& vars = state.run.vars;
  // The declared type is kept apart from the object itself. It is compared before the store, so a
  // refused Collection leaves no entry for r in local_objects.
  vars.local_object_types.insert_or_assign(r, "range");
  auto stored = set_object_variable(state, r, CollectionRef{1});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Object variable 'r' requires 'range'");
  EXPECT_FALSE(vars.local_objects.contains(r));
  ASSERT_TRUE(set_object_variable(state, r, NothingRef{}));  // Nothing satisfies every type
  ASSERT_TRUE(set_object_variable(state, r, range_object_single_area("sheet1", {1, 1, 1, 1})));

  // A module-level object variable is stored into unless a local of that name exists.
  const Symbol m = sym(state, "m");
  vars.module_objects.set({kNoSymbol, m}, NothingRef{});
  ASSERT_TRUE(set_object_variable(state, m, WorkbookRef{}));
  EXPECT_EQ(*vars.module_objects.find({kNoSymbol, m}), ObjectRef(WorkbookRef{}));
  EXPECT_FALSE(vars.local_objects.contains(m));
  // Holding Nothing is enough for the local to count as existing. The Collection goes into it and
  // the module variable keeps its workbook.
  vars.local_objects.insert_or_assign(m, NothingRef{});
  ASSERT_TRUE(set_object_variable(state, m, CollectionRef{4}));
  EXPECT_EQ(vars.local_objects.at(m), ObjectRef(CollectionRef{4}));
  EXPECT_EQ(*vars.module_objects.find({kNoSymbol, m}), ObjectRef(WorkbookRef{}));
}

TEST(VbaVariables, ASweepIsDueAfterAsManyStoresAsTheLastOneDidWork) {
  VmState state = new_vm_state();
  const Symbol o = sym(state, "o");
  // One store short of the threshold: the count reaches 31 without a sweep, and the 32nd store
  // runs one and sets the count back to 0.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(set_object_variable(state, o, NothingRef{}));
  EXPECT_EQ(state.run.object_stores_since_sweep, 31u);
  ASSERT_TRUE(set_object_variable(state, o, NothingRef{}));
  EXPECT_EQ(state.run.object_stores_since_sweep, 0u);
  EXPECT_EQ(state.run.stores_per_sweep, 32u);  // the least, for a sweep of almost nothing
  // A held Collection of 100 elements makes the next sweep wait for more than 100 stores.
  CollectionRecord& held = state.run.objects.collections[1];
  for (int i = 0; i < 100; ++i) collection_insert(held, held.size(), {std::nullopt, Value::integer(i)});
  ASSERT_TRUE(set_object_variable(state, o, CollectionRef{1}));
  // Moves the count to one below the threshold, so the very next store runs the sweep that
  // measures the 100 elements.
  state.run.object_stores_since_sweep = state.run.stores_per_sweep - 1;
  ASSERT_TRUE(set_object_variable(state, o, CollectionRef{1}));
  EXPECT_GT(state.run.stores_per_sweep, 100u);
  // While a sweep runs, stores count on but start no second one.
  state.flags.instance_sweep_running = true;
  // The sweep above left the count at 0, so reading exactly 400 afterwards shows that no store in
  // this loop reset it.
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(set_object_variable(state, o, CollectionRef{1}));
  EXPECT_EQ(state.run.object_stores_since_sweep, 400u);
}

TEST(VbaVariables, SetStatementSources) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, main_sub("Set a = ActiveSheet\nSet b = ThisWorkbook\nSet c = Nothing\nSet d = a")));
  // This is a reference to the map inside the state, so the checks after the later runs see what
  // those runs stored.
  const auto& objects = state.run.vars.local_objects;
  EXPECT_EQ(objects.at(sym(state, "a")), ObjectRef(WorksheetRef{"sheet1"}));
  EXPECT_EQ(objects.at(sym(state, "b")), ObjectRef(WorkbookRef{}));
  EXPECT_EQ(objects.at(sym(state, "c")), ObjectRef(NothingRef{}));
  EXPECT_EQ(objects.at(sym(state, "d")), ObjectRef(WorksheetRef{"sheet1"}));
  // A name that holds no object is no source: 424, the variable left unset.
  auto e = run_vba(state, main_sub("Set e = neverBound"));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "Object required");
  EXPECT_FALSE(objects.contains(sym(state, "e")));

  auto r = run_vba(state, main_sub("Set f = New Collection"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(objects.at(sym(state, "f")), ObjectRef(CollectionRef{1}));
}

TEST(VbaVariables, ObjectLookups) {
  VmState state = new_vm_state();
  auto& vars = state.run.vars;
  const Symbol c = sym(state, "c");
  const Symbol d = sym(state, "d");
  const Symbol n = sym(state, "n");
  const Symbol me = sym(state, "me");
  // The ids 5 and 6 have no records behind them. The resolvers only read the id out of the
  // reference, so the lookups succeed without one.
  vars.local_objects.insert_or_assign(c, CollectionRef{5});
  vars.local_objects.insert_or_assign(d, DictionaryRef{6});
  vars.local_objects.insert_or_assign(n, NothingRef{});
  EXPECT_EQ(*resolve_collection_var(state, c), 5u);
  EXPECT_EQ(*resolve_dictionary_var(state, d), 6u);
  EXPECT_EQ(resolve_collection_var(state, d).error(), "'d' is not a Collection object variable");
  EXPECT_EQ(resolve_dictionary_var(state, c).error(), "'c' is not a Dictionary object variable");
  EXPECT_EQ(resolve_collection_var(state, n).error(), "Object variable or With block variable not set");
  EXPECT_EQ(resolve_collection_var(state, sym(state, "zz")).error(), "Object required");
  EXPECT_EQ(require_object_var(state, n).error(), "Object variable or With block variable not set");
  // Unlike resolve_collection_var, this check lets a name with no object entry pass; a variable
  // that holds Nothing is refused.
  EXPECT_TRUE(require_object_var(state, sym(state, "zz")));
  // "me" outside a class procedure is an ordinary name.
  EXPECT_EQ(lookup_object_var_or_member(state, me).error(), "Object required");
  vars.local_objects.insert_or_assign(me, WorkbookRef{});
  EXPECT_EQ(*lookup_object_var_or_member(state, me), ObjectRef(WorkbookRef{}));
}

TEST(VbaVariables, NameIsArrayLooksPastNonArrayLocals) {
  VmState state = new_vm_state();
  const Symbol a = sym(state, "a");
  EXPECT_FALSE(name_is_array(state, a));
  state.run.vars.module_values.set({kNoSymbol, a}, Value::vba_array(vba_array_from_vec({Value::integer(1)})));
  EXPECT_TRUE(name_is_array(state, a));
  // An assignment would stop at this local, but the array query goes on past a scalar and still
  // finds the module-level array.
  set_local(state, "a", Value::integer(1));
  EXPECT_TRUE(name_is_array(state, a));
  set_local(state, "a", Value::array({}));
  EXPECT_TRUE(name_is_array(state, a));
}

TEST(VbaVariables, ObjectArrays) {
  // Each pair is a lower and an upper bound, both inclusive, so {1, 0} has no elements. The first
  // argument is an element limit, and nullopt sets none.
  auto empty_dim = new_object_array(std::nullopt, {{1, 0}}, "collection");
  ASSERT_TRUE(empty_dim);
  EXPECT_TRUE(empty_dim->elements.empty());
  auto grid = new_object_array(100, {{1, 2}, {1, 3}}, "range");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->elements.size(), 6u);
  EXPECT_EQ(grid->elements.front(), ObjectRef(NothingRef{}));
  // The bounds give 2 * 3 = 6 elements, one more than the limit of 5.
  EXPECT_EQ(new_object_array(5, {{1, 2}, {1, 3}}, "range").error(), "Out of memory");
  // A built-in ceiling applies even without a limit from the caller: 0 to 10,000,000 is 10,000,001
  // elements.
  EXPECT_EQ(new_object_array(std::nullopt, {{0, 10'000'000}}, "range").error(), "Out of memory");
  // Each dimension has INT64_MAX elements. Their product wraps to 1 in unsigned 64-bit arithmetic,
  // so an unchecked multiplication would pass as a tiny array.
  EXPECT_EQ(new_object_array(std::nullopt, {{0, INT64_MAX - 1}, {0, INT64_MAX - 1}}, "x").error(), "Out of memory");
}

TEST(VbaVariables, StoredValuesPassTheBudgets) {
  VmState state = new_vm_state();
  // The limit is inclusive: five bytes are stored and six are refused. The refused Let leaves the
  // earlier value of x in place.
  state.budgets.max_string_bytes = 5;
  ASSERT_TRUE(run_vba(state, main_sub("x = \"abcde\"")));
  auto r = run_vba(state, main_sub("x = \"abcdef\""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA string size limit exceeded (6 bytes; maximum is 5, raise it with set_budgets(max_string_bytes=...))");
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::str("abcde")));

  state.budgets.max_string_bytes.reset();
  state.budgets.max_array_elements = 2;
  // The outer array has 2 elements and fits the limit; the nested one has 3. The message reports
  // 3, not the total of 5, so each array is counted by itself and nested arrays are checked too.
  set_local(state, "a", Value::array({Value::integer(1), Value::array({Value::integer(1), Value::integer(2),
                                                                        Value::integer(3)})}));
  // The run start finds the oversized array already in a local.
  r = run_vba(state, main_sub("y = 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA array element limit exceeded (3; maximum is 2, raise it with set_budgets(max_array_elements=...))");
  EXPECT_EQ(state.run.termination_class, 255);  // failures before the call are not classified
}

}  // namespace
}  // namespace vorpane
