// Building a text with `s = s & x`: the variable's text grows in place, and nothing anyone else
// holds changes; the results, the failures and the string budget are those of the plain
// evaluation.
#include "vba_flow_test_util.h"

#include <string>

namespace vorpane {
namespace {

using testing::check_case;
using testing::check_cases;
using testing::I;
using testing::S;
using testing::unbound;

// 30 bytes: held on the heap, where an append could write into a shared block.
constexpr char kLong[] = "\"abcdefghijklmnopqrstuvwxyz0123\"";
const std::string kLongText = "abcdefghijklmnopqrstuvwxyz0123";

std::string with_long(const std::string& body) { return "s = " + std::string(kLong) + "\n" + body; }

TEST(VbaTextAppend, OtherHoldersOfTheOldTextKeepIt) {
  check_cases({
      // Another variable.
      {with_long("t = s\ns = s & \"x\"\ns = s & \"y\""), "", {{"t", S(kLongText)}, {"s", S(kLongText + "xy")}}},
      // An array element, and each text a loop stores along the way.
      {with_long("Dim a(3)\na(0) = s\nFor i = 1 To 3\ns = s & i\na(i) = s\nNext\n"
                 "e0 = a(0)\ne1 = a(1)\ne3 = a(3)"),
       "",
       {{"e0", S(kLongText)}, {"e1", S(kLongText + "1")}, {"e3", S(kLongText + "123")}}},
      // A module-level variable's text, shared with a local.
      {"Dim s As String\nSub Main()\ns = " + std::string(kLong) + "\nt = s\ns = s & \"x\" & 1\nr = s\nEnd Sub\n",
       "",
       {{"t", S(kLongText)}, {"r", S(kLongText + "x1")}}},
      // A cell.
      {with_long("Cells(1, 1).Value = s\ns = s & \"x\"\nc = Cells(1, 1).Value"), "", {{"c", S(kLongText)}}},
      // A caller's variable passed ByRef changes only as the parameter does; its copy keeps the old text.
      {"Sub Main()\ns = " + std::string(kLong) + "\nkeep = s\nCall AddTo(s)\nEnd Sub\n"
       "Sub AddTo(t)\nt = t & \"x\"\nt = t & \"y\"\nEnd Sub\n",
       "",
       {{"s", S(kLongText + "xy")}, {"keep", S(kLongText)}}},
  });
}

TEST(VbaTextAppend, ResultsAreThoseOfThePlainEvaluation) {
  check_cases({
      {"s = \"ab\"\ns = s & s\ns = s & s", "", {{"s", S("abababab")}}},
      {with_long("s = s & 1 & True & Null & 2.5 & \"!\""), "", {{"s", S(kLongText + "1True2.5!")}}},
      {"s = \"a\"\nn = Null\ns = s & n", "", {{"s", S("a")}}},
      {"s = Null\ns = s & Null", "", {{"s", Value::null()}}},
      {"s = Empty\ns = s & \"x\"\ns = s & \"y\"", "", {{"s", S("xy")}}},
      // + joins two texts, and adds as numbers otherwise, from where the texts stop.
      {with_long("s = s + \"x\" + \"y\""), "", {{"s", S(kLongText + "xy")}}},
      {"s = \"1\"\ns = s + \"2\" + 3", "", {{"s", I(15)}}},
      {"s = \"2\"\ns = s + 1", "", {{"s", I(3)}}},
      {"s = \"a\"\ns = s & \"b\" + 1\nafter = 1", "Type mismatch", {{"s", S("a")}, unbound("after")}},
      {"s = \"a\"\ns = s + \"b\" + 1\nafter = 1", "Type mismatch", {{"s", S("a")}, unbound("after")}},
      // Declared types: a String keeps the text, a Long converts what the join gives.
      {"Dim s As String\ns = s & 1 & 2", "", {{"s", S("12")}}},
      {"Dim n As Long\nn = 1\nn = n & 2", "", {{"n", I(12)}}},
      // A chain longer than one statement takes in place.
      {"s = \"\"\nFor i = 1 To 20\ns = s & \"a\" & \"b\" & \"c\" & \"d\" & \"e\" & \"f\" & \"g\" & \"h\" & \"i\" & "
       "\"j\" & \"k\" & \"l\" & \"m\" & \"n\" & \"o\" & \"p\" & \"q\"\nNext\nn = Len(s)",
       "",
       {{"n", I(340)}}},
  });
}

TEST(VbaTextAppend, OperandsThatRunCodeSeeTheOldTextAndMayChangeIt) {
  check_cases({
      // The left operand is read first: a Function that changes s does not change what it joins.
      {"Dim s\nSub Main()\ns = \"old\"\ns = s & Change() & \"!\"\nr = s\nEnd Sub\n"
       "Function Change()\ns = \"changed\"\nChange = \"+\"\nEnd Function\n",
       "",
       {{"r", S("old+!")}}},
      // A Function that reads s sees the old text.
      {"Dim s\nSub Main()\ns = \"abc\"\ns = s & Measure()\nr = s\nEnd Sub\n"
       "Function Measure()\nMeasure = Len(s)\nEnd Function\n",
       "",
       {{"r", S("abc3")}}},
      // A failing operand leaves the text as it was, under Resume Next too.
      {with_long("On Error Resume Next\ns = s & \"x\" & (1 / 0)\nafter = 1"),
       "",
       {{"s", S(kLongText)}, {"after", I(1)}}},
  });
}

TEST(VbaTextAppend, TheStringBudgetRefusesAtTheSameLengthAndLeavesTheText) {
  VmState state = new_vm_state();
  state.budgets.max_string_bytes = 32;
  // Up to the limit, and one byte past it, over literals, over a local, and over an operand that
  // runs code.
  check_case(state, {with_long("s = s & \"xy\""), "", {{"s", S(kLongText + "xy")}}});
  check_case(state, {with_long("s = s & \"xyz\""), "BUDGET: VBA string size limit exceeded (33 bytes; maximum is 32, raise it with set_budgets(max_string_bytes=...))",
                     {{"s", S(kLongText)}}});
  check_case(state, {with_long("t = \"x\"\ns = s & t & t & 1"),
                     "BUDGET: VBA string size limit exceeded (33 bytes; maximum is 32, raise it with set_budgets(max_string_bytes=...))", {{"s", S(kLongText)}}});
  check_case(state, {with_long("s = s & Chr(65) & \"yz\""),
                     "BUDGET: VBA string size limit exceeded (33 bytes; maximum is 32, raise it with set_budgets(max_string_bytes=...))", {{"s", S(kLongText)}}});
}

}  // namespace
}  // namespace vorpane
