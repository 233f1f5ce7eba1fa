// Declarations: the Dim kinds in procedures, Static, and the module-level variables, Types and
// constants set up at every run start.
#include "vba_test_util.h"

#include "vm/engine/decl_stmts.h"

namespace vorpane {
namespace {

using testing::local_value;
using testing::main_sub;
using testing::run_vba;
using testing::sym;

// An empty module name stands for a module without a VB_Name attribute, whose variables are keyed
// under kNoSymbol. The result is null when no Value is stored, which is also the case for a
// declared object variable, since those live in module_objects.
const Value* module_value(VmState& state, std::string_view module, std::string_view name) {
  const Symbol m = module.empty() ? kNoSymbol : sym(state, module);
  return state.run.vars.module_values.find({m, sym(state, name)});
}

std::string shown(const std::optional<Value>& v) {
  return v ? value_debug_text(*v) + " " + value_display(*v) : "unbound";
}

constexpr char kPointType[] = "Type Point\n  x As Long\n  d As Date\nEnd Type\n";

// Main is empty, so whatever the tables hold afterwards was made by the set-up at run start. A
// variable can land in module_values, in module_objects, or, for As New, be marked in
// module_as_new.
TEST(VbaDeclarations, ModuleVariablesStartWithTheirTypesDefaults) {
  VmState state = new_vm_state();
  const std::string source = std::string("Attribute VB_Name = \"Data\"\n") + kPointType +
                             "Dim n As Long\nDim c As Currency\nDim d As Date\nDim p As LongPtr\nDim s As String\n"
                             "Dim b As Boolean\nDim v\nDim t As Point\nDim q As New Collection\nDim r As Range\n"
                             "Dim a(2) As Point\nDim w(1 To 2, 3) As Collection\nDim e()\n" +
                             main_sub("");
  ASSERT_TRUE(run_vba(state, source));
  struct Expect {
    const char* name;
    Value value;
  };
  const Record point_default = [] {
    Record r;
    r.insert_or_assign("x", Value::integer(0));
    r.insert_or_assign("d", Value::date(0));
    return r;
  }();
  // Currency starts as the floating 0.0 where Long starts as the integer 0. LongPtr gets no
  // numeric default and stays Empty, just as the untyped v does.
  const Expect expected[] = {
      {"n", Value::integer(0)},  {"c", Value::number(0.0)}, {"d", Value::date(0)},
      {"p", Value::empty()},     {"s", Value::str("")},     {"b", Value::boolean(false)},
      {"v", Value::empty()},     {"t", Value::record(point_default)},
  };
  for (const Expect& e : expected) {
    const Value* v = module_value(state, "data", e.name);
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_TRUE(value_eq(*v, e.value)) << e.name << ": " << value_debug_text(*v);
  }
  // As New at module level: no object until the first use, the variable marked to make one.
  const ScopedKey q{sym(state, "data"), sym(state, "q")};
  EXPECT_TRUE(state.run.vars.module_as_new.contains(q));
  EXPECT_EQ(*state.run.vars.module_object_types.find(q), "collection");
  // An object type: a module object variable holding Nothing, no Value.
  EXPECT_EQ(module_value(state, "data", "r"), nullptr);
  const ScopedKey r{sym(state, "data"), sym(state, "r")};
  EXPECT_EQ(*state.run.vars.module_objects.find(r), ObjectRef(NothingRef{}));
  EXPECT_EQ(*state.run.vars.module_object_types.find(r), "range");
  // Arrays: Records of the Type; an object element type gives Empty elements; a() has no bounds.
  const VbaArray& a = module_value(state, "data", "a")->as_vba_array();
  // With no Option Base, a(2) runs from 0 to 2, which makes three elements.
  ASSERT_EQ(a.elements.size(), 3u);
  EXPECT_TRUE(value_eq(a.elements[2], Value::record(point_default)));
  const VbaArray& w = module_value(state, "data", "w")->as_vba_array();
  EXPECT_EQ(w.bounds, (std::vector<ArrayBound>{{1, 2}, {0, 3}}));
  // Two rows by four columns make 8 elements, so index 7 is the last one, w(2, 3).
  EXPECT_TRUE(w.elements[7].is_empty());
  EXPECT_TRUE(module_value(state, "data", "e")->as_vba_array().bounds.empty());
}

// The three runs store 10, 20 and 30 in hist(1), hist(2) and hist(3), which works only if each run
// starts from what the one before left. If module variables were set up afresh, counter would be
// back at 1 and only hist(1) would be filled.
TEST(VbaDeclarations, ModuleVariablesKeepTheirValuesAcrossRuns) {
  VmState state = new_vm_state();
  const std::string source =
      "Dim counter As Long\nDim hist(1 To 3)\n" + main_sub("counter = counter + 1\nhist(counter) = counter * 10");
  auto module = testing::parse_module(source);
  ASSERT_TRUE(run_macro_in_vm(state, module, "Main"));
  ASSERT_TRUE(run_macro_in_vm(state, module, "Main"));
  // A module parsed again from the same text finds the same variables.
  ASSERT_TRUE(run_vba(state, source));
  EXPECT_TRUE(value_eq(*module_value(state, "", "counter"), Value::integer(3)));
  EXPECT_EQ(value_display(*module_value(state, "", "hist")), "[10, 20, 30]");
}

// The declared type is applied to a constant before anything reads it. Big turns 2.5 into 2 by
// rounding half to even, so Seen is 2 * 3 = 6 and not 7.5, and Title holds the text "12".
TEST(VbaDeclarations, ConstantsAreEvaluatedAtEveryRunStart) {
  VmState state = new_vm_state();
  const std::string source =
      "Dim counter As Long\nConst Big As Long = 2.5\nConst Seen = Big * 3\nPrivate Const Title As String = 12\n" +
      main_sub("x = Seen\ny = Big\nz = Title\ncounter = counter + 1");
  auto module = testing::parse_module(source);
  ASSERT_TRUE(run_macro_in_vm(state, module, "Main"));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::integer(6)));
  EXPECT_TRUE(value_eq(*local_value(state, "y"), Value::integer(2)));
  EXPECT_TRUE(value_eq(*local_value(state, "z"), Value::str("12")));
  ASSERT_TRUE(run_macro_in_vm(state, module, "Main"));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::integer(6)));

  // Neither module has a name, so both use the same keys: a constant left over from the first
  // would refuse this assignment.
  auto r = run_vba(state, main_sub("Seen = 5"));  // the constant of the earlier module is gone
  ASSERT_TRUE(r) << r.error();
  r = run_vba(state, "Const Seen = 1\n" + main_sub("Seen = 5"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot assign to constant 'seen': constant is read-only");
}

// Each case gets its own state and fails in the set-up, before the first statement of Main. The
// message alone would not show that, so the unbound ran has to prove it.
TEST(VbaDeclarations, RunStartFailures) {
  struct Case {
    const char* module;
    const char* message;
  };
  // The first case fails because constants are made in the order they are written and B comes
  // later. 40000 is above 32767, the largest Integer. The last case asks for 20,000,001 elements,
  // 0 To 20000000.
  const Case cases[] = {
      {"Const A = B + 1\nConst B = 1\n", "Undefined variable: 'b'"},
      // Constants are made before variables (so that an array bound can use one): a constant
      // cannot use a variable.
      {"Dim v\nConst C = v + 1\n", "Undefined variable: 'v'"},
      {"Const K As Integer = 40000\n", "Overflow"},
      {"Const D As Date = \"2024-01-99\"\n", "Type mismatch"},
      {"Dim huge(20000000)\n", "Out of memory"},
  };
  for (const Case& c : cases) {
    VmState state = new_vm_state();
    auto r = run_vba(state, std::string(c.module) + main_sub("ran = 1"));
    ASSERT_FALSE(r) << c.module;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_FALSE(local_value(state, "ran"));
  }
}

TEST(VbaDeclarations, ProcedureDimsByKind) {
  VmState state = new_vm_state();
  const std::string source = std::string(kPointType) +
                             main_sub("Dim n As Long\nDim s As String * 10\ns = \"12345678901234\"\n"
                                      "Dim t As Point\nDim a(2) As Point\nDim b(1 To 2) As Point\n"
                                      "Dim u, v(1 To 3) As Long, w As Worksheet\nDim o As Object\nDim m() As Long");
  ASSERT_TRUE(run_vba(state, source));
  EXPECT_TRUE(value_eq(*local_value(state, "n"), Value::integer(0)));  // a typed scalar starts at its default
  EXPECT_TRUE(value_eq(*local_value(state, "s"), Value::str("12345678901234")));
  // Fields display in name order, d before x, though the Type declares x first. Date serial 0
  // displays as 1900-01-00.
  EXPECT_EQ(value_display(*local_value(state, "t")), "{d: 1900-01-00, x: 0}");
  EXPECT_TRUE(value_eq(local_value(state, "t")->as_record().at("d"), Value::date(0)));
  // Arrays of a user-defined type keep their declared bounds; every element starts as the default.
  EXPECT_EQ(local_value(state, "a")->as_vba_array().bounds, (std::vector<ArrayBound>{{0, 2}}));
  EXPECT_EQ(local_value(state, "b")->as_vba_array().bounds, (std::vector<ArrayBound>{{1, 2}}));
  EXPECT_EQ(value_display(local_value(state, "b")->as_vba_array().elements[1]), "{d: 1900-01-00, x: 0}");
  EXPECT_TRUE(local_value(state, "u")->is_empty());
  EXPECT_EQ(local_value(state, "v")->as_vba_array().bounds, (std::vector<ArrayBound>{{1, 3}}));
  EXPECT_TRUE(local_value(state, "m")->as_vba_array().bounds.empty());
  const auto& vars = state.run.vars;
  // One Dim list can mix kinds: u and v become values, while w goes to the object tables with its
  // type name in lower case and Nothing as its reference.
  EXPECT_EQ(vars.local_object_types.at(sym(state, "w")), "worksheet");
  EXPECT_EQ(vars.local_objects.at(sym(state, "w")), ObjectRef(NothingRef{}));
  EXPECT_EQ(vars.local_object_types.at(sym(state, "o")), "object");
}

TEST(VbaDeclarations, RunningADimAgain) {
  VmState state = new_vm_state();
  // VBA declares once per call: a Dim met again in a loop keeps what the variable holds.
  ASSERT_TRUE(run_vba(state, main_sub("For i = 1 To 2\nDim x\nx = x + 5\nDim a(3)\na(i) = 9\n"
                                      "Next\nDim t As Widget\n")));
  // The first pass makes x 5 and the second 5 + 5 = 10. A Dim that reset x would leave 5, and one
  // that remade the array would lose the 9 in a(1).
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::integer(10)));
  EXPECT_TRUE(value_eq(local_value(state, "a")->as_vba_array().elements[1], Value::integer(9)));
  EXPECT_TRUE(value_eq(local_value(state, "a")->as_vba_array().elements[2], Value::integer(9)));
  // An unknown type declares nothing.
  EXPECT_FALSE(local_value(state, "t"));
  auto r = run_vba(state, main_sub("Dim q As SomethingUnknown\ny = q"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Undefined variable: 'q'");
}

TEST(VbaDeclarations, ObjectDeclarationsKeepABoundObject) {
  VmState state = new_vm_state();
  const Symbol c = sym(state, "c");
  // The object is bound before the run, so the test also relies on run start leaving existing
  // locals in place. Dim c As Object must then keep the workbook and not put Nothing over it.
  state.run.vars.local_objects.insert_or_assign(c, WorkbookRef{});
  ASSERT_TRUE(run_vba(state, main_sub("Dim c As Object\nDim arr(1 To 2, 0 To 1) As Collection\nDim none() As Range")));
  EXPECT_EQ(state.run.vars.local_objects.at(c), ObjectRef(WorkbookRef{}));
  const ObjectArray& arr = state.run.vars.object_arrays.at(sym(state, "arr"));
  EXPECT_EQ(arr.element_type, "collection");
  EXPECT_EQ(arr.elements, std::vector<ObjectRef>(4, NothingRef{}));
  EXPECT_TRUE(state.run.vars.object_arrays.at(sym(state, "none")).elements.empty());

  // Dim As New records its type before the object is made, whatever making it gives.
  VmState s2 = new_vm_state();
  (void)run_vba(s2, main_sub("Dim d As New Collection"));
  EXPECT_EQ(s2.run.vars.local_object_types.at(sym(s2, "d")), "collection");
}

// Option Base fills in a lower bound only where the source gives none: a(2, 0 To 1) becomes 1 To 2
// in the first dimension and keeps 0 To 1 in the second. The module-level Dim, the procedure Dim
// and ReDim all follow it.
TEST(VbaDeclarations, OptionBaseSetsTheDefaultLowerBound) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, "Option Base 1\nDim g(3)\n" + main_sub("Dim a(2, 0 To 1)\nReDim b(4)")));
  EXPECT_EQ(module_value(state, "", "g")->as_vba_array().bounds, (std::vector<ArrayBound>{{1, 3}}));
  EXPECT_EQ(local_value(state, "a")->as_vba_array().bounds, (std::vector<ArrayBound>{{1, 2}, {0, 1}}));
  EXPECT_EQ(local_value(state, "b")->as_vba_array().bounds, (std::vector<ArrayBound>{{1, 4}}));
  // Without Option Base the next run counts from 0 again.
  ASSERT_TRUE(run_vba(state, main_sub("Dim a(2)")));
  EXPECT_EQ(local_value(state, "a")->as_vba_array().bounds, (std::vector<ArrayBound>{{0, 2}}));
}

// Main sets its own n to 100 between the calls, which must not touch Tick's Static n. Tick counts
// 1, 2, 3 in the first run and 4, 5, 6 in the second. Because last is declared at module level,
// its value can be read after Tick has returned.
TEST(VbaDeclarations, StaticValuesSurviveCallsAndRuns) {
  VmState state = new_vm_state();
  const std::string source =
      "Dim last\nSub Main()\nCall Tick\nn = 100\nCall Tick\nCall Tick\nEnd Sub\n"
      "Sub Tick()\nStatic n As Long\nStatic Dim hits, label\nn = n + 1\nhits = hits & \"x\"\nlast = n\nEnd Sub\n";
  auto module = testing::parse_module(source);
  ASSERT_TRUE(run_macro_in_vm(state, module, "Main"));
  EXPECT_TRUE(value_eq(*local_value(state, "last"), Value::integer(3))) << shown(local_value(state, "last"));
  ASSERT_TRUE(run_macro_in_vm(state, module, "Main"));
  EXPECT_TRUE(value_eq(*local_value(state, "last"), Value::integer(6)));
  // Saved values are keyed by procedure and variable name as lower-case text. hits gains one x per
  // call, six over the two runs, and label, declared but not assigned, is saved as Empty.
  const auto& saved = state.run.vars.static_values;
  EXPECT_TRUE(value_eq(saved.at({"tick", "n"}), Value::integer(6)));
  EXPECT_TRUE(value_eq(saved.at({"tick", "hits"}), Value::str("xxxxxx")));
  EXPECT_TRUE(saved.at({"tick", "label"}).is_empty());
}

// The statement is restored directly, without running Main, so no procedure is active and the key
// has an empty procedure part. Since k = 4 is not executed, the 9 can come only from
// static_values.
TEST(VbaDeclarations, StaticOutsideAnyCallUsesTheEmptyProcedureName) {
  VmState state = new_vm_state();
  auto module = testing::parse_module(main_sub("Static k\nk = 4"));
  auto code = ModuleCode::build(module, state.program.symbols);
  const Stmt& static_declare = code->block(module->subs.at(0).body)[0].stmt;
  ASSERT_EQ(static_declare.kind, StmtKind::StaticDeclare);
  state.run.vars.static_values.insert_or_assign({"", "k"}, Value::integer(9));
  ASSERT_TRUE(restore_static_values(state, *code, code->stmts().declaration_of(static_declare)));
  EXPECT_TRUE(value_eq(*local_value(state, "k"), Value::integer(9)));
}

}  // namespace
}  // namespace vorpane
