// Element stores, ReDim, ReDim Preserve and Erase on the three array shapes, under the value
// budgets; Not on integers; the enumerated text of Dictionary keys.
#include "vba_test_util.h"

#include "types/vba_array.h"
#include "vm/engine/collection_keys.h"
#include "vm/objects/redim_preserve.h"

#include <variant>

namespace vorpane {
namespace {

using testing::eval_vba;
using testing::local_value;
using testing::main_sub;
using testing::run_vba;
using testing::sym;

// Type text put before Main by the cases that need records. An untouched element of this type
// displays as {f: 0, g: }, so an expected string shows at once whether a slot holds a record or a
// plain empty value, which displays as nothing.
constexpr char kItemType[] = "Type Item\n  f As Long\n  g As String\nEnd Type\n";

// Looks at locals only. The word "unbound" keeps a name without a local apart from a local holding
// Empty, whose display is blank.
std::string shown(VmState& state, std::string_view name) {
  auto v = local_value(state, name);
  return v ? value_display(*v) : "unbound";
}

// The lookup result is dereferenced unchecked, so the name must be a module variable that an
// earlier run on this state has declared. The reference points into the state's own storage; read
// it before the next run.
const Value& module_value(VmState& state, std::string_view name) {
  return *state.run.vars.module_values.find({kNoSymbol, sym(state, name)});
}

// A snippet run in Main (after the module text) and the display of one local afterwards, or the
// failure.
struct SnippetCase {
  const char* module;
  const char* body;
  const char* name;
  const char* expected;  // the local's display, or the failure message
};

// Each case gets a fresh state, so no binding leaks from one snippet to the next. The single
// expected text serves both outcomes: a run that succeeds where a failure was due still fails the
// case, because its display is then compared with the message.
void run_cases(std::span<const SnippetCase> cases) {
  for (const SnippetCase& c : cases) {
    SCOPED_TRACE(c.body);
    VmState state = new_vm_state();
    auto r = run_vba(state, std::string(c.module) + main_sub(c.body));
    if (!r) {
      EXPECT_EQ(r.error(), c.expected);
    } else {
      EXPECT_EQ(shown(state, c.name), c.expected);
    }
  }
}

// Displays list the elements with the last subscript moving fastest. Dim m(1, 2) has 2 x 3 slots,
// so m(1, 2) lies at offset 1 * 3 + 2 = 5, the last of the six shown. Too few subscripts give the
// same failure as one outside its bounds.
TEST(VbaArrayStatements, ElementStores) {
  const SnippetCase cases[] = {
      {"", "Dim a(1 To 3)\na(2) = 5\na(3) = \"s\"", "a", "[, 5, s]"},
      {"", "Dim m(1, 2)\nm(1, 2) = 7\nm(0, 0) = 1", "m", "[1, , , , , 7]"},
      {"", "Dim a(1 To 3)\na(4) = 1", "a", "Subscript out of range"},
      {"", "Dim m(1, 2)\nm(1) = 1", "m", "Subscript out of range"},
      // A copy taken before a store keeps its elements.
      {"", "Dim a(1)\nb = a\na(1) = 5", "b", "[, ]"},
      {"", "ReDim a(1)\na(0) = 1\nb = a\nReDim Preserve a(2)\na(0) = 2\nErase a", "b", "[1, ]"},
      {"", "x = 3\nx(1) = 5", "x", "'x' is not an array"},
      {"", "ghost(1) = 5", "ghost", "'ghost' is not an array"},
      {kItemType, "Dim a(3) As Item\na(1) = 5", "a", "Type mismatch"},
      // The right-hand side is evaluated first.
      {"", "Dim a(2)\na(9) = undefinedname", "a", "Undefined variable: 'undefinedname'"},
      // a(i).f on an array of records: within its bounds, a fractional subscript rounded half to even.
      {kItemType, "Dim a(2) As Item\na(2).f = 1\na(0).g = \"z\"\na(0.6).f = 3", "a",
       "[{f: 0, g: z}, {f: 3, g: }, {f: 1, g: }]"},
      {kItemType, "Dim a(2) As Item\na(3).f = 1", "a", "Subscript out of range"},
      {kItemType, "Dim a(2) As Item\na(-1).f = 1", "a", "Subscript out of range"},
      // An element of an array of values is no record and no object.
      {"", "Dim a(3)\na(1).f = 5", "a", "Object required"},
      {"", "Dim a(3)\na(4).f = 5", "a", "Subscript out of range"},
      {"", "a = Array(1, 2)\na(1).f = 5", "a", "Object required"},
      {"", "x = 7\nx(0).f = 5", "x", "'x' is not an array"},
      // x.a.b = v on a local: non-Records on the way are replaced.
      {"", "x = 7\nx.a.b = 1", "x", "{a: {b: 1}}"},
      {"", "y.k.l = \"v\"", "y", "{k: {l: v}}"},
      {kItemType, "Dim t As Item\nt.h.i = 2\nt.h.j = 3", "t", "{f: 0, g: , h: {i: 2, j: 3}}"},
  };
  run_cases(cases);
}

TEST(VbaArrayStatements, OutOfRangeStoresRecordTheirDetails) {
  VmState state = new_vm_state();
  auto r = run_vba(state, main_sub("Dim a(1 To 3)\na(4) = 1"));
  ASSERT_FALSE(r);
  // The optional is tested before its variant is inspected, so a run that recorded no details ends
  // in the assertion below and not in a bad dereference.
  auto* detail = state.run.failure_details ? std::get_if<ArrayIndexOutOfBounds>(&*state.run.failure_details) : nullptr;
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->name, "a");
  EXPECT_EQ(detail->index, 4);
  EXPECT_EQ(detail->lower, 1);
  EXPECT_EQ(detail->upper, 3);

  // The second run reuses the state, so the details must be replaced, not kept from the first
  // failure. It also takes the record field path, a(i).f = v, where the first took a plain element
  // store.
  r = run_vba(state, std::string(kItemType) + main_sub("Dim t(2) As Item\nt(5).f = 1"));
  ASSERT_FALSE(r);
  detail = std::get_if<ArrayIndexOutOfBounds>(&*state.run.failure_details);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->name, "t");
  EXPECT_EQ(detail->index, 5);
  EXPECT_EQ(detail->lower, 0);
  EXPECT_EQ(detail->upper, 2);
}

// One state serves all the runs here. Module values survive a rerun of the same declarations: the
// "m" stored in g(2) by the first run is still there after the third.
TEST(VbaArrayStatements, ModuleLevelTargets) {
  VmState state = new_vm_state();
  const std::string module = std::string(kItemType) + "Dim g(1 To 3)\nDim p As Item\nDim q As Long\nDim s As Item\n";
  ASSERT_TRUE(run_vba(state, module + main_sub("g(2) = \"m\"\np.h.i = 1\nq.a.b = 2")));
  EXPECT_EQ(value_display(module_value(state, "g")), "[, m, ]");
  EXPECT_EQ(value_display(module_value(state, "p")), "{f: 0, g: , h: {i: 1}}");
  // A module variable that is not a Record is left alone: a local of its name takes the store.
  EXPECT_TRUE(value_eq(module_value(state, "q"), Value::integer(0)));
  EXPECT_EQ(shown(state, "q"), "{a: {b: 2}}");

  // A local of the name hides the module variable, as in VBA: the local takes x(i) = v.
  ASSERT_TRUE(run_vba(state, module + main_sub("g(1) = 1")));
  // The local is planted by hand, with bounds 0 To 1 against the module array's 1 To 3. The store
  // g(1) = 2 therefore lands in the second slot of the local, and the module's g(1) keeps the 1 of
  // the run before.
  state.run.vars.locals.set(sym(state, "g"), Value::vba_array(*vba_array_new({{0, 1}})));
  ASSERT_TRUE(run_vba(state, module + main_sub("g(1) = 2")));
  EXPECT_EQ(value_display(module_value(state, "g")), "[1, m, ]");
  EXPECT_EQ(value_display(*local_value(state, "g")), "[, 2]");
  // Locals outlive a run, so without this the checks below would meet the planted two-element
  // array instead of the module variable.
  state.run.vars.locals.erase(sym(state, "g"));

  // The subscript is checked before the kind of the element: g(4).f reports the range, although no
  // element of g could take a field anyway.
  auto r = run_vba(state, module + main_sub("g(4).f = 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Subscript out of range");
  // g holds plain values: a field of its element is no store at all.
  r = run_vba(state, module + main_sub("g(1).f = 5"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Object required");
  // By now q is both a Long in the module and a record among the locals, left by the first run.
  // Neither can be subscripted.
  r = run_vba(state, module + main_sub("q(1).f = 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "'q' is not an array");
}

// Preserve lets only the upper bound of the last dimension move. Growing m from 2 x 3 to 2 x 4
// shifts the second row: m(2, 1) goes from offset 3 to offset 4, so a plain resize of the element
// list would misplace it.
TEST(VbaArrayStatements, ReDimAndPreserve) {
  const SnippetCase cases[] = {
      {"", "ReDim a(1 To 5)\na(1) = 1\na(5) = 5\nReDim Preserve a(1 To 7)", "a", "[1, , , , 5, , ]"},
      {"", "ReDim a(1 To 5)\na(1) = 1\na(2) = 2\nReDim Preserve a(1 To 2)", "a", "[1, 2]"},
      {"", "ReDim a(1 To 5)\na(1) = 1\nReDim Preserve a(0 To 10)", "a", "Subscript out of range"},
      // A different number of dimensions makes a fresh array, even with Preserve.
      {"", "ReDim a(1 To 5)\na(1) = 1\nReDim Preserve a(1 To 5, 1 To 2)", "a", "[, , , , , , , , , ]"},
      {"", "ReDim m(1 To 2, 1 To 3)\nm(1, 1) = 11\nm(1, 3) = 13\nm(2, 1) = 21\nm(2, 3) = 23\n"
           "ReDim Preserve m(1 To 2, 1 To 4)",
       "m", "[11, , 13, , 21, , 23, ]"},
      {"", "ReDim m(1 To 2, 1 To 3)\nReDim Preserve m(1 To 3, 1 To 3)", "m", "Subscript out of range"},
      {"", "ReDim m(1 To 2, 1 To 3)\nReDim Preserve m(0 To 2, 1 To 3)", "m", "Subscript out of range"},
      // Without Preserve the contents go; a scalar or an unbound name becomes an array.
      {"", "ReDim a(2)\na(0) = 1\nReDim a(2)", "a", "[, , ]"},
      {"", "x = 5\nReDim Preserve x(1)", "x", "[, ]"},
      {"", "ReDim fresh(1 To 2)", "fresh", "[, ]"},
      {"", "n = 3\nReDim a(n - 1)\nReDim Preserve a(n)", "a", "[, , , ]"},
  };
  run_cases(cases);
}

TEST(VbaArrayStatements, ReDimOfModuleLevelAndObjectArrays) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, "Dim g()\n" + main_sub("ReDim g(1 To 2)\ng(2) = 4\nReDim Preserve g(1 To 3)")));
  EXPECT_EQ(value_display(module_value(state, "g")), "[, 4, ]");
  // ReDim inside Main must size the module's g, not create a local that would hide it.
  EXPECT_EQ(state.run.vars.locals.find(sym(state, "g")), nullptr);

  // The object array keeps every element whose subscripts lie inside the new bounds; both bounds
  // of the last dimension may change.
  ASSERT_TRUE(run_vba(state, main_sub("Dim o(1 To 2, 1 To 3) As Collection")));
  ObjectArray& o = state.run.vars.object_arrays.at(sym(state, "o"));
  // Each reference is named after its original offset, so the expected list below shows where
  // every element came from.
  for (uint64_t i = 0; i < 6; ++i) o.elements[i] = WorksheetRef{std::to_string(i)};
  ASSERT_TRUE(run_vba(state, main_sub("ReDim Preserve o(1 To 2, 2 To 5)")));
  // Looked up afresh, since the ReDim may have put a new array under the name.
  const ObjectArray& moved = state.run.vars.object_arrays.at(sym(state, "o"));
  EXPECT_EQ(moved.bounds, (std::vector<ArrayBound>{{1, 2}, {2, 5}}));
  const ObjectRef n = NothingRef{};
  // Column 1 falls outside 2 To 5, which drops "0" and "3". Columns 2 and 3 of each row survive
  // ("1", "2" and "4", "5"), and the new columns 4 and 5 hold Nothing.
  const std::vector<ObjectRef> expected = {WorksheetRef{"1"}, WorksheetRef{"2"}, n, n,
                                           WorksheetRef{"4"}, WorksheetRef{"5"}, n, n};
  EXPECT_EQ(moved.elements, expected);
  EXPECT_EQ(moved.element_type, "collection");

  auto r = run_vba(state, main_sub("ReDim Preserve o(1 To 3, 2 To 5)"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ReDim Preserve can only change the last object-array dimension");
  // The refused ReDim must leave the old elements in place.
  EXPECT_EQ(state.run.vars.object_arrays.at(sym(state, "o")).elements, expected);
  // A change in the number of dimensions is refused here, while an array of plain values gets a
  // fresh array in the same situation.
  r = run_vba(state, main_sub("ReDim Preserve o(1 To 2)"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ReDim Preserve can only change the last object-array dimension");
  // Without Preserve the shape is free to change: o(3) runs from 0 to 3, hence four Nothing
  // references.
  ASSERT_TRUE(run_vba(state, main_sub("ReDim o(3)")));
  EXPECT_EQ(state.run.vars.object_arrays.at(sym(state, "o")).elements, std::vector<ObjectRef>(4, n));
  EXPECT_FALSE(local_value(state, "o"));  // a ReDim never moves a name out of the object arrays
}

// Erase empties the elements but keeps the bounds. On a scalar it changes nothing, and on a name
// never bound it neither fails nor creates a local.
TEST(VbaArrayStatements, Erase) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, "Dim g(1 To 2)\n" + main_sub("g(1) = 1\nDim a(1 To 3)\na(2) = \"x\"\nErase a\nErase g\n"
                                                        "s = 5\nErase s\nErase neverbound\nDim o(1) As Range")));
  EXPECT_EQ(local_value(state, "a")->as_vba_array().bounds, (std::vector<ArrayBound>{{1, 3}}));
  EXPECT_EQ(shown(state, "a"), "[, , ]");
  EXPECT_EQ(value_display(module_value(state, "g")), "[, ]");
  EXPECT_TRUE(value_eq(*local_value(state, "s"), Value::integer(5)));
  EXPECT_FALSE(local_value(state, "neverbound"));

  ObjectArray& o = state.run.vars.object_arrays.at(sym(state, "o"));
  // A slot that is not Nothing is needed for the reset to show.
  o.elements[1] = WorkbookRef{};
  ASSERT_TRUE(run_vba(state, main_sub("Erase o")));
  EXPECT_EQ(state.run.vars.object_arrays.at(sym(state, "o")).elements, std::vector<ObjectRef>(2, NothingRef{}));
}

// The statement looks like an array store, but d is bound to an object, so it is taken as a
// Dictionary item. The number of keys alone decides the failure.
TEST(VbaArrayStatements, DictionaryItemNeedsOneKey) {
  VmState state = new_vm_state();
  state.run.vars.local_objects.insert_or_assign(sym(state, "d"), DictionaryRef{1});
  auto r = run_vba(state, main_sub("d(\"k\", 2) = 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dictionary 'd' Item requires exactly one key");
}

// The order of the checks matters as much as the limits. Dim a(20000000) breaks both the budget of
// 100 and the hard limit, and the hard limit is the one reported. For an object array even 101
// elements read "Out of memory", not the budget text.
TEST(VbaArrayStatements, BudgetsRefuseBeforeStoring) {
  struct Case {
    const char* module;
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"", "x = \"abcd\" & \"efgh\"", "BUDGET: VBA string size limit exceeded (8 bytes; maximum is 7, raise it with set_budgets(max_string_bytes=...))"},
      {"", "Dim a(2)\na(1) = \"abcd\" & \"efgh\"", "BUDGET: VBA string size limit exceeded (8 bytes; maximum is 7, raise it with set_budgets(max_string_bytes=...))"},
      {"", "y.f.g = \"abcd\" & \"efgh\"", "BUDGET: VBA string size limit exceeded (8 bytes; maximum is 7, raise it with set_budgets(max_string_bytes=...))"},
      {"", "Dim a(100)", "BUDGET: VBA array element limit exceeded (101; maximum is 100, raise it with set_budgets(max_array_elements=...))"},
      {"", "Dim a(1 To 10, 1 To 11)", "BUDGET: VBA array element limit exceeded (110; maximum is 100, raise it with set_budgets(max_array_elements=...))"},
      {"", "ReDim a(1 To 5)\nReDim Preserve a(1 To 500)",
       "BUDGET: VBA array element limit exceeded (500; maximum is 100, raise it with set_budgets(max_array_elements=...))"},
      // The bounds rule comes first.
      {"", "ReDim a(1 To 5)\nReDim Preserve a(0 To 500)", "Subscript out of range"},
      {"", "Dim a(20000000)", "Out of memory"},
      // A bound is a Long: one past its range overflows before any count is made.
      {"", "Dim a(3000000000, 3000000000, 3000000000)", "Overflow"},
      {"", "Dim a(46340, 46340, 46340)", "Out of memory"},
      {kItemType, "Dim t(100) As Item", "BUDGET: VBA array element limit exceeded (101; maximum is 100, raise it with set_budgets(max_array_elements=...))"},
      {kItemType, "Dim t(-5) As Item", "Subscript out of range"},
      {"", "Dim o(100) As Collection", "Out of memory"},
      {"Dim g(1 To 101)\n", "", "BUDGET: VBA array element limit exceeded (101; maximum is 100, raise it with set_budgets(max_array_elements=...))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    VmState state = new_vm_state();
    // Small limits let short snippets cross them by little: "abcd" & "efgh" is 8 bytes against 7,
    // and Dim a(100) counts 0 To 100, so 101 elements against 100.
    state.budgets.max_string_bytes = 7;
    state.budgets.max_array_elements = 100;
    auto r = run_vba(state, std::string(c.module) + main_sub(std::string(c.body) + "\nreached = 1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }

  // A text exactly at the limit passes; the failed store leaves the old value.
  VmState state = new_vm_state();
  state.budgets.max_string_bytes = 7;
  ASSERT_TRUE(run_vba(state, main_sub("x = \"abc\" & \"defg\"")));
  EXPECT_FALSE(run_vba(state, main_sub("x = x & \"h\"")));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::str("abcdefg")));

  // With the element budget off, the hard limit of 10,000,000 elements remains.
  VmState off = new_vm_state();
  off.budgets.max_array_elements.reset();
  // With the lower bound 0 this asks for 10,000,001 elements, one more than the hard limit. The
  // object array below must meet the same limit.
  auto r = run_vba(off, main_sub("Dim a(10000000)"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Out of memory");
  r = run_vba(off, main_sub("Dim o(10000000) As Collection"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Out of memory");
}

// Calls the function directly, without a script. Each element's value is its original offset in
// the 2 x 3 array, so the displays show which ones moved, stayed or were dropped.
TEST(VbaArrayStatements, RedimPreserveKeepsElementsAtTheirSubscripts) {
  VbaArray a = *vba_array_new({{1, 2}, {1, 3}});
  for (size_t i = 0; i < a.elements.size(); ++i) a.elements[i] = Value::integer(static_cast<int64_t>(i));
  auto wider = redim_preserve(a, {{1, 2}, {1, 4}});
  ASSERT_TRUE(wider);
  EXPECT_EQ(value_display(Value::vba_array(*wider)), "[0, 1, 2, , 3, 4, 5, ]");
  auto narrower = redim_preserve(a, {{1, 2}, {1, 1}});
  ASSERT_TRUE(narrower);
  EXPECT_EQ(value_display(Value::vba_array(*narrower)), "[0, 3]");
  // An upper bound one below the lower makes an empty dimension. That is a valid result with no
  // elements, not a range failure.
  auto emptied = redim_preserve(a, {{1, 2}, {1, 0}});
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->elements.empty());
  // In turn: the first dimension's upper bound changed, its lower bound changed, and the last
  // dimension's lower bound changed.
  const std::vector<std::vector<ArrayBound>> changed = {{{1, 3}, {1, 3}}, {{0, 2}, {1, 3}}, {{1, 2}, {2, 3}}};
  for (const std::vector<ArrayBound>& bad : changed) {
    auto r = redim_preserve(a, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Subscript out of range");
  }
  auto none = redim_preserve(a, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "array must have at least one dimension");
  // Neither dimension alone passes the hard limit. Their product, 12,000,000, does, so the limit
  // has to apply to the whole count.
  auto huge = redim_preserve(a, {{1, 2}, {1, 6000000}});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "Out of memory");
}

// The operand is rounded half to even and then complemented, so Not n is -n - 1: 2.5 becomes 2 and
// gives -3, 3.5 becomes 4 and gives -5. A Boolean stays a Boolean, and Null stays Null.
TEST(VbaArrayStatements, NotTakesAnIntegerOperand) {
  struct Case {
    const char* expr;
    // A Value is the expected result; a string is the expected failure message.
    std::variant<Value, std::string> expected;
  };
  const Case cases[] = {
      {"Not 0", Value::integer(-1)},       {"Not 2.5", Value::integer(-3)},    {"Not 3.5", Value::integer(-5)},
      {"Not -0.5", Value::integer(-1)},     {"Not True", Value::boolean(false)}, {"Not Null", Value::null()},
      {"Not \"7\"", Value::integer(-8)},    {"Not Empty", Value::integer(-1)},
      {"Not \"abc\"", std::string("Type mismatch")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    auto got = eval_vba(c.expr);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *message);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(value_eq(*got, std::get<Value>(c.expected))) << value_debug_text(*got);
    }
  }
}

// Only the tag up to the first colon is removed, so a colon inside the key survives: "s:a:b" gives
// "a:b". A text without a tag comes back whole.
TEST(VbaArrayStatements, DictionaryKeysEnumerateAsTheirText) {
  EXPECT_EQ(dictionary_key_display("i:1"), "1");
  EXPECT_EQ(dictionary_key_display("s:b"), "b");
  EXPECT_EQ(dictionary_key_display("s:a:b"), "a:b");
  EXPECT_EQ(dictionary_key_display("s:"), "");
  EXPECT_EQ(dictionary_key_display("plain"), "plain");
}

}  // namespace
}  // namespace vorpane
