// Statement shapes inside a procedure body, checked through the printed tree.
#include "parser/object_model_stmt_parser.h"
#include "parser/stmt_print.h"
#include "parser/tokenize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// The printed body of a Sub holding `lines` (without the final newline), or "error: message".
std::string body(std::string_view lines) {
  // The statements need a procedure around them, and the newline before End Sub closes the last
  // one, so a case can be given without it. A syntax error anywhere in the text replaces the whole
  // result with the error message. The printed block ends in a newline; one character is removed
  // so expected texts need none, and the empty check is needed because pop_back on an empty string
  // is undefined.
  const std::string source = "Sub t()\n" + std::string(lines) + "\nEnd Sub\n";
  auto r = tokenize(source);
  if (!r) return "error: " + r.error();
  std::string out = block_text(r->tree, r->subs.at(0).body);
  if (!out.empty()) out.pop_back();
  return out;
}

// Expected text holds one statement per line, with two more spaces for each level of nesting. A
// dash stands for an optional part that was not given. Names print in lower case, while string
// values mostly keep the case they were typed in.
struct StmtCase {
  std::string source;
  std::string expected;
};

// Each source becomes the body of its own Sub, so a label or an unfinished block in one row cannot
// affect the next. Because body returns failures as text, a row can expect a syntax error like any
// other result.
void check_stmts(const std::vector<StmtCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;
}

// The warning statement of a word that no dispatcher knows; `call` is what follows it when the
// rest reads as an argument list (the possible call without Call), as the printer shows it.
std::string bare(std::string_view name, std::string_view call = "") {
  // Nothing is inserted between the message and `call`, so a caller passes it with its leading
  // comma: bare("shell", ", shell, [1]") ends in ...skipped", shell, [1]). The closing quote
  // belongs to the fixed text, which keeps the call outside the message. The name must already be
  // in lower case, as the parser prints it.
  return "Unsupported(\"'" + std::string(name) +
         "' as a bare statement (no Call keyword or parentheses) is not supported and was skipped\"" +
         std::string(call) + ")";
}

// A keyword followed by = is still a variable, as for = 3 shows. An unknown word is a warning that
// also records a possible call when the rest reads as an argument list; "1 2" or a trailing comma
// spoils that, leaving the message alone. A stray Next is different: it fails the whole procedure.
// A space before a single parenthesised argument passes it by value, while Call with the same
// parentheses does not.
TEST(StmtParser, AssignmentsCallsAndLabels) {
  // Parentheses decide what = means: obj.Prop(1) = 2 writes a member, but in obj.Prop 1 = 2 the
  // argument is the comparison Eq(1, 2). The first slot of MemberLet and ObjectMethodCall holds a
  // name when the object is a plain variable, and a dash when it is a longer expression. In
  // Debug.Print a semicolon between values leaves an OmittedArg, and a trailing separator leaves
  // nothing. A worksheet function used as a statement is assigned to the name _ so that it is
  // still evaluated.
  check_stmts({
      {"x = 1", "Assign(x, 1)"},
      {"for = 3", "Assign(for, 3)"},
      {"Let x = 1", "Assign(x, 1)"},
      {"Let a(1) = 2", "IndexedAssign(a, [1], 2)"},
      {"Let r.Value = 5", "ObjectMemberWrite(r, value, 5)"},
      {"Let x", bare("let", ", let, [x]")},
      {"Let Foo x = 1", bare("let")},
      {"DoSomething", bare("dosomething", ", dosomething, []")},
      {"DoSomething 1, 2", bare("dosomething", ", dosomething, [1, 2]")},
      {"DoSomething b:=1, -2", bare("dosomething", ", dosomething, [b:=1, Neg(2)]")},
      {"DoSomething 1 2", bare("dosomething")},
      {"DoSomething 1,", bare("dosomething")},
      {"Shell \"calc.exe\"", bare("shell", ", shell, [\"calc.exe\"]")},
      {"Open \"f\" For Output As 1", bare("open")},
      {"next", "error: Next without For"},
      {"Call DoSomething", "ProcCall(dosomething, [])"},
      {"Call DoSomething(1, 2)", "ProcCall(dosomething, [1, 2])"},
      {"Call DoSomething(a:=1, 3)", "ProcCall(dosomething, [a:=1, 3])"},
      {"DoSomething(1, 2)", "ProcCall(dosomething, [1, 2])"},
      {"DoSomething (x)", "ProcCall(dosomething, [x], by value)"},
      {"Call DoSomething(x)", "ProcCall(dosomething, [x])"},
      {"DoSomething()", "ProcCall(dosomething, [])"},
      {"x(1, 2) = 3", "IndexedAssign(x, [1, 2], 3)"},
      {"x(1).name = \"a\"", "ArrayElementAssign(x, [1], name, \"a\")"},
      // A method of the object x(1) gives, or (on an array of records) the field read it looks like:
      // decided when it runs.
      {"x(1).name", "ObjectMethodCall(x, name, [])"},
      {"x(1, 2).add 5, \"k\"", "CollectionAdd(x, 5, \"k\", -, -)"},
      {"x(1).name.other", "Unsupported(\"'x(...).name' read without assignment has no effect\")"},
      // A longer path on the object x(1) gives, written or with arguments, is a chain of members.
      {"F().Cells(2, 1).Value = 5", "MemberLet(-, value, [], 5)"},
      {"D().Item(\"k\") = 7", "MemberLet(-, item, [\"k\"], 7)"},
      {"x(1).Offset(1).Select", "ObjectMethodCall(-, select, [])"},
      {"x(1).Inner.Size = 5", "MemberLet(-, size, [], 5)"},
      {"D()(\"k\") = 8", "MemberLet(-, item, [\"k\"], 8, default member)"},
      {"a(1)(2) = 3", "MemberLet(-, item, [2], 3, default member)"},
      {"r.Value = 5", "ObjectMemberWrite(r, value, 5)"},
      {"Err.Number = 5", "ObjectMemberWrite(err, number, 5)"},
      {"r.Font.Bold = True", "ElementFieldAssign(r, [font, bold], True)"},
      {"r.Select", "ObjectMethodCall(r, select, [])"},
      {"d.RemoveAll", "ObjectMethodCall(d, removeall, [])"},
      // A member alone is a call of it without arguments.
      {"ws.Delete", "ObjectMethodCall(ws, delete, [])"},
      {"b.Fill", "ObjectMethodCall(b, fill, [])"},
      {"ThisWorkbook.Save", "ObjectMethodCall(thisworkbook, save, [])"},
      {"p.Pos.X", "Unsupported(\"'p.pos.x' read without assignment has no effect\")"},
      {"a.b.c(1) = 2", "MemberLet(-, c, [1], 2)"},
      {"obj.DoIt 1, \"a\"", "ObjectMethodCall(obj, doit, [1, \"a\"])"},
      {"obj.DoIt(1)", "ObjectMethodCall(obj, doit, [1])"},
      {"obj.Prop(1) = 2", "MemberLet(obj, prop, [1], 2)"},
      {"obj.Prop 1 = 2", "ObjectMethodCall(obj, prop, [Eq(1, 2)])"},
      {"handler:", "Label(handler)"},
      {"handler: x = 1", "Label(handler)\nAssign(x, 1)"},
      {"a = 1 : : b = 2", "Assign(a, 1)\nAssign(b, 2)"},
      {"GoTo done", "GoTo(done)"},
      {"MsgBox \"a\", vbOKOnly, \"t\"", "MsgBox(\"a\")"},
      {"MsgBox(\"a\")", "MsgBox(\"a\")"},
      {"Debug.Print", "DebugPrint([])"},
      {"Debug.Print a, b,", "DebugPrint([a, b])"},
      {"Debug.Print a;", "DebugPrint([a])"},
      {"Debug.Print a; b", "DebugPrint([a, OmittedArg, b])"},
      {"Debug.Assert x > 0", "DebugAssert(Gt(x, 0))"},
      {"Debug.Flush", "Unsupported(\"unknown Debug member\")"},
      {"WorksheetFunction.Sum(1, 2)", "Assign(_, Call(wsf_sum, [1, 2]))"},
      {"Application.WorksheetFunction.Max(a)", "Assign(_, Call(wsf_max, [a]))"},
  });
}

// The declared type picks the node: no type, Variant and the simple types give DimVariant, object
// types give DimTyped, and New gives DimNew with what to create. Arrays split the same way into
// DimArray and DimTypedArray. A single name yields its node directly; several on one line are
// wrapped in a Sequence in source order, and Static wraps that whole result.
TEST(StmtParser, Declarations) {
  // Some written detail does not reach the printed tree: the length in String * 10, the Excel.
  // before Range, and the type after ReDim. Scripting.Dictionary keeps its prefix. Bounds print as
  // written, so b(3) stays [3] with no lower bound filled in, and v() has an empty list. The flag
  // of ReDim is true for Preserve. Private x As Long gives NoOp, whereas Public Dim y declares y.
  check_stmts({
      {"Dim a", "DimVariant(a)"},
      {"Dim a, b(1 To 3) As Long, c As New Collection, d As Worksheet",
       "Sequence([DimVariant(a), DimArray(b, [1 To 3], long), DimNew(c, collection, NewCollection), "
       "DimTyped(d, worksheet)])"},
      {"Dim a, b(3), c As New Collection",
       "Sequence([DimVariant(a), DimArray(b, [3]), DimNew(c, collection, NewCollection)])"},
      {"Dim s As String * 10", "DimVariant(s, string)"},
      {"Dim n As Long", "DimVariant(n, long)"},
      {"Dim v As Variant", "DimVariant(v)"},
      {"Dim o As Object", "DimTyped(o, object)"},
      {"Dim r As Excel.Range", "DimTyped(r, range)"},
      {"Dim d As New Scripting.Dictionary", "DimNew(d, scripting.dictionary, NewDictionary)"},
      {"Dim k As New Klass", "DimNew(k, klass, NewClass(klass))"},
      {"Dim v()", "DimArray(v, [])"},
      {"Dim m(1 To 3, 5) As Double", "DimArray(m, [1 To 3, 5], double)"},
      {"Dim w(2) As Widget", "DimTypedArray(w, [2], widget)"},
      {"Dim o(2) As Object", "DimTypedArray(o, [2], object)"},
      {"Static Dim a, b", "StaticDeclare(Sequence([DimVariant(a), DimVariant(b)]))"},
      {"Static n As Long", "StaticDeclare(DimVariant(n, long))"},
      {"Static c As New Collection", "StaticDeclare(DimNew(c, collection, NewCollection))"},
      {"Private x As Long", "NoOp"},
      {"Public Dim y", "DimVariant(y)"},
      {"Public Const k = 1", "ConstDeclare(k, 1)"},
      {"Const k As Long = 3", "ConstDeclare(k, 3, long)"},
      {"Const a = 1, b As String = \"x\"", "Sequence([ConstDeclare(a, 1), ConstDeclare(b, \"x\", string)])"},
      {"ReDim Preserve a(1 To n)", "ReDim(a, [1 To n], true)"},
      {"ReDim a(3, 4) As Long", "ReDim(a, [3, 4], false)"},
      {"Erase a", "Erase(a)"},
  });
}

// The right side must be a form the parser models as an object. Otherwise the statement is kept as
// a warning, and parsing goes on: the message names the leading word when there is one
// (createobject) and says <expression> for a value like 5. The left side may be a variable, a
// member with or without arguments, or an array element, each with its own node.
TEST(StmtParser, SetForms) {
  // Nothing is not special here: it arrives as a variable of that name. A chain nests with its
  // last step outermost, so Areas(2) encloses SpecialCells, which encloses the range; the dash
  // inside SpecialCells is its second argument, left out. For a member write starting with a dot
  // the object slot is a dash, since the object comes from the surrounding With.
  check_stmts({
      {"Set x = Nothing", "SetVariable(x, Variable(nothing))"},
      {"Set ws = Worksheets(\"a\")", "SetVariable(ws, MethodCall(worksheets, [\"a\"], thisworkbook))"},
      {"Set r = Range(\"a1\")", "SetVariable(r, Range(\"A1\"))"},
      {"Set x = y.z(1)", "SetVariable(x, MethodCall(z, [1], y))"},
      {"Set c = New Collection", "SetVariable(c, NewCollection)"},
      {"Set r = Range(\"A1:B9\").SpecialCells(xlCellTypeConstants).Areas(2)",
       "SetVariable(r, Areas(SpecialCells(Range(\"A1:B9\"), xlcelltypeconstants, -), 2))"},
      {"Set x = 5",
       "Unsupported(\"'Set x = <expression> ...' targets an unmodeled object expression and was "
       "skipped\")"},
      {"Set fso = CreateObject(\"Scripting.FileSystemObject\")",
       "Unsupported(\"'Set fso = createobject ...' targets an unmodeled object expression and was "
       "skipped\")"},
      {"Set .Target = Range(\"A1\")", "MemberSet(-, target, [], Range(\"A1\"))"},
      {"Set obj.Items(2) = New Collection", "MemberSet(obj, items, [2], NewCollection)"},
      {"Set arr(1, 2) = c", "ObjectArraySet(arr, [1, 2], Variable(c))"},
  });
}

// What follows Then selects the form. A statement on the same line makes a single-line If that
// ends with the line; a line break or a colon right after Then opens a block that needs End If. A
// line continuation does not count as a break, so an If spread over three physical lines with _ is
// still single-line.
TEST(StmtParser, IfForms) {
  // On one line an Else belongs to the nearest If, and the statements after it stay in that
  // branch: both e = 3 and f = 4 land in the inner Else. There, Else If starts a nested If inside
  // the Else branch. In a block, Else If reads the same as ElseIf: both join the ElseIf list, and
  // one End If closes everything. A branch that is no statement, such as 5, becomes a warning
  // inside the If instead of failing the parse.
  check_stmts({
      {"If a Then b = 1 Else b = 2", "If(a)\n  Assign(b, 1)\nElse\n  Assign(b, 2)"},
      {"If a Then b = 1 : c = 2 Else d = 3",
       "If(a)\n  Assign(b, 1)\n  Assign(c, 2)\nElse\n  Assign(d, 3)"},
      {"If a Then b = 1: Else c = 2", "If(a)\n  Assign(b, 1)\nElse\n  Assign(c, 2)"},
      {"If a Then Exit Sub", "If(a)\n  ExitSub"},
      {"If a Then .Value = 1", "If(a)\n  WithMemberWrite(Members([value]), 1)"},
      {"If a Then 5", "If(a)\n  Unsupported(\"single-line 'If ... Then ...' branch isn't a "
                      "recognized statement shape\")"},
      {"If a Then b = 1 Else If c Then d = 2", "If(a)\n  Assign(b, 1)\nElse\n  If(c)\n    Assign(d, 2)"},
      {"If a Then If c Then d = 2 Else e = 3: f = 4",
       "If(a)\n  If(c)\n    Assign(d, 2)\n  Else\n    Assign(e, 3)\n    Assign(f, 4)"},
      {"If a Then For i = 1 To 3: x = i: Next",
       "If(a)\n  " + bare("for") + "\n  Assign(x, i)\n  " + bare("next", ", next, []")},
      {"If a Then: b = 1\nEnd If", "If(a)\n  Assign(b, 1)"},
      {"If a Then\nEnd If", "If(a)"},
      {"If a _\n  Then b = 1 _\n  Else b = 2", "If(a)\n  Assign(b, 1)\nElse\n  Assign(b, 2)"},
      {"If a Then\n x = 1\nElseIf b Then\n x = 2\nElse If c Then\n x = 3\nElse\n x = 4\nEnd If",
       "If(a)\n  Assign(x, 1)\nElseIf\n  If(b)\n    Assign(x, 2)\n  If(c)\n    Assign(x, 3)\nElse\n  Assign(x, 4)"},
      {"If a Then\nElse: x = 1\nEnd If", "If(a)\nElse\n  Assign(x, 1)"},
  });
}

// Do and While loops share one node with two condition slots, the first tested before the body and
// the second after it. While ... Wend fills the first slot, so Exit Do sits inside it like in any
// Do loop.
TEST(StmtParser, Loops) {
  // The name after Next is not compared with the loop variable: Next j closes the loop over i. The
  // fourth ForNext slot is the step and stays a dash when none is written, so the default is not
  // filled in here. ForEach treats d.Keys and d.Items as their own sources and another plain name
  // as a variable. The Exit statements parse without a loop or a Function around them.
  check_stmts({
      {"For i = 1 To 10\nNext j", "ForNext(i, 1, 10, -)"},
      {"For i = n To 1 Step -1\n  s = s + i\nNext", "ForNext(i, n, 1, Neg(1))\n  Assign(s, Add(s, i))"},
      {"For Each c In Range(\"a1:b2\")\nNext c", "ForEach(c, Range(\"A1:B2\"))"},
      {"For Each k In d.Keys\nNext", "ForEach(k, Keys(d))"},
      {"For Each v In d.Items\nNext", "ForEach(v, Items(d))"},
      {"For Each x In arr\nNext", "ForEach(x, Variable(arr))"},
      {"Do\nLoop", "DoLoop(-, -)"},
      {"Do While a < 3\n  a = a + 1\nLoop", "DoLoop(While(Lt(a, 3)), -)\n  Assign(a, Add(a, 1))"},
      {"Do Until a\nLoop While b", "DoLoop(Until(a), While(b))"},
      {"Do\nLoop Until done", "DoLoop(-, Until(done))"},
      {"While a\n  Exit Do\nWend", "DoLoop(While(a), -)\n  ExitDo"},
      {"Do: x = 1: Loop", "DoLoop(-, -)\n  Assign(x, 1)"},
      {"Exit For\nExit Do\nExit Function", "ExitFor\nExitDo\nExitFunction"},
  });
}

// A Case line holds a list that can mix three shapes: a plain value, Range(low, high) for To, and
// Is(operator, value) for a comparison. In Case 1, 2 To 4, Is > 10 they keep their written order.
TEST(StmtParser, SelectCase) {
  // The second row has two Case Else arms: the later one replaces the earlier, so y = 2 is what
  // remains. Case 3 comes after them in the source but prints first, because the Else body is held
  // apart from the list of cases. An arm with no statements is kept, and so is a Select with no
  // arms.
  check_stmts({
      {"Select Case x\nCase 1, 2 To 4, Is > 10\n  y = 1\nCase Is <> 0: y = 2\nEnd Select",
       "SelectCase(x)\n  Case [1, Range(2, 4), Is(Gt, 10)]\n    Assign(y, 1)\n  Case [Is(Ne, "
       "0)]\n    Assign(y, 2)"},
      {"Select Case x\nCase Else\n  y = 1\nCase Else\n  y = 2\nCase 3\nEnd Select",
       "SelectCase(x)\n  Case [3]\n  Case Else\n    Assign(y, 2)"},
      {"Select Case s\nEnd Select", "SelectCase(s)"},
  });
}

// The object after With is stored once in the block's node, and dotted statements inside it are
// kept relative to it, as a member path or with a dash as their object. The parser does not tie
// the two together: a dotted line parses the same way with no With around it, as the single-line
// rows show.
TEST(StmtParser, WithBlocks) {
  // A literal sheet name gives WithSheet with the name in lower case. Objects that are not
  // modelled, such as PageSetup or a bare Worksheets, become Unmodeled rather than an error. In
  // the nested row the inner Item has a dash because its object is that of the outer With. A
  // WithMemberWrite whose value is a dash is a method call, as for .Range("a1").Select; a dotted
  // read with no effect turns into a warning.
  check_stmts({
      {"With Worksheets(\"Data\")\n  .Range(\"a1\").Value = 3\nEnd With",
       "WithSheet(\"data\")\n  WithMemberWrite(Range(\"a1\", [value]), 3)"},
      {"With ws\nEnd With", "With(Variable(ws))"},
      {"With Me\nEnd With", "With(Variable(me))"},
      {"With ActiveSheet: .Cells(1, 2).Value = 3: End With",
       "With(Variable(activesheet))\n  WithMemberWrite(Cells(1, 2, [value]), 3)"},
      {"With ws.Range(\"a1\")\n  .Value = 1\nEnd With",
       "With(Object(MethodCall(range, [\"a1\"], ws)))\n  WithMemberWrite(Members([value]), 1)"},
      {"With ws.Range(\"a1\").Font\n  .Bold = 1\nEnd With",
       "With(Object(MethodCall(range, [\"a1\"], ws)))\n  WithMemberWrite(Members([bold]), 1)"},
      {"With ws.PageSetup\nEnd With", "With(Unmodeled)"},
      {"With New Collection\nEnd With", "With(Unmodeled)"},
      {"With Worksheets\nEnd With", "With(Unmodeled)"},
      {"With Cells(1, 2)\n  .Font.Bold = True\nEnd With",
       "With(Cells(1, 2))\n  WithMemberWrite(Members([font, bold]), True)"},
      {"With Range(\"A1:B2\")\nEnd With", "With(Object(Range(\"A1:B2\")))"},
      {"With Union(Range(\"A1\"), r)\nEnd With", "With(Object(Union([Range(\"A1\"), Variable(r)])))"},
      {"With v(1)\nEnd With", "With(Object(Item(v, 1)))"},
      {"With d.Item(\"k\")\n  With .Item(2)\n  End With\nEnd With",
       "With(Object(Item(d, \"k\")))\n  With(Object(Item(-, 2)))"},
      {".Value = 3", "WithMemberWrite(Members([value]), 3)"},
      {".ClearContents", "ObjectMethodCall(-, clearcontents, [])"},
      {".Font.Bold",
       "Unsupported(\"With-block '.font.bold' read without assignment has no effect\")"},
      {".Range(\"a1\").Select", "WithMemberWrite(Range(\"a1\", [select]), -)"},
      {".Range(\"a1\")", "Unsupported(\"With-block '.range' read without assignment has no effect\")"},
      {". = 3", "Unsupported(\"With-block dotted statement is not recognized and was skipped\")"},
      {".Add x", "CollectionAdd(-, x, -, -, -)"},
      {".Remove \"k\"", "CollectionRemove(-, \"k\")"},
      {".Item(1) = 5", "MemberLet(-, item, [1], 5)"},
      {".Sort 1, 2", "ObjectMethodCall(-, sort, [1, 2])"},
  });
}

// OnError(0) switches handling off and OnError(1) is Resume Next, while a jump to a handler has
// its own node. Line numbers work as labels, so GoTo 10 targets label 10, but 0 after On Error
// GoTo or Resume is not a label.
TEST(StmtParser, ErrorHandling) {
  // The first Resume value is true just for Resume Next, and a label follows if one was given;
  // Resume 0 equals plain Resume. ErrRaise has five slots in the order number, source,
  // description, help file, help context. A skipped position stays a dash, so 5, , "msg" puts the
  // text in the third slot, and a trailing comma adds nothing. The computed On x GoTo a, b is
  // reported as a bare word.
  check_stmts({
      {"On Error GoTo 0", "OnError(0)"},
      {"On Error GoTo 10", "OnErrorGoTo(10)"},
      {"Resume 10", "Resume(false, 10)"},
      {"Resume 0", "Resume(false)"},
      {"GoTo 100", "GoTo(100)"},
      {"On Error GoTo \"x\"", "OnError(0)"},
      {"On Error GoTo handler", "OnErrorGoTo(handler)"},
      {"On Error Resume Next", "OnError(1)"},
      {"On x GoTo a, b", bare("on")},
      {"Resume", "Resume(false)"},
      {"Resume Next", "Resume(true)"},
      {"Resume Retry", "Resume(false, retry)"},
      {"Err.Clear", "ErrClear"},
      {"Err.Raise 5", "ErrRaise(5, -, -, -, -)"},
      {"Err.Raise 5, , \"msg\"", "ErrRaise(5, -, \"msg\", -, -)"},
      {"Err.Raise 5, \"s\", \"d\", \"f\", 7", "ErrRaise(5, \"s\", \"d\", \"f\", 7)"},
      {"Err.Raise vbObjectError + 1,", "ErrRaise(Add(vbobjecterror, 1), -, -, -, -)"},
  });
}

// Statements on a literal range with no sheet named. Value, Value2 and no member at all give the
// same RangeWrite; its last flag is true for Formula alone. The arguments must end at a colon, so
// rows such as the one with Insert : x = 1 check that the next statement survives.
TEST(StmtParser, RangeStatements) {
  // Flags differ between nodes: for RangeInsert and RangeDelete true means the entire row or
  // column, but for RangeClear it means contents only. The number in RangePropertyWrite is 0 for
  // the range itself, 1 for EntireRow and 2 for EntireColumn. Sort and AutoFilter keep arguments
  // in written order with their names, even a positional one after named ones. Of the PasteSpecial
  // arguments shown, Transpose is the one that reaches the tree.
  check_stmts({
      {"Range(\"a1\").Formula = \"=B1*2\"", "RangeWrite(\"a1\", \"=B1*2\", true)"},
      {"Range(\"A1\") = 5", "RangeWrite(\"A1\", 5, false)"},
      {"Range(\"A1\").Value = 5", "RangeWrite(\"A1\", 5, false)"},
      {"Range(\"A1\").Value2 = 5", "RangeWrite(\"A1\", 5, false)"},
      {"Range(\"a1\").Offset(1, 2).Value = 3", "RangeOffsetWrite(\"A1\", 1, 2, 3)"},
      {"Range(\"A1\").Select", "Unsupported(\"Range property/method 'select' is not implemented\")"},
      {"Range(\"A1\").Interior.Color = 3", "MemberLet(-, interior.color, [], 3)"},
      {"Range(\"A1\").Insert Shift:=xlDown", "RangeInsert(\"A1\", false)"},
      {"Range(\"A1\").Insert : x = 1", "RangeInsert(\"A1\", false)\nAssign(x, 1)"},
      {"Range(\"A1\").Delete", "RangeDelete(\"A1\", false)"},
      {"Range(\"A1\").Clear", "RangeClear(\"A1\", false)"},
      {"Range(\"A1\").ClearContents", "RangeClear(\"A1\", true)"},
      {"Range(\"A1:A9\").EntireColumn.Insert", "RangeInsert(\"A1:A9\", true)"},
      {"Range(\"A1:A9\").EntireRow.ClearContents", "RangeClear(\"A1:A9\", true)"},
      {"Range(\"A1:A9\").EntireColumn.Delete", "RangeDelete(\"A1:A9\", true)"},
      {"Range(\"A1:A9\").EntireRow.Hidden = True", "RangePropertyWrite(\"A1:A9\", \"hidden\", 1, True)"},
      {"Range(\"B1\").EntireColumn.Hidden = 0", "RangePropertyWrite(\"B1\", \"hidden\", 2, 0)"},
      {"Range(\"A1\").NumberFormat = \"0.00\"", "RangePropertyWrite(\"A1\", \"numberformat\", 0, \"0.00\")"},
      // A member that would change cells and is not modelled raises when it runs; the look of
      // cells (Select, Interior above, AutoFit below) stays a skipped statement.
      {"Range(\"A1\").Cut: x = 1",
       "Unsupported(\"Range.cut is not supported\")\nAssign(x, 1)"},
      {"Range(\"A1\").Resize(2, 2).Value = 1", "MemberLet(-, value, [], 1)"},
      {"Range(\"A1:B2\").Columns.AutoFit",
       "Unsupported(\"Range property/method 'columns' is not implemented\")"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"B1\"), Order1:=xlDescending, Header:=xlYes",
       "RangeSort(\"A1:C9\", [key1:=Call(range, [\"B1\"]), order1:=xldescending, header:=xlyes])"},
      {"Range(\"A1:C9\").Sort Range(\"B1:B9\"), 2", "RangeSort(\"A1:C9\", [Call(range, [\"B1:B9\"]), 2])"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"$C$1\"), Header:=xlGuess, MatchCase:=False, xlTopToBottom",
       "RangeSort(\"A1:C9\", [key1:=Call(range, [\"$C$1\"]), header:=xlguess, matchcase:=False, xltoptobottom])"},
      {"Range(\"A1:C9\").Sort Key1:=k, Order1:=xlAscending: x = 1",
       "RangeSort(\"A1:C9\", [key1:=k, order1:=xlascending])\nAssign(x, 1)"},
      {"Range(\"A1\").PasteSpecial Paste:=xlPasteValues", "RangePaste(\"A1\", -)"},
      {"Range(\"A1\").PasteSpecial xlPasteAll, Transpose:=True", "RangePaste(\"A1\", True)"},
      {"Range(\"A1\").Paste", "RangePaste(\"A1\", -)"},
      {"Range(\"A1\").Copy", "RangeCopy(\"A1\", -)"},
      {"Range(\"A1\").Copy Destination:=Range(\"B1\")", "RangeCopy(\"A1\", \"B1\")"},
      {"Range(\"A1:D9\").AutoFilter Field:=2, Criteria1:=\">5\", Operator:=xlAnd",
       "RangeAutoFilter(\"A1:D9\", [field:=2, criteria1:=\">5\", operator:=xland])"},
      {"Range(\"A1\").AutoFilter 1, \"x\"", "RangeAutoFilter(\"A1\", [1, \"x\"])"},
      {"Range(\"A1\").AutoFilter", "RangeAutoFilter(\"A1\", [])"},
      {"Range(\"A1\").Name = \"total\"", "RangeNameWrite(\"A1\", \"total\")"},
  });
}

// A statement on a sheet carries the sheet as an operand: a name, a number, WorksheetVar(ws) or
// the result of Sheets.Add. As with expressions, a workbook qualifier such as wb or ActiveWorkbook
// leaves no trace.
TEST(StmtParser, SheetAndCollectionStatements) {
  // CollectionAdd takes the collection, then item, key, before and after. Key:="k", Item:=x is put
  // back into that order, and c.Add x, , , 3 sets only the item and the last slot. Plain,
  // parenthesised and Call forms give the same tree. SheetProtect prints the UserInterfaceOnly
  // value, then true for Protect or false for Unprotect; the password is not printed. Activate and
  // Select on a sheet share one node, and SheetPropertyWrite lists property, sheet, value.
  check_stmts({
      {"ActiveSheet.Cells(1, 2).Value = 3", "ObjectCellsWrite(ActiveSheetName, 1, 2, 3)"},
      {"ActiveSheet.Paste Destination:=Range(\"C1\")", "SheetPaste(\"C1\", ActiveSheetName)"},
      {"ws.Range(\"A1\").Value = 1", "SheetRangeWrite(\"A1\", WorksheetVar(ws), 1, false)"},
      {"ws.Range(\"A1\").Formula = \"=1\"", "SheetRangeWrite(\"A1\", WorksheetVar(ws), \"=1\", true)"},
      {"ws.Cells(2, 3) = 4", "ObjectCellsWrite(WorksheetVar(ws), 2, 3, 4)"},
      {"Worksheets(2).Visible = False", "SheetPropertyWrite(visible, 2, False)"},
      {"Sheets(\"S\").Name = \"T\"", "SheetPropertyWrite(name, \"S\", \"T\")"},
      {"Worksheets(\"S\").Tab.Color = 5", "Unsupported(\"Sheets(...).tab is not implemented\")"},
      {"Worksheets(\"S\").Protect Password:=\"x\", UserInterfaceOnly:=True",
       "SheetProtect(\"S\", True, true)"},
      {"Sheets(\"S\").Unprotect", "SheetProtect(\"S\", -, false)"},
      {"Sheets(1).Activate", "SheetActivate(1)"},
      {"Sheets(1).Select", "SheetActivate(1)"},
      {"Worksheets(\"S\").Delete", "SheetDelete(\"S\")"},
      {"Worksheets.Add After:=Worksheets(1)", "SheetAdd(Call(__sheet_add, [after:=Call(__sheet_object, [1])]))"},
      {"Sheets.Add", "SheetAdd(Call(__sheet_add, []))"},
      {"Sheets.Add(, ws).Name = \"N\"", "SheetPropertyWrite(name, Call(__sheet_add, [OmittedArg, ws]), \"N\")"},
      {"Worksheets.Count", "Unsupported(\"Sheets.count is not implemented\")"},
      {"ThisWorkbook.Worksheets(\"S\").Activate", "SheetActivate(\"S\")"},
      {"ActiveWorkbook.Sheets(3).Delete", "SheetDelete(3)"},
      {"wb.Worksheets(2).Visible = True", "SheetPropertyWrite(visible, 2, True)"},
      {"c.Copy Destination:=Range(\"B1\")", "ObjectRangeCopy(c, \"B1\")"},
      {"c.Copy", "ObjectRangeCopy(c, -)"},
      {"c.Add x, \"k\"", "CollectionAdd(c, x, \"k\", -, -)"},
      {"c.Add Key:=\"k\", Item:=x", "CollectionAdd(c, x, \"k\", -, -)"},
      {"c.Add x, , , 3", "CollectionAdd(c, x, -, -, 3)"},
      {"c.Add(x, Before:=1)", "CollectionAdd(c, x, -, 1, -)"},
      {"Call c.Add(x, \"k\")", "CollectionAdd(c, x, \"k\", -, -)"},
      {"c.Remove Index:=2", "CollectionRemove(c, 2)"},
      {"c.Remove 2", "CollectionRemove(c, 2)"},
      {"c.Remove(2)", "CollectionRemove(c, 2)"},
      {"Call d.Remove(\"k\")", "CollectionRemove(d, \"k\")"},
      {"Call obj.Run(1)", "ObjectMethodCall(obj, run, [1])"},
  });
}

// Rows and Columns share the RowColumn nodes, told apart by a flag that is true for columns. The
// index is kept as written, so a column may be the text "B" or the number 2.
TEST(StmtParser, RowColumnCellApplicationWorkbookStatements) {
  // The right side of a write goes through the expression parser, so Cells(i, 2).Value on the
  // right is a CellsRead. Calculation has a node of its own, while ScreenUpdating uses the general
  // property write. Workbooks(...) must lead to a sheet: Workbooks("b.xlsx").Close is kept as a
  // warning and the body still parses, whereas the matching expression is an error.
  check_stmts({
      {"Rows(3).Delete", "RowColumnDelete(3, false)"},
      {"Columns(\"B\").Insert Shift:=xlToRight", "RowColumnInsert(\"B\", true)"},
      {"Rows(2).Insert: x = 1", "RowColumnInsert(2, false)"},
      {"Rows(1).Hidden = True", "RowColumnPropertyWrite(1, false, \"hidden\", True)"},
      {"Columns(\"C\").NumberFormat = \"0%\"", "RowColumnPropertyWrite(\"C\", true, \"numberformat\", \"0%\")"},
      {"Columns(2).Copy Columns(4)", "ObjectMethodCall(-, copy, [ObjectMember(MethodCall(columns, [4], -, Member(activesheet, thisworkbook)))])"},
      {"Columns(1).AutoFit: x = 1",
       "Unsupported(\"columns({index}).autofit is not implemented\")\nAssign(x, 1)"},
      {"Cells(1, 2) = 5", "CellsWrite(1, 2, 5)"},
      {"Cells(1, 2).Value2 = 5", "CellsWrite(1, 2, 5)"},
      {"Cells(i + 1, 2).Value = Cells(i, 2).Value", "CellsWrite(Add(i, 1), 2, CellsRead(i, 2))"},
      {"Application.Calculation = xlCalculationAutomatic", "CalculationWrite(xlcalculationautomatic)"},
      {"Application.Calculation = xlCalculationManual", "CalculationWrite(xlcalculationmanual)"},
      {"Application.Calculation = xlCalculationSemiautomatic", "CalculationWrite(xlcalculationsemiautomatic)"},
      {"Application.ScreenUpdating = False", "ApplicationPropertyWrite(screenupdating, False)"},
      {"Workbooks(\"b.xlsx\").Close",
       "Unsupported(\"Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)\")"},
      {"Workbooks(\"b.xlsx\").Worksheets(1).Range(\"A1\").Value = 1",
       "SheetRangeWrite(\"A1\", WorkbookSheetRef(\"b.xlsx\", 1), 1, false)"},
      {"Workbooks(1).Sheets(\"S\").Activate", "SheetActivate(WorkbookSheetRef(1, \"S\"))"},
  });
}

// The result is column, then row, with letters counted in base 26 from A = 1: XFD is 24*676 + 6*26
// + 4 = 16384. Surrounding spaces and lower case are accepted, and so is row 0, so a caller that
// needs a real cell must check the range. The row must fit 32 unsigned bits: 4294967295 passes and
// the next number gives no value. A missing part, a range, dollar signs, a minus sign or a
// non-ASCII letter also give none.
TEST(StmtParser, SplitA1Reference) {
  EXPECT_EQ(split_a1_reference(" c7 "), (A1Reference{3, 7}));
  EXPECT_EQ(split_a1_reference("XFD1048576"), (A1Reference{16384, 1048576}));
  EXPECT_EQ(split_a1_reference("A0"), (A1Reference{1, 0}));
  EXPECT_EQ(split_a1_reference("AA27"), (A1Reference{27, 27}));
  EXPECT_EQ(split_a1_reference("B4294967295"), (A1Reference{2, 4294967295u}));
  for (const char* none : {"7", "A", "", "C1:C10", "$B$1", "B4294967296", "B-1", "é1"}) {
    EXPECT_FALSE(split_a1_reference(none).has_value()) << none;
  }
}

}  // namespace
}  // namespace vorpane
