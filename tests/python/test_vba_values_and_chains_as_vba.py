"""Values, builtins and object chains as VBA 7 in Excel 365 gives them: each macro runs through
Vm.run and leaves its result (or the trapped Err.Number) in A20."""

import pytest

from vorpane import Vm


def result_of(body, module_head="", procedures=""):
    vm = Vm()
    vm.run(f"{module_head}\nSub Main()\n{body}\nEnd Sub\n{procedures}", "Main")
    return vm.get_range("A20:A20")[0][0]


# --- Builtins and values ---------------------------------------------------------------------------

# body -> what VBA leaves in A20
VALUES = [
    # Trim, LTrim and RTrim remove spaces only.
    ('Range("A20").Value = "[" & Trim(vbTab & " a " & vbLf) & "][" & LTrim(vbCr & " a") & "][" & RTrim("a " & vbTab) & "]"',
     "[\t a \n][\r a][a \t]"),
    # Chr takes 0 to 255; the code is rounded as CLng rounds it.
    ("On Error Resume Next\nx = Chr(256)\nRange(\"A20\").Value = Err.Number", 5),
    ("On Error Resume Next\nx = Chr(-1)\nRange(\"A20\").Value = Err.Number", 5),
    ('Range("A20").Value = Chr(97.5) & Chr(255)', "b\u00ff"),
    # A Double shows at most fifteen significant digits, through CStr, Str and & alike.
    ('Range("A20").Value = CStr(2 ^ 53) & "|" & (2 ^ 53) & "|" & Str(2 ^ 53)',
     "9.00719925474099E+15|9.00719925474099E+15| 9.00719925474099E+15"),
    ('Range("A20").Value = CStr(123456789012345678#) & "|" & CStr(1 / 3)', "1.23456789012346E+17|0.333333333333333"),
    # Integers of the integer types keep every digit.
    ('Dim n As LongLong\nn = 2 ^ 53\nRange("A20").Value = "\'" & CStr(n)', "9007199254740992"),
    ('Dim n As Long\nn = 2147483647\nRange("A20").Value = "\'" & CStr(n)', "2147483647"),
    # Len of a variable declared with a number, date or Boolean type: the bytes it takes.
    ("Dim a As Long, b As Integer, c As Double, d As Currency, e As Date, f As Single, g As Byte, h As Boolean\n"
     'Range("A20").Value = Len(a) & Len(b) & Len(c) & Len(d) & Len(e) & Len(f) & Len(g) & Len(h)', 42888412),
    # A Variant holding a number, and a String variable, give the length of their text.
    ('Dim v As Variant, s As String\nv = 12345\ns = "ab"\nRange("A20").Value = Len(v) & Len(s) & Len(3.5)', 523),
    # The Mid statement replaces characters in place; the variable keeps its length.
    ('Dim s As String\ns = "Hello"\nMid(s, 1, 1) = "J"\nRange("A20").Value = s', "Jello"),
    ('s = "abcdef"\nMid(s, 2) = "XY"\nt = "abcdef"\nMid$(t, 5, 10) = "XYZ"\nRange("A20").Value = s & "|" & t',
     "aXYdef|abcdXY"),
    ('s = "abc"\nMid(s, 2, 1) = "XYZ"\nRange("A20").Value = s', "aXc"),
    ('On Error Resume Next\ns = "abc"\nMid(s, 4) = "X"\nRange("A20").Value = Err.Number & s', "5abc"),
    ('On Error Resume Next\ns = "abc"\nMid(s, 0) = "X"\nRange("A20").Value = Err.Number & s', "5abc"),
    # Formula is always a text.
    ('Range("A1").Value = 5\nRange("A2").Value = True\n'
     'Range("A20").Value = TypeName(Range("A1").Formula) & Range("A1").Formula & Range("A2").Formula & TypeName(Range("A3").Formula)',
     "String5TRUEString"),
    # For Each over a 2-D array goes down each column in turn.
    ('Dim a(1 To 2, 1 To 3)\nFor i = 1 To 2\nFor j = 1 To 3\na(i, j) = i & j\nNext\nNext\n'
     's = ""\nFor Each x In a\ns = s & x & " "\nNext\nRange("A20").Value = s', "11 21 12 22 13 23 "),
    # Cells of a range count from its first cell, zero and below included.
    ('Range("A20").Value = Range("B2").Cells(0, 0).Address & Range("C3").Cells(-1, 1).Address', "$A$1$C$1"),
    ('On Error Resume Next\nx = Range("B2").Cells(-1, 1).Address\nRange("A20").Value = Err.Number', 1004),
    # A number and a text both read from Variants: the number is the lesser, whatever the text
    # reads as. A typed String, a literal or a typed number converts the text instead.
    ('Dim a, b\na = 50: b = "10"\nRange("A20").Value = (a < b) & (a > b) & (a = b) & (a <> b) & (b >= a)',
     "TrueFalseFalseTrueTrue"),
    ('a = 50: b = "50"\nRange("A20").Value = (a = b) & (b <= a)', "FalseFalse"),
    ('Dim v(1)\nv(0) = 5: v(1) = "1"\nRange("A20").Value = (v(0) < v(1)) & (v(1) > v(0))', "TrueTrue"),
    ('Dim a, s As String, n As Long\na = 50: s = "10": n = 50\nb = "10"\n'
     'Range("A20").Value = (a < "10") & (50 < b) & (n < b) & (a = "50")', "FalseFalseFalseTrue"),
    ('Dim a, b\na = 5: b = 10\nc = "x": d = "y"\nRange("A20").Value = (a < b) & (c < d)', "TrueTrue"),
]


@pytest.mark.parametrize("body, expected", VALUES)
def test_values_and_builtins_as_vba_gives_them(body, expected):
    assert result_of(body) == expected


def test_array_takes_the_lower_bound_of_option_base():
    body = 'a = Array(7, 8, 9)\nRange("A20").Value = LBound(a) & UBound(a) & a(1) & "|" & LBound(Array()) & UBound(Array())'
    assert result_of(body, "Option Base 1") == "137|10"
    assert result_of(body) == "028|0-1"


# --- Object chains ---------------------------------------------------------------------------------

CHAINS = [
    # The workbook's own objects are never Nothing.
    ('If ActiveSheet Is Nothing Then Range("A20").Value = "n" Else Range("A20").Value = "y"', "y"),
    ('Range("A20").Value = (ThisWorkbook Is Nothing) & (ActiveCell Is Nothing)', "FalseFalse"),
    # A typo through an Object variable is VBA's trappable 438.
    ('On Error Resume Next\nDim o As Object\nSet o = ActiveSheet\nSet r = o.Rnage("A1")\nRange("A20").Value = Err.Number',
     438),
    # FilterMode: a criterion is applied.
    ('Range("A1").Value = "h"\nRange("A2").Value = 1\nRange("A3").Value = 2\nx = ActiveSheet.FilterMode\n'
     'Range("A1:A3").AutoFilter Field:=1, Criteria1:="1"\nRange("A20").Value = x & ActiveSheet.FilterMode & ActiveSheet.AutoFilterMode',
     "FalseTrueTrue"),
    # Members after members inside With, as on a variable.
    ('Range("A1").Value = 1\nRange("B2").Value = 2\nWith Range("A1:B3")\n'
     'Range("A20").Value = .Cells.Count & .EntireRow.Address & .Cells(2, 2).Value\nEnd With', "6$1:$32"),
    ('Range("A1").Value = 1\nRange("B2").Value = 2\nWith Range("A1")\nRange("A20").Value = .CurrentRegion.Address\nEnd With',
     "$A$1:$B$2"),
    # A value has no members: 424.
    ('On Error Resume Next\nRange("A1").Value = 3\nSet c = Range("A1")\nx = c.Value.Foo\nRange("A20").Value = Err.Number', 424),
    # ... nor does an element of an array of values, read, written or called, local or module-level.
    ('Dim v(1)\nv(0) = 5\nx = 1\nOn Error Resume Next\nx = v(0).Foo\nRange("A20").Value = Err.Number & "|" & x', "424|1"),
    ('Dim v(1)\nOn Error Resume Next\nv(0).Foo = 3\nRange("A20").Value = Err.Number & "|" & IsEmpty(v(0))', "424|True"),
    ('v = Array(1, 2)\nOn Error Resume Next\nv(0).Foo\nv(1).Bar 1, 2\nRange("A20").Value = Err.Number', 424),
    ('Range("C4").Value = 1\nWith Worksheets("Sheet1")\nRange("A20").Value = .UsedRange.Address & .UsedRange.Rows.Count\nEnd With',
     "$C$41"),
    # Next and Previous: the neighbouring sheets in tab order, Nothing past the ends.
    ('Worksheets.Add After:=Worksheets(1)\nWorksheets(1).Activate\n'
     'Range("A20").Value = Worksheets(1).Next.Name & "|" & Worksheets(2).Previous.Name & "|" & '
     '(Worksheets(1).Previous Is Nothing) & (Worksheets(2).Next Is Nothing)', "Sheet2|Sheet1|TrueTrue"),
    # Areas, SpecialCells and Parent on a Range variable, a chain or Range(...) alike.
    ('Set r = Union(Range("A1:A2"), Range("C3"))\nRange("A20").Value = r.Areas(2).Address & r.Areas(1).Areas(1).Address',
     "$C$3$A$1:$A$2"),
    ('On Error Resume Next\nSet r = Union(Range("A1"), Range("C3"))\nSet a = r.Areas(3)\nx = Err.Number\nErr.Clear\n'
     'Set a = Union(Range("A1"), Range("C3")).Areas(3)\nRange("A20").Value = x & "|" & Err.Number', "1004|1004"),
    ('Range("A1").Value = 1\nRange("A3").Value = 2\nSet g = Range("A1:A5")\n'
     'Range("A20").Value = g.SpecialCells(xlCellTypeConstants).Address & "|" & g.SpecialCells(xlCellTypeBlanks).Count',
     "$A$1,$A$3|3"),
    ('Range("A1").Value = 1\nRange("A3").Value = 2\nSet g = Range("A1:A5")\nDim s\n'
     'For Each c In g.SpecialCells(xlCellTypeConstants)\ns = s & c.Address\nNext\n'
     'For Each c In Range("A1:A5").SpecialCells(xlCellTypeConstants)\ns = s & c.Value\nNext\n'
     'For Each c In Union(Range("B1"), Range("A3")).Areas(2)\ns = s & c.Value\nNext\nRange("A20").Value = s',
     "$A$1$A$3122"),
    ('On Error Resume Next\nSet g = Range("A1:A5")\nSet x = g.SpecialCells(xlCellTypeConstants)\nRange("A20").Value = Err.Number', 1004),
    ('Worksheets.Add After:=Worksheets(1)\nSet r = Worksheets(2).Range("B2")\nWorksheets(1).Activate\n'
     'Range("A20").Value = Range("A1").Parent.Name & r.Parent.Name & TypeName(Range("A1").Parent) & Worksheets(2).Range("A1").Parent.Name',
     "Sheet1Sheet2WorksheetSheet2"),
    ('Worksheets.Add After:=Worksheets(1)\nWorksheets(2).Range("A1").Parent.Range("B1").Value = 3\n'
     'Set p = Worksheets(2).Range("A1:B2").Parent\nRange("A20").Value = p.Range("B1").Value & p.Name', "3Sheet2"),
    # Union(...) written to or called as a statement reaches every area, as through a variable.
    ('Union(Range("D1"), Range("F3")).Value = "u"\nRange("A20").Value = Range("D1").Value & Range("F3").Value & IsEmpty(Range("E2").Value)',
     "uuTrue"),
    ('Range("D1").Value = 1\nRange("F3").Value = 2\nRange("E2").Value = 3\nUnion(Range("D1"), Range("F3")).ClearContents\n'
     'Range("A20").Value = IsEmpty(Range("D1").Value) & IsEmpty(Range("F3").Value) & Range("E2").Value', "TrueTrue3"),
    ('Union(Range("D1:D2"), Range("F3")).Areas(1).Value = 7\nRange("A20").Value = Range("D2").Value & IsEmpty(Range("F3").Value)',
     "7True"),
    # The workbook lacks the member: 438, not 424.
    ('On Error Resume Next\nThisWorkbook.Foo = 1\nRange("A20").Value = Err.Number', 438),
]


@pytest.mark.parametrize("body, expected", CHAINS)
def test_object_chains_as_vba_gives_them(body, expected):
    assert result_of(body) == expected


def test_a_member_of_a_module_array_of_values_is_object_required():
    body = 'On Error Resume Next\nm(1).Foo = 2\nRange("A20").Value = Err.Number & TypeName(m(1))'
    assert result_of(body, "Dim m(2)") == "424Empty"
    # An array of records keeps its fields.
    head = "Type P\n  x As Long\nEnd Type\nDim ps(2) As P"
    assert result_of('ps(1).x = 7\nDim q(1) As P\nq(0).x = 3\nRange("A20").Value = ps(1).x + q(0).x', head) == 10


def test_an_error_inside_a_handler_reports_its_own_number():
    body = "On Error GoTo H\nx = 1 / 0\nExit Sub\nH:\nDim a(2)\na(5) = 1"
    with pytest.raises(RuntimeError) as info:
        result_of(body)
    assert (info.value.args[0], info.value.vba_number, info.value.vba_line) == ("Subscript out of range", 9, 8)


def test_gosub_stops_the_run_whatever_handler_is_armed():
    body = 'On Error Resume Next\nx = 1\nGoSub Done\nRange("A20").Value = x\nExit Sub\nDone:\nx = 2\nReturn'
    with pytest.raises(RuntimeError, match="GoSub and Return are not supported"):
        result_of(body)
