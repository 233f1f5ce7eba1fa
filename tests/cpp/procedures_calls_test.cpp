// Calls of user procedures with arguments: binding (positional, named, Optional, ParamArray,
// objects), by-reference parameters and their targets, Call statements, Functions for a value, and
// the resolution checks that run before the first statement.
#include "vba_flow_test_util.h"

#include "types/vba_array.h"
#include "vm/engine/static_checks.h"
#include "vm/engine/stmt_exec.h"
#include "vm/procedures/byref_bindings.h"
#include "vm/procedures/byref_targets.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

using testing::B;
using testing::check_cases;
using testing::F;
using testing::I;
using testing::local_value;
using testing::RunCase;
using testing::S;
using testing::set_local;
using testing::sym;
using testing::unbound;

Value A(std::vector<Value> items) { return Value::array(std::move(items)); }

TEST(ProcedureCalls, CallShapes) {
  check_cases({
      // Positional, named in any order, Optional defaults (IsMissing False), omitted slots.
      {"Dim r\nDim m\nSub Main()\nCall S(10, 2)\nEnd Sub\nSub S(a, b)\nr = a - b\nEnd Sub\n", "", {{"r", I(8)}}},
      {"Dim r\nDim m\nSub Main()\nCall S(b:=2, a:=10)\nEnd Sub\nSub S(a, b)\nr = a - b\nEnd Sub\n", "", {{"r", I(8)}}},
      {"Dim r\nDim m\nSub Main()\nCall S(1)\nEnd Sub\nSub S(a, Optional b = 5)\nr = a + b\nm = IsMissing(b)\nEnd Sub\n", "",
       {{"r", I(6)}, {"m", B(false)}}},
      {"Dim r\nDim m\nSub Main()\nCall S(1, 2)\nEnd Sub\nSub S(a, Optional b = 5)\nr = a + b\nm = IsMissing(b)\nEnd Sub\n", "",
       {{"r", I(3)}, {"m", B(false)}}},
      {"Dim r\nDim m\nSub Main()\nCall S(a:=1)\nEnd Sub\nSub S(a, Optional b = 5)\nr = a + b\nEnd Sub\n", "", {{"r", I(6)}}},
      {"Dim r\nDim m\nSub Main()\nCall S(1, c:=3)\nEnd Sub\nSub S(a, Optional b = 5, Optional c = 0)\nr = a + b + c\nEnd Sub\n", "",
       {{"r", I(9)}}},
      {"Dim r\nSub Main()\nCall S\nEnd Sub\nSub S(Optional n = 1)\nr = n\nEnd Sub\n", "", {{"r", I(1)}}},
      // The bare call with parentheses takes the same path as Call.
      {"Dim r\nSub Main()\nS(5)\nEnd Sub\nSub S(Optional n = 1)\nr = n\nEnd Sub\n", "", {{"r", I(5)}}},
      // ParamArray: the rest of the arguments as one array, possibly empty.
      {"Dim q\nSub Main()\nCall S(1, 2, 3)\nEnd Sub\nSub S(a, ParamArray p())\nq = p\nEnd Sub\n", "", {{"q", A({I(2), I(3)})}}},
      {"Dim q\nSub Main()\nCall S(1)\nEnd Sub\nSub S(a, ParamArray p())\nq = p\nEnd Sub\n", "", {{"q", A({})}}},
      // Conversion to the declared type on the plain route and on the object route.
      {"Dim r\nDim m\nSub Main()\nCall S(\"12\")\nEnd Sub\nSub S(x As Long)\nr = x\nEnd Sub\n", "", {{"r", I(12)}}},
      {"Dim r\nSub Main()\nDim c As Collection\nCall S(c, \"12\")\nEnd Sub\nSub S(o As Collection, x As Long)\nr = x\nEnd Sub\n",
       "", {{"r", I(12)}}},
      // ByRef through variables and array elements; ByVal and computed arguments copy.
      {"Sub Main()\na = 1\nCall Inc(a)\nEnd Sub\nSub Inc(n)\nn = n + 1\nEnd Sub\n", "", {{"a", I(2)}, unbound("n")}},
      {"Sub Main()\na = 1\nCall Inc(a)\nEnd Sub\nSub Inc(ByVal n)\nn = n + 1\nEnd Sub\n", "", {{"a", I(1)}}},
      {"Sub Main()\nDim a(3)\na(2) = 5\nCall Inc(a(2))\nr = a(2)\nEnd Sub\nSub Inc(n)\nn = n + 1\nEnd Sub\n", "",
       {{"r", I(6)}}},
      {"Sub Main()\nDim a(3)\na(2) = 5\nCall Inc(a(2) + 0)\nr = a(2)\nEnd Sub\nSub Inc(n)\nn = n + 1\nEnd Sub\n", "",
       {{"r", I(5)}}},
      {"Dim m(2)\nSub Main()\nCall Inc(m(1))\nr = m(1)\nEnd Sub\nSub Inc(n)\nn = n + 1\nEnd Sub\n", "", {{"r", I(1)}}},
      // The write-back happens when the assigning statement ends, not at return.
      {"Dim a\nDim seen\nSub Main()\na = 1\nCall S(a)\nEnd Sub\nSub S(n)\nn = 7\nCall Peek\nEnd Sub\nSub Peek()\nseen = a\nEnd Sub\n", "",
       {{"seen", I(7)}}},
      // A change to the caller's module-level element shows in the bound parameter.
      {"Dim m(2)\nDim seen\nSub Main()\nCall S(m(1))\nEnd Sub\nSub S(n)\nm(1) = 9\nseen = n\nEnd Sub\n", "", {{"seen", I(9)}}},
      // Object route: ByRef through array elements too.
      {"Sub Main()\nDim c As Collection\nDim a(2)\nCall S(c, a(1))\nr = a(1)\nEnd Sub\n"
       "Sub S(o As Collection, n)\nn = 4\nEnd Sub\n",
       "", {{"r", I(4)}}},
      // Scope: a callee's Dim, or its assignment, is its own variable; so is a parameter.
      {"Sub Main()\nx = 5\nCall S\nEnd Sub\nSub S()\nDim x\nx = 7\nEnd Sub\n", "", {{"x", I(5)}}},
      {"Sub Main()\nx = 5\nCall S\nEnd Sub\nSub S()\nx = 7\nEnd Sub\n", "", {{"x", I(5)}}},
      {"Sub Main()\nx = 5\nCall S(1)\nEnd Sub\nSub S(x)\nx = 2\nEnd Sub\n", "", {{"x", I(5)}}},
  });
}

TEST(ProcedureCalls, FunctionsForAValue) {
  check_cases({
      {"Sub Main()\nr = Fact(10)\nEnd Sub\nFunction Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = n * Fact(n - 1)\n"
       "End If\nEnd Function\n",
       "", {{"r", I(3628800)}}},
      {"Sub Main()\nr = Fib(15)\nEnd Sub\nFunction Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\n"
       "End If\nEnd Function\n",
       "", {{"r", I(610)}}},
      // The caller's partly computed result survives the inner call.
      {"Sub Main()\nr = F(3)\nEnd Sub\nFunction F(n)\nF = n\nIf n > 0 Then F = F + F(n - 1)\nEnd Function\n", "",
       {{"r", I(6)}}},
      // No assignment, or Exit Function first: Empty without a declared return type, the type's
      // default with one; an assigned result is converted to the declared type.
      {"Sub Main()\nr = 1\nr = F()\nEnd Sub\nFunction F()\nEnd Function\n", "", {{"r", Value::empty()}}},
      {"Sub Main()\nr = 1\nr = F()\nEnd Sub\nFunction F()\nExit Function\nF = 2\nEnd Function\n", "",
       {{"r", Value::empty()}}},
      {"Sub Main()\nr = H()\nEnd Sub\nFunction H() As Integer\nH = 2.5\nEnd Function\n", "", {{"r", I(2)}}},
      {"Sub Main()\nr = 1\nr = H()\nEnd Sub\nFunction H() As String\nExit Function\nEnd Function\n", "",
       {{"r", S("")}}},
      // Called as a statement: the body and the write-back run, the result is dropped.
      {"Sub Main()\na = 1\nCall Bump(a)\nEnd Sub\nFunction Bump(n)\nn = n + 1\nBump = 99\nEnd Function\n", "",
       {{"a", I(2)}, unbound("bump")}},
      // A caller's local named like the Function is set aside and put back.
      {"Sub Main()\nf = \"mine\"\nr = F(1)\nEnd Sub\nFunction F(n)\nF = n * 2\nEnd Function\n", "",
       {{"f", S("mine")}, {"r", I(2)}}},
      // Write-back is converted to the parameter's type and still runs after a failed body.
      {"Sub Main()\na = 1\nOn Error Resume Next\nr = F(a)\nEnd Sub\nFunction F(n As Long)\nn = 2.5\nx = 1 / 0\n"
       "End Function\n",
       "", {{"a", I(2)}, unbound("r")}},
      {"Sub Main()\nr = F(\"abc\")\nEnd Sub\nFunction F(n As Long)\nEnd Function\n",
       "argument 1 of 'f': Type mismatch", {}},
      {"Sub Main()\nr = F()\nEnd Sub\nFunction F()\nF = F()\nEnd Function\n",
       "BUDGET: VBA call depth limit exceeded (257; maximum is 256, raise it with set_budgets(max_call_depth=...))", {}},
  });
}

TEST(ProcedureCalls, BindingFailuresOfTheCallPaths) {
  check_cases({
      {"Sub Main()\nCall Inc(5)\nEnd Sub\nSub Inc(ByRef n)\nEnd Sub\n",
       "ByRef argument 1 of 'inc' must be a scalar variable, record field, or array element", {}},
      {"Sub Main()\nDim c As Collection\nCall S(c, 5)\nEnd Sub\nSub S(o As Collection, ByRef n)\nEnd Sub\n",
       "ByRef argument 2 of 's' must be a scalar variable or array element", {}},
      {"Sub Main()\nCall S(5)\nEnd Sub\nSub S(ByRef o As Collection)\nEnd Sub\n",
       "ByRef object argument 1 of 's' must be an object variable", {}},
      {"Sub Main()\nCall S(42)\nEnd Sub\nSub S(o As Collection)\nEnd Sub\n",
       "Object parameter requires an object variable or object item", {}},
      {"Sub Main()\nCall S(1, a:=2)\nEnd Sub\nSub S(a, b)\nEnd Sub\n", "duplicate named argument 'a'", {}},
      {"Sub Main()\nCall S(x:=1)\nEnd Sub\nSub S(a)\nEnd Sub\n", "unknown named argument 'x'", {}},
      {"Sub Main()\nCall S(a:=1, 2)\nEnd Sub\nSub S(a, b)\nEnd Sub\n",
       "positional argument cannot follow a named argument", {}},
      {"Sub Main()\nCall S(a:=1)\nEnd Sub\nSub S(a, ParamArray p())\nEnd Sub\n",
       "named arguments cannot be combined with ParamArray yet", {}},
      // An Optional without a default is no failure: a Variant is missing, a typed one its default.
      {"Dim m\nSub Main()\nCall S(1)\nEnd Sub\nSub S(a, Optional b)\nm = IsMissing(b)\nEnd Sub\n", "", {{"m", B(true)}}},
      {"Dim m\nSub Main()\nCall S\nEnd Sub\nSub S(Optional n As Long)\nm = n\nEnd Sub\n", "", {{"m", I(0)}}},
      {"Sub Main()\nCall S(\"abc\")\nEnd Sub\nSub S(x As Long)\nEnd Sub\n",
       "argument 1 of 's': Type mismatch", {}},
      // A typed parameter keeps its type in the body: the store overflows there, and the caller's
      // variable keeps what it held.
      {"Sub Main()\na = 1\nCall S(a)\nEnd Sub\nSub S(n As Integer)\nn = 40000\nEnd Sub\n",
       "Overflow", {{"a", I(1)}}},
  });
}

TEST(ProcedureCalls, ObjectArgumentsAreCheckedAgainstTheDeclaredType) {
  VmState state = new_vm_state();
  state.run.vars.local_objects.insert_or_assign(sym(state, "rg"), RangeRef{"sheet1", {CellRect{1, 1, 1, 1}}});
  auto r = testing::run_vba(state, "Sub Main()\nCall S(rg)\nEnd Sub\nSub S(o As Collection)\nEnd Sub\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Object argument requires 'collection'");
  r = testing::run_vba(state, "Sub Main()\nCall S(rg)\nEnd Sub\nSub S(o As Range)\nSet o = Nothing\nEnd Sub\n");
  ASSERT_TRUE(r) << r.error();
  // The object parameter was bound to the caller's variable: Set o = Nothing reached it.
  EXPECT_TRUE(std::holds_alternative<NothingRef>(state.run.vars.local_objects.at(sym(state, "rg"))));
}

TEST(ProcedureCalls, FailedBindingIsRecordedForTheDiagnosis) {
  VmState state = new_vm_state();
  auto r = testing::run_vba(state, "Sub Main()\nCall S(1, \"abc\")\nEnd Sub\nSub S(a, b As Long)\nEnd Sub\n");
  ASSERT_FALSE(r);
  ASSERT_TRUE(state.run.argument_failure);
  EXPECT_EQ(state.run.argument_failure->procedure, "s");
  EXPECT_EQ(state.run.argument_failure->position, 2u);
  EXPECT_EQ(state.run.argument_failure->parameter, "b");
}

// Runs the first statement of Sub `probe` directly, past the checks a run makes before it starts
// (which would refuse the wrong argument counts these calls are about).
Result<void> run_probe(VmState& state, std::string_view source) {
  (void)testing::run_vba(state, source);  // installs the module; the checks may refuse it
  const auto& code = state.program.installed;
  for (const Procedure& p : code->module().subs) {
    if (p.name == "probe") return vm_exec_stmt(state, *code, code->block(p.body)[0].stmt);
  }
  return fail("no probe");
}

TEST(ProcedureCalls, ArgumentCountsAtRunTime) {
  struct Case {
    std::string source;
    std::string failure;
  } cases[] = {
      {"Sub Probe()\nCall S(1, 2)\nEnd Sub\nSub S(a)\nEnd Sub\n", "'s' expects 1 argument(s), got 2"},
      {"Sub Probe()\nCall S(1, 2, 3, 4)\nEnd Sub\nSub S(a, Optional b = 0, Optional c = 0)\nEnd Sub\n",
       "'s' expects 1 argument(s), got 4"},
      {"Sub Probe()\nx = F(1, 2, 3)\nEnd Sub\nFunction F(a, Optional b = 0)\nEnd Function\n",
       "'f' expects 1 argument(s), got 3"},
      {"Sub Probe()\nx = F()\nEnd Sub\nFunction F(a, Optional b = 0)\nEnd Function\n",
       "'f' expects 1 argument(s), got 0"},
      {"Sub Probe()\nCall S()\nEnd Sub\nSub S(o As Collection)\nEnd Sub\n", "'s' expects at least 1 argument(s), got 0"},
      {"Sub Probe()\nCall S(a:=1)\nEnd Sub\nSub S(a, b)\nEnd Sub\n", "argument 'b': Argument not optional"},
  };
  for (const Case& c : cases) {
    VmState state = new_vm_state();
    auto r = run_probe(state, c.source);
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error(), c.failure) << c.source;
    ASSERT_TRUE(state.run.argument_failure) << c.source;
    EXPECT_EQ(state.run.argument_failure->position, 0u) << c.source;
  }
}

TEST(ProcedureCalls, ObjectRouteChecksTheDepthBeforeItsArguments) {
  // Main's frame fills a depth budget of 1. The object route refuses before it evaluates an
  // argument; the plain route evaluates its arguments first, so their failure comes first.
  VmState state = new_vm_state();
  state.budgets.max_call_depth = 1;
  auto r = testing::run_vba(state, "Sub Main()\nDim c As Collection\nCall S(c, 1 / 0)\nEnd Sub\n"
                                   "Sub S(o As Collection, n)\nEnd Sub\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA call depth limit exceeded (2; maximum is 1, raise it with set_budgets(max_call_depth=...))");
  r = testing::run_vba(state, "Sub Main()\nCall S(1 / 0)\nEnd Sub\nSub S(n)\nEnd Sub\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Division by zero");
  r = testing::run_vba(state, "Sub Main()\nCall S(1)\nEnd Sub\nSub S(n)\nEnd Sub\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA call depth limit exceeded (2; maximum is 1, raise it with set_budgets(max_call_depth=...))");
}

// --- By-reference targets ------------------------------------------------------------------------

Value record(std::initializer_list<std::pair<const char*, Value>> fields) {
  Record r;
  for (const auto& [name, value] : fields) r.insert_or_assign(name, value);
  return Value::record(std::move(r));
}

TEST(ByRefTargets, WriteBackThroughEveryForm) {
  VmState state = new_vm_state();
  set_local(state, "p", record({{"x", I(1)}, {"pos", record({{"y", I(2)}})}}));
  set_local(state, "pts", Value::array({record({{"x", I(0)}}), record({{"x", I(0)}})}));
  auto vba = vba_array_new({ArrayBound{1, 3}});
  ASSERT_TRUE(vba);
  set_local(state, "v", Value::vba_array(std::move(*vba)));
  set_local(state, "plain", A({I(10), I(11)}));

  ASSERT_TRUE(write_back_byref_argument(state, "__vorpane_byref_record__l:p|x", I(5)));
  ASSERT_TRUE(write_back_byref_argument(state, "__vorpane_byref_record__l:p|pos.y", I(6)));
  ASSERT_TRUE(write_back_byref_argument(state, "__vorpane_byref_record_array__l:pts|1|x", I(7)));
  ASSERT_TRUE(write_back_byref_argument(state, "__vorpane_byref_array__l:v|3", S("c")));
  // A plain Array element is addressed by the first subscript counted from 0; extras are ignored.
  ASSERT_TRUE(write_back_byref_argument(state, "__vorpane_byref_array__l:plain|1,9", I(8)));
  // Undecodable array bindings fall back to a plain variable of that name.
  ASSERT_TRUE(write_back_byref_argument(state, "__vorpane_byref_array__l:v|x", I(1)));

  EXPECT_TRUE(value_eq(*local_value(state, "p"), record({{"x", I(5)}, {"pos", record({{"y", I(6)}})}})));
  EXPECT_TRUE(value_eq(*local_value(state, "pts"), A({record({{"x", I(0)}}), record({{"x", I(7)}})})));
  EXPECT_TRUE(value_eq(local_value(state, "v")->as_vba_array().elements[2], S("c")));
  EXPECT_TRUE(value_eq(*local_value(state, "plain"), A({I(10), I(8)})));
  EXPECT_TRUE(value_eq(*local_value(state, "__vorpane_byref_array__l:v|x"), I(1)));
}

TEST(ByRefTargets, MalformedOrStaleBindingsFail) {
  VmState state = new_vm_state();
  set_local(state, "p", record({{"x", I(1)}}));
  set_local(state, "n", I(3));
  set_local(state, "pts", A({I(1)}));
  set_local(state, "v", A({I(1)}));
  const std::pair<const char*, const char*> cases[] = {
      {"__vorpane_byref_property__x|count", "invalid Property ByRef target"},
      {"__vorpane_byref_record__l:p", "invalid record ByRef target"},
      {"__vorpane_byref_record__q:p|x", "unsupported record ByRef owner"},
      {"__vorpane_byref_record__m:p|x", "invalid record ByRef owner"},
      {"__vorpane_byref_record__l:n|x", "'n' is not a record"},
      {"__vorpane_byref_record_array__l:pts", "invalid record-array ByRef target"},
      {"__vorpane_byref_record_array__l:pts|x", "invalid record-array ByRef target"},
      {"__vorpane_byref_record_array__x|0|x", "unsupported record-array ByRef owner"},
      {"__vorpane_byref_record_array__m:pts|0|x", "invalid record-array ByRef owner"},
      {"__vorpane_byref_record_array__l:pts|a|x", "invalid record-array ByRef index"},
      {"__vorpane_byref_record_array__l:n|0|x", "'n' is not a record array"},
      {"__vorpane_byref_record_array__l:pts|0|x", "record-array element is not a record"},
      {"__vorpane_byref_record_array__l:pts|-1|x", "Subscript out of range"},
      {"__vorpane_byref_array__l:n|0", "'n' is not an array"},
      {"__vorpane_byref_array__l:v|1", "Subscript out of range"},
      {"__vorpane_byref_array__m::gone|1", "'gone' is not an array"},
  };
  for (const auto& [binding, message] : cases) {
    auto r = write_back_byref_argument(state, binding, I(0));
    ASSERT_FALSE(r) << binding;
    EXPECT_EQ(r.error(), message) << binding;
  }
}

TEST(ByRefTargets, RefreshReadsEachFormAndKeepsWhatItCannotRead) {
  VmState state = new_vm_state();
  set_local(state, "p", record({{"pos", record({{"y", I(2)}})}}));
  set_local(state, "pts", A({record({{"x", I(4)}})}));
  set_local(state, "plain", A({I(10), I(11)}));
  set_local(state, "a", S("caller"));
  state.run.call_stack.push().byref = std::vector<ByRefBinding>({
      {sym(state, "k1"), "__vorpane_byref_record__l:p|pos.y"},
      {sym(state, "k2"), "__vorpane_byref_record_array__l:pts|0|x"},
      {sym(state, "k3"), "__vorpane_byref_array__l:plain|1"},
      {sym(state, "k4"), "a"},
      {sym(state, "k5"), "__vorpane_byref_array__l:plain|7"},
      {sym(state, "k6"), "__vorpane_byref_record__l:p|missing"},
  });
  set_local(state, "k5", S("kept"));
  flush_byref_value_bindings(state);
  EXPECT_TRUE(value_eq(*local_value(state, "k1"), I(2)));
  EXPECT_TRUE(value_eq(*local_value(state, "k2"), I(4)));
  EXPECT_TRUE(value_eq(*local_value(state, "k3"), I(11)));
  EXPECT_TRUE(value_eq(*local_value(state, "k4"), S("caller")));
  EXPECT_TRUE(value_eq(*local_value(state, "k5"), S("kept")));
  EXPECT_FALSE(local_value(state, "k6"));
}

TEST(ByRefTargets, MarkerDecoding) {
  auto local = parse_byref_marker_name("__vorpane_byref_array__l:a|+1,-2,3");
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->local);
  EXPECT_EQ(local->name, "a");
  EXPECT_EQ(local->subscripts, (std::vector<int64_t>{1, -2, 3}));
  auto module = parse_byref_marker_name("__vorpane_byref_array__m:mod1:b|0");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->module, "mod1");
  EXPECT_EQ(module->name, "b");
  for (const char* bad : {"__vorpane_byref_array__l:a|", "__vorpane_byref_array__l:a|1,,2",
                          "__vorpane_byref_array__l:a|99999999999999999999", "__vorpane_byref_array__l|1",
                          "__vorpane_byref_array__m:b|1", "__vorpane_byref_array__l:a|+-1", "a"}) {
    EXPECT_FALSE(parse_byref_marker_name(bad)) << bad;
  }
}

TEST(ByRefTargets, BindingsDecidedAtTheCallSite) {
  VmState state = new_vm_state();
  auto module = testing::parse_module(
      "Sub Main()\nCall S(p.x, p.pos.y, pts(1.9).x, m(-1.5), q.x, n.a.b, z(1).f, k(1), 5)\nEnd Sub\n");
  auto code = ModuleCode::build(module, state.program.symbols);
  const auto args = code->expr_list(code->block(module->subs.at(0).body)[0].stmt.args());
  set_local(state, "p", record({{"x", I(1)}}));
  set_local(state, "pts", A({record({{"x", I(0)}}), I(1)}));
  state.run.vars.module_values.set(ScopedKey{kNoSymbol, sym(state, "m")}, A({I(1)}));
  const std::pair<size_t, const char*> bound[] = {
      {0, "__vorpane_byref_record__l:p|x"},
      {1, "__vorpane_byref_record__l:p|pos.y"},
      {2, "__vorpane_byref_record_array__l:pts|2|x"},
      {3, "__vorpane_byref_array__m::m|-2"},
  };
  for (const auto& [i, binding] : bound) {
    auto r = setup_call_parameters(state, *code, ParamKind::Plain, args[i], "s", i + 1);
    ASSERT_TRUE(r && *r) << i << (r ? "" : r.error());
    EXPECT_EQ(**r, binding);
    // Passed by value: no binding at all.
    auto by_value = setup_call_parameters(state, *code, ParamKind::ByVal, args[i], "s", i + 1);
    ASSERT_TRUE(by_value);
    EXPECT_FALSE(*by_value);
  }
  const std::pair<size_t, const char*> refused[] = {
      {4, "'q' is not a record"}, {5, "'n' is not a record"}, {6, "'z' is not a record array"}};
  for (const auto& [i, message] : refused) {
    auto r = setup_call_parameters(state, *code, ParamKind::Plain, args[i], "s", i + 1);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error(), message);
  }
  // A call on a name that holds no array, or a literal: by value, unless declared ByRef.
  for (size_t i : {7u, 8u}) {
    auto r = setup_call_parameters(state, *code, ParamKind::Optional, args[i], "s", i + 1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    auto strict = check_byref_argument(state, *code, ParamKind::ByRef, args[i], "s", i + 1);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), "ByRef argument " + std::to_string(i + 1) + " of 's' must be a scalar variable or array element");
  }
}

// --- Resolution checks before the run -------------------------------------------------------------

TEST(ResolutionChecks, MessagesAndWhatPasses) {
  struct Case {
    std::string source;
    std::string failure;  // empty: the check passes (the run's own outcome is not looked at)
  } cases[] = {
      {"Sub Main()\nCall Foo(1, 2)\nEnd Sub\nSub Foo(a)\nEnd Sub\n", "'foo' expects 1 argument(s), got 2"},
      {"Sub Main()\nCall Foo(1, 2)\nEnd Sub\nSub Foo(a, Optional b)\nEnd Sub\n", ""},
      {"Sub Main()\nCall Foo\nEnd Sub\nSub Foo(a, Optional b)\nEnd Sub\n", "'foo' expects 1..2 argument(s), got 0"},
      {"Sub Main()\nCall Foo\nEnd Sub\nSub Foo(ParamArray p())\nEnd Sub\n", ""},
      {"Sub Main()\nCall Foo\nEnd Sub\nSub Foo(a, ParamArray p())\nEnd Sub\n",
       "'foo' expects 1 or more argument(s), got 0"},
      {"Sub Main()\nx = F(1, 2, a:=3)\nEnd Sub\nFunction F(a)\nEnd Function\n", "'f' expects 1 argument(s), got 3"},
      // A Function named like a Sub is counted against the Sub.
      {"Sub Main()\nx = Foo(1)\nEnd Sub\nSub Foo()\nEnd Sub\nFunction Foo(a)\nEnd Function\n",
       "'foo' expects 0 argument(s), got 1"},
      {"Sub Main()\nCall Nowhere\nEnd Sub\n", "'nowhere': Sub or Function not defined"},
      {"Sub Main()\nx = Nosuch(1)\nEnd Sub\n", "'nosuch': Sub or Function not defined"},
      {"Sub Main()\nx = \"Nosuch(1)\"\nEnd Sub\n", ""},
      {"Sub Main()\nIf 1 Then\nFor i = 1 To 2\nx = 1 + Nosuch(i)\nNext\nEnd If\nEnd Sub\n",
       "'nosuch': Sub or Function not defined"},
      // Element reads and calls of names the procedure declares or assigns are not counted.
      {"Sub Main()\nDim a(3)\ny = a(1, 2)\nEnd Sub\n", ""},
      {"Sub Main()\ny = b(1)\nb = 2\nEnd Sub\n", ""},
      {"Dim g(2)\nSub Main()\ny = g(1)\nEnd Sub\n", ""},
      // Named argument values are not entered.
      {"Sub Main()\nCall S(a:=Nosuch(1))\nEnd Sub\nSub S(a)\nEnd Sub\n", ""},
      {"Sub Main()\nGoTo Done\nDone:\nEnd Sub\n", ""},
      {"Sub Main()\nGoTo Nowhere\nEnd Sub\n", "GoTo: label 'nowhere' not found"},
      {"Sub Main()\nIf 1 Then\nDone:\nEnd If\nGoTo Done\nEnd Sub\n", ""},
      {"Sub Main()\nOn Error GoTo Handler\nEnd Sub\n", "On Error GoTo: label 'handler' not found"},
      // Every procedure is checked, not only the one that runs.
      {"Sub Main()\nEnd Sub\nFunction F()\nF = Nosuch()\nEnd Function\n", "'nosuch': Sub or Function not defined"},
  };
  for (const Case& c : cases) {
    VmState state = new_vm_state();
    auto r = testing::run_vba(state, c.source);
    if (c.failure.empty()) {
      if (!r) {
        // Whatever stopped the run, it was not the check: the entry Sub ran.
        EXPECT_TRUE(state.run.instruction_count > 0) << c.source << ": " << r.error();
      }
    } else {
      ASSERT_FALSE(r) << c.source;
      EXPECT_EQ(r.error(), c.failure) << c.source;
      EXPECT_EQ(state.run.instruction_count, 0u) << c.source;
    }
  }
}

TEST(ResolutionChecks, FailureCarriesTheStatementSpan) {
  VmState state = new_vm_state();
  const std::string source = "Sub Main()\nx = 1\nIf x Then\n  y = Nosuch(x)\nEnd If\nEnd Sub\n";
  auto r = testing::run_vba(state, source);
  ASSERT_FALSE(r);
  ASSERT_TRUE(state.run.current_span);
  EXPECT_EQ(source.substr(state.run.current_span->start, 14), "y = Nosuch(x)\n");
}

TEST(ResolutionChecks, OtherModulesProceduresAreAcceptedUncounted) {
  VmState state = new_vm_state();
  auto module = testing::parse_module("Sub Main()\nCall Elsewhere(1, 2, 3)\nEnd Sub\n");
  auto code = ModuleCode::build(module, state.program.symbols);
  EXPECT_FALSE(vba_static_check(state, *code));
  TextSet others{"elsewhere"};
  EXPECT_TRUE(vba_static_check(state, *code, others));
}

}  // namespace
}  // namespace vorpane
