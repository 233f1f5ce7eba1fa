"""Small helper Functions as macros write them, called per row and from loops: over texts and
dates, with Select Case, with VBA's text and number builtins, with Optional parameters left out,
with constants of their own, calling Subs, trapping their failures, reading arrays. What they give
and with which types, how they compare texts with numbers, and where they stop on a failure or a
text past the budget, as a user sees it from Python."""

import datetime

import pytest

import vorpane


def row(body, procedures, width, option=""):
    code = f"{option}\nSub Main()\n{body}\nEnd Sub\n{procedures}\n"
    result = vorpane.run_macro(code, "Main")
    return [result.get((1, k)) for k in range(1, width + 1)]


GRADE = ("Function Grade(score) As String\nIf score >= 90 Then\nGrade = \"A\"\nElseIf score >= 75 Then\n"
         "Grade = \"B\"\nElseIf score < 0 Then\nExit Function\nElse\nGrade = score\nEnd If\nEnd Function")
LABEL = ("Function Label(n, tag As String) As String\nDim a As Long, t As String\na = n * 2\nt = tag & a\n"
         "If n > 1 Then t = \",\" & t\nLabel = t\nEnd Function")
LESS = "Function Less(a, b)\nLess = a < b\nEnd Function"
LESS_TYPED = "Function LessTyped(a As Long, b As String)\nLessTyped = a < b\nEnd Function"
SAME = "Function Same(a, b) As Boolean\nSame = (a = b)\nEnd Function"
AS_TEXT = "Function AsText(v) As String\nDim s As String\ns = v\nAsText = s & \"|\" & TypeName(s)\nEnd Function"
PASS = "Function Pass(v)\nPass = v\nEnd Function"

CASES = [
    # If/ElseIf over a Variant score: a text score is converted where it meets a literal; a Function
    # left by Exit gives its type's default.
    ('Cells(1, 1) = Grade(95)\nCells(1, 2) = Grade("80")\nCells(1, 3) = Grade(12.5)\nCells(1, 4) = Grade(-1)\n'
     "Cells(1, 5) = TypeName(Grade(-1))", GRADE, ["A", "B", 12.5, None, "String"]),
    # A text built in a loop from a Function's texts, with declarations of several names on one line.
    ('Dim s As String\nFor i = 1 To 4\ns = s & Label(i, "n")\nNext\nCells(1, 1) = s', LABEL, ["n2,n4,n6,n8"]),
    # A number compared with a text: both read from Variants, the number is the lesser; a typed
    # operand converts the text.
    ('Cells(1, 1) = Less(50, "10")\nCells(1, 2) = Less("10", 50)\nCells(1, 3) = LessTyped(50, "10")\n'
     'Cells(1, 4) = Less("abc", "abd")', LESS + "\n" + LESS_TYPED, [True, False, False, True]),
    # Numbers, Booleans and Empty stored into a String.
    ("Cells(1, 1) = AsText(1.5)\nCells(1, 2) = AsText(True)\nCells(1, 3) = AsText(Empty)\n"
     "Cells(1, 4) = AsText(-7)", AS_TEXT, ["1.5|String", "True|String", "|String", "-7|String"]),
    # A Function that holds no text of its own given and giving back texts.
    ('x = Pass("abc")\nCells(1, 1) = x & Pass(1)\nCells(1, 2) = TypeName(Pass("1"))', PASS, ["abc1", "String"]),
]


@pytest.mark.parametrize("body, procedures, expected", CASES)
def test_text_functions_give_what_vba_gives(body, procedures, expected):
    assert row(body, procedures, len(expected)) == expected


@pytest.mark.parametrize("option, expected", [("", [False, True, True]), ("Option Compare Text", [True, True, False])])
def test_texts_compare_by_the_module_s_option(option, expected):
    body = 'Cells(1, 1) = Same("abc", "ABC")\nCells(1, 2) = Same("b", "b")\nCells(1, 3) = Less("B", "a")'
    assert row(body, SAME + "\n" + LESS, 3, option) == expected


def test_a_text_grown_in_a_loop_past_the_budget_stops_where_it_grows():
    vm = vorpane.Vm()
    vm.set_budgets(max_string_bytes=1000)
    code = ("Sub Main()\ns = \"\"\nFor i = 1 To 200\ns = Piece(s, i)\nNext\nEnd Sub\n"
            "Function Piece(s, i)\nDim t As String\nt = s\nt = t & \"abcdefghij\"\nPiece = t\nEnd Function\n")
    with pytest.raises(RuntimeError, match="1010") as info:
        vm.run(code, "Main")
    assert info.value.vba_procedure == "Piece"
    assert info.value.vba_line == 10


def test_a_text_grown_in_a_helper_past_the_run_memory_budget_stops_the_run():
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=100)
    code = ("Sub Main()\nCells(1, 1) = Grow(2000)\nEnd Sub\n"
            "Function Grow(n)\nDim s As String, i As Long\nFor i = 1 To n\ns = s & Piece(i)\nNext\nGrow = Len(s)\n"
            "End Function\nFunction Piece(i)\nPiece = \"abcdefghij\"\nEnd Function\n")
    with pytest.raises(RuntimeError, match="run memory limit exceeded"):
        vm.run(code, "Main")
    assert vm.get_cell(1, 1) is None


KIND = ("Function Kind(v) As String\nSelect Case v\nCase 0\nKind = \"zero\"\nCase 1, 2, \"b\"\nKind = \"small\"\n"
        "Case 3 To 8\nKind = \"mid\" & v\nCase Is >= 10, Is < -1\nKind = \"far\"\nCase Else\nKind = \"else\"\n"
        "End Select\nEnd Function")
BAND = ("Function Band(v)\nBand = -1\nSelect Case v\nCase \"a\" To \"c\"\nBand = 1\nCase Is = True\nBand = 2\n"
        "End Select\nEnd Function")


@pytest.mark.parametrize("value, kind, band", [
    ("0", "zero", -1), ("2", "small", -1), ("4", "mid4", -1), ("7.5", "mid7.5", -1), ("12", "far", -1),
    ("-3", "far", -1), ('"b"', "small", 1), ('"B"', "far", -1), ("True", "else", 2), ("Empty", "zero", -1),
    ('"5"', "mid5", -1), ('"c"', "far", 1),
])
def test_select_case_in_a_function_matches_as_vba_matches(value, kind, band):
    body = f"Cells(1, 1) = Kind({value})\nCells(1, 2) = Band({value})"
    assert row(body, KIND + "\n" + BAND, 2) == [kind, band]


def test_select_case_over_texts_compares_by_the_module_s_option():
    code = ("Function Pick(s As String, n) As Long\nSelect Case n & s\nCase \"1ABC\"\nPick = 1\n"
            "Case \"2abc\", \"3abc\"\nPick = 2\nCase \"4a\" To \"4b\"\nPick = 4\nCase Else\nPick = 3\nEnd Select\n"
            "End Function")
    body = 'Cells(1, 1) = Pick("abc", 1)\nCells(1, 2) = Pick("abc", 3)\nCells(1, 3) = Pick("ABC", 4)'
    assert row(body, code, 3) == [3, 2, 3]
    assert row(body, code, 3, "Option Compare Text") == [1, 2, 4]


HELPERS = """
Function Initials(name As String) As String
    Dim t As String, k As Long
    t = Trim(name)
    k = InStr(t, " ")
    Initials = UCase(Left(t, 1)) & UCase(Mid(t, k + 1, 1)) & Len(t)
End Function
Function Sku(code, n As Long) As String
    Sku = UCase(Replace(Trim(code), "-", "")) & "-" & Right(String(4, "0") & n, 4)
End Function
Function Cents(v) As Long
    Cents = Round(CDbl(v) * 100)
End Function
Function Widths(s, n As Long, d As Double)
    Widths = Len(s) & "/" & Len(n) & "/" & Len(d) & "/" & Len(CStr(n))
End Function
Function Scaled(n)
    Scaled = CInt(n) * 1000
End Function
Function Picked(n)
    Picked = IIf(n > 2, "big", n) & "|" & Format(n / 4, "0.00") & "|" & Int(-n / 2) & "|" & Fix(-n / 2)
End Function
Function Cut(s, n)
    Cut = Left(s, n)
End Function
Function Found(s, part) As Long
    Found = InStr(1, s, part)
End Function
Function Twice(n)
    Twice = Abs(n) & Sgn(n)
End Function
Function Abs(n)
    Abs = n * 10
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ('Initials("  ada lovelace ")', "AL12"),
    ('Sku(" ab-c ", 42)', "ABC-0042"),
    ("Cents(1.25)", 125),
    ('Cents("3.5")', 350),
    ('Widths("abc", 7, 2)', "3/4/8/1"),
    ("Scaled(30)", 30000),
    ("Picked(3)", "big|0.75|-2|-1"),
    ("Picked(2)", "2|0.50|-1|-1"),
    ('Found("Total", "t")', 3),
    ("Twice(-4)", "-40-1"),
])
def test_helpers_over_builtins_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", HELPERS, 1) == [expected]


@pytest.mark.parametrize("option, expected", [("", 30), ("Option Compare Text", 12)])
def test_instr_without_a_compare_argument_follows_the_module_s_option(option, expected):
    assert row('Cells(1, 1) = Found("Tot", "t") * 10 + Found("at", "T")', HELPERS, 1, option) == [expected]


@pytest.mark.parametrize("call, number", [("Scaled(40)", 6), ('Cut("abc", -1)', 5)])
def test_a_builtin_failing_in_a_helper_is_trapped_where_it_is_called(call, number):
    body = f"r = 0\nOn Error Resume Next\nr = {call}\nCells(1, 1) = Err.Number\nCells(1, 2) = r"
    assert row(body, HELPERS, 2) == [number, 0]


def test_helpers_read_the_module_s_constants_and_variables_and_vba_s_constants():
    code = ('Const RATE = 0.2\nConst TAG As String = "net"\nDim total, label As String, count As Long\n'
            'Sub Main()\ntotal = "10"\nlabel = "x"\ncount = 40000\n'
            "Cells(1, 1) = Net(100)\nCells(1, 2) = Tagged(3)\nCells(1, 3) = Less(50)\nCells(1, 4) = Counted(2)\n"
            "Cells(1, 5) = Lines()\nlabel = \"y\"\nCells(1, 6) = Tagged(4)\nEnd Sub\n"
            "Function Net(v)\nNet = v * (1 - RATE)\nEnd Function\n"
            "Function Tagged(n) As String\nTagged = TAG & n & label & total\nEnd Function\n"
            "Function Less(n)\nLess = (n < total) & \"/\" & (total < n)\nEnd Function\n"
            "Function Counted(n)\nCounted = count * n\nEnd Function\n"
            "Function Lines() As String\nLines = \"a\" & vbCrLf & \"b\" & vbTab & xlUp\nEnd Function\n")
    result = vorpane.run_macro(code, "Main")
    assert [result.get((1, k)) for k in range(1, 7)] == [80, "net3x10", "True/False", 80000, "a\r\nb\t-4162",
                                                         "net4y10"]


LOOPS = """
Function Words(s) As Long
    Dim i As Long, inside As Boolean
    For i = 1 To Len(s)
        If Mid(s, i, 1) <> " " Then
            If Not inside Then Words = Words + 1
            inside = True
        Else
            inside = False
        End If
    Next
End Function
Function FirstSpace(s)
    Dim i As Long
    For i = 1 To Len(s)
        If Mid(s, i, 1) = " " Then Exit For
    Next
    FirstSpace = i
End Function
Function Digits(n) As String
    Do
        Digits = CStr(n Mod 10) & Digits
        n = Int(n / 10)
    Loop Until n = 0
End Function
Function Halve(n)
    Do While n > 1
        n = Int(n / 2)
        Halve = Halve & n
    Loop
End Function
Function Pairs(n)
    Dim i As Long, j As Long
    For i = 1 To n
        j = 0
        Do
            j = j + 1
            If i * j > 10 Then Exit For
            If j >= i Then Exit Do
        Loop While Abs(j) < 100
        Pairs = Pairs + j
    Next
    Pairs = Pairs & ";" & i & ";" & j
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ('Words("a bc  def ")', 3), ('Words("")', 0),
    ('FirstSpace("abc de")', 4), ('FirstSpace("abc")', 4),
    ("Digits(90210)", 90210), ("Digits(0)", 0),
    ("Halve(100)", 502512631), ("Halve(-1)", None),
    ("Pairs(3)", "6;4;3"), ("Pairs(5)", "6;4;3"), ("Pairs(0)", ";1;0"),
])
def test_helpers_with_loops_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", LOOPS, 1) == [expected]


def test_a_do_loop_stopped_by_its_condition_s_failure_is_trapped_where_it_is_called():
    code = "Function Bad(n)\nDo Until Mid(\"ab\", n) = \"\"\nn = n - 1\nBad = Bad + 1\nLoop\nEnd Function"
    body = "r = 0\nk = 2\nOn Error Resume Next\nr = Bad(k)\nCells(1, 1) = Err.Number\nCells(1, 2) = r\nCells(1, 3) = k"
    assert row(body, code, 3) == [5, 0, 0]


@pytest.mark.parametrize("value, expected", [
    ("True", [False, "Boolean"]), ("5", [-6, "Integer"]), ("Empty", [-1, "Integer"]), ("CByte(5)", [250, "Byte"]),
    ("2.5", [-3, "Long"]), ('"7"', [-8, "Long"]), ("70000", [-70001, "Long"]),
])
def test_not_in_a_helper_gives_what_vba_gives(value, expected):
    code = "Function Inv(v)\nInv = Not v\nEnd Function"
    assert row(f"Cells(1, 1) = Inv({value})\nCells(1, 2) = TypeName(Inv({value}))", code, 2) == expected


def test_a_builtin_failing_in_a_helper_called_from_a_loop_names_the_helper_s_line():
    code = ('Sub Main()\nDim s As String\nFor i = 3 To -1 Step -1\ns = s & Cut("abcdef", i)\nNext\nEnd Sub\n'
            "Function Cut(s, n)\nDim t As String\nt = Left(s, n)\nCut = t & \"|\"\nEnd Function\n")
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError, match="^Invalid procedure call or argument$") as info:
        vm.run(code, "Main")
    assert info.value.vba_procedure == "Cut"
    assert info.value.vba_line == 9
    assert vm.last_termination_class == "runtime_error"


BYREF = """
Function NextWord(s As String, ByRef pos As Long) As String
    Dim k As Long
    Do While Mid(s, pos, 1) = " "
        pos = pos + 1
    Loop
    k = InStr(pos, s & " ", " ")
    NextWord = Mid(s, pos, k - pos)
    pos = k
End Function
Function Words(s As String) As String
    Dim pos As Long, n As Long, w As String
    pos = 1
    Do While pos <= Len(s)
        w = NextWord(s, pos)
        If w <> "" Then n = n + 1
        Words = Words & "[" & w & "]"
    Loop
    Words = n & Words
End Function
Function Bump(ByRef a, ByRef b)
    a = a + 1
    b = b * 10
    Bump = a + b
End Function
Function Apart(ByVal x)
    Dim y
    y = x
    Apart = Bump(x, y) & ";" & x & ";" & y
End Function
Function Alias(ByVal y)
    Alias = Bump(y, y) & ";" & y
End Function
Function Grow(ByRef n As Integer) As Integer
    n = n * 200
    Grow = n
End Function
Function Grown(k)
    Dim i As Integer
    i = k
    Grown = Grow(i) & ";" & i
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ('Words("ab  c def")', "3[ab][c][def]"),
    ('Words("  x")', "1[x]"),
    ("Apart(2)", "23;3;20"),
    ("Alias(20)", "420;210"),
    ("Grown(100)", "20000;20000"),
])
def test_helpers_hand_their_variables_on_by_reference_as_vba_does(call, expected):
    assert row(f"Cells(1, 1) = {call}", BYREF, 1) == [expected]


def test_a_by_reference_store_that_overflows_is_trapped_where_the_helper_is_called():
    body = "r = 0\nOn Error Resume Next\nr = Grown(200)\nCells(1, 1) = Err.Number\nCells(1, 2) = r"
    assert row(body, BYREF, 2) == [6, 0]


OPTIONAL = """
Const SEP = "-"
Function Fee(ByVal amount As Double, Optional rate As Double = 0.05, Optional minimum As Currency = 2) As Currency
    Fee = amount * rate
    If Fee < minimum Then Fee = minimum
End Function
Function Tag(s, Optional n As Integer, Optional suffix = "x" & "y")
    Tag = s & n & suffix & TypeName(n) & TypeName(suffix)
End Function
Function Joined(a, Optional s As String = SEP)
    Joined = a & s & a
End Function
Function Bump(Optional ByRef k As Long = 5)
    k = k + 1
    Bump = k
End Function
Function Either(a, Optional b)
    If IsMissing(b) Then Either = "missing" Else Either = a & b
End Function
Function Prices(n)
    Prices = Fee(n) & ";" & Fee(n, 0.5) & ";" & Tag(n) & ";" & Bump() & ";" & Joined(n) & ";" & Either(n) & ";" & _
        Fee(n, , 9) & ";" & Tag(n, , "z")
End Function
Function Tiny(Optional n As Integer = 40000)
    Tiny = n
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ("Fee(100)", 5),
    ("Fee(10)", 2),
    ("Fee(100, 0.5)", 50),
    ("Fee(100, , 9)", 9),
    ('Tag("a")', "a0xyIntegerString"),
    ('Tag("a", 3)', "a3xyIntegerString"),
    ('Tag("a", , "z")', "a0zIntegerString"),
    ('Joined("a")', "a-a"),
    ("Bump()", 6),
    ("Either(1) & Either(1, 2)", "missing12"),
    ("Prices(100)", "5;50;1000xyIntegerString;6;100-100;missing;9;1000zIntegerString"),
])
def test_helpers_with_optional_parameters_left_out_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", OPTIONAL, 1) == [expected]


def test_optional_parameters_left_out_in_a_loop_and_by_reference():
    body = ("Dim m As Long, s As String, i As Long\nm = 10\nCells(1, 1) = Bump(m)\nCells(1, 2) = m\n"
            "For i = 1 To 3\ns = s & Fee(i * 100) & Tag(i) & Bump() & \",\"\nNext\nCells(1, 3) = s\n"
            "On Error Resume Next\nr = 0\nr = Tiny()\nCells(1, 4) = Err.Number\nCells(1, 5) = r")
    assert row(body, OPTIONAL, 5) == [
        11, 11, "510xyIntegerString6,1020xyIntegerString6,1530xyIntegerString6,", 6, 0]


DATES = """
Function Due(start As Date, days As Long) As Date
    Due = start + days
End Function
Function Late(due As Date, paid) As Long
    If paid > due Then Late = paid - due Else Late = 0
End Function
Function Band(v) As String
    Select Case v
    Case #1/1/2024# To #12/31/2024#
        Band = "2024"
    Case Is > #1/1/2025#
        Band = "later"
    Case Else
        Band = "other"
    End Select
End Function
Function Between(a As Date, b As Date)
    Dim d As Date
    d = b
    Between = d - a
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ("Due(#3/1/2024#, 30)", datetime.date(2024, 3, 31)),
    ("TypeName(Due(#3/1/2024#, 30))", "Date"),
    ("Due(#2/28/2023#, 1) = #3/1/2023#", True),
    ("Late(#3/1/2024#, #3/15/2024#)", 14),
    ("Late(#3/1/2024#, #2/1/2024#)", 0),
    ('Band(#3/1/2024#) & Band(#1/1/2030#) & Band(45000)', "2024laterother"),
    ("TypeName(Between(#3/1/2024#, #3/15/2024#))", "Double"),
    ("Between(#12/31/2023#, #3/1/2024#)", 61),
])
def test_helpers_over_dates_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", DATES, 1) == [expected]


SUBS = """
Sub Swap(x As Long, y As Long)
    Dim t As Long
    t = x
    x = y
    y = t
End Sub
Function Ordered(ByVal a As Long, ByVal b As Long) As String
    If a > b Then Swap a, b
    Ordered = a & "<=" & b
End Function
Sub Add(total, ByVal n, Optional times As Long = 1)
    If n < 0 Then Exit Sub
    total = total + n * times
End Sub
Sub Down(n, acc)
    If n > 0 Then
        acc = acc + n
        Down n - 1, acc
    End If
End Sub
Function Summed(n)
    Dim t, i As Long
    t = 0
    For i = -1 To n
        Add t, i
        Call Add(t, i, 10)
    Next
    Down 3, t
    Summed = t
End Function
Function Bump(k)
    k = k + 1
    Bump = k
End Function
Function Counted(s)
    Dim k
    k = 0
    Bump k
    Call Bump(k)
    Counted = s & k
End Function
Sub Part(total, ByVal parts)
    total = total / parts
End Sub
Function Share(x, n)
    Part x, n
    Share = x
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ("Ordered(5, 3)", "3<=5"),
    ("Ordered(1, 9)", "1<=9"),
    ("Summed(4)", 116),
    ("Summed(-5)", 6),
    ('Counted("abc")', "abc2"),
])
def test_helpers_calling_subs_as_statements_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", SUBS, 1) == [expected]


def test_a_sub_failing_under_a_helper_is_trapped_where_the_helper_is_called():
    body = ("r = 0\nOn Error Resume Next\nr = Share(10, 0)\nCells(1, 1) = Err.Number\nCells(1, 2) = r\n"
            "Cells(1, 3) = Share(10, 4)")
    assert row(body, SUBS, 3) == [11, 0, 2.5]


CONSTANTS = """
Function Net(v)
    Const RATE = 0.2, FLOOR As Long = 5
    Dim t
    t = v * (1 - RATE)
    If t < FLOOR Then t = FLOOR
    Net = t
End Function
Function Label(n) As String
    Const SEP As String = " - "
    Const K As Double = 2.5
    Label = n & SEP & (n * K) & SEP & TypeName(K)
End Function
Function Bumped()
    Const N = 5
    Bumped = Inc(N) & N
End Function
Function Inc(k)
    k = k + 1
    Inc = k
End Function
Function Small()
    Const S As Byte = 300
    Small = S
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ("Net(100)", 80),
    ("Net(5)", 5),
    ("Label(3)", "3 - 7.5 - Double"),
    ("Bumped()", 65),
])
def test_helpers_with_constants_of_their_own_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", CONSTANTS, 1) == [expected]


def test_a_constant_its_type_cannot_hold_fails_where_the_helper_is_called():
    body = "r = 0\nOn Error Resume Next\nr = Small()\nCells(1, 1) = Err.Number\nCells(1, 2) = r"
    assert row(body, CONSTANTS, 2) == [6, 0]


ERRORS = """
Function Safe(s)
    On Error Resume Next
    Safe = CLng(s)
    If Err.Number <> 0 Then Safe = -1
End Function
Function Ratio(n)
    On Error Resume Next
    Ratio = 10 / n
    Ratio = Ratio & "|" & Err.Number & "|" & Err.Description
End Function
Function Peek()
    Peek = Err.Number & ":" & Err.Description
End Function
Function Cleared()
    Cleared = Err.Number
    Err.Clear
    Cleared = Cleared & "|" & Err.Number
End Function
Function Probe(v, Optional w)
    Probe = IsError(v) & IsNull(v) & IsMissing(w)
End Function
Function SafeDiv(a, b)
    On Error GoTo failed
    SafeDiv = a / b
    Exit Function
failed:
    SafeDiv = "n/a " & Err.Number
End Function
Function Checked(v)
    If v < 0 Then Err.Raise 5, "Checked", "negative: " & v
    Checked = v * 2
End Function
Function Retried(v)
    On Error GoTo again
    Retried = 10 / v
    Exit Function
again:
    v = v + 1
    Resume
End Function
Function Skipped(s)
    Dim n As Long
    On Error GoTo skip
    n = CLng(s)
    Skipped = n * 2
skip:
    Skipped = Skipped & "|" & Err.Number
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ('Safe("12")', 12),
    ('Safe("x")', -1),
    ('Safe("")', -1),
    ("Ratio(4)", "2.5|0|"),
    ("Ratio(0)", "|11|Division by zero"),
    ("Probe(1) & Probe(1, 2)", "FalseFalseTrueFalseFalseFalse"),
    ("Probe(Null)", "FalseTrueTrue"),
    ("SafeDiv(1, 4)", 0.25),
    ("SafeDiv(1, 0)", "n/a 11"),
    ('SafeDiv("x", 1)', "n/a 13"),
    ("Checked(4)", 8),
    ("Retried(0) & Retried(5)", 102),
    ('Skipped("21") & Skipped("x")', "42|0|13"),
])
def test_helpers_trapping_their_failures_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", ERRORS, 1) == [expected]


def test_a_helper_failing_now_and_then_gives_what_vba_gives_on_every_row():
    # One call in seven fails: trapped by the helper's own handler, or raised to the caller's.
    body = ("s = \"\"\nt = \"\"\nFor i = 1 To 14\ns = s & SafeDiv(i, i Mod 7) & \";\"\nNext\nOn Error Resume Next\n"
            "For i = 1 To 14\nErr.Clear\nr = Checked(3 - i Mod 7)\nt = t & r & Err.Number & \";\"\nNext\n"
            "Cells(1, 1) = s\nCells(1, 2) = t")
    assert row(body, ERRORS, 2) == [
        "1;1;1;1;1;1;n/a 11;8;4.5;3.33333333333333;2.75;2.4;2.16666666666667;n/a 11;",
        "40;20;00;05;05;05;60;40;20;00;05;05;05;60;"]


def test_err_raised_in_a_helper_reaches_the_caller_with_its_number_source_and_description():
    body = ("r = 0\nOn Error Resume Next\nr = Checked(-2)\nCells(1, 1) = Err.Number\nCells(1, 2) = Err.Source\n"
            "Cells(1, 3) = Err.Description\nCells(1, 4) = r")
    assert row(body, ERRORS, 4) == [5, "Checked", "negative: -2", 0]


def test_helpers_read_and_clear_the_caller_s_err():
    body = ("On Error Resume Next\nr = 1 / 0\nCells(1, 1) = Peek()\nCells(1, 2) = Cleared()\n"
            "Cells(1, 3) = Err.Number\ns = \"\"\nFor i = 1 To 3\ns = s & Safe(i - 1) & Safe(\"n\")\nNext\nCells(1, 4) = s")
    assert row(body, ERRORS, 4) == ["11:Division by zero", "11|0", 0, "0-11-12-1"]


ARRAYS = """
Function Field(s, n)
    Dim parts
    parts = Split(s, ",")
    If n > UBound(parts) Then
        Field = ""
    Else
        Field = Trim(parts(n))
    End If
End Function
Function Month3(m)
    Dim names
    names = Array("Jan", "Feb", "Mar")
    Month3 = names(m - 1)
End Function
Function Total(s)
    Dim parts, i As Long
    parts = Split(s, ";")
    For i = LBound(parts) To UBound(parts)
        Total = Total + Val(parts(i))
    Next
End Function
Function Rejoin(s)
    Rejoin = Join(Split(s, " "), "-")
End Function
Function Size(a)
    Size = UBound(a) - LBound(a) + 1 & "|" & a(LBound(a))
End Function
Function Spread(ParamArray a())
    Spread = Size(a) & "|" & a(2)
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ('Field("a, b ,c", 1)', "b"),
    ('Field("a,b", 5)', None),
    ("Month3(2)", "Feb"),
    ('Total("1;2.5;x;4")', 7.5),
    ('Rejoin("a b  c")', "a-b--c"),
    ("Size(Array(7, 8, 9))", "3|7"),
    ('Size(Split("p q", " "))', "2|p"),
    ('Spread(7, "b", 9)', "3|7|9"),
])
def test_helpers_reading_arrays_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", ARRAYS, 1) == [expected]


def test_an_element_out_of_range_in_a_helper_is_trapped_where_it_is_called():
    body = ("r = 0\nOn Error Resume Next\nr = Month3(9)\nCells(1, 1) = Err.Number\nCells(1, 2) = r\n"
            "s = \"\"\nFor i = 0 To 3\ns = s & Field(\"x,y,z\", i) & Month3(i Mod 3 + 1)\nNext\nCells(1, 3) = s")
    assert row(body, ARRAYS, 3) == [9, 0, "xJanyFebzMarJan"]


EACH = """
Function Words(s)
    Dim parts, w, n As Long
    parts = Split(s, " ")
    For Each w In parts
        If Len(w) > 0 Then n = n + 1
    Next
    Words = n
End Function
Function Longest(s)
    Dim parts, w
    parts = Split(s, ",")
    Longest = ""
    For Each w In parts
        If Len(Trim(w)) > Len(Longest) Then Longest = Trim(w)
        If w = "stop" Then Exit For
    Next
End Function
Function SumAll(a)
    Dim v
    For Each v In a
        SumAll = SumAll + v
    Next
End Function
Function Initials(s)
    Dim w
    For Each w In Split(Trim(s), " ")
        Initials = Initials & UCase(Left(w, 1))
    Next
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ('Words("a bc  def")', 3),
    ('Words("")', 0),
    ('Longest("ab, abcd ,stop,abcdefg")', "abcd"),
    ("SumAll(Array(1, 2.5, 3))", 6.5),
    ('Initials(" ada  lovelace ")', "AL"),
])
def test_helpers_walking_arrays_with_for_each_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", EACH, 1) == [expected]


FILLED = """
Const SIZES = 3
Function Tally(s)
    Dim c(1 To SIZES) As Long, i As Long
    For i = 1 To Len(s)
        Select Case Mid(s, i, 1)
            Case "a": c(1) = c(1) + 1
            Case "b": c(2) = c(2) + 1
            Case Else: c(3) = c(3) + 1
        End Select
    Next
    Tally = c(1) & "/" & c(2) & "/" & c(3) & " " & TypeName(c(1))
End Function
Function Reverse(s)
    Dim parts, out() As String, i As Long, n As Long
    parts = Split(s, ",")
    n = UBound(parts)
    ReDim out(n)
    For i = 0 To n
        out(n - i) = parts(i)
    Next
    Reverse = Join(out, ",")
End Function
Function Letters(n)
    Dim a() As String, k As Long
    ReDim a(0)
    For k = 1 To n
        ReDim Preserve a(k)
        a(k) = Chr(64 + k)
    Next
    Letters = Join(a, "") & UBound(a)
End Function
Function Grid(r, c)
    Dim g, i, j
    ReDim g(1 To r, 1 To c)
    For i = 1 To r
        For j = 1 To c
            g(i, j) = i * 10 + j
        Next
    Next
    Grid = g(r, c) & "|" & UBound(g, 1) & UBound(g, 2)
End Function
Function Stored(v)
    Dim t(2) As Integer
    t(1) = v
    Stored = t(1) & "|" & TypeName(t(1)) & "|" & t(0)
End Function
Function Capitalised(s)
    Dim w
    w = Split(s, " ")
    w(0) = UCase(w(0))
    Capitalised = Join(w, " ")
End Function
Function Based(n)
    Dim a(3), b()
    ReDim b(n)
    Based = LBound(a) & UBound(a) & LBound(b) & UBound(b)
End Function
Sub Swap(a, i, j)
    Dim t
    t = a(i)
    a(i) = a(j)
    a(j) = t
End Sub
Sub Spoil(ByVal a)
    a(0) = "spoilt"
End Sub
Function Handed(s)
    Dim v
    v = Split(s, ",")
    Swap v, 0, 1
    Spoil v
    Handed = Join(v, ",")
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ('Tally("abcab")', "2/2/1 Long"),
    ('Reverse("a,b,c")', "c,b,a"),
    ("Letters(4)", "ABCD4"),
    ("Letters(0)", 0),
    ("Grid(2, 3)", "23|23"),
    ('Stored("12.5")', "12|Integer|0"),
    ("Stored(True)", "-1|Integer|0"),
    ('Capitalised("ada lovelace")', "ADA lovelace"),
    ('Handed("x,y,z")', "y,x,z"),
])
def test_helpers_filling_arrays_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", FILLED, 1) == [expected]


@pytest.mark.parametrize("option, expected", [("", 302), ("Option Base 1", 1312)])
def test_helpers_filling_arrays_from_a_loop_and_under_option_base(option, expected):
    body = ("s = \"\"\nFor i = 1 To 3\ns = s & Letters(i) & Tally(String(i, \"a\"))\nNext\nCells(1, 1) = s\n"
            "Cells(1, 2) = Based(2)")
    # Option Base 1 gives the arrays a Dim or a ReDim makes without a lower bound their first
    # element at 1.
    assert row(body, FILLED, 2, option) == ["A11/0/0 LongAB22/0/0 LongABC33/0/0 Long", expected]


@pytest.mark.parametrize("call, number", [
    ('Stored("x")', 13),        # a text a typed element cannot hold
    ("Stored(40000)", 6),       # a number past an Integer element
    ("Grid(2, 0) & Grid(0, 2)", 9),  # an element out of range
])
def test_a_store_into_an_array_failing_in_a_helper_is_trapped_where_it_is_called(call, number):
    body = f"r = 0\nOn Error Resume Next\nr = {call}\nCells(1, 1) = Err.Number\nCells(1, 2) = r"
    assert row(body, FILLED, 2) == [number, 0]


def test_an_array_made_in_a_helper_past_the_array_budget_stops_the_run():
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=50)
    code = FILLED + "Sub Main()\nCells(1, 1) = Grid(5, 5)\nCells(2, 1) = Grid(5, 20)\nEnd Sub\n"
    with pytest.raises(RuntimeError, match="array") as caught:
        vm.run(code, "Main")
    assert caught.value.vba_procedure == "Grid"
    assert caught.value.vba_line == 35  # the ReDim
    assert vm.get_cell(1, 1) == "55|55"


LISTS = """
Function MaxOf(ParamArray v())
    Dim x
    For Each x In v
        If IsEmpty(MaxOf) Or x > MaxOf Then MaxOf = x
    Next
End Function
Function Coalesce(ParamArray v())
    Dim i As Long
    For i = LBound(v) To UBound(v)
        If Not IsEmpty(v(i)) And v(i) <> "" Then Coalesce = v(i): Exit Function
    Next
    Coalesce = "none"
End Function
Function Counted(first, ParamArray rest())
    Counted = first & ":" & (UBound(rest) - LBound(rest) + 1)
End Function
Function Grow(n, ParamArray rest())
    n = n + UBound(rest) + 1
    Grow = n
End Function
Function Ratio(ParamArray v())
    Ratio = v(0) / v(1)
End Function
Function Widest(a, b, c)
    Dim t
    t = 10
    Widest = MaxOf(Len(a), Len(b), Len(c)) & "/" & Counted(a) & "/" & Counted(a, b, c) & "/" & Coalesce(a, b) & _
        "/" & Grow(t, a, b) & "," & t & "/" & TypeName(MaxOf())
End Function
Function Share(x, y)
    Share = Ratio(x, y)
End Function
"""


@pytest.mark.parametrize("call, expected", [
    ("MaxOf(3, 9.5, 2)", 9.5),
    ('MaxOf("b", "a")', "b"),
    ("TypeName(MaxOf())", "Empty"),
    ('Coalesce(Empty, "", "x", "y")', "x"),
    ("Coalesce()", "none"),
    ('Counted("a") & Counted("b", 1, 2)', "a:0b:2"),
])
def test_helpers_over_a_paramarray_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", LISTS, 1) == [expected]


def test_helpers_calling_helpers_with_a_paramarray_give_what_vba_gives():
    # From another helper and from a loop: the lists gathered, an empty one, a parameter before the
    # list bound by reference and changed, a failure inside trapped where the outer helper is called.
    body = ('s = ""\nFor Each w In Split("ab,,xyz", ",")\ns = s & Widest(w, "cd", "e") & ";"\nNext\n'
            "Cells(1, 1) = s\nOn Error Resume Next\nt = \"\"\nFor i = 0 To 2\nErr.Clear\nr = \"\"\nr = Share(3, i)\n"
            "t = t & r & \"|\" & Err.Number & \";\"\nNext\nCells(1, 2) = t")
    assert row(body, LISTS, 2) == [
        "2/ab:0/ab:2/ab/12,12/Empty;2/:0/:2/cd/12,12/Empty;3/xyz:0/xyz:2/xyz/12,12/Empty;",
        "|11;3|0;1.5|0;"]


JUMPS = """
Function Odds(n)
    Dim i As Long
    For i = 1 To n
        If i Mod 2 = 0 Then GoTo NextI
        Odds = Odds & i
NextI:
    Next
End Function
Function Find(s, c)
    Dim i As Long
    For i = 1 To Len(s)
        If Mid(s, i, 1) = c Then GoTo Found
    Next
    Find = -1
    Exit Function
Found:
    Find = i
End Function
Function Tries(n)
    Dim k As Long
Again:
    k = k + 1
    n = n * 2
    If n < 100 Then GoTo Again
    Tries = k & ":" & n
End Function
Function Band(v)
    Select Case v
        Case Is < 0
            GoTo Bad
        Case 0 To 9
            Band = "low"
        Case Else
            Band = "high"
    End Select
    Exit Function
Bad:
    Band = "bad " & v
End Function
Function Words(s)
    Dim w
    For Each w In Split(s, " ")
        If w = "" Then GoTo Skip
        If w = "stop" Then GoTo Done
        Words = Words & "[" & w & "]"
Skip:
    Next
Done:
    Words = Words & "."
End Function
Function Inward(n)
    If n > 0 Then GoTo Inside
    If n < 0 Then
Inside:
        Inward = 1
    End If
End Function
"""


# GoTo forward, backward and out of loops and Select Case, as a helper's loop skips a pass or
# leaves early; a jump into a block VBA refuses is refused with its message.
@pytest.mark.parametrize("call, expected", [
    ("Odds(7) & \"|\" & Odds(0)", "1357|"),
    ('Find("abcab", "c") & "|" & Find("abc", "z")', "3|-1"),
    ("Tries(3) & \" \" & Tries(500)", "6:192 1:1000"),
    ("Band(-2) & Band(4) & Band(40)", "bad -2lowhigh"),
    ('Words("a  b stop c") & Words("")', "[a][b].."),
])
def test_helpers_jumping_with_goto_give_what_vba_gives(call, expected):
    assert row(f"Cells(1, 1) = {call}", JUMPS, 1) == [expected]


def test_helpers_jumping_with_goto_give_the_same_from_a_loop_as_called_once():
    body = "s = \"\"\nFor i = -1 To 12\ns = s & Band(i) & Odds(i) & Find(\"x1y2\", CStr(i)) & \";\"\nNext\nCells(1, 1) = s"
    expected = "".join(
        ("bad %d" % i if i < 0 else "low" if i <= 9 else "high")
        + "".join(str(k) for k in range(1, i + 1, 2))
        + str({1: 2, 2: 4}.get(i, -1)) + ";"
        for i in range(-1, 13))
    assert row(body, JUMPS, 1) == [expected]


def test_a_goto_into_a_block_is_refused_with_vba_s_message():
    with pytest.raises(Exception, match="(?i)GoTo: a jump to label 'Inside' from outside its block is not supported"):
        row("Cells(1, 1) = Inward(1)", JUMPS, 1)


STATICS = """
Static Function Tally(v)
    Dim n As Long, seen As String
    n = n + 1
    seen = seen & v
    Tally = n & ":" & seen & ":" & (10 / v)
End Function
Function Counter()
    Static n As Long
    n = n + 1
    Counter = n
End Function
Function Seen(s)
    Static all As String
    If InStr(all, "[" & s & "]") > 0 Then
        Seen = True
    Else
        all = all & "[" & s & "]"
        Seen = False
    End If
End Function
Function Running(v)
    Static total
    total = total + v
    Running = total
End Function
Function Inner()
    Static k
    k = k + 1
    Inner = k
End Function
Function Outer(v)
    Outer = Inner() & "|" & Inner() & "|" & (10 / v)
End Function
Function Last(v)
    Static k
    If IsNull(k) Then Last = "null" Else Last = k
    k = v
End Function
"""


# Static variables keep what the last call left, from a loop as from single calls: a counter, a
# text of the values seen, a running total whose type follows what it adds. A call that fails
# after its Static changed keeps the change (the caller traps the failure), as do the calls it
# made before failing.
@pytest.mark.parametrize("body, expected", [
    ("s = \"\"\nFor i = 1 To 5\ns = s & Counter()\nNext\nCells(1, 1) = s\nCells(1, 2) = Counter()", [12345, 6]),
    ('s = ""\nFor Each w In Split("a b a c b", " ")\ns = s & Seen(w) & " "\nNext\nCells(1, 1) = s',
     ["False False True False True "]),
    ('Cells(1, 1) = Running(2)\nCells(1, 2) = Running(0.5)\nCells(1, 3) = TypeName(Running("1"))\n'
     "Cells(1, 4) = Running(-3.5)", [2, 2.5, "Double", 0]),
    ("On Error Resume Next\nCells(1, 1) = Outer(1)\nx = Outer(0)\nCells(1, 2) = Err.Number\n"
     "Cells(1, 3) = Outer(2)", ["1|2|10", 11, "5|6|5"]),
    ("For i = 1 To 3\nr = Outer(i)\nNext\nCells(1, 1) = r\nCells(1, 2) = Inner()", ["5|6|3.33333333333333", 7]),
    # A Static Function's variables are all Static, a failing call keeping what it changed.
    ('Dim s, r\nOn Error Resume Next\nFor Each v In Array(2, 0, 5)\nr = ""\nr = Tally(v)\ns = s & r & ";"\nNext\n'
     "Cells(1, 1) = s\nCells(1, 2) = Tally(1)", ["1:2:5;;3:205:2;", "4:2051:10"]),
    # A Static left holding Null, then a number.
    ("Cells(1, 1) = Last(1)\nCells(1, 2) = Last(Null)\nCells(1, 3) = Last(2)\nCells(1, 4) = TypeName(Last(3))",
     [None, 1, "null", "Integer"]),
])
def test_static_variables_in_helpers_keep_what_the_last_call_left(body, expected):
    assert row(body, STATICS, len(expected)) == expected


RECURSIVE_STATICS = """
Function Depth(k)
    Static n As Long
    n = n + 1
    If k > 1 Then Depth k - 1
    Depth = n
End Function
Function Walk(k) As String
    Static n As Long
    Dim s As String
    n = n + 1
    s = "<" & n
    If k > 1 Then s = s & Walk(k - 1)
    Walk = s & n & ">"
End Function
Function WalkSlow(k) As String
    Static n As Long
    Dim o As Object
    n = n + 1
    WalkSlow = "<" & n
    If k > 1 Then WalkSlow = WalkSlow & WalkSlow(k - 1)
    WalkSlow = WalkSlow & n & ">"
End Function
Function Ping(k)
    Static n
    n = n + 1
    If k > 0 Then Pong k
    Ping = n
End Function
Sub Pong(k)
    Dim o As Object
    x = Ping(k - 1)
End Sub
Static Function Acc(k)
    Dim total
    total = total + k
    If k > 1 Then Acc k - 1
    Acc = total
End Function
Function Bumped()
    Static n As Long
    Bump n
    Bump n
    Bumped = n
End Function
Sub Bump(v)
    v = v + 1
End Sub
"""


# A Static variable is one variable however deep the procedure recurses: a level sees what the
# levels it called left, directly or through another procedure, on helpers of every form (one
# holding an object variable among them); a Static handed by reference keeps what the callee gave.
@pytest.mark.parametrize("body, expected", [
    ("Cells(1, 1) = Depth(3)\nCells(1, 2) = Depth(2)", [3, 5]),
    ("Cells(1, 1) = Walk(3)\nCells(1, 2) = Walk(1)", ["<1<2<33>3>3>", "<44>"]),
    ("Cells(1, 1) = WalkSlow(3)\nCells(1, 2) = WalkSlow(1)", ["<1<2<33>3>3>", "<44>"]),
    ("Cells(1, 1) = Ping(2)\nCells(1, 2) = Ping(0)", [3, 4]),
    ("Cells(1, 1) = Acc(3)\nCells(1, 2) = Acc(1)", [6, 7]),
    ("Cells(1, 1) = Bumped()\nCells(1, 2) = Bumped()", [2, 4]),
    ("For i = 1 To 2\nCells(1, i) = Walk(2)\nNext", ["<1<22>2>", "<3<44>4>"]),
])
def test_a_static_variable_is_one_variable_across_recursive_calls(body, expected):
    assert row(body, RECURSIVE_STATICS, len(expected)) == expected


MODULE_VARIABLES = "Dim total As Double, count As Integer, n As Long, trail As String\nPublic wide\nConst K = 3\n"
KEEPERS = """
Sub Acc(x)
    total = total + x
    count = count + 1
    trail = trail & x
End Sub
Function NextId()
    n = n + 1
    NextId = n * 2
End Function
Function Times()
    Times = count * 200
End Function
Function Wider()
    Wider = wide * 200
End Function
Sub Fails(x)
    total = total + 1000
    x = 1 / 0
End Sub
Sub Shadow()
    Dim total
    total = 1
    Acc 100
    Cells(1, 1) = total
End Sub
Sub SetK()
    K = 4
End Sub
Function Sq(v)
    Sq = v * v
End Function
"""


# Helpers keeping the macro's totals and counters in module-level variables, as VBA keeps them: a
# Sub called from a loop, a typed counter read in arithmetic as its type (an Integer overflowing
# where a Variant widens), the count overflowing in the Sub after its store into the total (the
# store stays), a Sub failing after its store, a caller's local of the same name left alone, a
# constant refused, and a loop of the macro keeping them itself.
@pytest.mark.parametrize("body, expected", [
    ("For i = 1 To 4\nAcc i\nNext\nCells(1, 1) = total\nCells(1, 2) = count\nCells(1, 3) = TypeName(count)\n"
     "Cells(1, 4) = trail", [10, 4, "Integer", 1234]),
    ("Cells(1, 1) = NextId() + NextId()\nCells(1, 2) = TypeName(NextId())\nCells(1, 3) = n", [6, "Long", 3]),
    ("On Error Resume Next\ncount = 200\nwide = 200\nx = 0\nx = Times()\nCells(1, 1) = Err.Number\nCells(1, 2) = x\n"
     "Cells(1, 3) = Wider()\nCells(1, 4) = TypeName(Wider())", [6, 0, 40000, "Long"]),
    ("On Error Resume Next\ncount = 32766\nFor i = 1 To 3\nAcc i\nNext\nCells(1, 1) = Err.Number\nCells(1, 2) = count\n"
     "Cells(1, 3) = total\nCells(1, 4) = trail", [6, 32767, 6, 1]),
    ("On Error Resume Next\nFor i = 1 To 2\nFails i\nNext\nCells(1, 1) = Err.Number\nCells(1, 2) = total", [11, 2000]),
    ("Shadow\nCells(1, 2) = total", [1, 100]),
    ("On Error Resume Next\nSetK\nCells(1, 1) = Err.Number\nCells(1, 2) = K", [1004, 3]),
    ("Dim i As Long\nFor i = 1 To 5\ntotal = total + Sq(i) * K\ncount = count + 1\nNext\nCells(1, 1) = total\n"
     "Cells(1, 2) = count", [165, 5]),
])
def test_helpers_keep_module_level_variables_as_vba_does(body, expected):
    assert row(body, KEEPERS, len(expected), MODULE_VARIABLES) == expected


IMPLICIT = """
Function Grade(score)
    If score >= 90 Then g = "A" Else g = score / 10
    Grade = g & TypeName(g)
End Function
Function Joined(m)
    t = ""
    For i = 1 To m
        t = t & Grade(i * 45) & ","
    Next
    Joined = t & i
End Function
Function Bumped(v)
    w = v
    Bump w
    Bumped = w
End Function
Sub Bump(x)
    x = x * 10
End Sub
Function Early(v)
    If v > 0 Then Early = q + 1
    q = v
End Function
"""


# Helpers with implicit variables (no Dim), as macros without Option Explicit write them: a
# variable taking a text or a number by branch, a loop's counter and a text grown in it, a variable
# handed by reference to a Sub that changes it.
@pytest.mark.parametrize("body, expected", [
    ("Cells(1, 1) = Grade(95)\nCells(1, 2) = Grade(70)", ["AString", "7Double"]),
    ("Cells(1, 1) = Joined(3)", ["4.5Double,AString,AString,4"]),
    ("For k = 1 To 3\nCells(1, k) = Bumped(k)\nNext", [10, 20, 30]),
])
def test_helpers_with_implicit_variables_give_what_vba_gives(body, expected):
    assert row(body, IMPLICIT, len(expected)) == expected


@pytest.mark.parametrize("body", ["x = Early(1)", "For k = 1 To 3\nx = Early(-k)\nx = Early(k)\nNext"])
def test_an_implicit_variable_read_before_a_store_fails_as_the_readme_says(body):
    with pytest.raises(RuntimeError, match="Undefined variable: 'q'"):
        row(body, IMPLICIT, 1)


def test_static_variables_live_as_long_as_the_vm():
    # A later run on the same Vm, after another program ran, finds what the earlier one left.
    vm = vorpane.Vm()
    code = STATICS + "Sub Main()\nCells(1, 1) = Counter() & Counter()\nEnd Sub\n"
    vm.run(code, "Main")
    vm.run("Sub Other()\nCells(1, 2) = 1\nEnd Sub\n", "Other")
    vm.run(code, "Main")
    assert vm.get_cell(1, 1) == 34


FILLERS = """
Function Sq(n)
    Sq = n * n
End Function
Function Tag(n)
    If n = 3 Then Tag = "x" Else Tag = n * 10
End Function
"""


# A macro's loop storing what helpers give into its own arrays: the whole array filled, a store
# adding to what the element held in a loop that fails past the array's end (trapped: the stores
# before the failure count once), another variable's copy left as it was, two dimensions, a typed
# array converting (and refusing) what it is given.
@pytest.mark.parametrize("body, expected", [
    ("Dim a(1 To 5) As Long, s\nFor i = 1 To 5\na(i) = Sq(i)\nNext\nFor i = 1 To 5\ns = s & a(i) & \",\"\nNext\n"
     "Cells(1, 1) = s", ["1,4,9,16,25,"]),
    ("Dim a(1 To 20) As Long\nFor i = 1 To 20\na(i) = Sq(i)\nNext\nOn Error Resume Next\nFor i = 15 To 25\n"
     "a(i) = a(i) + Sq(i)\nNext\nCells(1, 1) = Err.Number\nCells(1, 2) = a(14)\nCells(1, 3) = a(15)\n"
     "Cells(1, 4) = a(20)", [9, 196, 450, 800]),
    ("Dim a(1 To 3)\na(2) = \"old\"\nc = a\nFor i = 1 To 3\na(i) = Sq(i)\nNext\nCells(1, 1) = a(2)\nCells(1, 2) = c(2)",
     [4, "old"]),
    ("Dim b(1 To 3, 1 To 2)\nFor i = 1 To 3\nFor j = 1 To 2\nb(i, j) = Sq(i) & j\nNext\nNext\nCells(1, 1) = b(3, 2)\n"
     "Cells(1, 2) = TypeName(b(1, 1))", [92, "String"]),
    ("Dim a(1 To 3) As Long\nFor i = 1 To 3\na(i) = Sq(i) / 2\nNext\nCells(1, 1) = a(1) & \"|\" & a(2) & \"|\" & a(3)",
     ["0|2|4"]),
    ("Dim a(1 To 4) As Long\nOn Error Resume Next\nFor i = 1 To 4\na(i) = Tag(i)\nNext\nCells(1, 1) = Err.Number\n"
     "Cells(1, 2) = a(1) & \"|\" & a(2) & \"|\" & a(3) & \"|\" & a(4)", [13, "10|20|0|40"]),
])
def test_a_macro_s_loop_fills_its_arrays_from_helpers_as_vba_does(body, expected):
    assert row(body, FILLERS, len(expected)) == expected


def test_a_loop_filling_an_array_near_the_memory_budget_runs_to_its_end():
    # The array and what the loop stores stay within the budget: the run ends as it would without
    # a budget, however the loop runs.
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=7000)
    vm.run("Sub Main()\nDim big(1 To 5000), i As Long\nFor i = 1 To 5000\nbig(i) = Sq(i)\nNext\n"
           "Cells(1, 1) = big(4000)\nEnd Sub\n" + FILLERS, "Main")
    assert vm.get_cell(1, 1) == 16000000


SHEET = """
Function Amount(r)
    Amount = Cells(r, 2) * Cells(r, 3).Value
End Function
Function Label(r) As String
    If Cells(r, 1) = "" Then
        Label = "(none)"
    Else
        Label = UCase(Cells(r, 1)) & ":" & Cells(r, 2)
    End If
End Function
Function Stamp(r)
    Stamp = Format(Cells(r, 4), "yyyy-m") & "/" & Format(Cells(r, 4).Value + 1, "m/d")
End Function
Function Corner()
    Corner = Range("B2").Value + Range("C2")
End Function
Function At(r, c)
    At = Cells(r, c)
End Function
"""
FILL = ('Cells(1, 1) = "pen"\nCells(1, 2) = 3\nCells(1, 3) = 1.5\nCells(1, 4) = #3/15/2024#\n'
        'Cells(2, 1) = "ink"\nCells(2, 2) = "4"\nCells(2, 3) = 2\nCells(2, 4) = #12/1/2023#\n')


# Helpers reading the active sheet's cells, from a loop and once: numbers (a text of digits
# written to a cell is a number there), texts, an empty cell, dates, Range with an address; a
# cell off the sheet fails with error 1004 where the helper is called.
@pytest.mark.parametrize("body, expected", [
    ("s = 0\nFor i = 1 To 3\ns = s + Amount(i)\nNext\nCells(5, 1) = s", [12.5]),
    ('s = ""\nFor i = 1 To 3\ns = s & Label(i) & ";"\nNext\nCells(5, 1) = s', ["PEN:3;INK:4;(none);"]),
    ('Cells(5, 1) = Stamp(1) & " " & Stamp(2)', ["2024-3/3/16 2023-12/12/2"]),
    ("Cells(5, 1) = Corner()\nCells(5, 2) = TypeName(At(2, 2))\nCells(5, 3) = TypeName(At(3, 3))", [6, "Double", "Empty"]),
    ("On Error Resume Next\nx = At(0, 1)\nCells(5, 1) = Err.Number\nErr.Clear\nx = At(1, 20000)\n"
     "Cells(5, 2) = Err.Number", [1004, 1004]),
])
def test_helpers_reading_cells_give_what_vba_gives(body, expected):
    result = vorpane.run_macro(f"Sub Main()\n{FILL}{body}\nEnd Sub\n{SHEET}", "Main")
    assert [result.get((5, k)) for k in range(1, len(expected) + 1)] == expected


TYPED_ARGS = """
Function Twice(x)
    Twice = x * 2 & TypeName(x)
End Function
Function Handed(x)
    Grow x
    Handed = x
End Function
Sub Grow(v)
    v = v + 0.6
End Sub
"""


# Typed variables given by reference to a helper's Variant parameter, from loops (a For's counter
# among them, on every pass and after the loop): a helper that only reads it sees the variable's
# type; one that hands it on to a Sub that adds to it changes the variable, converted to its type.
@pytest.mark.parametrize("body, expected", [
    ("Dim i As Integer\nFor i = 1 To 3\nCells(1, i) = Twice(i)\nNext", ["2Integer", "4Integer", "6Integer"]),
    ('Dim b As Byte, t\nFor b = 1 To 3\nt = t & Twice(b) & ","\nNext\nCells(1, 1) = t & Twice(b)',
     ["2Byte,4Byte,6Byte,8Byte"]),
    ('Dim d As Double, s As String\nd = 1.25\ns = "7"\nCells(1, 1) = Twice(d)\nCells(1, 2) = Twice(s)\n'
     "Cells(1, 3) = TypeName(d) & TypeName(s)", ["2.5Double", "14String", "DoubleString"]),
    ("Dim k As Long\nk = 1\nFor i = 1 To 2\nCells(1, i) = Handed(k)\nNext\nCells(1, 3) = k & TypeName(k)",
     [2, 3, "3Long"]),
])
def test_typed_variables_given_to_helpers_by_reference_from_a_loop(body, expected):
    assert row(body, TYPED_ARGS, len(expected)) == expected


WRITERS = """
Function Sq(n)
    Sq = n * n
End Function
Sub Put(r, v)
    Cells(r, 1) = v
    Cells(r, 2).Value = Sq(r)
End Sub
Sub Bump(r)
    Cells(r, 3) = Cells(r, 3) + 1
End Sub
Sub Mark(r)
    Cells(r, 4) = "x" & r
    Cells(r, 5) = Cells(r, 4) & "!"
End Sub
"""


def sheet(vm, rows, cols):
    return [[vm.get_cell(r, c) for c in range(1, cols + 1)] for r in range(1, rows + 1)]


# Cells written from helpers and from a macro's loops, as VBA writes them: a loop of helper
# results, a helper writing two cells per call, values entered as typed (a text of digits is a
# number, an apostrophe keeps a text, an empty text empties the cell, a date stays a date), a write
# off the sheet failing where it stands (trapped: the writes before it stay, the loop goes on), a
# helper adding to the cell it reads (once per call), a loop reading back what it wrote.
@pytest.mark.parametrize("body, expected", [
    ("For i = 1 To 3\nCells(i, 1) = Sq(i) + 0.5\nNext", [[1.5, None], [4.5, None], [9.5, None]]),
    ('For i = 1 To 3\nPut i, "n" & i\nNext', [["n1", 1], ["n2", 4], ["n3", 9]]),
    ('Put 1, "12"\nPut 2, "\'7"\nCells(3, 1) = "x"\nPut 3, ""\nCells(3, 2) = TypeName(Cells(1, 1).Value) & TypeName(Cells(2, 1).Value)',
     [[12, 1], ["7", 4], [None, "DoubleString"]]),
    ("Put 1, #3/15/2024#\nCells(2, 1) = TypeName(Cells(1, 1).Value)", [[datetime.date(2024, 3, 15), 1], ["Date", None], [None, None]]),
    ("On Error Resume Next\nFor i = 3 To -1 Step -1\nPut i, i * 10\nNext\nCells(3, 3) = Err.Number",
     [[10, 1], [20, 4], [30, 9]]),
    ("For k = 1 To 3\nFor i = 1 To 2\nBump i\nNext\nNext\nCells(1, 1) = Cells(1, 3)\nCells(2, 1) = Cells(2, 3)",
     [[3, None], [3, None], [None, None]]),
    ("s = 0\nFor i = 1 To 3\nCells(i, 1) = Sq(i)\ns = s + Cells(i, 1)\nNext\nCells(1, 2) = s", [[1, 14], [4, None], [9, None]]),
    ("For i = 1 To 2\nMark i\nNext\nCells(1, 1) = Cells(1, 5)\nCells(2, 1) = Cells(2, 5)", [["x1!", None], ["x2!", None], [None, None]]),
])
def test_helpers_and_loops_write_cells_as_vba_does(body, expected):
    vm = vorpane.Vm()
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n{WRITERS}", "Main")
    assert sheet(vm, 3, 2) == expected


def test_cell_writes_from_helpers_keep_one_undo_point_each_and_reach_event_handlers_once():
    # A helper writing, then reading what it wrote: each write is one undo point, however the
    # helper runs, and undoing them takes the cells back one write at a time.
    vm = vorpane.Vm()
    vm.run("Sub Main()\nFor i = 1 To 3\nMark i\nNext\nEnd Sub\n" + WRITERS, "Main")
    assert vm.undo_depth() == 6
    assert [vm.get_cell(3, 4), vm.get_cell(3, 5)] == ["x3", "x3!"]
    vm.undo()
    assert [vm.get_cell(3, 4), vm.get_cell(3, 5)] == ["x3", None]
    vm.undo()
    assert [vm.get_cell(3, 4), vm.get_cell(2, 5)] == [None, "x2!"]
    # A Worksheet_Change handler sees every write once.
    handler = ("Private Sub Worksheet_Change(ByVal Target As Range)\nApplication.EnableEvents = False\n"
               "Cells(10, 1) = Cells(10, 1) & Target.Address(False, False) & \";\"\nApplication.EnableEvents = True\n"
               "End Sub\n")
    vm = vorpane.Vm()
    vm.run_with_events("Sub Main()\nFor i = 1 To 2\nPut i, i\nNext\nEnd Sub\n" + WRITERS + handler, "Main")
    assert vm.get_cell(10, 1) == "A1;B1;A2;B2;"


@pytest.mark.parametrize("commit, expected", [(True, [["a", 1], ["b", 4]]), (False, [[None, None], [None, None]])])
def test_cell_writes_from_helpers_in_a_transaction(commit, expected):
    vm = vorpane.Vm()
    vm.begin_transaction()
    vm.run('Sub Main()\nPut 1, "a"\nPut 2, "b"\nMark 1\nEnd Sub\n' + WRITERS, "Main")
    if commit:
        vm.commit_transaction()
    else:
        vm.abort_transaction()
    assert sheet(vm, 2, 2) == expected


SHEET_WRITERS = """
Dim mws As Worksheet
Function Rate(r)
    Rate = Worksheets("Data").Cells(r, 1) / 10
End Function
Sub Tag(sh, r)
    Sheets(sh).Cells(r, 3) = "t" & r
End Sub
Sub Init()
    Set mws = Worksheets("Data")
End Sub
Sub Keep(r, v)
    mws.Cells(r, 4) = v
End Sub
Function Kind(r)
    Kind = TypeName(Worksheets("Data").Cells(r, 5).Value) & TypeName(Worksheets("Data").Cells(r, 5).Value2) & _
        TypeName(Worksheets("Data").Cells(r, 5))
End Function
"""


def two_sheets():
    # Sheet1 active; Data holds 10, 20, 30 in A1:A3 and a date in E1.
    vm = vorpane.Vm()
    vm.run('Sub P()\nWorksheets.Add After:=Worksheets(1)\nActiveSheet.Name = "Data"\nWorksheets("Sheet1").Activate\n'
           'For i = 1 To 3\nWorksheets("Data").Cells(i, 1) = i * 10\nNext\nWorksheets("Data").Range("E1") = 45306\n'
           'Worksheets("Data").Range("E1").NumberFormat = "yyyy-mm-dd"\nEnd Sub\n', "P")
    return vm


# Cells of a named sheet read and written from helpers and loops, as VBA does: through a Worksheet
# variable, Worksheets(name), Sheets(position) (a fraction rounding as a whole-number argument),
# ActiveSheet and a Range's cells; a module-level Worksheet variable a helper writes through while
# the macro has a local of that name; a date read from another sheet staying a date; a sheet that
# does not exist failing where it is named (trapped, the loop going on).
MAIN_LOCAL_MWS = ('Dim mws As Worksheet\nSet mws = Worksheets("Sheet1")\nInit\nFor i = 1 To 2\nKeep i, i * 5\nNext\n'
                  'mws.Cells(3, 4) = "main"')


@pytest.mark.parametrize("body, where, expected", [
    ('Dim ws As Worksheet\nSet ws = Worksheets("Data")\nFor i = 1 To 3\nws.Cells(i, 2) = Rate(i) * ws.Cells(i, 1)\nNext',
     ("Data", "B1:B3"), [[10], [40], [90]]),
    ('Tag "Data", 1\nTag 2, 2\nFor i = 3 To 3\nTag 1.5, i\nNext\nTag "sheet1", 1', ("Data", "C1:C3"), [["t1"], ["t2"], ["t3"]]),
    ('Tag "Data", 1\nTag 2, 2\nTag "sheet1", 1', ("Sheet1", "C1:C2"), [["t1"], [None]]),
    (MAIN_LOCAL_MWS, ("Data", "D1:D3"), [[5], [10], [None]]),
    (MAIN_LOCAL_MWS, ("Sheet1", "D1:D3"), [[None], [None], ["main"]]),
    ('Cells(1, 1) = Kind(1)\nFor i = 1 To 1\nCells(2, 1) = Worksheets("Data").Cells(i, 5)\n'
     'Cells(3, 1) = TypeName(Sheets(2).Cells(i, 5).Value)\nNext',
     ("Sheet1", "A1:A3"), [["DateDoubleRange"], [datetime.date(2024, 1, 15)], ["Date"]]),
    ('On Error Resume Next\nTag "Nope", 1\nCells(1, 1) = Err.Number\nErr.Clear\nFor i = 1 To 2\nWorksheets(i + 1).Cells(i, 3) = i\n'
     'Next\nCells(2, 1) = Err.Number', ("Sheet1", "A1:A2"), [[9], [9]]),
    ('On Error Resume Next\nFor i = 1 To 2\nWorksheets(i + 1).Cells(i, 3) = i\nNext', ("Data", "C1:C2"), [[1], [None]]),
    ('Set r = Range("B2:C3")\nFor i = 1 To 2\nr.Cells(i, 1) = i\nActiveSheet.Cells(i, 4) = i * 2\nNext',
     ("Sheet1", "B2:D3"), [[1, None, 4], [2, None, None]]),
    # inside With blocks: the block's sheet, and a Range's cells counting from the Range
    ('With Worksheets("Data")\nFor i = 1 To 3\n.Cells(i, 2) = Rate(i) * .Cells(i, 1).Value\n.Cells(i, 3).Value = .Cells(i, 2) + 1\nNext\n'
     'End With', ("Data", "B1:C3"), [[10, 11], [40, 41], [90, 91]]),
    ('With Worksheets("Data")\nFor i = 1 To 2\n.Cells(i, 4) = TypeName(.Cells(1, 5).Value) & .Cells(1, 5).Value2 & Rate(i)\nNext\nEnd With',
     ("Data", "D1:D2"), [["Date453061"], ["Date453062"]]),
    ('With Range("B2:C3")\nFor i = 1 To 2\n.Cells(i, 2) = Rate(i) + .Cells(i, 1)\nNext\nEnd With', ("Sheet1", "C2:C3"), [[1], [2]]),
])
def test_helpers_and_loops_read_and_write_named_sheets_as_vba_does(body, where, expected):
    vm = two_sheets()
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n{SHEET_WRITERS}", "Main")
    sheet_name, address = where
    assert vm.get_range(address, sheet=sheet_name) == expected


def test_writes_to_named_sheets_keep_one_undo_point_each():
    vm = two_sheets()
    depth = vm.undo_depth()
    vm.run('Sub Main()\nFor i = 1 To 2\nTag "Data", i\nCells(i, 1) = Rate(i)\nNext\nEnd Sub\n' + SHEET_WRITERS, "Main")
    assert vm.undo_depth() == depth + 4
    data_and_active = lambda: (vm.get_range("C1:C2", sheet="Data"), vm.get_range("A1:A2"))  # noqa: E731
    assert data_and_active() == ([["t1"], ["t2"]], [[1], [2]])
    vm.undo()
    assert data_and_active() == ([["t1"], ["t2"]], [[1], [None]])
    vm.undo()
    assert data_and_active() == ([["t1"], [None]], [[1], [None]])
