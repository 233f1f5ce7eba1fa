"""A macro the parser cannot read fails with a SyntaxError that says what is wrong as VBA would say
it, and points at the line to look at: the construct's own line, or the opening line of a block left
open. No message shows the parser's token kinds."""
import re

import pytest

from vorpane import Vm

RANGE_LITERAL = "Range(...) takes a text literal: use Cells(i, 4) or a literal address"
DIRECTIVE = ("conditional compilation (#If, #Const) inside a procedure is not supported: keep the branch "
             "that applies and delete the # lines")


def syntax_error(source):
    with pytest.raises(SyntaxError) as info:
        Vm().run(source, "M")
    return info.value


def in_sub(body):
    return "Sub M()\n" + body + "\nEnd Sub\n"


# (source, message, line the error points at, that line's text)
BLOCK_CASES = [
    # Blocks left open name themselves and point at their opening line, whatever closes the
    # procedure or the module after them.
    ("Sub M()\n  If 1 = 1 Then\n    x = 1\nEnd Sub\n", "Block If without End If", 2, "  If 1 = 1 Then"),
    ("Sub M()\n  If 1 = 1 Then\n    x = 1\n", "Block If without End If", 2, "  If 1 = 1 Then"),
    ("Sub M()\n  If a Then\n  ElseIf b Then\n  Else\n  x = 1\nEnd Sub\n", "Block If without End If", 2,
     "  If a Then"),
    ("Sub M()\n  For i = 1 To 3\n    x = 1\nEnd Sub\n", "For without Next", 2, "  For i = 1 To 3"),
    ("Sub M()\n  For Each c In Range(\"A1:A2\")\nEnd Sub\n", "For without Next", 2,
     "  For Each c In Range(\"A1:A2\")"),
    ("Sub M()\n  Do While x < 3\n    x = x + 1\nEnd Sub\n", "Do without Loop", 2, "  Do While x < 3"),
    ("Sub M()\n  While x < 3\n    x = x + 1\nEnd Sub\n", "While without Wend", 2, "  While x < 3"),
    ("Sub M()\n  Select Case x\n    Case 1\n      y = 1\nEnd Sub\n", "Select Case without End Select", 2,
     "  Select Case x"),
    ("Sub M()\n  Select Case x\n", "Select Case without End Select", 2, "  Select Case x"),
    ("Sub M()\n  With Range(\"A1\")\n    .Value = 1\nEnd Sub\n", "Expected End With", 2, "  With Range(\"A1\")"),
    ("Sub M()\n  x = 1\n", "Expected End Sub", 1, "Sub M()"),
    ("Public Function F()\n  F = 1\nEnd Sub\n", "Expected End Function", 1, "Public Function F()"),
    ("Property Get P()\n  P = 1\n", "Expected End Property", 1, "Property Get P()"),
    ("Type Pair\n  a As Long\n", "Expected End Type", 1, "Type Pair"),
    ("Enum Colour\n  Red\n", "Expected End Enum", 1, "Enum Colour"),
    # An inner block left open when an outer one closes: the inner one is the mistake.
    ("Sub M()\n  For i = 1 To 3\n    If i = 2 Then\n      x = 1\n  Next i\nEnd Sub\n", "Block If without End If",
     3, "    If i = 2 Then"),
    ("Sub M()\n  If a Then\n    Do\n      x = 1\n  End If\nEnd Sub\n", "Do without Loop", 3, "    Do"),
    ("Sub M()\n  Select Case x\n    Case 1\n      With Range(\"A1\")\n    Case 2\n  End Select\nEnd Sub\n",
     "Expected End With", 4, "      With Range(\"A1\")"),
    # Closing lines with no block to close point at themselves.
    (in_sub("  End If"), "End If without block If", 2, "  End If"),
    (in_sub("  Next i"), "Next without For", 2, "  Next i"),
    (in_sub("  Loop"), "Loop without Do", 2, "  Loop"),
    (in_sub("  Wend"), "Wend without While", 2, "  Wend"),
    (in_sub("  End Select"), "End Select without Select Case", 2, "  End Select"),
    (in_sub("  End With"), "End With without With", 2, "  End With"),
    (in_sub("  Else"), "Else without If", 2, "  Else"),
    (in_sub("  Case 1"), "Case without Select Case", 2, "  Case 1"),
    (in_sub("  If a Then\n  Else\n  Else\n  End If"), "Else without If", 4, "  Else"),
    (in_sub("  For i = 1 To 2\n  Next\n  Next"), "Next without For", 4, "  Next"),
    (in_sub("  Select Case x\n    y = 1\n  End Select"),
     "Statements and labels invalid between Select Case and first Case", 3, "    y = 1"),
]


@pytest.mark.parametrize("source, message, lineno, text", BLOCK_CASES)
def test_blocks_are_reported_as_vba_reports_them(source, message, lineno, text):
    e = syntax_error(source)
    assert (e.msg, e.filename, e.lineno, e.text) == (message, "<vba>", lineno, text)
    # The offset is the opening (or closing) word's column on that line.
    assert e.offset == len(text) - len(text.lstrip()) + 1


def test_well_formed_blocks_still_parse():
    # Blank and comment lines before the first Case, a variable named like a closing word, and
    # blocks closed in order.
    vm = Vm()
    vm.run(in_sub("  x = 2\n  Select Case x\n\n    ' a note\n    Case 2\n      Cells(1, 1).Value = 7\n"
                  "  End Select\n  For i = 1 To 2\n    If i = 2 Then\n      Do\n        Exit Do\n      Loop\n"
                  "    End If\n  Next i"), "M")
    assert vm.get_cell(1, 1) == 7


# (body of Sub M, message, line of the body (1-based) the error points at, column there)
CONSTRUCT_CASES = [
    ('i = 2\nRange("D" & i).Value = 1', RANGE_LITERAL, 2, 7),
    ("Range(Cells(1,1), Cells(2,2)).Value = 1", RANGE_LITERAL, 1, 7),
    ('Set r = Range("D" & i)', RANGE_LITERAL, 1, 15),
    ('x = Range(addr).Value', RANGE_LITERAL, 1, 11),
    ('For Each c In Range("A" & i)\nNext', RANGE_LITERAL, 1, 21),
    ('With Worksheets(1)\n.Range("A" & i).Value = 1\nEnd With', RANGE_LITERAL, 2, 8),
    ('ActiveSheet.Range("A" & i).Value = 1', RANGE_LITERAL, 1, 19),
    ('Range("A1").Copy Destination:=Range("B" & 2)', RANGE_LITERAL, 1, 37),
    ('x = "abc" Like "a*"', "the Like operator is not supported: compare with InStr, Left, Right or Mid "
                            "(InStr(s, \"ab\") > 0, Left(s, 1) = \"a\")", 1, 11),
    ("If a Is b Then x = 1", "the Is operator compares an object only with Nothing (x Is Nothing): compare a "
                             "property such as .Address or .Name instead", 1, 6),
    ("x = True Eqv False", "the Eqv operator is not supported: use a = b for True/False values, or Not (a Xor b)",
     1, 10),
    ("x = True Imp False", "the Imp operator is not supported: use (Not a) Or b", 1, 10),
    ("If TypeOf a Is Worksheet Then x = 1",
     "TypeOf is not supported: test the type's name, TypeName(x) = \"Range\"", 1, 4),
    ("x = AddressOf M", "AddressOf is not supported: it hands a procedure to a Windows API call, which a macro "
                        "here cannot make", 1, 5),
    ("x = &HFF", "hexadecimal literals are not supported: write &HFF in decimal, 255", 1, 5),
    ("x = &hFFFF", "hexadecimal literals are not supported: write &HFFFF in decimal, -1", 1, 5),
    ("x = &H10000", "hexadecimal literals are not supported: write &H10000 in decimal, 65536", 1, 5),
    ("x = &O17", "octal literals are not supported: write &O17 in decimal, 15", 1, 5),
    ("x = Application.Max(1, 2)", "Application.Max(...) is not supported: use WorksheetFunction.Max(...)", 1, 17),
    ('Workbooks.Open "x.xlsx"', "Workbooks.Open is not supported: a macro works on the workbook it runs in "
                                "(ThisWorkbook); open other files from Python with load_workbook", 1, 11),
    ("ActiveSheet.Cells.Clear", "a sheet's Cells without an index is not supported in a statement: use "
                                "Cells.Clear on the active sheet, or the sheet's UsedRange.Clear", 1, 19),
    # Conditional compilation inside a procedure, which read as statements would run both branches
    # as a run-time If on a constant never defined; a block's inner line and #Const alike.
    ("#If VBA7 Then\n  x = 1\n#Else\n  x = 2\n#End If", DIRECTIVE, 1, 2),
    ("If a Then\n  #If Mac Then\n    x = 1\n  #End If\nEnd If", DIRECTIVE, 2, 4),
    ("#Const DEBUG_ON = 1\nx = 1", DIRECTIVE, 1, 2),
]


@pytest.mark.parametrize("body, message, line, column", CONSTRUCT_CASES)
def test_refused_constructs_name_themselves_and_what_works(body, message, line, column):
    e = syntax_error(in_sub(body))
    assert (e.msg, e.lineno, e.offset) == (message, line + 1, column)
    assert e.text == body.split("\n")[line - 1]


def test_the_named_alternatives_work():
    vm = Vm()
    vm.run(in_sub('i = 2\nCells(i, 4).Value = 5\nRange("D3").Value = Cells(i, 4).Value + 1\n'
                  'Range("A1").Value = WorksheetFunction.Max(1, 2)\n'
                  'If TypeName(ActiveSheet) = "Worksheet" Then Range("A2").Value = 1\n'
                  'Range("A3").Value = Not (True Xor True)'), "M")
    assert [vm.get_cell(r, c) for r, c in [(2, 4), (3, 4), (1, 1), (2, 1), (3, 1)]] == [5, 6, 2, 1, True]
    vm.run(in_sub("ActiveSheet.UsedRange.Clear"), "M")
    assert vm.get_cell(2, 4) is None


# Tokens as the message shows them: as written, in quotes; a line break or the end as words.
TOKEN_CASES = [
    ("x = (1 + 2", "expected ')', found end of line"),
    ("x = 1 + , 2", "expected an expression, found ','"),
    ("x = ", "expected an expression, found end of line"),
    ("Dim a As Long: a = 1 b = 2", "expected end of statement, found 'b'"),
    ("If x > 1 y = 1", "expected 'Then', found 'y'"),
    ("GoTo 1.5", "expected a name, found '1.5'"),
    (": x = 1", "unexpected ':' at the start of a statement"),
    ('"a" = 1', "unexpected \"a\" at the start of a statement"),
    ("On Error Foo", "expected GoTo or Resume Next after On Error, found 'Foo'"),
    ("Exit Loop", "expected Do, For, Sub, Function or Property after Exit, found 'Loop'"),
    ("Select Case x\nCase Is Like 3\nEnd Select", "expected a comparison operator after Is, found 'Like'"),
    ("x = Worksheets().Name", "expected a sheet name or index, found ')'"),
    ("Set x", "expected '=', found end of line"),
]


@pytest.mark.parametrize("body, message", TOKEN_CASES)
def test_tokens_are_shown_as_written(body, message):
    assert syntax_error(in_sub(body)).msg == message


def test_no_message_shows_a_token_kind():
    kinds = re.compile(r"\b(Int|Float|Str|Ident|Eq|Ne|Lt|Le|Gt|Ge|Plus|Minus|Star|Slash|Amp|Backslash|Caret|"
                       r"LParen|RParen|Comma|Dot|ColonEq|Colon|Newline|Eof|Date)\b|\w\(\"")
    bodies = [b for b, *_ in CONSTRUCT_CASES + TOKEN_CASES] + [
        "x = 1 +* 2", "x = 5 )", "Call Foo 1", "x = #1/1/2024# #1/2/2024#", "Set r = rng.Areas", "Rows.Count = 5",
        "Worksheets(\"a\")", "DoSomething(a:=1)", "x = Workbooks(1).Path"]
    for body in bodies:
        msg = syntax_error(in_sub(body)).msg
        assert not kinds.search(msg), (body, msg)


DUPLICATE = "Duplicate declaration in current scope"

# (source, line and column of the second declaration); names compare without regard to case, and a
# procedure is one scope whatever block a declaration stands in.
DUPLICATE_CASES = [
    ("Sub S(x, x)\nEnd Sub\n", 1, 10),
    ("Function F(a As Long, b, A)\nEnd Function\n", 1, 26),
    ("Sub S(ByVal n As Long, Optional N = 2)\nEnd Sub\n", 1, 33),
    ("Sub S(x)\n  Dim X As Long\nEnd Sub\n", 2, 7),
    ("Sub S()\n  Dim x\n  Dim x\nEnd Sub\n", 3, 7),
    ("Sub S()\n  Dim x, y, X As String\nEnd Sub\n", 2, 13),
    ("Sub S()\n  Dim t\n  If t Then\n    Dim T\n  End If\nEnd Sub\n", 4, 9),
    ("Sub S()\n  Dim x()\n  Static x\nEnd Sub\n", 3, 10),
    ("Sub S()\n  Const k = 1\n  Dim k\nEnd Sub\n", 3, 7),
    # A Function's and a Property Get's own name is a local of its body (the result).
    ("Function F()\n  Dim F\nEnd Function\n", 2, 7),
    ("Function Total(a, total)\nEnd Function\n", 1, 19),
    ("Public Function Total() As Long\n  If True Then\n    Dim TOTAL As Long\n  End If\nEnd Function\n", 3, 9),
    ("Property Get P()\n  Static p\nEnd Property\n", 2, 10),
    ("Private Property Get P() As Long\n  Const P = 1\nEnd Property\n", 2, 9),
    # Module level: variables, constants and procedures share one scope, whatever their visibility.
    ("Dim a\nDim a\n", 2, 5),
    ("Dim a As Long\nPrivate Const A = 1\n", 2, 15),
    ("Public x, y\nPrivate Y As String\n", 2, 9),
    ("Const k = 1, j = 2\nDim J\n", 2, 5),
    ("Dim total\nFunction Total()\nEnd Function\n", 2, 10),
    ("Sub Calc()\nEnd Sub\nPublic calc As Long\n", 3, 8),
    ("Property Get Level()\nEnd Property\nPrivate level As Collection\n", 3, 9),
]


@pytest.mark.parametrize("source, line, column", DUPLICATE_CASES)
def test_a_name_declared_twice_in_one_procedure_is_refused(source, line, column):
    e = syntax_error(source + "Sub M()\nEnd Sub\n")
    assert (e.msg, e.lineno, e.offset) == (DUPLICATE, line, column)


def test_the_same_name_in_other_scopes_stays_legal():
    vm = Vm()
    vm.run("Dim x As Long\n"
           "Sub Other(y)\n  Dim x\n  x = y\nEnd Sub\n"
           "Sub M()\n  Dim x As Long\n  x = 5\n  Dim a() As Long\n  ReDim a(2)\n  ReDim Preserve a(3)\n"
           "  a(3) = x\n  Other 1\n  Cells(1, 1).Value = a(3) + UBound(a)\nEnd Sub\n", "M")
    assert vm.get_cell(1, 1) == 8


def test_names_vba_keeps_in_separate_scopes_stay_legal():
    vm = Vm()
    # A class module's names are its own: a field and a method named as the standard module's.
    with pytest.raises(RuntimeError, match="Install"):
        vm.run('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Acc"\n'
               "Public Total As Long\nPublic Function Level()\n  Level = Total\nEnd Function\n", "Install")
    vm.run("#If VBA7 Then\nPrivate handle As Long\n#Else\nPrivate handle As Integer\n#End If\n"  # alternatives
           "Private count As Long\n"
           # Property Get and Let of one name; a parameter named as another procedure.
           "Property Get Level()\n  Level = count\nEnd Property\n"
           "Property Let Level(v)\n  count = v\nEnd Property\n"
           "Function Twice(total)\n  Twice = total * 2\nEnd Function\n"
           "Function Total()\n  Total = Twice(2)\nEnd Function\n"
           # A Sub's name is no local of its body.
           "Sub Note()\n  Dim Note\n  Note = 1\nEnd Sub\n"
           "Sub M()\n  Dim count\n  count = 3\n  Note\n  Dim o As New Acc\n  o.Total = 4\n"
           "  Cells(1, 1).Value = Total() + o.Level + count\nEnd Sub\n", "M")
    assert vm.get_cell(1, 1) == 11
