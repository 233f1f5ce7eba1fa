// The expression evaluator through VBA snippets: `x = expression` in a Sub, then x or the failure.
#include "vba_test_util.h"

#include "types/vba_array.h"
#include "vm/engine/expr_eval.h"
#include "vm/objects/builtin_dispatch.h"

#include <cmath>
#include <functional>
#include <limits>

namespace vorpane {
namespace {

using testing::eval_in_state;
using testing::eval_vba;
using testing::local_value;
using testing::main_sub;
using testing::run_vba;
using testing::set_local;
using testing::sym;

struct ExprCase {
  std::string_view expression;
  Value expected;                 // ignored when `failure` is set
  std::string_view failure = {};
};

// eval_vba gets no state here, so the rows do not build on each other. A failed ASSERT leaves only
// this function: the remaining rows are skipped, but the calling test goes on after the call.
void expect_cases(std::span<const ExprCase> cases) {
  for (const ExprCase& c : cases) {
    auto r = eval_vba(c.expression);
    if (!c.failure.empty()) {
      ASSERT_FALSE(r) << c.expression << " gave " << value_debug_text(*r);
      EXPECT_EQ(r.error(), c.failure) << c.expression;
      continue;
    }
    ASSERT_TRUE(r) << c.expression << ": " << r.error();
    // Two Nulls are accepted by a check of their own, so the rows do not depend on value_eq
    // calling them equal.
    EXPECT_TRUE(value_eq(*r, c.expected) || (c.expected.is_null() && r->is_null()))
        << c.expression << " gave " << value_debug_text(*r) << ", expected " << value_debug_text(c.expected);
  }
}

TEST(VbaExpressions, ArithmeticConcatenationAndComparisons) {
  const ExprCase cases[] = {
      {"1 + 2 * 3", Value::integer(7)},
      {"10 / 4", Value::number(2.5)},
      {"10 / 5", Value::integer(2)},
      {"2 ^ 63", Value::integer(std::numeric_limits<int64_t>::max())},
      {"\"3\" + 4", Value::integer(7)},
      {"\"a\" + 1", {}, "Type mismatch"},
      {"\"a\" Mod 2", {}, "Type mismatch"},
      {"1 / 0", {}, "Division by zero"},
      {"5 \\ 0", {}, "Division by zero"},
      {"-7 \\ 2", Value::integer(-3)},
      {"7 Mod -2", Value::integer(1)},
      {"True + True", Value::integer(-2)},
      {"1 & 2.5", Value::str("12.5")},
      {"True & 1", Value::str("True1")},
      {"Null & \"a\"", Value::str("a")},
      {"Null + 1", Value::null()},
      {"Null And False", Value::boolean(false)},
      {"Null Or True", Value::boolean(true)},
      {"True And 5", Value::integer(5)},
      {"12 Xor 10", Value::integer(6)},
      {"\"abc\" = \"ABC\"", Value::boolean(false)},
      {"1 = \"1\"", Value::boolean(true)},
      {"1 <= \"1\"", Value::boolean(true)},
      {"1 < \"x\"", Value::boolean(true)},
      {"vbTrue = True", Value::boolean(true)},
      {"vbTrue = -1", Value::boolean(true)},
  };
  expect_cases(cases);
}

// Each run takes the setting from its own module, so the second run on the same state is not bound
// by the first. With no Option Compare line the comparison also tells case apart, as the
// arithmetic table shows.
TEST(VbaExpressions, OptionCompareBinaryComparesBytes) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, "Option Compare Binary\n" + main_sub("x = \"abc\" = \"ABC\"")));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::boolean(false)));
  ASSERT_TRUE(run_vba(state, "Option Compare Text\n" + main_sub("x = \"abc\" = \"ABC\"")));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::boolean(true)));
}

// For integers, Not n is -n - 1: 2.5 first rounds to 2 and gives -3, while a Boolean stays a
// Boolean. Negating the smallest int64 overflows because 2^63 does not fit. The row builds that
// number by subtraction, since its digits without the sign would not fit either.
TEST(VbaExpressions, UnaryMinusAndNot) {
  const ExprCase cases[] = {
      {"-(-9223372036854775807 - 1)", {}, "Overflow"},
      {"-2.5", Value::number(-2.5)},
      {"-\"5\"", Value::integer(-5)},
      {"-\" 2.5 \"", Value::number(-2.5)},
      {"-\"abc\"", {}, "Type mismatch"},
      {"-True", Value::integer(1)},
      {"-Empty", Value::integer(0)},
      {"-Null", Value::null()},
      {"Not True", Value::boolean(false)},
      {"Not 0", Value::integer(-1)},
      {"Not 2.5", Value::integer(-3)},
      {"Not Empty", Value::integer(-1)},
      {"Not Null", Value::null()},
      {"Not \"x\"", {}, "Type mismatch"},
  };
  expect_cases(cases);
}

// Names match in any case, and failures report them in lower case. The vbNullChar row gives its
// string_view a length of 1, because a plain literal would be measured up to its first zero byte
// and compare as empty text. The rows xl and vbYess show that a familiar prefix is not enough.
TEST(VbaExpressions, BuiltInNames) {
  const ExprCase cases[] = {
      {"vbCrLf", Value::str("\r\n")},
      {"VBTAB", Value::str("\t")},
      {"vbNullChar", Value::str(std::string_view("\0", 1))},
      {"vbNullString", Value::str("")},
      {"xlUp", Value::integer(-4162)},
      {"xlCalculationSemiautomatic", Value::integer(2)},
      {"xlCellTypeSameFormatConditions", Value::integer(-4173)},
      {"xlNorthwestArrow", Value::integer(4)},
      {"xlDefault", Value::integer(1)},
      {"Nothing", Value::empty()},
      {"Empty", Value::empty()},
      {"Null", Value::null()},
      {"vbYess", {}, "Undefined variable: 'vbyess'"},
      {"xl", {}, "Undefined variable: 'xl'"},
      {"nope", {}, "Undefined variable: 'nope'"},
  };
  expect_cases(cases);
  // The six names that are all 2.
  for (std::string_view two : {"xlCalculationSemiautomatic", "xlCellTypeConstants", "xlSheetVeryHidden",
                               "xlTextValues", "vbCancel", "xlWait"}) {
    auto r = eval_vba(two);
    ASSERT_TRUE(r) << two;
    EXPECT_TRUE(value_eq(*r, Value::integer(2))) << two;
  }
}

// The third argument holds statements that run before the expression. Assigning to vbTab makes an
// ordinary variable, which is then found ahead of the constant.
TEST(VbaExpressions, ProgramNamesHideBuiltInNames) {
  VmState state = new_vm_state();
  auto r = eval_vba(state, "vbtab", "vbTab = 5");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::integer(5)));
}

TEST(VbaExpressions, ClockNames) {
  auto date = eval_vba("Date");
  auto time = eval_vba("Time");
  auto now = eval_vba("Now");
  ASSERT_TRUE(date && time && now);
  ASSERT_TRUE(date->is_date());
  EXPECT_GT(date->as_date(), 45000);
  ASSERT_TRUE(time->is_float());
  EXPECT_GE(time->as_float(), 0.0);
  EXPECT_LT(time->as_float(), 1.0);
  ASSERT_TRUE(now->is_float());
  EXPECT_GE(now->as_float(), static_cast<double>(date->as_date()));
  // Date and Now are evaluated one after the other, so midnight can pass between them. The upper
  // limit is therefore two days after the date, not one.
  EXPECT_LT(now->as_float(), static_cast<double>(date->as_date()) + 2.0);
}

// The steps pile up and nothing is removed, so each value read shows that the newest entry wins
// over the earlier ones. From strongest to weakest: a local, a variable of the running module, a
// variable under kNoSymbol, a constant of the running module, a constant under kNoSymbol.
TEST(VbaExpressions, NameLookupOrder) {
  VmState state = new_vm_state();
  const Symbol pi = sym(state, "pi");
  const Symbol m1 = sym(state, "m1");
  const Symbol m2 = sym(state, "m2");
  auto& vars = state.run.vars;
  vars.current_module = m1;
  vars.module_constants.set({m2, pi}, Value::integer(0));  // another module's: never seen
  auto r = eval_in_state(state, "pi");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Undefined variable: 'pi'");
  struct Step {
    // The change is held as a function because the whole table is built before the loop starts;
    // entries made at that point would all be present in the first step.
    std::function<void()> add;
    int64_t expected;
  };
  const Step steps[] = {
      {[&] { vars.module_constants.set({kNoSymbol, pi}, Value::integer(1)); }, 1},
      {[&] { vars.module_constants.set({m1, pi}, Value::integer(2)); }, 2},    // the running module's first
      {[&] { vars.module_values.set({kNoSymbol, pi}, Value::integer(3)); }, 3},  // a variable hides a constant
      {[&] { vars.module_values.set({m1, pi}, Value::integer(4)); }, 4},
      {[&] { set_local(state, "pi", Value::integer(5)); }, 5},                   // a local hides them all
  };
  for (const Step& step : steps) {
    step.add();
    r = eval_in_state(state, "pi");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(value_eq(*r, Value::integer(step.expected))) << step.expected;
  }
}

TEST(VbaExpressions, ObjectVariablesAreNotValues) {
  VmState state = new_vm_state();
  state.run.vars.local_objects.insert_or_assign(sym(state, "c"), CollectionRef{7});
  auto r = eval_vba(state, "c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Undefined variable: 'c'");
  // Names that no program declares: evaluated directly (a run's checks would refuse them first).
  r = eval_in_state(state, "c(1, 2)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Collection 'c' Item requires exactly one index or key");
  state.run.vars.local_objects.insert_or_assign(sym(state, "d"), DictionaryRef{3});
  r = eval_in_state(state, "d()");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dictionary 'd' Item requires exactly one key");

  // A Range variable reads as its cell's value.
  state.workbook.sheets.at("sheet1").set_value(2, 3, Value::str("hi"));
  state.run.vars.local_objects.insert_or_assign(sym(state, "r"), range_object_single_area("sheet1", {2, 3, 2, 3}));
  r = eval_vba(state, "r & \"!\"");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::str("hi!")));
  state.run.vars.local_objects.insert_or_assign(sym(state, "r"),
                                                RangeRef{"sheet1", {CellRect{1, 1, 1, 1}, CellRect{2, 2, 2, 2}}});
  // Several areas read as the first.
  state.workbook.sheets.at("sheet1").set_value(1, 1, Value::integer(7));
  r = eval_vba(state, "r");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::integer(7)));
}

TEST(VbaExpressions, ArrayElementReads) {
  VmState state = new_vm_state();
  // The locals are set outside any program, so the expressions are evaluated directly (a run's
  // checks would refuse calls of names the program does not declare).
  set_local(state, "a", Value::array({Value::str("p"), Value::str("q"), Value::str("r")}));
  // An array Value counts from 0, so a(2) is the third element. 1.4 rounds to 1 and 1.5 to the
  // even 2.
  const ExprCase cases[] = {
      {"a(2)", Value::str("r")},
      {"a(1.4)", Value::str("q")},
      {"a(1.5)", Value::str("r")},  // halves to even
      {"a(0, Undefined)", Value::str("p")},  // a second argument is not evaluated
      {"a(3)", {}, "Subscript out of range"},
      {"a(-1)", {}, "Subscript out of range"},
      {"a()", {}, "Array 'a' requires index"},
  };
  for (const ExprCase& c : cases) {
    auto r = eval_in_state(state, c.expression);
    if (!c.failure.empty()) {
      ASSERT_FALSE(r) << c.expression;
      EXPECT_EQ(r.error(), c.failure) << c.expression;
    } else {
      ASSERT_TRUE(r) << c.expression << ": " << r.error();
      EXPECT_TRUE(value_eq(*r, c.expected)) << c.expression;
    }
  }
  // The failure detail names the offending index and the bounds.
  state.run.failure_details.reset();
  ASSERT_FALSE(eval_in_state(state, "a(5)"));
  ASSERT_TRUE(state.run.failure_details);
  const auto& detail = std::get<ArrayIndexOutOfBounds>(*state.run.failure_details);
  EXPECT_EQ(detail.name, "a");
  EXPECT_EQ(detail.index, 5);
  EXPECT_EQ(detail.lower, 0);
  EXPECT_EQ(detail.upper, 2);

  auto grid = vba_array_new({{1, 2}, {0, 1}});
  ASSERT_TRUE(grid);
  // The offset of (2, 1) is (2 - 1) * 2 + (1 - 0) = 3, the last of four elements. It comes out as
  // 3 whichever dimension varies fastest, so this read does not tell the storage order.
  grid->elements[3] = Value::integer(22);  // (2, 1)
  set_local(state, "g", Value::vba_array(std::move(*grid)));
  auto r = eval_in_state(state, "g(2, 1)");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::integer(22)));
  r = eval_in_state(state, "g(3, 0)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Subscript out of range");
  // The subscript 3 fails in the first dimension, 1 To 2, so the detail gives upper 2; the second
  // dimension would give 1.
  EXPECT_EQ(std::get<ArrayIndexOutOfBounds>(*state.run.failure_details).upper, 2);
  state.run.failure_details.reset();
  r = eval_in_state(state, "g(1)");
  ASSERT_FALSE(r);
  EXPECT_FALSE(state.run.failure_details);  // a wrong subscript count records no detail

  // A module-level variable that is not a VbaArray.
  state.run.vars.module_values.set({kNoSymbol, sym(state, "m")}, Value::array({Value::integer(1)}));
  r = eval_in_state(state, "m(0)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "'m' is not an array");
}

TEST(VbaExpressions, CallsResolveToFunctionsBeforeArraysAndBuiltinsLast) {
  VmState state = new_vm_state();
  const std::string module = "Function a(i)\nEnd Function\n" + main_sub("x = a(1)");
  // If the array won, a(1) would give 2. The Function assigns no result and so returns Empty.
  set_local(state, "a", Value::array({Value::integer(1), Value::integer(2)}));
  auto r = run_vba(state, module);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::empty()));  // the Function, not the array

  // The messages keep three situations apart: a name that does not exist, a VBA function that is
  // known but not built, and a worksheet function that is not implemented. IsMissing wants exactly
  // one argument, and a variable rather than a literal.
  const ExprCase cases[] = {
      {"foo(1)", {}, "'foo': Sub or Function not defined"},
      {"hex(1)", {}, "Unknown VBA function: 'hex'"},
      {"WorksheetFunction.VLookup(1, 2)", {}, "WorksheetFunction.vlookup is not implemented"},
      {"IsMissing(5)", {}, "IsMissing requires a parameter variable"},
      {"IsMissing()", {}, "IsMissing requires 1 argument"},
  };
  expect_cases(cases);
  // Arguments are evaluated before the name is known (a run's checks refuse the name earlier).
  VmState s1 = new_vm_state();
  auto unknown = eval_in_state(s1, "foo(1 / 0)");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Division by zero");
  unknown = eval_in_state(s1, "f(a:=1)");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "named argument 'a' is only valid in a procedure call");
  VmState s2 = new_vm_state();
  auto missing = eval_vba(s2, "IsMissing(y)", "y = 1");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(value_eq(*missing, Value::boolean(false)));
}

TEST(VbaExpressions, WorkbookAndSheetCountNames) {
  VmState state = new_vm_state();
  auto r = eval_vba(state, "ThisWorkbook.Name");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::str("")));
  r = eval_vba(state, "Workbooks(\"Other.xlsx\").Name");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Workbook 'Other.xlsx' not found");
  state.workbook.workbook_file_name = "Book.XLSM";
  // A workbook is found by its name in any case or by its number, and Name returns the stored
  // spelling.
  r = eval_vba(state, "Workbooks(\"book.xlsm\").Name & Workbooks(1).Name");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::str("Book.XLSMBook.XLSM")));
  r = eval_vba(state, "Worksheets.Count");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::integer(1)));
}

TEST(VbaExpressions, ErrFieldsAndUnbuiltKinds) {
  VmState state = new_vm_state();
  state.run.err_number = 11;  // reset by the run: a run starts with a clear Err
  auto r = eval_vba(state, "Err.Number & \"|\" & Err.Description & \"|\" & Err.HelpContext");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value_eq(*r, Value::str("0||0")));
  r = eval_vba(state, "a.b.c");  // a chain over no record is no read of anything
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Object required");
}

TEST(VbaExpressions, SubscriptsAndBoundsSaturate) {
  VmState state = new_vm_state();
  // The call only serves as a source of argument expressions, and first(6) below leaves out the
  // "z". The text "1E+300" is held at the int64 maximum, -0.4 rounds to 0 and -2.7 to -3. The full
  // list then fails because of the one argument that is no number.
  auto call = testing::parse_expr(state, "a(\"1E+300\", -0.4, -2.7, 5, 3, 1, \"z\")");
  const auto args = call.code->expr_list(call.code->expr(call.id).args());
  auto subs = eval_subscripts(state, *call.code, args.first(6));
  ASSERT_TRUE(subs) << subs.error();
  EXPECT_EQ(*subs, (std::vector<int64_t>{std::numeric_limits<int64_t>::max(), 0, -3, 5, 3, 1}));
  auto bad = eval_subscripts(state, *call.code, args);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Type mismatch");

  state.run.option_base = 1;
  // A DimBound takes the upper bound first and the lower one second, so {args[5], args[4]} is
  // upper 1 with lower 3. Where the lower one is kNoExpr, option_base supplies it and (5) becomes
  // 1 To 5. The reversed 3 To 1 comes back as it stands and is not refused at this point.
  const std::vector<DimBound> dims{{args[3], kNoExpr}, {args[5], args[4]}};  // (5), (3 To 1)
  auto bounds = eval_array_bounds(state, *call.code, dims);
  ASSERT_TRUE(bounds) << bounds.error();
  EXPECT_EQ(*bounds, (std::vector<ArrayBound>{{1, 5}, {3, 1}}));
}

// The probe gives the failure text for a name, or nullopt when there is none. A failure does not
// by itself mean that the name is unknown: a complaint about arguments still counts as a builtin,
// while not defined, unknown and not implemented do not.
TEST(VbaBuiltins, ProbesTellBuiltinsFromUnknownNames) {
  EXPECT_EQ(probe_vba_builtin("now"), std::nullopt);
  EXPECT_TRUE(is_vba_builtin("date"));
  EXPECT_EQ(probe_vba_builtin("ismissing"), "IsMissing requires 1 argument");
  EXPECT_TRUE(is_vba_builtin("ismissing"));  // a complaint about arguments still names a builtin
  EXPECT_EQ(probe_vba_builtin("frobnicate"), "'frobnicate': Sub or Function not defined");
  EXPECT_FALSE(is_vba_builtin("frobnicate"));
  EXPECT_EQ(probe_vba_builtin("hex"), "Unknown VBA function: 'hex'");  // VBA's own, not built
  EXPECT_FALSE(is_vba_builtin("hex"));
  EXPECT_FALSE(is_vba_builtin("wsf_vlookup"));  // "... is not implemented"
}

}  // namespace
}  // namespace vorpane
