"""Macros written the way VBA code is usually written: Subs called without Call, Let, Optional
before ByVal, an argument in parentheses, + on two texts, variables declared with a type. Each
macro leaves its result in A1 (with its Python type, so 3 and 3.0 differ), or its failure message
is checked."""

import pytest

import vorpane


def run(body, procedures="", header=""):
    code = f"{header}\nSub Main()\n{body}\nEnd Sub\n{procedures}\n"
    return vorpane.run_macro(code, "Main")


def a1(body, procedures="", header=""):
    value = run(body, procedures, header).get((1, 1))
    return type(value), value


def failure(body, procedures="", header=""):
    with pytest.raises(RuntimeError) as info:
        run(body, procedures, header)
    return info.value.args[0]


SHOW = 'Range("A1").Value = '
HELPER = f"Sub Helper(a, b)\n{SHOW}a & b\nEnd Sub"
BUMP = "Sub Bump(x)\nx = x + 1\nEnd Sub"
POINT = "Type Point\nx As Long\nlabel As String\nEnd Type\nType Segment\nfrom As Point\nEnd Type"

CALLS_WITHOUT_CALL = [
    # The usual call of a Sub: arguments, none, named, and ByRef write-back as with Call.
    ('Helper 1, "x"', HELPER, (str, "1x")),
    ('Helper b:="y", a:=2', HELPER, (str, "2y")),
    ("Ping", f'Sub Ping()\n{SHOW}"ran"\nEnd Sub', (str, "ran")),
    (f"n = 1\nBump n\n{SHOW}n", BUMP, (int, 2)),
    (f"n = 1\nCall Bump(n)\n{SHOW}n", BUMP, (int, 2)),
    # A Function whose result is dropped.
    ("Twice 5", f"Function Twice(n)\n{SHOW}n * 2\nTwice = 0\nEnd Function", (int, 10)),
    # An untyped Function's result starts Empty and can be read before it is set.
    (SHOW + "Acc(1, 2)", "Function Acc(a, b)\nAcc = Acc + a\nAcc = Acc + b\nEnd Function", (int, 3)),
    (SHOW + 'TypeName(Nothing1())', "Function Nothing1()\nEnd Function", (str, "Empty")),
    # The user's own Sub runs even when its name holds a word of the blocked-effect check.
    ("SaveReport", f'Sub SaveReport()\n{SHOW}"saved"\nEnd Sub', (str, "saved")),
    # Words that only hand control to the screen or the user run as no-ops.
    (f'DoEvents\nBeep\n{SHOW}"after"', "", (str, "after")),
    # One argument in parentheses is a value: the callee's change does not come back, even ByRef.
    (f"n = 1\nBump (n)\n{SHOW}n", BUMP, (int, 1)),
    (f"n = 1\nBump(n)\n{SHOW}n", BUMP, (int, 1)),
    (f"n = 1\nBump (n)\n{SHOW}n", "Sub Bump(ByRef x)\nx = x + 1\nEnd Sub", (int, 1)),
    (f"n = 1\nTouch(n)\n{SHOW}n", "Function Touch(x)\nx = 9\nEnd Function", (int, 1)),
    # Let is the optional keyword of an assignment.
    (f"Let x = 5\n{SHOW}x", "", (int, 5)),
    (f"Dim a(2)\nLet a(1) = 7\n{SHOW}a(1)", "", (int, 7)),
    ('Let Range("A1").Value = 3', "", (int, 3)),
    # Optional and ByVal in either order.
    ("Call F(5)", f"Sub F(Optional ByVal n As Long = 1)\n{SHOW}n\nEnd Sub", (int, 5)),
    ("F", f"Sub F(Optional ByVal n As Long = 1)\n{SHOW}n\nEnd Sub", (int, 1)),
    (f"a = 1\nF a\n{SHOW}a", "Sub F(Optional ByVal n = 0)\nn = 9\nEnd Sub", (int, 1)),
    (f"a = 1\nF a\n{SHOW}a", "Sub F(Optional ByRef n = 0)\nn = 9\nEnd Sub", (int, 9)),
    (f"a = 1\nF a\n{SHOW}a", "Sub F(ByVal Optional n = 0)\nn = 9\nEnd Sub", (int, 1)),
]


@pytest.mark.parametrize("body, procedures, expected", CALLS_WITHOUT_CALL)
def test_calls_let_and_parameters(body, procedures, expected):
    assert a1(body, procedures) == expected


OPERATORS = [
    ('"a" + "b"', (str, "ab")),
    ('"1" + "2"', (int, 12)),  # the joined text "12" is entered into the cell as a number
    ('"1" + 2', (int, 3)),
    ('1 + "2"', (int, 3)),
    ('"1.5" + True', (float, 0.5)),
    ('"a" & "b"', (str, "ab")),
    ('1 & 2', (int, 12)),
]


@pytest.mark.parametrize("expression, expected", OPERATORS)
def test_plus_joins_two_texts_only(expression, expected):
    assert a1(f"{SHOW}{expression}") == expected


def test_plus_of_a_text_that_is_no_number_and_a_number_still_fails():
    assert failure(f'{SHOW}"a" + 1') == "Type mismatch"


DECLARED = [
    (f"Dim n As Long\nn = 7 / 2\n{SHOW}n", (int, 4)),
    (f"Dim n As Integer\nLet n = 2.5\n{SHOW}n", (int, 2)),
    (f"Dim s As String\ns = 5\n{SHOW}TypeName(s) & s", (str, "String5")),
    (f"Dim d As Double\nd = 3\n{SHOW}d", (float, 3.0)),
    (f"Dim c As Currency\nc = 1.23456\n{SHOW}c", (float, 1.2346)),
    (f"Dim t As Boolean\nt = 5\n{SHOW}t", (bool, True)),
    # Undeclared, Variant and Variant arrays keep what they are given.
    (f"Dim v As Variant\nv = 2.5\n{SHOW}v", (float, 2.5)),
    (f"Dim w\nw = 2.5\n{SHOW}w", (float, 2.5)),
    (f"Dim a(2)\na(1) = 2.5\n{SHOW}a(1)", (float, 2.5)),
    # Elements of typed arrays, fixed and dynamic.
    (f"Dim a(3) As Long\na(1) = 2.6\n{SHOW}a(1)", (int, 3)),
    (f"Dim b() As String\nReDim b(2)\nb(0) = 1.5\n{SHOW}TypeName(b(0)) & b(0)", (str, "String1.5")),
    # Fields of a record, and of the records of an array, by their declared types.
    (f"Dim g As Segment\ng.from.x = 2.5\ng.from.label = 7\n{SHOW}TypeName(g.from.x) & g.from.x & TypeName(g.from.label) & g.from.label",
     (str, "Long2String7")),
    (f"Dim r(2) As Point\nr(1).x = 3.7\n{SHOW}r(1).x & \"|\" & r(1).label", (str, "4|")),
    # Module-level variables.
    (f"m = 9.6\n{SHOW}m", (int, 10)),
    # The For counter is stored as the declared type, and each step goes on from what it holds.
    (f"Dim d As Double\nFor d = 1 To 2\n{SHOW}d\nNext", (float, 2.0)),
    (f"Dim i As Long\ns = \"\"\nFor i = 1 To 3 Step 0.6\ns = s & i\nNext\n{SHOW}\"'\" & s", (str, "123")),
    (f"Dim t As String\nFor t = 1 To 2\n{SHOW}TypeName(t) & t\nNext", (str, "String2")),
    # Integer arithmetic kept as it is up to the edges of the declared range.
    (f"Dim n As Long\nn = -2147483647 - 1\n{SHOW}n", (int, -2147483648)),
    (f"Dim k As LongLong\nk = 2147483647\nk = k * 4\n{SHOW}k", (int, 8589934588)),
    # A Static variable keeps its type when its value is brought back (1.5 -> 2, 3.5 -> 4).
    ("Tick\nTick", (int, 4)),
    # A parameter is undeclared even when the caller declared its name.
    ('Dim n As Long\nn = 1\nCall Shout("hey")', (str, "hey!")),
]

DECLARED_PROCEDURES = (
    f"Sub Tick()\nStatic k As Long\nk = k + 1.5\n{SHOW}k\nEnd Sub\n"
    f'Sub Shout(n)\nn = n & "!"\n{SHOW}n\nEnd Sub'
)


@pytest.mark.parametrize("body, expected", DECLARED)
def test_declared_variables_convert_what_is_stored(body, expected):
    assert a1(body, DECLARED_PROCEDURES, header=f"{POINT}\nDim m As Long") == expected


DECLARED_FAILURES = [
    ('Dim a As Long\na = "abc"', "Type mismatch"),
    ("Dim b As Byte\nb = 300", "Overflow"),
    ("Dim a(2) As Byte\na(0) = -1", "Overflow"),
    ('Dim g As Segment\ng.from.x = "n"', "Type mismatch"),
    ('Dim r(2) As Point\nr(0).x = "n"', "Type mismatch"),
    ('m = "x"', "Type mismatch"),
    ("Dim i As Integer\nFor i = 32766 To 32768\nNext", "Overflow"),
    ("Dim b As Byte\nFor b = 254 To 256\nNext", "Overflow"),
    ("Dim n As Long\nn = 2147483647 + 1", "Overflow"),
    ('Dim d As Date\nd = "1.5.x"', "Type mismatch"),
    # A record has no cell value: a cell holds one value, never a record.
    (f"Dim g As Point\n{SHOW}g", "Type mismatch"),
]


@pytest.mark.parametrize("body, message", DECLARED_FAILURES)
def test_declared_variables_refuse_what_does_not_convert(body, message):
    assert failure(body, header=f"{POINT}\nDim m As Long") == message


def test_bare_calls_of_procedures_are_checked_before_the_run():
    assert failure("Helper 1", HELPER) == "'helper' expects 2 argument(s), got 1"
    assert failure("Helper 1, Nosuch(2)", HELPER) == "'nosuch': Sub or Function not defined"


def test_bare_statements_that_name_no_procedure_stay_blocked_effects():
    message = failure('Shell "calc"')
    assert message.startswith("SECURITY: blocked external VBA effect: 'shell' as a bare statement")
    assert failure('Kill "f"').startswith("SECURITY: blocked external VBA effect: 'kill'")


def test_a_class_procedure_calls_its_own_sub_without_call():
    vm = vorpane.Vm()
    counter = (
        'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Counter"\n'
        "Private n\nPublic Sub Add(k)\nStep1 k\nEnd Sub\n"
        "Private Sub Step1(k)\nn = n + k\nEnd Sub\n"
        "Public Function Total()\nTotal = n\nEnd Function\n"
    )
    with pytest.raises(RuntimeError):
        vm.run(counter, "Install")  # installs the class; the module has no Sub of that name
    vm.run(f"Sub Main()\nDim c As New Counter\nc.Add 2\nc.Add 3\n{SHOW}c.Total()\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 5


def test_declarations_do_not_outlive_their_program():
    vm = vorpane.Vm()
    vm.run("Sub First()\nDim q As Long\nq = 1\nEnd Sub\n", "First")
    vm.run(f'Sub Second()\nq = "text"\n{SHOW}q\nEnd Sub\n', "Second")
    assert vm.get_cell(1, 1) == "text"


# Every kind of statement the parser reads without modelling it either runs as VBA runs it or
# stops the run with VBA's error or a message naming the statement; none passes as if it had run.
NO_SILENT_SKIPS = [
    # A word that names no procedure, with or without arguments.
    ("Frobnicate 1", "'frobnicate': Sub or Function not defined"),
    ("Frobnicate", "'frobnicate': Sub or Function not defined"),
    ("Foo 10", "'foo': Sub or Function not defined"),
    # A word followed by what is no argument list, and Let before no assignment.
    ("Stop", "statement not supported: Stop ('stop' as a bare statement (no Call keyword or parentheses) is not supported)"),
    ("Foo 1 2", "statement not supported: Foo 1 2 ('foo' as a bare statement (no Call keyword or parentheses) is not supported)"),
    ("Let Foo", "statement not supported: Let Foo ('let' as a bare statement (no Call keyword or parentheses) is not supported)"),
    # Members read without assignment, on undeclared names, records and array elements.
    ("Foo.Bar", "Object required"),
    ("Foo.Bar = 1", "Object required"),
    ('Dim p As Point\np.x', "statement not supported: 'p.x' read without assignment has no effect"),
    ("Dim a(2) As Point\na(1).x", "statement not supported: 'a(...).x' read without assignment has no effect"),
    ("x.a.b", "statement not supported: x.a.b ('x.a.b' read without assignment has no effect)"),
    # With blocks: a dotted statement that is not understood, a member read alone.
    ('With ActiveSheet.Sort\n.SortFields.Add Key:=Range("A1")\nEnd With',
     "statement not supported: With ActiveSheet.Sort (the object of this With is not modelled)"),
    ("With ActiveSheet.Shapes(1)\n.Left = 5\nEnd With",
     "statement not supported: With ActiveSheet.Shapes(1) (the object of this With is not modelled)"),
    ("With Range(\"A1\")\n.Font.Bold = True\n.SortFields.Add Key:=Range(\"A1\")\nEnd With",
     "statement not supported: .SortFields.Add Key:=Range(\"A1\") (With-block '.sortfields.add' read without "
     "assignment has no effect)"),
    ("With ActiveSheet\n.Foo.Bar.Baz 1\nEnd With",
     "statement not supported: .Foo.Bar.Baz 1 (With-block '.foo.bar.baz' read without assignment has no effect)"),
    ("Set x = 5 + 1",
     "statement not supported: Set x = 5 + 1 ('Set x = <expression> ...' targets an unmodeled object expression)"),
    # A single-line If whose branch is no statement.
    ("If True Then 5",
     "statement not supported: 5 (single-line 'If ... Then ...' branch isn't a recognized statement shape)"),
    # Object-model members that are not modelled.
    ("Debug.Foo", "statement not supported: Debug.Foo (unknown Debug member)"),
    ("Sheets.Foo", "statement not supported: Sheets.Foo (Sheets.foo is not implemented)"),
    ('Workbooks("a.xlsx").Close', "statement not supported: Workbooks(\"a.xlsx\").Close (Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...))"),
    ('Range("A1:B1").Merge', "Range.merge is not supported"),
    ("Application.Iteration = True", "Application.iteration is not supported"),
    ("Dim c As New Collection\nc.Frob", "Collection.frob: Object doesn't support this property or method"),
    # A procedure named by Call that does not exist.
    ("Call Foo(10)", "'foo': Sub or Function not defined"),
    # Reads of members of names that hold no object or record are no Empty.
    ("x = Foo.Bar", "Object required"),
    ("x = Foo.Bar.Baz", "Object required"),
    ("x = 5\ny = x.Value", "Object required"),
    ("Foo.Bar 1, 2", "Object required"),
    ("Set y = Foo.Bar", "Object required"),
    ("With Foo\n.Bar = 1\nEnd With", "Object required"),
    # A name never Set, or a Variant holding a value, is no object to compare with Nothing.
    ("x = (never Is Nothing)", "Object required"),
    ("Dim v\nIf v Is Nothing Then x = 1", "Object required"),
    # Set from a name that holds no object does not leave the variable as it was.
    ("Set x = Foo", "Object required"),
    ("v = 5\nSet x = v", "Object required"),
    ("Foo.Bar(1) = 2", "Object required"),
    ("Dim p As Point\ny = p.z", "Method or data member not found: 'z'"),
    # Members the objects do not have, read, written or called.
    ("Set ws = ActiveSheet\nx = ws.Frob", "Worksheet.frob: Object doesn't support this property or method"),
    ("Set ws = ActiveSheet\nws.Frob = 2", "Worksheet.frob: Object doesn't support this property or method"),
    ("x = ThisWorkbook.Frob", "Workbook.frob: Object doesn't support this property or method"),
    ('Set d = CreateObject("Scripting.Dictionary")\nd.Frob', "Dictionary.frob: Object doesn't support this property or method"),
    ('Set d = CreateObject("Scripting.Dictionary")\nd.Frob = 1', "Dictionary.frob: Object doesn't support this property or method"),
    ("Cells.Frob", "Range.frob: Object doesn't support this property or method"),
    ('Application.Run "Other"', "Application.run is not supported"),
    ("With Application\n.Iteration = True\nEnd With", "Application.iteration is not supported"),
    ("Application.Calculation = 5", "Unable to set the Calculation property of the Application class"),
    # A Borders member the records do not hold is refused rather than lost, read or written.
    ('With Range("A1").Borders(xlEdgeBottom)\nx = .ThemeColor\nEnd With', "Range.Borders.themecolor is not supported"),
    ('With Range("A1:B2").Borders(xlEdgeBottom)\n.ThemeColor = 4\nEnd With', "Range.Borders.themecolor is not supported"),
    ("With Application\nx = .ScreenUpdating\nEnd With",
     "Application.screenupdating is not supported"),
]


@pytest.mark.parametrize("body, message", NO_SILENT_SKIPS)
def test_statements_not_modelled_stop_the_run(body, message):
    assert failure(body, header=POINT) == message


@pytest.mark.parametrize("statement, expected", [
    ("Foo.Bar = 1", "424 Object required"),
    ("x = Foo.Bar", "424 Object required"),
    ('x = Range("A1").Frob', "438 Object doesn't support this property or method"),
    ("Set ws = ActiveSheet\nws.Frob", "438 Object doesn't support this property or method"),
    ('Set d = CreateObject("Scripting.Dictionary")\nd.RemoveAll 1',
     "450 Wrong number of arguments or invalid property assignment"),
])
def test_a_statement_not_modelled_is_trapped_like_any_run_time_error(statement, expected):
    body = f'On Error Resume Next\n{statement}\n{SHOW}Err.Number & " " & Err.Description'
    assert a1(body) == (str, expected)


# Only what changes nothing but the screen or the user interface runs as a no-op.
SCREEN_ONLY = [
    "Application.ScreenUpdating = False", "Application.DisplayAlerts = False", 'Application.StatusBar = "x"',
    "Application.EnableEvents = False", "Application.Calculation = xlCalculationManual", "DoEvents", "Beep",
    'Range("A1").Font.Bold = True', 'Range("A1").Interior.Color = 255', 'Range("A1:B1").Columns.AutoFit',
    "ActiveSheet.Activate", 'Range("B2").Select', 'Range("B2").Activate',
    "Selection.Font.Bold = True", "Set r = Range(\"A1\")\nr.Interior.Color = 5", 'Cells(1, 1).Offset(1, 0).Font.Bold = True',
    # With blocks over a look of the cells, the page or the window, and over the application.
    'With Range("A1").Font\n.Bold = True\n.Size = 12\nEnd With', "With Selection.Interior\n.Color = vbRed\nEnd With",
    "With ActiveSheet.PageSetup\n.Orientation = xlLandscape\nEnd With", "With ActiveWindow\n.Zoom = 80\nEnd With",
    "With Application\n.ScreenUpdating = False\n.DisplayAlerts = False\n.Calculation = xlCalculationManual\nEnd With",
    "ActiveWindow.Zoom = 80", "ActiveWindow.FreezePanes = True", "Application.Calculate", "Application.Wait Now",
    "Application.Calculation = -4135", "Cells.Font.Size = 10", "Cells.EntireColumn.AutoFit",
]


@pytest.mark.parametrize("statement", SCREEN_ONLY)
def test_screen_only_statements_run_as_no_ops(statement):
    assert a1(f'{statement}\n{SHOW}"after"') == (str, "after")


OMITTED_ARGUMENTS = [
    # A position left empty takes the parameter's default; IsMissing tells a Variant without one.
    ("PutIt 1, , 5", "Sub PutIt(a, Optional b = 7, Optional c = 0)\n" + SHOW + "a + b + c\nEnd Sub", (int, 13)),
    ("Call PutIt(1, , 5)", "Sub PutIt(a, Optional b = 7, Optional c = 0)\n" + SHOW + "a + b + c\nEnd Sub", (int, 13)),
    ("PutIt 1, , 5", "Sub PutIt(a, Optional b, Optional c)\n" + SHOW + "IsMissing(b) & IsMissing(c)\nEnd Sub",
     (str, "TrueFalse")),
    (SHOW + "f(1, , 3)", "Function f(a, Optional b = 2, Optional c = 0)\nf = a * 100 + b * 10 + c\nEnd Function",
     (int, 123)),
    ('MsgBox "x", , "T"\n' + SHOW + '"shown"', "", (str, "shown")),
    # Start and Count left out, Compare given: every match, ignoring case.
    (SHOW + 'Replace("aAa", "a", "x", , , 1) & Replace("aAa", "a", "x", , 1)', "", (str, "xxxxAa")),
    (SHOW + 'Join(Split("a b c", , 2), "|")', "", (str, "a|b c")),
    (SHOW + 'InStr(, "abc", "c")', "", (int, 3)),
    # A missing Optional passed on by name stays missing.
    ("Outer", "Sub Outer(Optional y)\nInner y\nEnd Sub\nSub Inner(Optional x)\n" + SHOW + "IsMissing(x)\nEnd Sub",
     (bool, True)),
    ("Outer 5", "Sub Outer(Optional y)\nInner y\nEnd Sub\nSub Inner(Optional x)\n" + SHOW + "IsMissing(x)\nEnd Sub",
     (bool, False)),
    # MsgBox by Call, and with its arguments named.
    ('Call MsgBox("x", , "T")\n' + SHOW + '"shown"', "", (str, "shown")),
    ('MsgBox Prompt:="x", Title:="T"\n' + SHOW + '"shown"', "", (str, "shown")),
    ('MsgBox "x", Title:="T"\n' + SHOW + '"shown"', "", (str, "shown")),
]


@pytest.mark.parametrize("body, procedures, expected", OMITTED_ARGUMENTS)
def test_omitted_arguments_take_their_defaults(body, procedures, expected):
    assert a1(body, procedures) == expected


def test_calculation_takes_the_mode_a_variable_saved():
    # The usual save-and-restore: the mode comes back as a value, and automatic recalculates.
    body = ("Dim mode As Long\nmode = xlCalculationAutomatic\n"
            'Application.Calculation = xlCalculationManual\nRange("B1").Value = 1\nRange("A1").Formula = "=B1*2"\n'
            'Range("B1").Value = 5\nApplication.Calculation = mode\nRange("C1").Value = Range("A1").Value')
    assert run(body).get((1, 3)) == 10


@pytest.mark.parametrize("body, expected", [
    ("Application.Calculation = xlCalculationManual\n" + SHOW + "Application.Calculation", (int, -4135)),
    ("With Application\n.Calculation = xlCalculationSemiautomatic\nEnd With\n" + SHOW + "Application.Calculation",
     (int, -4135)),
    (SHOW + "Application.Calculation", (int, -4105)),
    ("Application.EnableEvents = False\n" + SHOW + "Application.EnableEvents", (bool, False)),
    ("With Application\n.Calculation = xlCalculationManual\n" + SHOW + ".Calculation\nEnd With", (int, -4135)),
])
def test_application_properties_read_back(body, expected):
    assert a1(body) == expected


def test_cells_without_an_index_is_the_whole_sheet():
    assert a1('Range("B2").Value = 5\nCells.ClearContents\n' + SHOW + 'IsEmpty(Range("B2").Value)') == (bool, True)


@pytest.mark.parametrize("body, procedures, message", [
    (SHOW + 'Left(, 2)', "", "Argument not optional"),
    ("PutIt , 2", "Sub PutIt(a, Optional b)\nEnd Sub", "argument 1 of 'putit': Argument not optional"),
    ("PutIt b:=2", "Sub PutIt(a, Optional b)\nEnd Sub", "argument 'a': Argument not optional"),
])
def test_an_omitted_argument_without_a_default_fails(body, procedures, message):
    assert failure(body, procedures) == message


def test_an_omitted_required_argument_is_error_449():
    body = "On Error Resume Next\nPutIt , 2\n" + SHOW + 'Err.Number & " " & Err.Description'
    assert a1(body, "Sub PutIt(a, Optional b)\nEnd Sub") == (str, "449 Argument not optional")


EVERYDAY_IDIOMS = [
    # A column by its letters; a cell read as a value without .Value.
    ('Cells(2, "B").Value = 4\n' + SHOW + 'Cells(2, "b").Value', (int, 4)),
    ('Cells(2, 2).Value = 4\nx = Cells(2, 2)\n' + SHOW + "x * 2", (int, 8)),
    ('If Cells(3, 1) = "" Then ' + SHOW + "IsEmpty(Cells(3, 1))", (bool, True)),
    # For Each over a Range variable, and over what an expression gives.
    ('Dim r As Range\nSet r = Range("B1:B3")\nFor Each c In r\nc.Value = c.Row * 10\nNext\n' + SHOW + 'Range("B3").Value',
     (int, 30)),
    ('Dim s\nFor Each x In Split("a,b,c", ",")\ns = s & x\nNext\n' + SHOW + "s", (str, "abc")),
    ("Dim s\nFor Each x In Array(1, 2, 3)\ns = s + x\nNext\n" + SHOW + "s", (int, 6)),
    ('Dim ws As Worksheet\nSet ws = ActiveSheet\nFor Each c In ws.Range("B1:B2")\nc.Value = 2\nNext\n' + SHOW +
     'Range("B2").Value', (int, 2)),
    # An object Function named without parentheses is called.
    ("Set ws = GetSheet\n" + SHOW + "TypeName(ws)", (str, "Worksheet")),
    # Address with its arguments.
    ('Dim r As Range\nSet r = Range("B2:C3")\n' + SHOW + 'r.Address(False, False) & " " & r.Address(True, False) & " " & '
     "r.Address(ColumnAbsolute:=False)", (str, "B2:C3 B$2:C$3 B$2:C$3")),
    # Offset written through a Range variable.
    ('Dim r As Range\nSet r = Range("A1")\nr.Offset(1, 1).Value = 9\n' + SHOW + 'Range("B2").Value', (int, 9)),
    # A Let (no Set) of a variable holding a range writes its cells, declared or not; the loop
    # variable of a For Each over cells is each cell itself, read and written.
    ('Dim r As Range\nSet r = Range("B2")\nr = 5\n' + SHOW + 'Range("B2").Value & TypeName(r)', (str, "5Range")),
    ('Set v = Range("B2")\nv = 5\n' + SHOW + 'Range("B2").Value & TypeName(v)', (str, "5Range")),
    ('Range("B1:B2").Value = 3\nFor Each c In Range("B1:B2")\nc = c * 2\nc.Offset(0, 1).Value = c & "!"\nNext\n' + SHOW +
     'Range("B2").Value & Range("C2").Value', (str, "66!")),
    ('Dim c As Range\nFor Each c In Range("B1:B2")\nc = c.Row\nNext\nSet c = Nothing\n' + SHOW + 'Range("B2").Value', (int, 2)),
    # For Each over the cells, rows and columns a member gives.
    ('Dim r As Range, c As Range\nSet r = Range("B1:C2")\nFor Each c In r.Cells\nc.Value = 1\nNext\n' + SHOW +
     "Application.WorksheetFunction.Sum(r)", (int, 4)),
    ('Dim rw As Range\nFor Each rw In Range("B1:C3").Rows\nrw.Cells(1, 1).Value = rw.Row\nNext\n' + SHOW +
     'Range("B3").Value & "," & IsEmpty(Range("C3").Value)', (str, "3,True")),
    ('Set r = Range("B1:D2")\nFor Each col In r.Columns\ncol.Cells(2, 1).Value = col.Address(False, False)\nNext\n'
     + SHOW + 'Range("C2").Value & IsEmpty(Range("C1").Value)', (str, "C1:C2True")),
    ('Range("B1:C1").Value = 2\nWith Range("B1:C1")\nFor Each c In .Cells\nc.Value = c.Value * c.Column\nNext\nEnd With\n'
     + SHOW + 'Range("B1").Value + Range("C1").Value', (int, 10)),
]


@pytest.mark.parametrize("body, expected", EVERYDAY_IDIOMS)
def test_everyday_object_idioms(body, expected):
    assert a1(body, "Function GetSheet() As Worksheet\nSet GetSheet = ActiveSheet\nEnd Function") == expected


MEMBER_CHAINS = [
    # Members after Cells(..) and Range(..), written and read.
    ('Cells(1, 2).Offset(0, 1).Value = 3\n' + SHOW + 'Range("C1").Value', (int, 3)),
    ('Range("B2").Resize(2, 2).Value = 9\n' + SHOW + 'Range("C3").Value + Range("B2").Value', (int, 18)),
    ('Range("A1:B2").Offset(1, 1).Value = 2\nRange("A1").Offset(1, 0) = 5\n' + SHOW +
     'Range("B2").Value * Range("C3").Value + Range("A2").Value + UBound(Range("A1:B1").Offset(2, 0).Value, 2)',
     (int, 11)),
    (SHOW + 'Cells(2, 3).Resize(2, 2).Address & " " & Range("B2").Offset(1, 1).Address(False, False)',
     (str, "$C$2:$D$3 C3")),
    (SHOW + 'Range("A1:B3").Rows.Count & Range("A1:C2").Columns.Count & Range("B4").Row & Cells(2, 5).Column',
     (int, 3345)),
    (SHOW + 'Range("C5").EntireColumn.Address & " " & Cells(5, 3).EntireRow.Address(False, False)',
     (str, "$C:$C 5:5")),
    ('Range("A3").Value = "kept"\nCells(2, 1).EntireRow.Delete\n' + SHOW + 'Range("A2").Value', (str, "kept")),
    # A Range variable: chains read and written, the range's value through a method.
    ('Dim r As Range\nSet r = Range("B2")\n' + SHOW + 'r.Offset(1, 0).Resize(1, 2).Address', (str, "$B$3:$C$3")),
    ('Dim r As Range\nSet r = Range("B2")\nRange("C3").Value = 6\n' + SHOW + "r.Offset(1, 1)", (int, 6)),
    ('Dim r As Range\nSet r = Range("A2")\nRange("A3").Value = 5\nr.EntireRow.Delete\n' + SHOW + 'Range("A2").Value',
     (int, 5)),
    ('Dim r As Range\nSet r = Range("B2").Offset(1, 0)\n' + SHOW + "r.Address", (str, "$B$3")),
    ('Dim r As Range\nSet r = Range("B2")\nSet ws = ActiveSheet\nRange("C4").Value = 1\n' + SHOW +
     'r.EntireRow.Address & " " & r.EntireColumn.Address(False, False) & " " & ws.UsedRange.Address',
     (str, "$2:$2 B:B $C$4")),
    ('Set ws = ActiveSheet\nRange("B2").Value = 1\nRange("C3").Value = 1\nws.UsedRange.Value = 3\n' + SHOW +
     'Range("C2").Value', (int, 3)),
    ('Range("B1").Value = 5\nCells(1, 2).Copy Destination:=Range("B2")\nRange("B1").Select\nSelection.Offset(1, 0).Copy Range("C3")\n'
     + SHOW + 'Range("B2").Value + Range("C3").Value', (int, 10)),
    ('Set r = Cells(2, 2)\nr.Value = 4\n' + SHOW + 'r.Offset(-1, 0).Address & Range("B2").Value', (str, "$B$14")),
    ('For Each c In Range("A2:A3").Offset(0, 1)\nc.Value = c.Row\nNext\n' + SHOW +
     'TypeName(Range("B2").Resize(2)) & Range("B3").Value', (str, "Range3")),
    # End from a range, a sheet's Rows.Count, and chains on the With object.
    ('Range("B2:B4").Value = 1\nSet ws = ActiveSheet\n' + SHOW +
     'Range("B2").End(xlDown).Address & ws.Cells(ws.Rows.Count, 2).End(xlUp).Row & ActiveSheet.Columns.Count',
     (str, "$B$4416384")),
    ('With Range("B2")\n.Offset(1, 0).Value = 5\n' + SHOW + '.Offset(1, 0).Address & .Offset(1, 0).Value\nEnd With',
     (str, "$B$35")),
    ('With ActiveSheet\n.Cells(1, 2).Offset(1, 0).Value = 5\n.Range("B2").Resize(1, 2).Offset(1, 0).Value = 6\nEnd With\n'
     'With Range("B2:C3")\n.Cells(2, 2).Offset(1, 0).Value = 7\nEnd With\n' + SHOW +
     'Range("B2").Value & Range("C3").Value & Range("C4").Value', (int, 567)),
    # Selection and ActiveCell follow Select and Activate, from any range expression.
    ('Cells(2, 3).Select\nActiveCell.Value = 7\n' + SHOW + 'ActiveCell.Address & Selection.Count & Range("C2").Value',
     (str, "$C$217")),
    ('Range("B2:C3").Select\nSelection.Value = 8\n' + SHOW + 'Range("C3").Value & ActiveCell.Address', (str, "8$B$2")),
    ('Range("B2").Select\nActiveCell.Offset(1, 0).Select\n' + SHOW + "ActiveCell.Address", (str, "$B$3")),
    ('Cells(3, 2).Select\nActiveCell.Offset(-1, 1).Value = 4\nSet r = Range("C3")\nr.Offset(-2, 0) = 5\n' + SHOW +
     'Range("C2").Value * 10 + Range("C1").Value', (int, 45)),
    ('Range("B2").Select\nSelection.Offset(0, 1).Value = 4\n' + SHOW + 'Range("C2").Value', (int, 4)),
    ('Range("A1:C3").Select\nRange("B2").Activate\n' + SHOW + "Selection.Address & ActiveCell.Address",
     (str, "$A$1:$C$3$B$2")),
    ('Application.Goto Range("B5")\n' + SHOW + "ActiveCell.Address", (str, "$B$5")),
    ('Application.Goto Reference:=Range("C2:D3"), Scroll:=True\n' + SHOW + "Selection.Address", (str, "$C$2:$D$3")),
    ('Range("B1").Formula = "=1+2"\nRange("B1").Select\n' + SHOW + '"f" & ActiveCell.Formula & ActiveCell.Value',
     (str, "f=1+23")),
    # Application. before the objects it gives; End chained on a Range in a statement; a sheet's lines.
    ('Range("B2").Select\nApplication.Selection.Value = 3\n' + SHOW + 'Application.ActiveCell.Address & Range("B2").Value',
     (str, "$B$23")),
    ('Range("B1:B2").Value = 1\nRange("B1").End(xlDown).Offset(1, 0).Value = 5\n' + SHOW + 'Range("B3").Value', (int, 5)),
    (SHOW + 'ActiveSheet.Rows(2).Address & Columns("B:C").Address(False, False)', (str, "$2:$2B:C")),
    # Offset with one offset, an omitted one or named ones; Cells with one index counts row by row.
    ('Range("B3").Value = 7\nRange("C2").Value = 8\n' + SHOW +
     'Range("B2").Offset(1).Value & Range("B2").Offset(, 1).Value & Range("A1").Offset(ColumnOffset:=2, RowOffset:=1).Value',
     (int, 788)),
    ('Set r = Range("B2:C3")\nr.Cells(4).Value = 5\n' + SHOW + 'r.Cells(2).Address & r.Cells(4).Value', (str, "$C$25")),
    # A range added to a Collection stays the range.
    ('Dim coll As New Collection\ncoll.Add Range("B2")\ncoll.Add Range("B3").Offset(1, 0)\nFor Each c In coll\n'
     'c.Value = c.Address\nNext\n' + SHOW + 'Range("B4").Value & TypeName(coll(1))', (str, "$B$4Range")),
    # CurrentRegion: the block bounded by empty rows and columns, diagonals included.
    ('Range("B2:C3").Value = 1\nRange("D4").Value = 1\nRange("F1").Value = 1\nSet r = Range("C3").CurrentRegion\n' + SHOW +
     'r.Address & " " & Range("F1").CurrentRegion.Address & " " & Range("H8").CurrentRegion.Address & " " & '
     'Range("B2").CurrentRegion.Rows.Count', (str, "$B$2:$D$4 $F$1 $H$8 3")),
    ('Range("B2:B3").Value = 2\nFor Each c In Range("B2").CurrentRegion\nc.Value = c.Value * 5\nNext\n'
     'Range("B2").CurrentRegion.Offset(0, 1).Value = 7\n' + SHOW + 'Range("B3").Value & Range("C3").Value', (int, 107)),
    # Select on lines, on the used range and in a With block moves the selection; on cells the
    # model does not reach it fails rather than leave the selection where it was.
    ('Rows(3).Select\n' + SHOW + 'Selection.Address & ActiveCell.Address', (str, "$3:$3$A$3")),
    ('Range("C4").Value = 1\nRange("B2").Value = 1\nActiveSheet.UsedRange.Select\n' + SHOW + 'Selection.Address',
     (str, "$B$2:$C$4")),
    ('With ActiveSheet\n.Range("B2:C3").Select\nEnd With\n' + SHOW + 'Selection.Address', (str, "$B$2:$C$3")),
    # Selection and ActiveCell take a value given to them alone, as their default member.
    ('Range("B2:C2").Select\nSelection = 3\nRange("B4").Activate\nActiveCell = 4\n' + SHOW +
     'Range("B2").Value & Range("C2").Value & Range("B4").Value', (int, 334)),
    ('Range("B2:C3").Select\nFor Each c In Selection.Cells\nc.Value = c.Row + c.Column\nNext\n' + SHOW +
     'Range("C3").Value & Selection.Cells.Count', (int, 64)),
]


@pytest.mark.parametrize("body, expected", MEMBER_CHAINS)
def test_members_chained_after_range_expressions(body, expected):
    assert a1(body) == expected


def test_selecting_cells_of_a_sheet_that_is_not_active_is_error_1004():
    # VBA selects only on the active sheet: the sheet is activated first, or Select fails (1004).
    vm = vorpane.Vm()
    vm.run('Sub T()\nWorksheets.Add\nOn Error Resume Next\nSheets("Sheet1").Range("B2").Select\n'
           'n = Err.Number\nErr.Clear\nSheets("Sheet1").Range("B2").Activate\nm = Err.Number\nOn Error GoTo 0\n'
           'Sheets("Sheet1").Activate\nSheets("Sheet1").Range("B2").Select\nSelection.Value = 8\n'
           'ActiveCell.Offset(1, 0).Value = ActiveCell.Address\nRange("C1").Value = n & "|" & m\nEnd Sub\n', "T")
    assert vm.get_range("B2:C3", "Sheet1") == [[8, None], ["$B$2", None]]
    assert vm.get_range("C1:C1", "Sheet1") == [["1004|1004"]]
    assert vm.active_sheet() == "sheet1"


def test_active_cell_formula_is_the_formula_text_and_enters_as_a_formula():
    # ActiveCell.Formula reads "=1+2"; writing that text to a cell's Value enters it as a formula,
    # as Excel does with any text starting with "=".
    vm = vorpane.Vm()
    vm.run('Sub T()\nRange("A1").Formula = "=1+2"\nRange("A1").Select\nRange("B1").Value = ActiveCell.Formula\n'
           'Range("C1").Value = "\'" & ActiveCell.Formula\nEnd Sub\n', "T")
    assert vm.get_cell_formula(1, 2) == "=1+2"
    assert vm.get_range("C1:C1") == [["=1+2"]]


@pytest.mark.parametrize("body, message", [
    ('x = Range("A1").Offset(-1, 0).Address', "Application-defined or object-defined error"),
    ('Range("A1").Resize(0, 1).Value = 1', "Application-defined or object-defined error"),
    ('x = Range("A1").Offset(1, 0).Frobnicate', "Range.frobnicate: Object doesn't support this property or method"),
    ('Range("A1").Offset(1, 0).Delete', "Range.delete is not supported"),
    ('Sheet9.Range("A1").Value = 1', "Object required"),
    # A value given to an object variable goes to its default member, which these do not have.
    ("Dim r As Range\nr = 5", "Object variable or With block variable not set"),
    ("Dim c As Collection\nSet c = New Collection\nc = 1", "Collection.value: Object doesn't support this property or method"),
    ('Range("A1").MergeArea.Select', "Range.mergearea.select is not supported"),
])
def test_member_chains_fail_as_vba_does(body, message):
    assert failure(body) == message


def test_chain_failures_carry_vba_error_numbers():
    body = ('On Error Resume Next\nx = Range("A1").Offset(-1, 0).Value\na = Err.Number\nErr.Clear\n'
            'Sheet9.Range("A1").Value = 1\n' + SHOW + 'a & " " & Err.Number')
    assert a1(body) == (str, "1004 424")


PASSED_OBJECTS_AND_ARRAYS = [
    # A range expression binds to an As Range parameter; ByVal passes the same range.
    ('Paint Range("B1:B3")\n' + SHOW + 'Range("B3").Value', "Sub Paint(r As Range)\nr.Value = 2\nEnd Sub", (int, 2)),
    ("Mark Cells(2, 2)\n" + SHOW + 'Range("C2").Value',
     'Sub Mark(ByVal r As Range)\nr.Offset(0, 1).Value = "x"\nEnd Sub', (str, "x")),
    (SHOW + 'Width(Range("B2").Resize(1, 4))', "Function Width(r As Range) As Long\nWidth = r.Columns.Count\nEnd Function",
     (int, 4)),
    ('Paint Range("B1:B2")\nPaint Cells(1, 1).Offset(3, 1)\n' + SHOW + 'Range("B2").Value + Range("B4").Value',
     "Sub Paint(ByRef r As Range)\nr.Value = 2\nEnd Sub", (int, 4)),
    # A Function's result starts as its type's default (Empty untyped), however it is called.
    ('Range("B1:B3").Value = 2\n' + SHOW + 'Total(Range("B1:B3"))',
     "Function Total(r As Range) As Double\nDim c As Range\nFor Each c In r.Cells\nTotal = Total + c.Value\nNext\n"
     "End Function", (float, 6.0)),
    (SHOW + 'Joined(Range("B1:B2")) & "|" & TypeName(Joined(Range("B1")))',
     'Function Joined(r As Range)\nFor Each c In r\nJoined = Joined & "x"\nNext\nEnd Function', (str, "xx|String")),
    (SHOW + "TypeName(Nothing_(1)) & Twice(2)", "Function Nothing_(x)\nEnd Function\nFunction Twice(x)\n"
     "Twice = Twice + x * 2\nEnd Function", (str, "Empty4")),
    # A Function declared to give an array of a type.
    (SHOW + "Squares(3)(3) & UBound(Squares(2))", "Function Squares(n As Long) As Long()\nDim r() As Long\nReDim r(1 To n)\n"
     "For i = 1 To n\nr(i) = i * i\nNext\nSquares = r\nEnd Function", (int, 92)),
    # Array parameters: the caller's array itself, its bounds kept, changes seen by the caller.
    ("Dim x(1 To 3) As Long\nx(1) = 5\nDouble x\n" + SHOW + "x(1) & x(2) & x(3)",
     "Sub Double(a() As Long)\nFor i = LBound(a) + 1 To UBound(a)\na(i) = a(i - 1) * 2\nNext\nEnd Sub",
     (int, 51020)),
    ("Dim d(2) As Double\nd(0) = 1.5\nd(2) = 2\n" + SHOW + "Total(d)",
     "Function Total(a() As Double) As Double\nFor Each v In a\nTotal = Total + v\nNext\nEnd Function", (float, 3.5)),
    ("Dim s() As String\nGrow s\n" + SHOW + "UBound(s) & s(2)",
     'Sub Grow(a() As String)\nReDim a(1 To 2)\na(2) = "b"\nEnd Sub', (str, "2b")),
    (SHOW + "Count(Array(4, 5, 6))", "Function Count(a())\nCount = UBound(a) - LBound(a) + 1\nEnd Function", (int, 3)),
    # A member read off an object is passed as its value.
    ('Set r = Range("B2")\nShow r.EntireRow.Address, r.Offset(1, 0).Address', "Sub Show(a, b)\n" + SHOW + "a & b\nEnd Sub",
     (str, "$2:$2$B$3")),
    # An element stored through the parameter takes the array's element type.
    ("Dim d(1 To 2) As Double\nSetAll d\n" + SHOW + "TypeName(d(1)) & TypeName(d(2)) & d(2)",
     "Sub SetAll(a() As Double)\na(1) = 2\na(2) = 5 \\ 2\nEnd Sub", (str, "DoubleDouble2")),
    # Anything but an array is a type mismatch.
    ("On Error Resume Next\nDouble 5\n" + SHOW + "Err.Number & Err.Description",
     "Sub Double(a() As Long)\nEnd Sub", (str, "13Type mismatch")),
]


@pytest.mark.parametrize("body, procedures, expected", PASSED_OBJECTS_AND_ARRAYS)
def test_ranges_and_arrays_passed_to_parameters(body, procedures, expected):
    assert a1(body, procedures) == expected


@pytest.mark.parametrize("expression, expected", [
    ('Range("B2").Address(ReferenceStyle:=xlR1C1)', "R2C2"),
    ('Range("B2:C3").Address(, , xlR1C1)', "R2C2:R3C3"),
    ('Rows(2).Address(ReferenceStyle:=xlR1C1) & " " & Columns("B:C").Address(ReferenceStyle:=xlR1C1)', "R2 C2:C3"),
    # Relative parts count from RelativeTo's first cell; in A1 style RelativeTo changes nothing.
    ('Range("B2").Address(False, False, xlR1C1, RelativeTo:=Range("A1"))', "R[1]C[1]"),
    ('Range("B2:B3").Address(True, False, xlR1C1, , Cells(2, 3))', "R2C[-1]:R3C[-1]"),
    ('Range("B2").Address(False, False, xlR1C1, RelativeTo:=Range("B2"))', "RC"),
    ('Range("B2").Address(RelativeTo:=Range("A1"))', "$B$2"),
])
def test_address_in_r1c1_style(expression, expected):
    assert a1(SHOW + expression) == (str, expected)


def test_address_forms_that_are_not_modelled_are_refused():
    assert failure('Set r = Range("A2")\nx = r.Address(False, False, ReferenceStyle:=-4150)') == \
        "Range.Address: a relative R1C1 address needs RelativeTo"
    assert failure('x = Range("A2").Address(External:=True)') == \
        "Range.Address: the external form (External:=True) is not supported"
