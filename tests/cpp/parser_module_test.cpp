// Whole modules through tokenize, checked by their printed form, and the records the module
// parser fills.
#include "parser/expr_print.h"
#include "parser/lexer.h"
#include "parser/parser_cursor.h"
#include "parser/stmt_parser.h"
#include "parser/stmt_print.h"
#include "parser/tokenize.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// A failed tokenize comes back as "error: " plus its message instead of stopping the test here, so
// the parser's message shows up in the caller's EXPECT_EQ difference. With options.spans the
// printer also writes "@start-end" source positions for warnings, types and statements.
std::string module_tree(std::string_view source, PrintOptions options = {}) {
  auto r = tokenize(source);
  if (!r) return "error: " + r.error();
  return module_text(*r, options);
}

// A report macro: options, constants, module variables, a Type, skipped declarations, a
// Sub with Optional parameters that reads one sheet and writes another, and a ParamArray Function.
TEST(ModuleParser, ReportMacro) {
  // The raw string needs its own delimiter: the macro contains & ")" and a plain R"(...)" literal
  // would end at that parenthesis and quote. The expected tree below has the same sequence and so
  // uses the delimiter tree.
  const std::string source = R"vba(Attribute VB_Name = "ReportMacro"
Option Explicit
Option Base 1
Option Compare Text

' Monthly sales report: totals per region, written to the Report sheet.
Private Const REPORT_SHEET As String = "Report"
Public Const TAX_RATE = 0.2, UNUSED = 3
Private totals(1 To 12) As Double, regionCount As Long
Public lastRun

Private Type RegionTotal
    Name As String
    Amount As Currency
    Months(1 To 12) As Double
End Type

Public Declare PtrSafe Function GetTickCount Lib "kernel32" () As Long
DefInt I-N

Public Sub BuildReport(Optional title As String = "Sales", ByVal Optional rowCount As Long = -1)
    Dim ws As Worksheet, lastRow As Long, i As Long
    Dim region As String, amount As Double
    Application.ScreenUpdating = False
    Application.Calculation = xlCalculationManual
    Set ws = Worksheets("Report")
    ws.Range("A1").Value = title & " " & Format(Date, "yyyy-mm")
    lastRow = Cells(Rows.Count, 1).End(xlUp).Row
    For i = 2 To lastRow
        region = Worksheets("Data").Cells(i, 1).Value
        amount = Worksheets("Data").Cells(i, 3).Value * (1 + TAX_RATE)
        If amount > 0 Then totals(Month(Worksheets("Data").Cells(i, 2).Value)) = totals(1) + amount
        Cells(i, 5) = Round(amount, 2)
    Next i
    Range("E1").Formula = "=SUM(E2:E" & lastRow & ")"
    Range("A2:E100").Sort Key1:=Range("B2"), Order1:=xlDescending, Header:=xlNo
    Range("A1:E1").EntireRow.Insert
    Call WriteSummary(ws, items:=lastRow - 1)
    Debug.Print "report done", Timer
    Application.Calculation = xlCalculationAutomatic
End Sub

Private Function WriteSummary(ws As Object, ParamArray items()) As Boolean
    ws.Cells(1, 7) = UBound(items)
    WriteSummary = True
End Function
)vba";
  // Records print grouped by kind, not in source order: types, constants, variables, warnings,
  // then the procedures. Identifiers are lower-cased, while the module name and string literals
  // keep their case. One Const line with two names gives two records. A missing part prints as
  // "-", such as the Step of the For loop, and -1 is a negation of the literal 1, hence Neg(1).
  // The last argument of the range writes tells the two properties apart: .Value gives false and
  // .Formula gives true.
  EXPECT_EQ(module_tree(source), R"tree(module "ReportMacro" class=0 explicit=1 base=1 compare=2
type regiontotal [name As string, amount As currency, months(1 To 12) As double]
const report_sheet As string = "Report" Private
const tax_rate = 0.2 Public
const unused = 3 Public
var module totals[1 To 12] As double Private
var module regioncount As long Private
var module lastrun Public
var module declare As long Public
warning "Module-level statement starting with 'defint' is not recognized and was skipped"
sub buildreport(Optional title As string = "Sales", ByVal Optional rowcount As long = Neg(1)) Public in ReportMacro
  Sequence([DimTyped(ws, worksheet), DimVariant(lastrow, long), DimVariant(i, long)])
  Sequence([DimVariant(region, string), DimVariant(amount, double)])
  ApplicationPropertyWrite(screenupdating, False)
  CalculationWrite(xlcalculationmanual)
  SetVariable(ws, MethodCall(worksheets, ["Report"], thisworkbook))
  SheetRangeWrite("A1", WorksheetVar(ws), Concat(Concat(title, " "), Call(format, [date, "yyyy-mm"])), false)
  Assign(lastrow, CellsEnd(RowsCount, 1, 0, false))
  ForNext(i, 2, lastrow, -)
    Assign(region, SheetCellsRead("Data", i, 1))
    Assign(amount, Mul(SheetCellsRead("Data", i, 3), Add(1, tax_rate)))
    If(Gt(amount, 0))
      IndexedAssign(totals, [Call(month, [SheetCellsRead("Data", i, 2)])], Add(Call(totals, [1]), amount))
    CellsWrite(i, 5, Call(round, [amount, 2]))
  RangeWrite("E1", Concat(Concat("=SUM(E2:E", lastrow), ")"), true)
  RangeSort("A2:E100", [key1:=Call(range, ["B2"]), order1:=xldescending, header:=xlno])
  RangeInsert("A1:E1", false)
  ProcCall(writesummary, [ws, items:=Sub(lastrow, 1)])
  DebugPrint(["report done", timer])
  CalculationWrite(xlcalculationautomatic)
function writesummary(ws As object, ParamArray items()) As boolean Private in ReportMacro
  ObjectCellsWrite(WorksheetVar(ws), 1, 7, Call(ubound, [items]))
  Assign(writesummary, True)
)tree");
}

// An exported class module with its header, Implements, class variables, an Event line and
// Property Get, Let and Set blocks.
TEST(ModuleParser, ClassWithProperties) {
  // Of the VERSION to END header the tree keeps nothing but class=1, and the name comes from the
  // Attribute VB_Name line after it. The other Attribute lines vanish without a warning.
  const std::string source = R"vba(VERSION 1.0 CLASS
BEGIN
  MultiUse = -1  'True
END
Attribute VB_Name = "Account"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = False
Attribute VB_Exposed = False
Option Explicit
Implements IAccount

Private m_balance As Currency
Private m_owner As String
Private m_history As New Collection
Public Event Changed(ByVal amount As Currency)

Private Sub Class_Initialize()
    m_balance = 0
End Sub

Public Property Get Balance() As Currency
    Balance = m_balance
End Property

Public Property Let Owner(ByVal value As String)
    If Len(value) = 0 Then Err.Raise 5, "Account", "owner required"
    m_owner = value
End Property

Public Property Set History(ByVal c As Collection)
    Set m_history = c
End Property

Public Sub Deposit(ByVal amount As Currency)
    m_balance = m_balance + amount
    m_history.Add amount, CStr(m_history.Count + 1)
    RaiseEvent Changed(amount)
End Sub

Private Function IAccount_Total() As Currency
    IAccount_Total = Me.Balance
End Function
)vba";
  // Property blocks print after the subs and functions, although Balance, Owner and History come
  // before Deposit in the source. The two trailing "-" of CollectionAdd are the Before and After
  // arguments that the call leaves out. RaiseEvent does not fail the parse: it becomes an
  // Unsupported statement that carries its message and the parsed argument, so the statements
  // around it are kept. The single-line If without Else gives the same nested form as a block If.
  EXPECT_EQ(module_tree(source), R"tree(module "Account" class=1 explicit=1 base=0 compare=0
implements iaccount
var class m_balance As currency Private
var class m_owner As string Private
var class m_history As New collection Private
var class event As currency Public
sub class_initialize() Private in Account
  Assign(m_balance, 0)
sub deposit(ByVal amount As currency) Public in Account
  Assign(m_balance, Add(m_balance, amount))
  CollectionAdd(m_history, amount, Call(cstr, [Add(PropertyRead(m_history, count), 1)]), -, -)
  Unsupported("'raiseevent' as a bare statement (no Call keyword or parentheses) is not supported and was skipped", raiseevent, [Call(changed, [amount])])
function iaccount_total() As currency Private in Account
  Assign(iaccount_total, PropertyRead(me, balance))
property get balance() As currency Public in Account
  Assign(balance, m_balance)
property let owner(ByVal value As string) Public in Account
  If(Eq(Call(len, [value]), 0))
    ErrRaise(5, "Account", "owner required", -, -)
  Assign(m_owner, value)
property set history(ByVal c As collection) Public in Account
  SetVariable(m_history, Variable(c))
)tree");
}

// Every loop form, Select Case, and every On Error, Resume and Err form.
TEST(ModuleParser, EveryLoopAndErrorForm) {
  // The two handlers cover both label layouts: fail: stands alone on its line, while handler:
  // shares its line with Resume. The tree shows them alike, as a Label in the flat statement list
  // with the handler's statements after it. The first For loop puts header, body and Next on one
  // line, joined by colons.
  const std::string source = R"vba(Attribute VB_Name = "Flow"
Sub Loops()
    Dim i As Long, j As Long, n As Long, k, d As New Scripting.Dictionary
    For i = 1 To 10 Step 2: n = n + i: Next
    For j = 10 To 1 Step -1
        If j = 5 Then Exit For
    Next j
    For Each k In d.Keys
        Debug.Print k
    Next
    For Each c In Range("a1:b3")
        c.Value = 0
    Next c
    Do While n > 0
        n = n - 1
    Loop
    Do
        n = n + 1
        If n > 3 Then Exit Do
    Loop Until n >= 10
    While n > 0
        n = n - 2
    Wend
    Select Case n
        Case Is < 0: Debug.Print "neg"
        Case 0
        Case 1 To 9, 11
            Debug.Print "small"
        Case Else
            Debug.Print "big"
    End Select
End Sub

Function Safe(x) As Variant
    On Error GoTo fail
    Safe = 1 / x
    On Error Resume Next
    Safe = Safe * 2
    If Err.Number <> 0 Then Err.Clear
    On Error GoTo 0
    Exit Function
fail:
    Safe = Err.Description
    Resume Next
End Function

Sub Retry()
    On Error GoTo handler
    Err.Raise vbObjectError + 513, "Retry", "boom"
    Exit Sub
handler: Resume
End Sub
)vba";
  // While...Wend and Do While...Loop give the same DoLoop. Its first slot is the test before the
  // body and its second the test after it, so Loop Until n >= 10 prints as DoLoop(-, Until(...)).
  // On Error Resume Next is OnError(1) and On Error GoTo 0 is OnError(0), whereas a label gives
  // OnErrorGoTo. Resume(true) is Resume Next and Resume(false) is plain Resume. Case 0 has no
  // statements but keeps its branch, since dropping it would send 0 to Case Else. retry prints
  // before safe because subs come before functions.
  EXPECT_EQ(module_tree(source), R"tree(module "Flow" class=0 explicit=0 base=0 compare=0
sub loops() Public in Flow
  Sequence([DimVariant(i, long), DimVariant(j, long), DimVariant(n, long), DimVariant(k), DimNew(d, scripting.dictionary, NewDictionary)])
  ForNext(i, 1, 10, 2)
    Assign(n, Add(n, i))
  ForNext(j, 10, 1, Neg(1))
    If(Eq(j, 5))
      ExitFor
  ForEach(k, Keys(d))
    DebugPrint([k])
  ForEach(c, Range("A1:B3"))
    ObjectMemberWrite(c, value, 0)
  DoLoop(While(Gt(n, 0)), -)
    Assign(n, Sub(n, 1))
  DoLoop(-, Until(Ge(n, 10)))
    Assign(n, Add(n, 1))
    If(Gt(n, 3))
      ExitDo
  DoLoop(While(Gt(n, 0)), -)
    Assign(n, Sub(n, 2))
  SelectCase(n)
    Case [Is(Lt, 0)]
      DebugPrint(["neg"])
    Case [0]
    Case [Range(1, 9), 11]
      DebugPrint(["small"])
    Case Else
      DebugPrint(["big"])
sub retry() Public in Flow
  OnErrorGoTo(handler)
  ErrRaise(Add(vbobjecterror, 513), "Retry", "boom", -, -)
  ExitSub
  Label(handler)
  Resume(false)
function safe(x) As variant Public in Flow
  OnErrorGoTo(fail)
  Assign(safe, Div(1, x))
  OnError(1)
  Assign(safe, Mul(safe, 2))
  If(Ne(ErrNumber, 0))
    ErrClear
  OnError(0)
  ExitFunction
  Label(fail)
  Assign(safe, ErrDescription)
  Resume(true)
)tree");
}

// Each row is a small module whose printed form is compared whole, so an extra or missing warning
// fails the row just as a wrong record does.
TEST(ModuleParser, ModuleLevelLines) {
  struct Case {
    std::string source;
    // Positions are start and end offsets, with the end excluded. A skipped line's span includes
    // its newline: "BEGIN\n" is 0-6 and "END\n" is 6-10. A Type's span stops right after End Type,
    // so type p ends at 91 and, past the newline, type q starts at 92.
    std::string expected;
  };
  // Some lines are dropped silently and others with a warning, and the rows fix which. An Option
  // line whose value the parser does not take leaves the setting at 0 without a warning, and so do
  // the stray 7 garbage inside a Type and the text after Implements IFoo. An unknown statement
  // such as x = 5 does warn. BEGIN counts as a header after a VERSION line; on its own it is an
  // unknown statement too. Enum members become constants that carry the enum's name. Text left
  // after End Sub is its own skipped line: in the row with x = 1 it starts at the colon, offset
  // 15, and runs to 23.
  const std::vector<Case> cases = {
      {"", "module - class=0 explicit=0 base=0 compare=0\n"},
      {"\n\n' only a comment\n", "module - class=0 explicit=0 base=0 compare=0\n"},
      {"Attribute VB_Name = \"Module1\"\nOption Explicit\n",
       "module \"Module1\" class=0 explicit=1 base=0 compare=0\n"},
      // The header block of an exported class is dropped; variables after it are class variables.
      {"VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = \"C\"\nPrivate a As Long\n",
       "module \"C\" class=1 explicit=0 base=0 compare=0\nvar class a As long Private\n"},
      {"Private a\nVERSION 1.0 CLASS\nDim b\n",
       "module - class=1 explicit=0 base=0 compare=0\nvar module a Private\nvar class b Private\n"},
      {"BEGIN\nEND\n",
       "module - class=0 explicit=0 base=0 compare=0\n"
       "warning @0-6 \"Module-level statement starting with 'begin' is not recognized and was skipped\"\n"
       "warning @6-10 \"Module-level statement starting with 'end' is not recognized and was skipped\"\n"},
      {"x = 5\nOption Compare Database\nOption Base x\nOption Private Module\n",
       "module - class=0 explicit=0 base=0 compare=0\n"
       "warning @0-6 \"Module-level statement starting with 'x' is not recognized and was skipped\"\n"},
      {"Option Compare Binary\nOption Base 1\n", "module - class=0 explicit=0 base=1 compare=1\n"},
      {"Public a As Long, b() As String\nPrivate x As New Collection\nDim d(1 To 3, 5) As Long\n"
       "Dim v()\nPrivate Enum Colors\n  Red = 1\n  Green\nEnd Enum\nEnum Sizes: Small: End Enum\n",
       "module - class=0 explicit=0 base=0 compare=0\nconst red = 1 Private enum colors\n"
       "const green Private enum colors\nconst small Public enum sizes\nvar module a As long Public\n"
       "var module b[] As string Public\nvar module x As New collection Private\nvar module d[1 To 3, 5] As long Private\n"
       "var module v[] Private\n"},
      {"Const a = 1, b = 2\nPublic Const c As Excel.Range = 3\nPrivate Const d As Long = 4\nImplements IFoo: x\n",
       "module - class=0 explicit=0 base=0 compare=0\nimplements ifoo\nconst a = 1 Public\nconst b = 2 Public\n"
       "const c As range = 3 Public\nconst d As long = 4 Private\n"},
      {"Sub Main()\nEnd Sub\nSub Main()\nEnd Sub\n"
       "Sub X(ByVal Optional n As Long = 5, a, ByRef b As Variant, Optional c, ParamArray d() As Variant)\nEnd Sub\n",
       "module - class=0 explicit=0 base=0 compare=0\nsub main() Public\nsub main() Public\n"
       "sub x(ByVal Optional n As long = 5, a, ByRef b As variant, Optional c, ParamArray d() As variant) Public\n"},
      {"Sub P(a b, Optional ByRef c)\nEnd Sub\n",
       "module - class=0 explicit=0 base=0 compare=0\nsub p(a, b, Optional c) Public\n"},
      {"Sub Q(Optional ByVal n As Long = 5, Optional ByRef m)\nEnd Sub\n",
       "module - class=0 explicit=0 base=0 compare=0\nsub q(ByVal Optional n As long = 5, Optional m) Public\n"},
      // Static after a visibility makes the procedure Static; a Static variable line does not.
      {"Public Static Sub S()\nEnd Sub\nFriend Function F()\nEnd Function\nPrivate Property Get G()\nEnd Property\n"
       "Static Function H()\nEnd Function\nStatic k\nSub T()\nEnd Sub\n",
       "module - class=0 explicit=0 base=0 compare=0\nvar module k Public\nsub s() Public Static\nsub t() Public\n"
       "function f() Friend\nfunction h() Public Static\nproperty get g() Private\n"},
      // An Attribute VB_Name without its string is ignored; a later one wins.
      {"Attribute VB_Name =\nSub A()\nEnd Sub\nAttribute VB_Name = \"Z\"\n",
       "module \"Z\" class=0 explicit=0 base=0 compare=0\nsub a() Public in Z\n"},
      {"Sub A()\nEnd Sub: x = 1\n:\n",
       "module - class=0 explicit=0 base=0 compare=0\n"
       "warning @15-23 \"Module-level statement is not recognized and was skipped\"\n"
       "warning @23-25 \"Module-level statement is not recognized and was skipped\"\nsub a() Public\n"},
      {"Type P\n  x As Long\n  y\n  z(1 To 5) As Long\n  7 garbage\n  s As Scripting.Dictionary\nEnd Type\nType Q\nEnd Type",
       "module - class=0 explicit=0 base=0 compare=0\n"
       "type p @0-91 [x As long, y As variant, z(1 To 5) As long, s As scripting.dictionary]\ntype q @92-107 []\n"},
  };
  // The source is streamed into the failure message because the rows share one EXPECT_EQ and its
  // line number alone would not tell which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(module_tree(c.source, PrintOptions{.spans = true}), c.expected) << c.source;
  }
}

// Checks the record fields directly, since the printed form hides some differences, such as
// whether a missing type is stored as an empty value.
TEST(ModuleParser, ProcedureRecords) {
  auto m = tokenize(
      "Attribute VB_Name = \"Tools\"\n"
      "Private Function Area(ByVal w As Double, Optional h = 2) As Double\n  Area = w * h\nEnd Function\n"
      "Property Let Size(ByVal Optional v As Long = 1)\nEnd Property\n"
      "Property Set Target(ByRef r)\nEnd Property\n");
  // The ASSERT forms matter here: the lines below dereference m and index into its lists, so the
  // test has to stop if the parse failed or a list has another size.
  ASSERT_TRUE(m.has_value()) << m.error();
  ASSERT_EQ(m->functions.size(), 1u);
  const FunctionProcedure& f = m->functions[0];
  // Procedure and type names are stored in lower case, but module_name keeps the spelling of the
  // Attribute line, "Tools". A comparison between the two kinds of name has to allow for that.
  EXPECT_EQ(f.name, "area");
  EXPECT_EQ(f.visibility, Visibility::Private);
  EXPECT_EQ(f.return_type, "double");
  EXPECT_EQ(f.module_name, "Tools");
  // param_names, param_types and params run in parallel: index 1 is h in all three.
  EXPECT_EQ(f.param_names, (std::vector<std::string>{"w", "h"}));
  EXPECT_EQ(f.param_types[0], "double");
  // A parameter without As has no type at all. This differs from a Type field, where a missing As
  // is recorded as variant.
  EXPECT_FALSE(f.param_types[1].has_value());
  EXPECT_EQ(f.params[0].kind, ParamKind::ByVal);
  // kNoExpr marks a parameter without a default, so test for it before using default_value as an
  // expression id.
  EXPECT_EQ(f.params[0].default_value, kNoExpr);
  EXPECT_EQ(f.params[1].kind, ParamKind::Optional);
  // The default is stored as an id into the module's own expression pool, so it can be printed or
  // evaluated only together with m->tree.exprs.
  EXPECT_EQ(expr_text(m->tree.exprs, f.params[1].default_value), "2");
  ASSERT_EQ(m->properties.size(), 2u);
  EXPECT_EQ(m->properties[0].kind, PropertyKind::Let);
  // ByVal and Optional together form one combined kind, so code that looks for Optional alone
  // would miss this parameter. The order of the two words does not matter: the module-level rows
  // print Optional ByVal n and ByVal Optional n alike.
  EXPECT_EQ(m->properties[0].params[0].kind, ParamKind::OptionalByVal);
  EXPECT_EQ(m->properties[1].kind, PropertyKind::Set);
  // A written ByRef is kept as its own kind, but not next to Optional: Optional ByRef c in the
  // rows above prints as plain Optional.
  EXPECT_EQ(m->properties[1].params[0].kind, ParamKind::ByRef);
  EXPECT_FALSE(m->properties[1].return_type.has_value());
  // Property blocks go into their own list and are not repeated among the subs.
  EXPECT_TRUE(m->subs.empty());
}

// A statement's span runs up to the start of the next token that is not a separator, which takes
// in colons, newlines and indentation. Code that cuts source text by these spans gets that
// trailing space as well.
TEST(ModuleParser, StatementSpans) {
  // Statements sharing a line meet: the first ends where the second begins. A compound statement
  // covers its closing line.
  const std::string source = "Sub t()\n  a = 1: b = 2\n  If a Then\n    c = 3\n  End If\n  d = 4\nEnd Sub\n";
  // "Sub t()\n" takes offsets 0 to 7 and two spaces follow, so a = 1 starts at 10. Its text ends
  // at 15, but the span reaches 17, where b begins after the colon and space. The If starts at 25,
  // and its End If line ends at 53; with the newline and indentation its span reaches 56, the
  // start of d.
  EXPECT_EQ(module_tree(source, PrintOptions{.spans = true}),
            "module - class=0 explicit=0 base=0 compare=0\n"
            "sub t() Public\n"
            "  @10-17 Assign(a, 1)\n"
            "  @17-25 Assign(b, 2)\n"
            "  @25-56 If(a)\n"
            "    @39-47 Assign(c, 3)\n"
            "  @56-62 Assign(d, 4)\n");

  // An ElseIf clause runs from ElseIf to the end of its Then; statements of a single-line
  // branch end where the colon or Else after them starts.
  EXPECT_EQ(module_tree("Sub t()\nIf a Then\n  x = 1\nElseIf b Then\n  x = 2\nElse\n  x = 3\nEnd If\n"
                        "If a Then y = 1: z = 2 Else w = 3\nEnd Sub",
                        PrintOptions{.spans = true}),
            "module - class=0 explicit=0 base=0 compare=0\n"
            "sub t() Public\n"
            "  @8-68 If(a)\n"
            "    @20-26 Assign(x, 1)\n"
            "  ElseIf\n"
            "    @26-39 If(b)\n"
            "      @42-48 Assign(x, 2)\n"
            "  Else\n"
            "    @55-61 Assign(x, 3)\n"
            "  @68-102 If(a)\n"
            "    @78-83 Assign(y, 1)\n"
            "    @85-91 Assign(z, 2)\n"
            "  Else\n"
            "    @96-101 Assign(w, 3)\n");

  // The last statement of a token list ends at the start of its Eof.
  auto tokens = lex_vba_source("x = 1\ny = 2");
  ASSERT_TRUE(tokens.has_value());
  // The block parser is driven directly here because a procedure parsed by tokenize has End Sub
  // after its last statement and so cannot show a block that runs into Eof.
  ParserCursor cursor(*tokens);
  SyntaxTree tree;
  // The input holds no Next. The block then ends at Eof, and that is not an error at this level.
  auto block = parse_block_until(cursor, tree, BlockEnd::Next);
  ASSERT_TRUE(block.has_value());
  ASSERT_EQ(block->count, 2u);
  // "x = 1\n" is 6 characters, so y starts at 6, and its 5 characters end at 11, which is also the
  // length of the source.
  EXPECT_EQ(tree.stmts.block(*block)[1].span_start, 6u);
  EXPECT_EQ(tree.stmts.block(*block)[1].span_end, 11u);
}

// Statements and expressions refer to each other by ids into the pools of one SyntaxTree. Copying
// a block into another tree therefore has to copy all it reaches and renumber the ids.
TEST(ModuleParser, CopiesAreIndependent) {
  // Nests With, For, Do and Select Case and adds case ranges, an argument list, a Static Dim and a
  // Union, so that the copy has to follow many kinds of child link. A kind it forgot would change
  // the printed text.
  const std::string source =
      "Sub t()\n  With Range(\"A1:B2\")\n    For i = 1 To 3\n      Do While x\n"
      "        Select Case i\n          Case 1, Is > 2: .Value = Array(i, \"s\")\n"
      "          Case Else: Static Dim a(1 To 2), b As New Foo\n        End Select\n      Loop\n"
      "    Next\n  End With\n  Set r = Union(Range(\"A1\"), r).Areas(1)\nEnd Sub\n";
  auto parsed = tokenize(source);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Held by pointer so that the source can be destroyed halfway through the test, while its copies
  // live on.
  auto original = std::make_unique<ParsedModule>(std::move(*parsed));
  // Printed before any copying, so it also shows whether the copies below disturb the source.
  const std::string printed = module_text(*original);

  // A block copied into another tree prints the same and survives the source tree.
  SyntaxTree other;
  other.exprs.add_text("unrelated");  // different offsets than the source
  // Since other already holds "unrelated", a text offset carried over unchanged would point at the
  // wrong characters. In an empty tree it could match by luck.
  const StmtBlock copied = copy_block(original->tree, original->subs[0].body, other);
  // Within the same tree as well.
  const StmtBlock self_copy = copy_block(original->tree, original->subs[0].body, original->tree);
  // Source and destination are one tree in this copy, so it adds to the same pools it reads from.
  // The original body has to print as before, too.
  EXPECT_EQ(block_text(original->tree, self_copy), block_text(original->tree, original->subs[0].body));

  // The tree now also holds the self-copied block, but no procedure refers to it, so the module
  // still prints the same text.
  ParsedModule whole = *original;  // the module copies as a value
  // From here on, a copy that still pointed into the source would read freed memory.
  original.reset();
  EXPECT_EQ(module_text(whole), printed);
  // The copied block is the body alone, so the sub line is added by hand and the body printed at
  // depth 1. The substr drops the module line in front of the sub.
  EXPECT_EQ("sub t() Public\n" + block_text(other, copied, {}, 1), printed.substr(printed.find("sub t")));
}


}  // namespace
}  // namespace vorpane
