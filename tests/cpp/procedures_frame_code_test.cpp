// Which procedures are compiled into frame slots, and that a call run there and the same call run
// on the general road leave the same results behind.
#include "vba_test_util.h"

#include "vm/engine/module_code.h"
#include "vm/procedures/frame_code.h"
#include "vm/procedures/proc_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane::testing {
namespace {

struct Shape {
  const char* source;  // one procedure, named P
  bool compiled;
};

// The forms a frame holds, and the nearest forms it does not, in a module declaring `total` and
// `count`.
const Shape kShapes[] = {
    {"Function P(n)\nIf n < 2 Then\nP = n\nElse\nP = P(n - 1) + P(n - 2)\nEnd If\nEnd Function", true},
    {"Function P(x)\nDim t\nt = x + 1\nP = t\nEnd Function", true},
    {"Function P(ByVal a As Long, b As Double) As Double\nDim k As Integer\nk = -a\nP = k * b / 2\nEnd Function", true},
    {"Sub P(n, acc)\nIf n > 0 Then acc = acc + n Else Exit Sub\nEnd Sub", true},
    {"Function P(n)\nIf n > 90 Then\nP = 4\nElseIf n > 80 Then\nP = 3\nElse\nP = True\nEnd If\nEnd Function", true},
    {"Function P(s As String)\nP = 1\nEnd Function", true},           // a text parameter
    {"Function P(n) As String\nP = 1\nEnd Function", true},           // a text result
    {"Function P(n)\nDim a As Long, b As String, c\nb = n & \"x\"\nP = b\nEnd Function", true},  // one Dim of three
    {"Function P(n)\nDim a As Long, b(2)\nP = n\nEnd Function", true},  // one of them an array
    {"Function P(n)\nDim a As Long, b(n)\nP = n\nEnd Function", false},  // a bound that is no constant
    {"Function P(n)\nDim d As Date\nd = #3/1/2024#\nP = d + n\nEnd Function", true},  // a date
    {"Function P(n)\nDim o As Object\nP = n\nEnd Function", false},     // an object
    {"Function P(n)\nDim c As Currency\nP = n\nEnd Function", true},
    {"Function P(n)\nSelect Case n\nCase 1, 3 To 5, Is > 9\nP = 1\nCase \"a\"\nCase Else\nP = 2\nEnd Select\nEnd Function",
     true},
    {"Function P(n)\nSelect Case n\nCase Q(n)\nP = 1\nEnd Select\nEnd Function\nFunction Q(v)\nQ = v\nEnd Function", true},
    {"Function P(n)\nSelect Case n\nCase 1\nDebug.Print n\nEnd Select\nEnd Function", false},
    {"Function P(n)\nP = n\nDim t\nt = 1\nEnd Function", false},      // a Dim after a statement
    {"Function P(n)\nDim i As Long\nFor i = n To 1 Step -2\nIf i > 3 Then P = P + Q(i)\nNext\nEnd Function\n"
     "Function Q(v)\nQ = v\nEnd Function", true},
    {"Function P(n)\nDim i As Long\nFor i = n To 1 Step -2\nIf i > 3 Then P = P + i\nNext\nEnd Function", false},
    {"Function P(n)\nFor i = 1 To n\nP = P + i\nNext\nEnd Function", false},  // an implicit counter
    {"Function P(n)\nDim i\nFor i = 1 To n\nIf i > 2 Then Exit For\nNext\nP = i\nEnd Function", false},
    {"Function P(n)\nDim v\nFor Each v In Array(1, 2)\nP = P + v\nNext\nEnd Function", true},
    {"Function P(n)\nDo While n > 0\nn = n - 1\nLoop\nP = n\nEnd Function", false},  // a Do that calls nothing
    {"Function P(n)\nDo\nn = Q(n)\nIf n > 9 Then Exit Do\nLoop Until n < 0\nP = n\nEnd Function\n"
     "Function Q(v)\nQ = v + 1\nEnd Function", true},
    {"Function P(s)\nDim i As Long\nFor i = 1 To Len(s)\nIf Mid(s, i, 1) = \" \" Then Exit For\nNext\nP = i\nEnd Function",
     true},
    {"Function P(n)\nDo While Q(n)\nExit For\nLoop\nEnd Function\nFunction Q(v)\nQ = v\nEnd Function", false},
    {"Static Function P(n)\nDim t As Long, s\nt = t + n\ns = s & n\nP = t & s\nEnd Function", true},  // all Static
    {"Static Function P(n)\nDim a(2)\nP = n\nEnd Function", false},  // a Static array
    {"Function P(n)\nStatic k As Long\nDim t\nStatic s\nk = k + n\nP = k & s\nEnd Function", true},  // Static variables
    {"Function P(n)\nStatic o As Object\nP = n\nEnd Function", false},
    {"Function P(n)\nStatic a(3)\nP = n\nEnd Function", false},
    {"Function P(n)\nP = n\nStatic k\nEnd Function", false},  // a Static after a statement
    {"Function P(Optional n = 1, Optional ByVal t As String = \"a\" & \"b\", Optional d As Double)\nP = n\nEnd Function",
     true},
    {"Function P(a, Optional b)\nP = a & b\nEnd Function", true},  // b missing when left out: such calls are not held
    {"Function P(n)\nP = Q(n, , 3) & Q(n, 1, 3)\nEnd Function\nFunction Q(a, Optional b = 1, Optional c = 2)\nQ = a + b + c\n"
     "End Function",
     true},  // arguments left out in the middle
    {"Function P(s)\nP = InStr(, s, \"a\")\nEnd Function", false},  // a builtin's argument left out
    {"Function P(n, ParamArray a())\nP = n & UBound(a) & Join(a, \",\")\nEnd Function", true},
    {"Function P(ParamArray a())\nP = IsMissing(a)\nEnd Function", false},
    {"Function P(n)\nP = n & \"x\"\nEnd Function", true},             // a text join
    {"Function P(n)\nP = n + outside\nEnd Function", true},           // a name read from outside the frame
    {"Function P(n)\nm = n\nP = m\nEnd Function", true},             // an implicit variable
    {"Function P(n)\nSet m = Nothing\nP = m\nEnd Function", false},  // an implicit object
    {"Sub P(n)\ntotal = total + n\ncount = count + 1\nEnd Sub", true},  // the module's variables stored into
    {"Function P(n)\nP = Q(a:=n)\nEnd Function\nFunction Q(a)\nQ = a\nEnd Function", false},  // a named argument
    {"Function P(n)\nExit Sub\nEnd Function", false},
    {"Function P(c As Collection)\nP = 1\nEnd Function", false},
    {"Function P(r)\nP = Cells(r, 2) * Cells(r + 1, 2).Value + Range(\"A1\")\nEnd Function", true},  // cells read
    {"Function P(r)\nP = TypeName(Cells(r, 2))\nEnd Function", false},  // the Range, not its value
    {"Sub P(r)\nCells(r, 1) = r * 2\nCells(r, 2).Value = \"x\" & Cells(r, 1)\nEnd Sub", true},  // cells written
    // a named sheet's cells, read and written
    {"Function P(r)\nWorksheets(\"Data\").Cells(r, 1) = r\nP = Sheets(r).Cells(r, 2).Value + ws.Cells(1, 1) + "
     "ActiveSheet.Cells(r, 1)\nEnd Function",
     true},
    {"Function P(r)\nP = TypeName(ws.Cells(r, 2))\nEnd Function", false},  // the Range, not its value
    {"Function P(r)\nP = Workbooks(1).Worksheets(1).Cells(r, 1)\nEnd Function", false},
    {"Function P(ws)\nP = ws.Cells(1, 1)\nEnd Function", false},  // an object argument
    {"Function P(n)\nConst K = 3\nDim a(1 To K) As Long, s() As String\nReDim s(n)\na(2) = n\ns(0) = a(2)\n"
     "ReDim Preserve s(n + 1)\nP = Join(s, \",\")\nEnd Function",
     true},
    {"Function P(n)\nDim a(3) As Collection\nP = n\nEnd Function", false},  // an array of objects
    {"Function P(n)\nDim a(3)\nErase a\nP = n\nEnd Function", false},
    {"Function P(n)\nDim a() As String\nReDim a(n) As Long\nP = n\nEnd Function", false},  // another type
    {"Function P(n)\nReDim a(n)\nP = n\nEnd Function", false},  // an implicit variable
    {"Function P(n)\nDim t As Long\nt(1) = n\nP = n\nEnd Function", false},  // a typed variable is no array
    {"Function P(n)\nDebug.Print n\nP = n\nEnd Function", false},
    {"Function P(n)\nCall Q(n, 1)\nQ n, 2\nP = n\nEnd Function\nSub Q(a, b)\na = a + b\nEnd Sub", true},  // Sub calls
    {"Function P(n)\nQ (n)\nP = n\nEnd Function\nSub Q(a)\na = 1\nEnd Sub", false},  // its argument passed by value
    {"Function P(n)\nConst RATE = 0.2, TAG As String = \"x\"\nDim t As Double\nt = n * RATE\nP = TAG & t\nEnd Function",
     true},
    {"Function P(n)\nConst A = 1\nConst B = A * 2\nP = B\nEnd Function", false},  // a Const reading a constant
    {"Function P(n)\nP = n\nConst C = 1\nEnd Function", false},                   // a Const after a statement
    {"Function P(s)\nOn Error Resume Next\nP = CLng(s)\nIf Err.Number <> 0 Then P = Err.Description\nErr.Clear\n"
     "On Error GoTo 0\nEnd Function",
     true},
    {"Function P(n)\nOn Error GoTo bad\nP = 1 / n\nExit Function\nbad:\nP = Err.Number\nResume Next\nEnd Function", true},
    {"Function P(n)\nIf n < 0 Then Err.Raise 5\nP = n\nEnd Function", true},
    {"Function P(n)\nagain:\nn = n + 1\nIf n < 3 Then GoTo again\nP = n\nEnd Function", true},  // a jump back
    // A jump past a loop's pass, and out of the loop to a label after it.
    {"Function P(s)\nDim i As Long\nFor i = 1 To Len(s)\nIf Mid(s, i, 1) = \" \" Then GoTo skip\nIf i > 9 Then GoTo done\n"
     "P = P + 1\nskip:\nNext\ndone:\nEnd Function", true},
    {"Function P(n)\nIf n Then GoTo inside\nIf n < 0 Then\ninside:\nP = 1\nEnd If\nEnd Function", false},  // into a block
    {"Function P(s)\nDim parts, i As Long\nparts = Split(s, \",\")\nFor i = 0 To UBound(parts)\nP = P & parts(i)\nNext\n"
     "End Function",
     true},
    {"Function P(s)\nDim parts\nparts = Split(s, \",\")\nparts(0) = 1\nP = parts\nEnd Function", true},  // an element stored
    {"Function P(s)\nP = Split(s, \",\")\nP(0) = 1\nEnd Function", false},  // into the Function's result
    {"Function P(s)\nDim parts, w\nparts = Split(s, \",\")\nFor Each w In parts\nP = P & w\nNext\nEnd Function", true},
    {"Function P(s)\nDim w\nFor Each w In Split(s, \",\")\nP = P & w\nNext\nEnd Function", true},  // over a call
    {"Function P(s)\nDim w\nFor Each w In Range(\"A1:A3\")\nP = P & w\nNext\nEnd Function", false},  // a range
    {"Function P(s)\nDim parts, w As String\nparts = Split(s, \",\")\nFor Each w In parts\nP = P & w\nNext\nEnd Function",
     false},  // a typed variable
};

TEST(FrameCode, ProceduresOfTheFormsAFrameHoldsAreCompiled) {
  for (const Shape& shape : kShapes) {
    VmState state = new_vm_state();
    ASSERT_TRUE(run_vba(state, "Dim total As Double, count As Long\n" + main_sub("") + shape.source)) << shape.source;
    const Symbol p = sym(state, "p");
    const ProcHandle* entry = nullptr;
    if (auto f = state.program.functions.find(p); f != state.program.functions.end()) entry = &f->second;
    if (auto s = state.program.subs.find(p); s != state.program.subs.end()) entry = &s->second;
    ASSERT_NE(entry, nullptr) << shape.source;
    EXPECT_EQ((*entry)->frame_code != nullptr, shape.compiled) << shape.source;
  }
}

// A class's members are compiled as a module's procedures are, their fields read and stored as
// Me's, but for a call of another member of the class (through Me, which the frame does not call).
TEST(FrameCode, ClassMembersCallingNoMemberOfTheirClassAreCompiled) {
  const std::pair<const char*, bool> members[] = {
      {"Function P(n)\ntotal = total + n\nP = total * Helper(n)\nEnd Function", true},
      {"Function P(n)\nP = Q(n)\nEnd Function", false},
      {"Function P(n)\nQ n\nEnd Function", false},
  };
  for (const auto& [member, compiled] : members) {
    VmState state = new_vm_state();
    auto parsed = parse_module(std::string("VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = \"K\"\n"
                                           "Private total As Double\n") +
                               member + "\nFunction Q(v)\nQ = v\nEnd Function\n");
    auto code = ModuleCode::build(parsed, state.program.symbols);
    const ProcHandle entry = make_proc_entry(code, code->module().functions.front(), &code->module().functions.front(),
                                             state.program.symbols);
    EXPECT_EQ(entry->frame_code != nullptr, compiled) << member;
  }
}

struct LoopShape {
  const char* body;  // Main's, whose first For statement is asked for its region
  bool compiled;
};

// The loops a region holds (numbers of the procedure's variables, calls, If, nested For), and the
// nearest ones it does not.
const LoopShape kLoopShapes[] = {
    {"For i = 1 To n\ns = s + Sq(i)\nNext", true},
    {"For i = n To 1 Step -1\nFor j = 1 To i\nIf j > 2 Then s = s - j Else s = s + Sq(j)\nNext\nNext", true},
    {"For i = n To 1 Step -1\nFor j = 1 To i\nIf j > 2 Then s = s - j Else s = s + j\nNext\nNext", false},  // no call
    {"For i = 1 To n\nIf i > 2 Then Exit For\nNext", false},
    {"For i = 1 To n\nCells(i, 1) = i\nNext", false},  // no call
    {"For i = 1 To n\nCells(i, 1) = Sq(i)\nNext", true},
    {"For i = 1 To n\nws.Cells(i, 1) = Sq(ws.Cells(i, 2))\nNext", true},
    // a loop inside a With block (the block's first statement is asked)
    {"With ws\nFor i = 1 To n\n.Cells(i, 1) = Sq(.Cells(i, 2))\n.Cells(i, 3).Value = i\nNext\nEnd With", true},
    {"With ws\nFor i = 1 To n\ns = s + Sq(.Cells(i, 2).Value) + .Cells(i, 3).Value2\nNext\nEnd With", true},
    {"With ws\nFor i = 1 To n\ns = s + Sq(.Cells(i, 2).Offset(1, 0).Value)\nNext\nEnd With", false},
    {"With ws\nFor i = 1 To n\n.Cells(i, 1).Font.Bold = Sq(i)\nNext\nEnd With", false},
    {"With ws\nFor i = 1 To n\n.Range(\"A1\") = Sq(i)\nNext\nEnd With", false},
    {"For i = 1 To n\ns = s & i\nNext", false},
    {"For i = 1 To n\ns = s & Mid(t, i, 1)\nNext", false},  // builtins only
    {"For i = 1 To n\ns = s & Mid(t, i, 1) & Sq(i)\nNext", true},
    {"For i = 1 To n\nDebug.Print i\nNext", false},
    {"For i = 1 To n\nDim t\nNext", false},
    {"For i = 1 To n\nSq = Sq(i)\nNext", false},  // a name called and assigned
    {"For i = 1 To n\nExit Sub\nNext", false},
    {"For i = 1 To n\na(i) = Sq(i)\nNext", true},  // an element stored into the procedure's array
    {"For i = 1 To n\nReDim Preserve a(i)\na(i) = Sq(i)\nNext", false},
};

TEST(FrameCode, LoopsOfTheFormsARegionHoldsAreCompiled) {
  for (const LoopShape& shape : kLoopShapes) {
    VmState state = new_vm_state();
    auto code = ModuleCode::build(parse_module(main_sub(shape.body)), state.program.symbols);
    std::span<const StmtEntry> body = code->block(code->module().subs.front().body);
    ASSERT_FALSE(body.empty()) << shape.body;
    if (body.front().stmt.kind == StmtKind::With) body = code->block(body.front().stmt.body());
    ASSERT_EQ(body.front().stmt.kind, StmtKind::ForNext) << shape.body;
    const auto region = compile_loop_region(*code, body.front().stmt, state.program.symbols, state.run.vars.locals,
                                            [](Symbol) { return false; });
    EXPECT_EQ(region != nullptr, shape.compiled) << shape.body;
  }
}

// Each program runs twice: as it is, and with a Dim closing every procedure and every loop's pass,
// which keeps the procedures off the frame and the loops off their regions (a Dim after a
// statement is no form either holds) and changes nothing else (a self-contained body stays so).
// What Main prints, and its failure, are the same.
const char* const kPrograms[] = {
    "Sub Main()\nDebug.Print Fib(15), TypeName(Fib(24))\nEnd Sub\n"
    "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n",
    "Sub Main()\ns = 0\nFor i = 1 To 50\ns = AddOne(s)\nNext\nDebug.Print s, TypeName(s)\nEnd Sub\n"
    "Function AddOne(x)\nAddOne = x + 1\nEnd Function\n",
    "Sub Main()\nDim k As Integer, t As Double\nk = 5\nt = 1.5\nOn Error Resume Next\nr = Grow(k)\n"
    "Debug.Print Err.Number, k, r, Grow(t), t\nDebug.Print Sq(181), Err.Number\nr = Sq(182)\nDebug.Print Err.Number\n"
    "End Sub\nFunction Grow(v)\nv = v * 10000\nGrow = v\nEnd Function\n"
    "Function Sq(n As Integer) As Integer\nSq = n * n\nEnd Function\n",
    "Sub Main()\na = 3\nBump a, 4\nDebug.Print a, Mixed(2, 3.5), Mixed(True, -1), Mixed(Empty, 0)\nEnd Sub\n"
    "Sub Bump(acc, ByVal n)\nIf n > 0 Then acc = acc + n Else Exit Sub\nn = 0\nEnd Sub\n"
    "Function Mixed(a, b) As Double\nDim k As Long\nk = a * 3 - b\nIf k > 5 Then\nMixed = k / 4\n"
    "ElseIf k < 0 Then\nMixed = -k\nElse\nMixed = k Mod 2\nEnd If\nEnd Function\n",
    "Sub Main()\nDebug.Print Ratio(1, 0)\nEnd Sub\nFunction Ratio(a, b)\nRatio = a / b\nEnd Function\n",
    // Main's loops storing into its arrays, the stores adding to what the elements held: the
    // whole loop, a loop failing at a pass past the array's end (trapped: the general road runs the
    // loop again from the elements as they were), an array another variable shares, a short loop
    // over a large array, a two-dimensional array, a typed array converting what it stores.
    "Sub Main()\nDim a(1 To 20) As Long, b(1 To 3, 1 To 2), big(1 To 5000), i As Long, j As Long, s\n"
    "For i = 1 To 20\na(i) = a(i) + Sq(i)\nNext\nOn Error Resume Next\nFor i = 15 To 25\na(i) = a(i) + Sq(i)\nNext\n"
    "Debug.Print Err.Number, a(14), a(15), a(20)\nErr.Clear\nc = a\nFor i = 1 To 3\na(i) = Sq(i) / 2\n"
    "For j = 1 To 2\nb(i, j) = Sq(i) & j\nNext\nNext\nDebug.Print a(1), a(2), c(1), c(2), b(3, 2), TypeName(b(1, 1))\n"
    "For i = 1 To 2\nbig(i * 1000) = Sq(i)\nNext\nFor i = 1 To 4000\nbig(i) = big(i) + Sq(i)\nNext\n"
    "Debug.Print big(1), big(1000), big(2000), big(4000), big(4001)\nEnd Sub\n"
    "Function Sq(n)\nSq = n * n\nEnd Function\n",
    // Helpers reading cells: numbers, texts, an empty cell, a date, Range with an address, a cell
    // off the sheet (trapped), a text compared with a number, from a loop and once.
    "Sub Main()\nCells(1, 1) = 3\nCells(2, 1) = \"abc\"\nCells(3, 1) = #3/15/2024#\nCells(4, 1) = True\n"
    "Cells(1, 2) = \"10\"\ns = \"\"\nFor i = 1 To 6\ns = s & Show(i) & \";\"\nNext\nFor i = 3 To 5\n"
    "s = s & Plus(i)\nNext\nOn Error Resume Next\nx = Show(0)\nDebug.Print s, Err.Number, Sum2(), More(1)\n"
    "Err.Clear\nx = Plus(2)\nDebug.Print Err.Number, Plus(1)\nEnd Sub\n"
    "Function Show(r)\nShow = Cells(r, 1) & \"/\" & Len(Cells(r, 1)) & \"/\" & IsEmpty(Cells(r, 1).Value)\nEnd Function\n"
    "Function Plus(r)\nPlus = Cells(r, 1).Value + 1\nEnd Function\n"
    "Function Sum2()\nSum2 = Range(\"A1\") + Range(\"B1\").Value\nEnd Function\n"
    "Function More(r)\nMore = (Cells(r, 2) > 5) & (Cells(r, 1) < Cells(r, 2))\nEnd Function\n",
    // Helpers calling procedures with a ParamArray: lists of values, an empty one, a parameter
    // before the list bound by reference and changed, a failure in the callee trapped by the caller.
    "Sub Main()\nOn Error Resume Next\ns = \"\"\nFor i = 0 To 3\nErr.Clear\nr = \"\"\nr = Outer(i, \"ab\")\n"
    "s = s & r & \"|\" & Err.Number & \";\"\nNext\nDebug.Print s\nEnd Sub\n"
    "Function Outer(n, t)\nDim k\nk = n\nOuter = Most(n, 2.5, t) & Count(k) & Count(k, t, n) & \",\" & k & Most() & Split2(n)\n"
    "End Function\nFunction Most(ParamArray v())\nDim x\nFor Each x In v\nIf IsEmpty(Most) Or x > Most Then Most = x\n"
    "Next\nEnd Function\nFunction Count(c, ParamArray rest())\nc = c + UBound(rest) + 1\nCount = c & \":\" & Join(rest, \"+\")\n"
    "End Function\nFunction Split2(ParamArray v())\nSplit2 = 6 / v(0)\nEnd Function\n",
    // Cells written from helpers and from Main's loops: helper results, a helper writing two
    // cells, values entered as typed, a write off the sheet (trapped), a helper adding to the cell
    // it reads, a loop reading back what it wrote, a helper giving a Null part way through a loop.
    "Sub Main()\nOn Error Resume Next\nFor i = 1 To 4\nCells(i, 1) = Sq(i)\nNext\nFor i = 3 To -1 Step -1\nPut i, i & \"0\"\n"
    "Next\nDebug.Print Err.Number\nErr.Clear\nFor k = 1 To 2\nFor i = 1 To 3\nBump i\nNext\nNext\ns = 0\nFor i = 1 To 3\n"
    "Cells(i, 4) = Half(i)\ns = s & Cells(i, 4)\nNext\nDebug.Print Err.Number, s\nFor i = 1 To 5\n"
    "Debug.Print Cells(i, 1), Cells(i, 2), Cells(i, 3), Cells(i, 4), TypeName(Cells(i, 2).Value)\nNext\nEnd Sub\n"
    "Function Sq(n)\nSq = n * n\nEnd Function\n"
    "Sub Put(r, v)\nCells(r, 2) = v\nCells(r + 1, 3) = \"'\" & v\nEnd Sub\n"
    "Sub Bump(r)\nCells(r, 3) = Cells(r, 3) + Sq(r)\nEnd Sub\n"
    "Function Half(n)\nIf n = 2 Then Half = Null Else Half = n / 2\nEnd Function\n",
    // Cells of named sheets: written from Main's loops through a Worksheet variable and from
    // helpers through Worksheets(name), Sheets(position) and a module-level variable (Main holding
    // a local of that name), read back with a date staying a date, a sheet that does not exist
    // (trapped), a Range variable's cells (the general road's).
    "Dim mws As Worksheet\nSub Main()\nDim ws As Worksheet, mws As Worksheet\nWorksheets.Add After:=Worksheets(1)\n"
    "ActiveSheet.Name = \"Data\"\nWorksheets(1).Activate\nSet ws = Worksheets(\"Data\")\nSet mws = Worksheets(1)\n"
    "Set gws = Worksheets(2)\nws.Cells(1, 5) = #3/15/2024#\nOn Error Resume Next\nFor i = 1 To 4\n"
    "ws.Cells(i, 1) = Sq(i)\nTag i, Sq(i) & \"t\"\nCells(i, 2) = Back(i)\nNext\nTag 9, 1\nDebug.Print Err.Number\n"
    "Set r = Range(\"C2:D4\")\nFor i = 1 To 2\nr.Cells(i, 2) = Sq(i)\nmws.Cells(i, 6) = Back(i)\nNext\nFor i = 1 To 4\n"
    "Debug.Print ws.Cells(i, 1), ws.Cells(i, 3), Cells(i, 2), Cells(i, 4), Cells(i, 6), gws.Cells(i, 4)\nNext\n"
    "Debug.Print TypeName(ws.Cells(1, 5).Value)\nEnd Sub\n"
    "Function Sq(n)\nSq = n * n\nEnd Function\n"
    "Sub Tag(r, v)\nIf r > 8 Then Worksheets(\"Nope\").Cells(1, 1) = v\nSheets(2).Cells(r, 3) = v\n"
    "Worksheets(\"data\").Cells(r, 4).Value = Sheets(1.5).Cells(r, 1) + 1\nEnd Sub\n"
    "Function Back(r)\nBack = Worksheets(\"Data\").Cells(r, 3) & (Sheets(2).Cells(1, 5) + r)\nEnd Function\n",
    // Loops inside With blocks reading and writing the block's sheet: a Worksheet variable's,
    // ActiveSheet's, a Range's (the general road's, its cells counting from the Range), a failure
    // in a pass (trapped), a helper writing the same cell the statement's value is read before.
    "Sub Main()\nDim ws As Worksheet\nWorksheets.Add After:=Worksheets(1)\nActiveSheet.Name = \"Data\"\n"
    "Worksheets(1).Activate\nSet ws = Worksheets(\"Data\")\nOn Error Resume Next\nWith ws\nFor i = 1 To 4\n"
    ".Cells(i, 1) = Sq(i)\n.Cells(i, 2).Value = Sq(.Cells(i, 1)) & \"x\" & .Cells(i, 1).Value2 + .Cells(1, 1).Value\nNext\n"
    "For i = 1 To 3\n"
    ".Cells(i, 3) = Mark(i)\nNext\nFor i = 2 To -1 Step -1\n.Cells(i, 4) = i * 2\nNext\nEnd With\n"
    "Debug.Print Err.Number\nErr.Clear\nWith ActiveSheet\nFor i = 1 To 2\n.Cells(i, 1) = ws.Cells(i, 2) & Sq(i)\nNext\n"
    "End With\nWith Range(\"B2:C3\")\nFor i = 1 To 2\n.Cells(i, 1) = Sq(i)\nNext\nEnd With\nFor i = 1 To 4\n"
    "Debug.Print ws.Cells(i, 1), ws.Cells(i, 2), ws.Cells(i, 3), ws.Cells(i, 4), Cells(i, 1), Cells(i, 2)\nNext\nEnd Sub\n"
    "Function Sq(n)\nSq = n * n\nEnd Function\n"
    "Function Mark(r)\nWorksheets(\"Data\").Cells(r, 3) = \"m\"\nMark = Worksheets(\"Data\").Cells(r, 3) & r\nEnd Function\n",
    // Static variables: counted from a loop, in a helper called twice per call of another, in a
    // recursion, in a call that fails after a helper saved its count (the caller traps it: the
    // general road runs the call again from the counts it started with), a Variant that takes a
    // text.
    "Sub Main()\nOn Error Resume Next\nFor i = 1 To 4\ns = s & Outer(i Mod 3) & \",\" & Err.Number & \";\"\nErr.Clear\nNext\n"
    "Debug.Print s, Depth(3), Depth(2), Tag(\"a\") & Tag(2)\nEnd Sub\n"
    "Function Inner()\nStatic k As Integer\nk = k + 1\nInner = k\nEnd Function\n"
    "Function Outer(v)\nOuter = Inner() & \"|\" & Inner() & \"|\" & (10 / v)\nEnd Function\n"
    "Function Depth(n)\nStatic calls\ncalls = calls + 1\nIf n > 1 Then Depth = Depth(n - 1)\nDepth = Depth & n & calls\n"
    "End Function\nFunction Tag(v)\nStatic seen\nseen = seen & v\nTag = seen\nEnd Function\n",
    // GoTo: past a pass of a loop, out of a loop and a Select Case, back to retry, from a loop
    // whose instruction count the statement step sees the same.
    "Sub Main()\nFor i = -2 To 12\ns = s & Band(i) & Find(\"a b  c\", i) & Tries(i) & \";\"\nNext\nDebug.Print s\nEnd Sub\n"
    "Function Band(v)\nSelect Case v\nCase Is < 0\nGoTo bad\nCase 0 To 9\nBand = \"low\"\nCase Else\nBand = Tries(v)\n"
    "End Select\nExit Function\nbad:\nBand = \"bad\" & v\nEnd Function\n"
    "Function Find(s, n)\nDim i As Long, k As Long\nFor i = 1 To Len(s)\nIf Mid(s, i, 1) = \" \" Then GoTo skip\n"
    "k = k + 1\nIf k = n Then GoTo found\nskip:\nNext\nFind = -1\nExit Function\nfound:\nFind = i\nEnd Function\n"
    "Function Tries(n)\nDim k As Long\nagain:\nk = k + 1\nn = n * 2 + 1\nIf n < 50 Then GoTo again\nTries = k\nEnd Function\n",
    // ByRef variables the general road copies into their parameters before each statement (the
    // bodies call a Function, so they are not self-contained): a Variant into a Boolean parameter,
    // a Variant parameter stored into, a Boolean parameter handed on to a Variant one.
    "Sub Main()\nx = 32767\ny = 1\nr = F(x, y)\nDebug.Print r, x, TypeName(x), y, TypeName(y)\n"
    "x = -32768\ny = 100000\nr = G(x, y)\nDebug.Print r, x, TypeName(x), y, TypeName(y)\nEnd Sub\n"
    "Function F(p, q As Boolean) As Single\np = (q And p) + H(p, 0)\nEnd Function\n"
    "Function G(p As Boolean, q As Variant) As Long\nDim t As Integer\nt = ((G >= (p Xor 2)) * -H(p, 3))\n"
    "q = ((q Mod 32767) - (t Xor (p \\ t)))\nEnd Function\n"
    "Function H(a As Variant, b As LongLong) As Long\nH = a\nEnd Function\n",
    // A Boolean parameter holding what the general road copied into it raw (256) is handed on by
    // reference: the callee's write-back converts it, which the next statement then divides by.
    "Sub Main()\nx = 256\ny = 2.5\nOn Error Resume Next\nr = F(x, y)\nDebug.Print Err.Number, r, x, y\nEnd Sub\n"
    "Function F(p As Boolean, q As Boolean) As Byte\nDim t As Variant\nt = H(32768, p)\n"
    "t = (p Mod ((-32768 And p) \\ 32767))\nEnd Function\n"
    "Function H(ByVal a As LongLong, b As Boolean) As Variant\na = (b / 2147483647)\nH = 0.5\nEnd Function\n",
    // Loops: typed and Variant counters, a counter the body moves, nested loops, a loop in a
    // Function, an Integer counter that overflows under Resume Next, a sum that widens.
    "Sub Main()\nDim k As Integer, t As Long\ns = 0\nn = 4\nFor i = n To -3 Step -2\nFor k = 1 To i\n"
    "If k = 2 Then k = k + 1 Else s = s + Tri(k)\nNext\nt = t + i\nNext\n"
    "Debug.Print s, TypeName(s), i, TypeName(i), k, TypeName(k), t\nOn Error Resume Next\n"
    "For k = 32765 To 32767\ns = s + k\nNext\nDebug.Print Err.Number, k, s, TypeName(s)\nEnd Sub\n"
    "Function Tri(n) As Long\nDim j As Long\nFor j = n To 1 Step -1\nTri = Tri + Id(j)\nNext\nEnd Function\n"
    "Function Id(v)\nId = v\nEnd Function\n",
    // Texts: typed and Variant, joined, grown in a loop, compared (a number with a text read from
    // Variants is the lesser; a typed text converts), numbers stored into a String.
    "Sub Main()\nDim s As String\nFor i = 1 To 3\ns = s & Label(i, \"n\")\nNext\n"
    "Debug.Print s, Len(s), Grade(95), Grade(\"81\"), Grade(12.5), TypeName(Grade(80))\n"
    "Debug.Print Cmp(50, \"10\"), Cmp(\"a\", \"B\"), Typed(\"10\", 50), Joined(1.5, True)\nEnd Sub\n"
    "Function Label(n, tag As String) As String\nDim t As String\nt = tag & n\nIf n > 1 Then t = \",\" & t\n"
    "Label = t\nEnd Function\n"
    "Function Grade(score) As String\nIf score >= 90 Then\nGrade = \"A\"\nElseIf score > 80 Then\nGrade = \"B\"\n"
    "Else\nGrade = score\nEnd If\nEnd Function\n"
    "Function Cmp(a, b)\nCmp = (a < b) & \"/\" & (a = b)\nEnd Function\n"
    "Function Typed(a As String, b)\nTyped = (a < b)\nEnd Function\n"
    "Function Joined(x, y) As String\nDim u As String\nu = x\nJoined = u & \"|\" & y & \"|\" & (x + y)\nEnd Function\n",
    // Select Case over numbers and texts: values, ranges, Is, Case Else, no arm at all, a selector
    // read once (its Function's count), a test that fails (a text against a number's range).
    "Sub Main()\nFor Each v In Array(0, 2, 4, 7.5, 12, -3, \"b\", \"B\", \"m\", True, Empty)\n"
    "Debug.Print Kind(v), Band(v)\nNext\nn = 0\nDebug.Print Once(5, n), n\nOn Error Resume Next\nr = Range2(\"x\")\n"
    "Debug.Print Err.Number, r\nEnd Sub\n"
    "Function Kind(v) As String\nSelect Case v\nCase 0\nKind = \"zero\"\nCase 1, 2, \"b\"\nKind = \"small\"\n"
    "Case 3 To 8\nKind = \"mid\" & v\nCase Is >= 10, Is < -1\nKind = \"far\"\nCase Else\nKind = \"else\"\nEnd Select\nEnd Function\n"
    "Function Band(v)\nBand = -1\nSelect Case v\nCase \"a\" To \"c\"\nBand = 1\nCase Is = True\nBand = 2\nEnd Select\nEnd Function\n"
    "Function Once(x, n)\nSelect Case Count(x, n)\nCase 1\nOnce = 1\nCase 6, 7\nOnce = 6\nEnd Select\nEnd Function\n"
    "Function Count(x, n)\nn = n + 1\nCount = x + n\nEnd Function\n"
    "Function Range2(v) As Long\nSelect Case 5\nCase v To 9\nRange2 = 1\nCase Else\nRange2 = 2\nEnd Select\nEnd Function\n",
    // VBA's builtins over values: texts cut, searched and cased (InStr under the module's compare
    // mode), numbers rounded and converted (CInt's Integer overflows as a declared one does), Len
    // of a text and of a typed number, IIf, Format, a builtin's failure under Resume Next, and a
    // Function of the program that takes a builtin's name.
    "Sub Main()\nDebug.Print Initials(\"  ada lovelace \"), Clean(\" a-b-c \"), Cents(2.675), Cents(\"3.5\")\n"
    "Debug.Print Widths(\"abc\", 7), Scaled(30), Picked(3), Pad(42)\nr = 0\nOn Error Resume Next\n"
    "r = Scaled(40)\nDebug.Print Err.Number, r\nErr.Clear\nr = Cut(\"abc\", -1)\nDebug.Print Err.Number, r\n"
    "Debug.Print Sgn2(-4)\nEnd Sub\n"
    "Function Initials(name As String) As String\nDim t As String, k As Long\nt = Trim(name)\nk = InStr(t, \" \")\n"
    "Initials = UCase(Left(t, 1)) & UCase(Mid(t, k + 1, 1)) & Len(t)\nEnd Function\n"
    "Function Clean(s) As String\nClean = Replace(Trim(s), \"-\", \"\") & InStr(1, s, \"B\") & StrComp(\"a\", \"A\")\nEnd Function\n"
    "Function Cents(v) As Long\nCents = Round(CDbl(v) * 100)\nEnd Function\n"
    "Function Widths(s, n As Long)\nWidths = Len(s) & \"/\" & Len(n) & \"/\" & Len(CStr(n))\nEnd Function\n"
    "Function Scaled(n)\nScaled = CInt(n) * 1000\nEnd Function\n"
    "Function Picked(n)\nPicked = IIf(n > 2, \"big\", n) & Format(n / 4, \"0.00\") & Abs(-n) & Int(-2.5)\nEnd Function\n"
    "Function Pad(n)\nPad = Right(String(5, \"0\") & n, 5) & Space(2) & \"|\" & Val(\"12ab\") & IsNumeric(\"1e3\")\nEnd Function\n"
    "Function Cut(s, n)\nCut = Left(s, n)\nEnd Function\n"
    "Function Sgn2(n)\nSgn2 = Sgn(n) & Abs(n)\nEnd Function\n"
    "Function Abs(n)\nAbs = n * 10\nEnd Function\n",
    // Names read from outside the frame: module constants and variables of every kind (a Long one,
    // whose reads count as Longs, and an array keep the general road), a Variant one compared with
    // a number, VBA's constants, a name declared nowhere.
    "Const RATE = 0.2\nConst TAG As String = \"net\"\nDim total, label As String, count As Long, d As Double, arr(2)\n"
    "Sub Main()\ntotal = \"10\"\nlabel = \"x\"\ncount = 40000\nd = 1.5\n"
    "Debug.Print Net(100), Tagged(3), Less(50), Counted(2), Halved(), Lines()\nOn Error Resume Next\n"
    "r = 0\nr = Listed(1)\nDebug.Print Err.Number, r\nEnd Sub\n"
    "Function Net(v)\nNet = v * (1 - RATE)\nEnd Function\n"
    "Function Tagged(n) As String\nTagged = TAG & n & label & total\nEnd Function\n"
    "Function Less(n)\nLess = (n < total) & (total < n)\nEnd Function\n"
    "Function Counted(n)\nCounted = count * n\nEnd Function\n"
    "Function Halved()\nHalved = d / 2 & vbTab & xlUp\nEnd Function\n"
    "Function Lines() As String\nLines = \"a\" & vbCrLf & \"b\"\nEnd Function\n"
    "Function Listed(n)\nListed = arr + n\nEnd Function\n",
    "Sub Main()\nDebug.Print Missing(1)\nEnd Sub\nFunction Missing(n)\nMissing = n + nowhere\nEnd Function\n",
    // Do loops of every form, Exit Do and Exit For out of nested loops, a loop that never passes,
    // one stopped by its condition's failure under Resume Next.
    "Sub Main()\nDebug.Print Words(\"a bc  def \"), FirstSpace(\"abc de\"), FirstSpace(\"abc\"), Digits(90210)\n"
    "Debug.Print Halve(100), Halve(-1), Nested(3), Nested(12)\nr = 0\nOn Error Resume Next\nr = Bad(2)\n"
    "Debug.Print Err.Number, r\nEnd Sub\n"
    "Function Words(s) As Long\nDim i As Long, inside As Boolean\nFor i = 1 To Len(s)\n"
    "If Mid(s, i, 1) <> \" \" Then\nIf Not inside Then Words = Words + 1\ninside = True\nElse\ninside = False\nEnd If\n"
    "Next\nEnd Function\n"
    "Function FirstSpace(s)\nDim i As Long\nFor i = 1 To Len(s)\nIf Mid(s, i, 1) = \" \" Then Exit For\nNext\n"
    "FirstSpace = i\nEnd Function\n"
    "Function Digits(n) As String\nDo\nDigits = CStr(n Mod 10) & Digits\nn = Int(n / 10)\nLoop Until n = 0\nEnd Function\n"
    "Function Halve(n)\nDo While n > 1\nn = Int(n / 2)\nHalve = Halve & n\nLoop\nEnd Function\n"
    "Function Nested(n)\nDim i As Long, j As Long\nFor i = 1 To n\nj = 0\nDo\nj = j + 1\nIf i * j > 10 Then Exit For\n"
    "If j >= i Then Exit Do\nLoop While Abs(j) < 100\nNested = Nested + j\nNext\nNested = Nested & \"/\" & i & \"/\" & j\nEnd Function\n"
    "Function Bad(n)\nDo Until Mid(\"ab\", n) = \"\"\nn = n - 1\nBad = Bad + 1\nLoop\nEnd Function\n",
    // Len of module variables (a Long gives its bytes), and a loop reading an array of the
    // procedure's that is named like a builtin.
    "Dim count As Long, big\nSub Main()\ncount = 40000\nbig = 123456\nDim Left(3)\nLeft(1) = \"z\"\ns = \"\"\n"
    "For i = 1 To 2\ns = s & Left(1) & Id(i)\nNext\nDebug.Print LenOf(), s\nEnd Sub\n"
    "Function LenOf()\nLenOf = Len(count) & \"/\" & Len(big)\nEnd Function\nFunction Id(v)\nId = v\nEnd Function\n",
    // Optional parameters left out, from the general road and from frames: defaults of literals
    // and of a constant, typed ones without a default, a ByRef one, a missing Variant (IsMissing),
    // one left out in the middle, a default its type cannot take.
    "Const SEP = \"-\"\nSub Main()\nDim m As Long\nm = 10\n"
    "Debug.Print Tax(100), Tax(100, 0.5), Pad(\"a\"), Pad(\"a\", 3), Pad(\"a\", , \"z\"), TypeName(Pad(1))\n"
    "Debug.Print Inc(m), m, Inc(), Both(1), Both(1, 2), Joined(\"a\"), Chain(4)\nOn Error Resume Next\nr = 0\n"
    "r = Small()\nDebug.Print Err.Number, r\nr = Twice()\nDebug.Print Err.Number, r\nTally\nTally 5\n"
    "Debug.Print Both(2, 3), Both(Empty, 1), Both(Both(4, 5), Both(6))\nEnd Sub\n"
    "Sub Tally(Optional k)\nDim i As Long, s As String\nFor i = 1 To 2\ns = s & IsMissing(k) & Id(i)\nNext\nDebug.Print s\n"
    "End Sub\nFunction Id(v)\nId = v\nEnd Function\n"
    "Function Tax(x As Double, Optional rate As Double = 0.2, Optional label As String = \"t\" & \"x\") As String\n"
    "Tax = label & (x * rate)\nEnd Function\n"
    "Function Pad(s, Optional n As Integer, Optional c = -1)\nPad = s & n & c & TypeName(n) & TypeName(c)\nEnd Function\n"
    "Function Inc(Optional ByRef k As Long = 5)\nk = k + 1\nInc = k\nEnd Function\n"
    "Function Both(a, Optional b)\nIf IsMissing(b) Then Both = \"missing\" Else Both = a & b\nEnd Function\n"
    "Function Joined(a, Optional s As String = SEP)\nJoined = a & s & a\nEnd Function\n"
    "Function Chain(n)\nChain = Tax(n) & Pad(n) & Inc() & Joined(n) & Tax(n, 1, \"y\")\nEnd Function\n"
    "Function Small(Optional n As Integer = 100000)\nSmall = n\nEnd Function\n"
    "Function Twice()\nTwice = Small() + Small(3)\nEnd Function\n",
    // Dates: literals, Date parameters, locals and results, days added and between, compared
    // with dates, numbers and texts, a date as a Select Case selector, one past the last day.
    "Sub Main()\nDim d As Date\nd = #3/1/2024#\nDebug.Print Due(d, 30), TypeName(Due(d, 30)), Late(d, #3/15/2024#), Late(d, d)\n"
    "Debug.Print Shifted(d), Band(d), Band(#1/1/2030#), Band(45000), Joined(d), Whole(#3/1/2024 12:00:00 PM#)\n"
    "On Error Resume Next\nr = 0\nr = Due(#12/31/9999#, 1)\nDebug.Print Err.Number, r\nEnd Sub\n"
    "Function Due(start As Date, days As Long) As Date\nDue = start + days\nEnd Function\n"
    "Function Late(due As Date, paid) As Long\nIf paid > due Then Late = paid - due Else Late = 0\nEnd Function\n"
    "Function Shifted(v)\nDim t As Date\nt = v - 1.5\nShifted = t & \"|\" & (v = #3/1/2024#) & (v < 45352) & (v > \"1/1/2024\")\nEnd Function\n"
    "Function Band(v) As String\nSelect Case v\nCase #1/1/2024# To #12/31/2024#\nBand = \"2024\"\nCase Is > #1/1/2025#\n"
    "Band = \"later\"\nCase Else\nBand = \"other\"\nEnd Select\nEnd Function\n"
    "Function Joined(v) As String\nJoined = \"on \" & v & \"/\" & CStr(v) & \"/\" & CDbl(v)\nEnd Function\n"
    "Function Whole(v)\nDim k As Long\nk = v\nWhole = k & \"/\" & Int(v)\nEnd Function\n",
    // Call statements: Subs given variables by reference (typed and Variant, a Sub that leaves by
    // Exit Sub, one recursing), a Function called for its effect, an Optional left out, a name of
    // no procedure under Resume Next and unhandled.
    "Sub Main()\nDim a As Long, b As Long\na = 1\nb = 2\nDebug.Print Ordered(5, 3), Ordered(1, 9), Summed(4), Counted(\"abc\")\n"
    "On Error Resume Next\nr = 0\nr = Lost(3)\nDebug.Print Err.Number, r\nEnd Sub\n"
    "Sub Swap(x As Long, y As Long)\nDim t As Long\nt = x\nx = y\ny = t\nEnd Sub\n"
    "Function Ordered(ByVal a As Long, ByVal b As Long) As String\nIf a > b Then Swap a, b\nOrdered = a & \"<=\" & b\nEnd Function\n"
    "Sub Add(total, ByVal n, Optional times As Long = 1)\nIf n < 0 Then Exit Sub\ntotal = total + n * times\nEnd Sub\n"
    "Sub Down(n, acc)\nIf n > 0 Then\nacc = acc + n\nDown n - 1, acc\nEnd If\nEnd Sub\n"
    "Function Summed(n)\nDim t, i As Long\nt = 0\nFor i = -1 To n\nAdd t, i\nCall Add(t, i, 10)\nNext\nDown 3, t\nSummed = t\nEnd Function\n"
    "Function Bump(k)\nk = k + 1\nBump = k\nEnd Function\n"
    "Function Counted(s)\nDim k\nk = 0\nBump k\nCall Bump(k)\nCounted = s & k\nEnd Function\n"
    "Function Lost(n)\nNowhere n\nLost = n\nEnd Function\n",
    // Constants of the procedure: typed and not, several on a line, read in arithmetic, joined,
    // given by name to a parameter that stores into it (a copy), one its type cannot hold.
    "Sub Main()\nDebug.Print Net(100), Net(7), Label(3), Big(), Bumped()\nOn Error Resume Next\nr = 0\nr = Small()\n"
    "Debug.Print Err.Number, r\nEnd Sub\n"
    "Function Net(v)\nConst RATE = 0.2, FLOOR As Long = 5\nDim t\nt = v * (1 - RATE)\nIf t < FLOOR Then t = FLOOR\n"
    "Net = t & TypeName(t) & (FLOOR * 10000)\nEnd Function\n"
    "Function Label(n) As String\nConst SEP As String = \"-\"\nConst K As Integer = 3\n"
    "Label = n & SEP & (n * K) & SEP & Len(SEP)\nEnd Function\n"
    "Function Big()\nConst K As Integer = 20000\nBig = K * 2\nEnd Function\n"
    "Function Bumped()\nConst N = 5\nBumped = Inc(N) & N\nEnd Function\n"
    "Function Inc(k)\nk = k + 1\nInc = k\nEnd Function\n"
    "Function Small()\nConst S As Byte = 300\nSmall = S\nEnd Function\n",
    // On Error Resume Next and Err in helpers: failures trapped in the helper (the call then runs
    // on the general road), Err read from the caller's failure and cleared for it, a helper that
    // reads Err, clears it and then fails (Err as it was when the call started, for the rerun).
    "Sub Main()\nDebug.Print Safe(\"12\"), Safe(\"x\"), Safe(\"\"), Safe2(4), Safe2(0), Err.Number\n"
    "On Error Resume Next\nr = 1 / 0\nDebug.Print Err.Number, Peek(), Err.Number, Cleared(), Err.Number\n"
    "r = 1 / 0\nDebug.Print Before(0), Err.Number, Before(2), Err.Number\nEnd Sub\n"
    "Function Safe(s)\nOn Error Resume Next\nSafe = CLng(s)\nIf Err.Number <> 0 Then Safe = -1\nEnd Function\n"
    "Function Safe2(n)\nOn Error Resume Next\nSafe2 = 10 / n\nSafe2 = Safe2 & \"|\" & Err.Number & Err.Description\nEnd Function\n"
    "Function Peek()\nPeek = Err.Number & \":\" & Err.Description & Err.Source & Err.HelpContext\nEnd Function\n"
    "Function Cleared()\nCleared = Err.Number\nErr.Clear\nCleared = Cleared & \"/\" & Err.Number\nEnd Function\n"
    "Function Before(x)\nBefore = Err.Number\nOn Error Resume Next\nBefore = Before & \"/\" & (1 / x)\nEnd Function\n",
    // Arrays read in helpers: Split's and Array's VBA arrays (under Option Base 1 too),
    // elements by fractional and text subscripts, bounds, arrays handed between helpers and back
    // from them, subscripts out of range under Resume Next, a subscript that calls a helper that
    // replaces the array, an array in a loop region.
    "Option Base 1\nSub Main()\nDebug.Print Field(\"a, b ,c\", 1), Field(\"a,b\", 5), Month3(2), Total(\"1;2.5;x;4\")\n"
    "Debug.Print Rejoin(\"a b  c\"), Count2(Array(7, 8, 9)), Count2(Pieces(\"p q\")), Grid(), Swapped()\n"
    "v = Split(\"x,y,z\", \",\")\ns = \"\"\nFor i = 0 To 2\ns = s & v(i) & Month3(i + 1)\nNext\nDebug.Print s\n"
    "On Error Resume Next\nr = 0\nr = Month3(9)\nDebug.Print Err.Number, r\nErr.Clear\nr = Part(\"a,b\", 2)\nDebug.Print Err.Number, r\n"
    "End Sub\n"
    "Function Field(s, n)\nDim parts\nparts = Split(s, \",\")\nIf n > UBound(parts) Then\nField = \"\"\nElse\n"
    "Field = Trim(parts(n))\nEnd If\nEnd Function\n"
    "Function Month3(m)\nDim names\nnames = Array(\"Jan\", \"Feb\", \"Mar\")\nMonth3 = names(m) & LBound(names) & UBound(names)\n"
    "End Function\n"
    "Function Total(s)\nDim parts, i As Long\nparts = Split(s, \";\")\nFor i = LBound(parts) To UBound(parts)\n"
    "Total = Total + Val(parts(i))\nNext\nEnd Function\n"
    "Function Rejoin(s)\nRejoin = Join(Split(s, \" \"), \"-\")\nEnd Function\n"
    "Function Pieces(s)\nPieces = Split(s, \" \")\nEnd Function\n"
    "Function Count2(a)\nCount2 = UBound(a) - LBound(a) + 1 & a(LBound(a)) & a(UBound(a) - 0.5) & a(\"1\")\nEnd Function\n"
    "Function Grid()\nDim g\ng = Array(Array(1, 2), Array(3, 4))\nGrid = UBound(g(2)) & Join(g(1), \"+\")\nEnd Function\n"
    "Function Replaced(a)\na = Array(\"new\")\nReplaced = 1\nEnd Function\n"
    "Function Swapped()\nDim a\na = Array(\"old\", \"x\")\nSwapped = a(Replaced(a)) & UBound(a)\nEnd Function\n"
    "Function Part(s, n)\nDim p\np = Split(s, \",\")\nPart = p(n)\nEnd Function\n",
    // For Each over the arrays helpers hold: words counted, Exit For, nested loops, no element at
    // all, the source replaced in the body (the loop walks what it held), the variable after the
    // loop, a parameter walked, a value that is no array, a ParamArray's list of values read and
    // walked by helpers (and read out of range).
    "Sub Main()\nDebug.Print Words(\"a bc  def\"), Words(\"\"), Longest(\"ab, abcd ,stop,abcdefg\"), SumAll(Array(1, 2, 3))\n"
    "Debug.Print Pairs(\"a,b\", \"1,2,3\"), Spread(7, \"b\", 9)\nOn Error Resume Next\nr = 0\nr = SumAll(5)\n"
    "Debug.Print Err.Number, r\nr = 0\nr = Spread(1)\nDebug.Print Err.Number, r\nEnd Sub\n"
    "Function Spread(ParamArray a())\nSpread = Pick(a, 0) & Pick(a, 1.5) & UBound(a) & Walk(a)\nEnd Function\n"
    "Function Pick(v, n)\nPick = v(n)\nEnd Function\n"
    "Function Walk(v)\nDim x\nFor Each x In v\nWalk = Walk & x\nNext\nEnd Function\n"
    "Function Words(s)\nDim parts, p, n As Long\nparts = Split(s, \" \")\nFor Each p In parts\nIf Len(p) > 0 Then n = n + 1\n"
    "Next\nWords = n & \"|\" & p\nEnd Function\n"
    "Function Longest(s)\nDim parts, p\nparts = Split(s, \",\")\nLongest = \"\"\nFor Each p In parts\n"
    "If Len(Trim(p)) > Len(Longest) Then Longest = Trim(p)\nIf p = \"stop\" Then Exit For\nNext\nLongest = Longest & \"|\" & p\n"
    "End Function\n"
    "Function SumAll(a)\nDim v\nFor Each v In a\nSumAll = SumAll + v\na = Array(100)\nNext\nEnd Function\n"
    "Function Pairs(x, y)\nDim xs, ys, a, b\nxs = Split(x, \",\")\nys = Split(y, \",\")\nFor Each a In xs\nFor Each b In ys\n"
    "If b = \"3\" Then Exit For\nPairs = Pairs & a & b & \" \"\nNext\nNext\nFor Each a In Split(y, \",\")\n"
    "Pairs = Pairs & a\nNext\nFor Each a In Listed(x)\nPairs = Pairs & a\nNext\nFor Each a In Array()\nPairs = 0\nNext\n"
    "End Function\nFunction Listed(s)\nListed = Split(s & \",z\", \",\")\nEnd Function\n",
    // Arrays helpers declare and fill: with bounds of literals and constants (under Option Base 1),
    // typed (a text stored into a Long element converts, or fails under Resume Next), of two
    // dimensions, grown by ReDim Preserve in a loop, ReDim'd to another rank, an element of Split's
    // array replaced, an array handed to a Sub that stores into it (by reference, and by value:
    // the caller's stays), subscripts out of range, a ReDim Preserve that changes a first dimension,
    // a ReDim of no element, a store into a ParamArray's list.
    "Option Base 1\nConst M = 3\nSub Main()\nDebug.Print Tally(\"abcab\"), Grow(4), Matrix(2, 3), Reverse(\"a,b,c\")\n"
    "Debug.Print Handed(), Typed(\"12\"), Shaped(2)\nOn Error Resume Next\nr = 0\nr = Typed(\"x\")\n"
    "Debug.Print Err.Number, r\nr = 0\nr = Outside(5)\nDebug.Print Err.Number, r\nr = 0\nr = Reshape()\n"
    "Debug.Print Err.Number, r\nr = 0\nr = Grow(-2)\nDebug.Print Err.Number, r\nr = 0\nr = Listed(1, 2)\n"
    "Debug.Print Err.Number, r\nEnd Sub\n"
    "Function Tally(s)\nDim c(M) As Long, i As Long\nFor i = 1 To Len(s)\nSelect Case Mid(s, i, 1)\nCase \"a\"\n"
    "c(1) = c(1) + 1\nCase \"b\"\nc(2) = c(2) + 1\nCase Else\nc(M) = c(M) + 1\nEnd Select\nNext\n"
    "Tally = c(1) & c(2) & c(3) & TypeName(c(1)) & LBound(c)\nEnd Function\n"
    "Function Grow(n)\nDim a() As String, k As Long\nReDim a(0 To 0)\nFor k = 1 To n\nReDim Preserve a(0 To k)\n"
    "a(k) = Chr(64 + k)\nNext\nIf n < 0 Then ReDim a(1 To n)\nGrow = Join(a, \"\") & UBound(a)\nEnd Function\n"
    "Function Matrix(r, c)\nDim g(), i, j\nReDim g(1 To r, 1 To c)\nFor i = 1 To r\nFor j = 1 To c\n"
    "g(i, j) = i * 10 + j\nNext\nNext\nMatrix = g(r, c) + g(1, 1) & UBound(g, 2)\nEnd Function\n"
    "Function Reverse(s)\nDim p, i As Long, n As Long\np = Split(s, \",\")\nn = UBound(p)\nFor i = 0 To n \\ 2\n"
    "Swap p, i, n - i\nNext\np(0) = UCase(p(0))\nReverse = Join(p, \"\")\nEnd Function\n"
    "Sub Swap(a, i, j)\nDim t\nt = a(i)\na(i) = a(j)\na(j) = t\nEnd Sub\n"
    "Sub Spoil(ByVal a)\na(1) = \"spoilt\"\nEnd Sub\n"
    "Function Handed()\nDim v\nv = Array(\"x\", \"y\")\nSpoil v\nHanded = Join(v, \"\")\nEnd Function\n"
    "Function Typed(s)\nDim t(2) As Long\nt(2) = s\nTyped = t(2) + t(1) & TypeName(t(2))\nEnd Function\n"
    "Function Shaped(n)\nDim a(n To 3)\nShaped = n\nEnd Function\n"
    "Function Outside(n)\nDim a(1 To 3)\na(n) = 1\nOutside = 1\nEnd Function\n"
    "Function Reshape()\nDim a()\nReDim a(2, 2)\nReDim Preserve a(3, 2)\nReshape = 1\nEnd Function\n"
    "Function Listed(ParamArray v())\nListed = Store(v)\nEnd Function\n"
    "Function Store(v)\nv(0) = 9\nStore = v(0)\nEnd Function\n",
    // Module-level variables stored into by helpers and by Main's loops: a total and an Integer
    // count kept by a Sub, a text grown, a Variant widened past an Integer's range, the count
    // overflowing in the Sub after its store into the total (trapped: the total keeps that store),
    // a Sub failing after its store, a constant stored into (trapped), a caller holding a local of
    // a module variable's name (the Sub stores into the module's).
    "Dim total As Double, count As Integer, trail As String\nPublic wide\nConst K = 3\n"
    "Sub Main()\nDim i As Long\nwide = 32766\nFor i = 1 To 4\nAcc i\ntotal = total + Sq(i) * K\nNext\n"
    "Debug.Print total, count, TypeName(count), trail, wide, TypeName(wide)\nOn Error Resume Next\ncount = 32766\n"
    "For i = 1 To 3\nAcc i\nNext\nDebug.Print Err.Number, count, total, trail\nErr.Clear\nFor i = 1 To 2\nFails i\nNext\n"
    "Debug.Print Err.Number, total\nErr.Clear\nSetK\nDebug.Print Err.Number, K\nShadow\nEnd Sub\n"
    "Sub Shadow()\nDim total\ntotal = 1\nAcc 100\nDebug.Print total, Report()\nEnd Sub\n"
    "Function Report()\nReport = total & \"/\" & count & \"/\" & Sq(count)\nEnd Function\n"
    "Function Sq(n)\nSq = n * n\nEnd Function\n"
    "Sub Acc(x)\ntotal = total + x\ncount = count + 1\ntrail = trail & x\nwide = wide + 1\nEnd Sub\n"
    "Sub Fails(x)\ntotal = total + 1000\nx = 1 / 0\nEnd Sub\n"
    "Sub SetK()\nK = 4\nEnd Sub\n",
    // Implicit variables (nothing declares them): assigned and read, a text grown, a counter of a
    // loop calling a helper, an array Split gives and its elements, handed by reference to a Sub
    // that changes it (the general road's), a failure after one was stored into (trapped), a name
    // only read (a built-in constant).
    "Sub Main()\nOn Error Resume Next\nDebug.Print Grade(95), Grade(70), Words(\"a b  c\"), Joined(3), Bumped(4), "
    "TypeName(Grade(1))\nr = 0\nr = Early(0)\nDebug.Print Err.Number, r\nErr.Clear\nDebug.Print Early(-1), Lines()\nEnd Sub\n"
    "Function Grade(score)\nIf score >= 90 Then g = \"A\" Else g = score / 10\nGrade = g & TypeName(g)\nEnd Function\n"
    "Function Words(s)\nparts = Split(s, \" \")\nn = \"\"\nFor k = 0 To UBound(parts)\nIf Len(parts(k)) > 0 Then n = n & Id(parts(k))\n"
    "Next\nWords = n & \"/\" & k & \"/\" & TypeName(parts)\nEnd Function\n"
    "Function Joined(m)\nt = \"\"\nFor i = 1 To m\nt = t & Id(i) & \",\"\nNext\nJoined = t & i\nEnd Function\n"
    "Function Bumped(v)\nw = v\nBump w\nBumped = w\nEnd Function\nSub Bump(x)\nx = x * 10\nEnd Sub\n"
    "Function Early(v)\nq = 2 - v\nEarly = q / v\nEnd Function\n"
    "Function Lines()\nLines = \"a\" & vbTab & \"b\"\nEnd Function\n"
    "Function Id(v)\nId = v\nEnd Function\n",
};

std::string off_the_frame(std::string_view source) {
  std::string out;
  size_t start = 0;
  while (start < source.size()) {
    const size_t end = source.find('\n', start);
    const std::string_view line = source.substr(start, end - start);
    if (line == "End Function" || line == "End Sub" || line == "Next") {
      out += "Dim zzGeneralRoad" + std::to_string(out.size()) + "\n";
    }
    out.append(line).push_back('\n');
    start = end + 1;
  }
  return out;
}

struct Outcome {
  Result<std::vector<std::string>> printed;
  size_t framed = 0;  // the procedures with frame code
};

Outcome run_program(const std::string& source) {
  VmState state = new_vm_state();
  Outcome out{fail(std::string("not run"))};
  if (auto ran = run_vba(state, source); !ran) {
    out.printed = fail(ran.error());
  } else {
    out.printed = state.run.print_log;
  }
  for (const auto& [name, entry] : state.program.functions) out.framed += entry->frame_code != nullptr;
  for (const auto& [name, entry] : state.program.subs) out.framed += entry->frame_code != nullptr;
  return out;
}

TEST(FrameCode, AFrameCallLeavesWhatTheGeneralRoadLeaves) {
  for (const char* source : kPrograms) {
    const Outcome framed = run_program(source);
    const Outcome general = run_program(off_the_frame(source));
    EXPECT_GT(framed.framed, 0u) << source;
    EXPECT_EQ(general.framed, 0u) << source;  // Main never has frame code (its variables are implicit)
    ASSERT_EQ(framed.printed.has_value(), general.printed.has_value()) << source;
    if (framed.printed) {
      EXPECT_EQ(*framed.printed, *general.printed) << source;
      EXPECT_FALSE(framed.printed->empty()) << source;
    } else {
      EXPECT_EQ(framed.printed.error(), general.printed.error()) << source;
    }
  }
}

}  // namespace
}  // namespace vorpane::testing
