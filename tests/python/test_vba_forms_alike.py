"""One behaviour whatever the form a macro is written in: VBA's own error numbers and texts, what
the interpreter does not model stopping the run even under On Error, and equivalent forms of the
same statement giving the same result. Each macro runs through Vm.run; the expected values are what
VBA 7 in Excel 365 gives."""

import datetime

import pytest

from vorpane import Vm, load_workbook

APP_DEFINED = "Application-defined or object-defined error"
NO_MEMBER = "Object doesn't support this property or method"


def run_vm(source, cells=None):
    vm = Vm()
    for (row, col), value in (cells or {}).items():
        vm.set_cell(row, col, value)
    vm.run(source, "Main")
    return vm


def trapped(body, procedures=""):
    """Err.Number and Err.Description as an On Error GoTo handler sees them after `body`."""
    source = (f"Sub Main()\nOn Error GoTo Handler\n{body}\nExit Sub\nHandler:\n"
              f"Cells(20, 1).Value = Err.Number\nCells(20, 2).Value = Err.Description\nEnd Sub\n{procedures}")
    vm = run_vm(source)
    return vm.get_cell(20, 1), vm.get_cell(20, 2)


def run_failure(body, procedures="", prelude=""):
    with pytest.raises(RuntimeError) as info:
        run_vm(f"Sub Main()\n{prelude}\n{body}\nEnd Sub\n{procedures}")
    return info.value.args[0]


# --- VBA's own error numbers and texts ------------------------------------------------------------

# statement -> (Err.Number, Err.Description)
ERROR_TEXTS = [
    ("x = Err.Foo", (438, NO_MEMBER)),
    ("Err.Foo", (438, NO_MEMBER)),
    ("Err.Foo 1", (438, NO_MEMBER)),
    ("Cells(0, 1).Value = 1", (1004, APP_DEFINED)),
    ("x = Cells(0, 1).Value", (1004, APP_DEFINED)),
    ("x = Cells(1048577, 1).Value", (1004, APP_DEFINED)),
    ("Cells(1, 16385).Value = 2", (1004, APP_DEFINED)),
    ("Cells(1, 20000) = 2", (1004, APP_DEFINED)),
    ('Range("A1").Offset(-1, 0).Value = 1', (1004, APP_DEFINED)),
    ('x = Range("A1").Offset(0, -1).Value', (1004, APP_DEFINED)),
    ('Range("A1").Offset(1048576, 0).Value = 1', (1004, APP_DEFINED)),
    ("x = 1 / 0", (11, "Division by zero")),
    ("Err.Raise 0", (5, "Invalid procedure call or argument")),
    # The Error statement raises the error of its number.
    ("Error 9", (9, "Subscript out of range")),
    ("Error 11", (11, "Division by zero")),
]


@pytest.mark.parametrize("body, expected", ERROR_TEXTS)
def test_errors_carry_vba_numbers_and_texts(body, expected):
    assert trapped(body) == expected


# A name that names no procedure is the same failure whichever way it is called.
@pytest.mark.parametrize("body", ["x = Foo(10)", "x = Foo()", "Foo 10", "Foo", "Call Foo(10)",
                                  "Call Foo", "y = 1 + Foo(2) * 3"])
def test_a_name_that_names_no_procedure(body):
    assert run_failure(body) == "'foo': Sub or Function not defined"


def test_a_function_of_vba_that_is_not_built_is_named_so():
    assert run_failure("x = Hex(255)") == "Unknown VBA function: 'hex'"


def test_a_fractional_cell_index_is_rounded_half_to_even():
    vm = run_vm('Sub Main()\nCells(1, 1.5).Value = "b"\nCells(2.5, 1).Value = "a2"\nCells(3.5, 1).Value = "a4"\nEnd Sub\n')
    assert (vm.get_cell(1, 2), vm.get_cell(2, 1), vm.get_cell(4, 1)) == ("b", "a2", "a4")


# --- What is not modelled stops the run whatever handler is armed ---------------------------------

# statement -> the run's failure, under On Error Resume Next: the statement is not swallowed.
UNMODELLED = [
    ('Range("A1:B1").Merge', "Range.merge is not supported"),
    ('x = Range("A1").Font.Shadow', "Range.Font.shadow is not supported"),
    ('Range("A1:A3").Replace "a", "b"', "Range.replace is not supported"),
    ('x = Range("A1").FormulaR1C1', "Range.formular1c1 is not supported"),
    ('Range("A1:A7").RemoveDuplicates Columns:=1', "Range.removeduplicates is not supported"),
    ("Worksheets(1).Copy", "Worksheet.copy is not supported"),
    ("x = ActiveSheet.Shapes.Count", "Worksheet.shapes is not supported"),
    ('Application.Run "Other"', "Application.run is not supported"),
    ("x = Application.ScreenUpdating", "Application.screenupdating is not supported"),
    ("x = Err.LastDllError", "Err.lastdllerror is not supported"),
    ("Stop", "statement not supported: Stop ('stop' as a bare statement (no Call keyword or parentheses) "
             "is not supported)"),
    ("Debug.Foo", "statement not supported: Debug.Foo (unknown Debug member)"),
    ("x = Hex(255)", "Unknown VBA function: 'hex'"),
    ("x = WorksheetFunction.VLookup(1, Range(\"A1:B2\"), 2, False)", "WorksheetFunction.vlookup is not implemented"),
    ("Foo 10", "'foo': Sub or Function not defined"),
    # VBA reads Empty from a variable nothing was stored in; here that read is refused.
    ("x = y + 1", "Undefined variable: 'y'"),
    ("For i = 1 To 3\ntotal = total + i\nNext\nRange(\"A1\").Value = total", "Undefined variable: 'total'"),
    # Functions of VBA's library that are not built, named without parentheses.
    ("x = Rnd", "Unknown VBA function: 'rnd'"),
    ("x = CurDir", "Unknown VBA function: 'curdir'"),
    ("x = Erl", "Unknown VBA function: 'erl'"),
    ('Kill "f.txt"', "SECURITY: blocked external VBA effect: 'kill' as a bare statement (no Call keyword or "
                     "parentheses) is not supported and was skipped"),
]


@pytest.mark.parametrize("handler", ["On Error Resume Next", "On Error GoTo Handler"])
@pytest.mark.parametrize("body, message", UNMODELLED)
def test_unmodelled_stops_the_run_under_on_error(handler, body, message):
    vm = Vm()
    source = (f"Sub Main()\n{handler}\n{body}\nCells(9, 9).Value = \"ran on\"\nExit Sub\nHandler:\n"
              "Cells(9, 9).Value = \"handled\"\nEnd Sub\n")
    with pytest.raises(RuntimeError) as info:
        vm.run(source, "Main")
    assert info.value.args[0] == message
    assert vm.get_cell(9, 9) is None


@pytest.mark.parametrize("handler", ["On Error Resume Next", "On Error GoTo Handler"])
def test_a_function_without_an_object_type_stops_the_run_under_on_error(handler):
    source = (f"Sub Main()\n{handler}\nSet c = GetC()\nCells(9, 9).Value = \"ran on\"\nExit Sub\nHandler:\n"
              "Cells(9, 9).Value = \"handled\"\nEnd Sub\nFunction GetC()\nSet GetC = New Collection\nEnd Function\n")
    vm = Vm()
    with pytest.raises(RuntimeError, match="^Function 'getc' does not return an object$"):
        vm.run(source, "Main")
    assert vm.get_cell(9, 9) is None


# A member that no object of Excel has is a typo: the trappable 438.
@pytest.mark.parametrize("body, object_name", [
    ('x = Range("A1").Frobble', "Range"), ('Range("A1").Frobble', "Range"),
    ("x = ActiveSheet.Frobble", "Worksheet"), ("x = Application.Frobble", "Application"),
    ("Set c = New Collection\nc.Frobble", "Collection"),
])
def test_a_member_found_nowhere_is_the_trappable_438(body, object_name):
    source = f"Sub Main()\nOn Error Resume Next\n{body}\nCells(9, 9).Value = Err.Number\nEnd Sub\n"
    assert run_vm(source).get_cell(9, 9) == 438


# --- A statement that only changes the screen evaluates its object, arguments and value ----------

# statement -> (Err.Number, Err.Description): VBA evaluates them before it sets the look.
SCREEN_ONLY_FAILURES = [
    ('Range("A1").Font.Size = 1 / 0', (11, "Division by zero")),
    ('Range("A1").Interior.Color = 1 / 0', (11, "Division by zero")),
    ("Columns(1).ColumnWidth = 1 / 0", (11, "Division by zero")),
    ("Cells(1, 1).Font.Bold = 1 / 0", (11, "Division by zero")),
    ("Cells(0, 1).Font.Bold = True", (1004, APP_DEFINED)),
    ('Set r = Range("A1")\nr.ColumnWidth = 1 / 0', (11, "Division by zero")),
    ("Application.Wait 1 / 0", (11, "Division by zero")),
    ('MsgBox "a", 1 / 0', (11, "Division by zero")),
    ('MsgBox "a", Title:=CInt("x")', (13, "Type mismatch")),
]


@pytest.mark.parametrize("body, expected", SCREEN_ONLY_FAILURES)
def test_a_screen_only_statement_raises_what_its_operands_raise(body, expected):
    assert trapped(body) == expected


MARKS = 'Function Mark()\nCells(5, 5).Value = "called"\nMark = True\nEnd Function\n'


# A function called by such a statement keeps its effects.
@pytest.mark.parametrize("body", [
    'Range("A1").Font.Bold = Mark()',
    'Range("A1").Font.Bold = (Mark() = True)',
    "Cells(1, 1).Interior.ColorIndex = 3 + Mark()",
    'Set r = Range("A1")\nr.Font.Italic = Mark()',
    "Application.ScreenUpdating = Mark()",
    'MsgBox "a", , Mark()',
    'With Range("A1").Font\n.Bold = Mark()\nEnd With',
])
def test_a_screen_only_statement_calls_the_functions_of_its_value(body):
    vm = run_vm(f"Sub Main()\n{body}\nCells(6, 6).Value = \"after\"\nEnd Sub\n{MARKS}")
    assert (vm.get_cell(5, 5), vm.get_cell(6, 6)) == ("called", "after")


# --- Equivalent forms of the same statement give the same result ----------------------------------

def two_sheet_vm(cells=None):
    vm = Vm()
    vm.set_sheet("Sheet2")
    vm.set_sheet("Sheet1")
    for (row, col), value in (cells or {}).items():
        vm.set_cell(row, col, value)
    return vm


def run_in(vm, body, procedures=""):
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n{procedures}", "Main")
    return vm


# statement(s) -> {address: value} afterwards on the active sheet
OFFSET_FORMS = [
    ('Range("C1").Offset(7).Value = 45', {"C8": 45}),
    ('Range("C1").Offset(, 1).Value = 46', {"D1": 46}),
    ('Range("C1").Offset(2) = 5', {"C3": 5}),
    ('Range("C1").Offset(RowOffset:=1, ColumnOffset:=2).Value = 8', {"E2": 8}),
    ('Range("C1").Offset(1, 0).Value = 9', {"C2": 9}),
    ('Cells(1, 3).Offset(1).Value = 7', {"C2": 7}),
    ('With Range("C1")\n.Offset(2).Value = 5\n.Offset(, 2).Value = 6\nEnd With', {"C3": 5, "E1": 6}),
    ('Set r = Range("C1").Offset(, 2)\nr.Value = 9\nr.Offset(1).Value = 10', {"E1": 9, "E2": 10}),
    ('Range("A1").Value = Range("C1").Offset(, 1).Address & Range("C1").Offset(3).Address', {"A1": "$D$1$C$4"}),
]


@pytest.mark.parametrize("body, expected", OFFSET_FORMS)
def test_offset_with_one_two_or_omitted_arguments(body, expected):
    vm = run_in(Vm(), body)
    for address, value in expected.items():
        assert vm.get_range(address) == [[value]]


# statement(s) after A1:B2 = 1, 2 / 3, 4 on Sheet1 -> (sheet, top-left of the pasted block)
COPY_FORMS = [
    ('Range("A1:B2").Copy Range("H1")', ("Sheet1", "H1")),
    ('Range("A1:B2").Copy Destination:=Range("H1")', ("Sheet1", "H1")),
    ('Range("A1:B2").Copy Destination:=Worksheets("Sheet2").Range("B2")', ("Sheet2", "B2")),
    ('Range("A1:B2").Copy Sheets("Sheet2").Range("B2")', ("Sheet2", "B2")),
    ('Set r = Range("A1:B2")\nr.Copy Range("H1")', ("Sheet1", "H1")),
    ('Set r = Range("A1:B2")\nr.Copy Destination:=Worksheets("Sheet2").Range("B2")', ("Sheet2", "B2")),
    ('Worksheets("Sheet1").Range("A1:B2").Copy Worksheets("Sheet2").Range("B2")', ("Sheet2", "B2")),
    ('Range("A1:B2").Copy\nWorksheets("Sheet2").Range("B2").PasteSpecial xlPasteValues', ("Sheet2", "B2")),
    ('Range("A1:B2").Copy\nWorksheets("Sheet2").Range("B2").PasteSpecial Paste:=xlPasteAll', ("Sheet2", "B2")),
    ('Range("A1:B2").Copy\nSet ws = Worksheets("Sheet2")\nws.Range("B2").PasteSpecial xlPasteValues', ("Sheet2", "B2")),
    ('Range("A1:B2").Copy\nRange("H1").PasteSpecial xlPasteValues', ("Sheet1", "H1")),
]


@pytest.mark.parametrize("body, expected", COPY_FORMS)
def test_copy_and_paste_special_onto_any_range_of_any_sheet(body, expected):
    sheet, corner = expected
    vm = run_in(two_sheet_vm({(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4}), body)
    col = ord(corner[0]) - 64
    row = int(corner[1:])
    end = f"{chr(64 + col + 1)}{row + 1}"
    assert vm.get_range(f"{corner}:{end}", sheet=sheet) == [[1, 2], [3, 4]]
    assert vm.active_sheet().lower() == "sheet1"


# A table in A1:C6 under the headers n, t, k: n 8, 12, 16, 20, 24; t apple, Banana, apricot,
# cherry, (blank); k 1 to 5. statement(s) -> the rows Excel hides.
AUTOFILTER_FORMS = [
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"', [2]),
    ('Range("A1:C6").AutoFilter 1, ">15"', [2, 3]),
    ('Range("A1").AutoFilter Field:=1, Criteria1:="<16"', [4, 5, 6]),
    ('Range("B3").AutoFilter Field:=3, Criteria1:=">3"', [2, 3, 4]),
    ('Range("A1:C1").AutoFilter Field:=1, Criteria1:="<>12"', [3]),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:="16"', [2, 3, 5, 6]),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=16', [2, 3, 5, 6]),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:="<10", Operator:=xlOr, Criteria2:=">20"', [3, 4, 5]),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=12", Operator:=xlAnd, Criteria2:="<=20"', [2, 6]),
    ('Range("A1:C6").AutoFilter 1, ">=12", xlAnd, "<=20"', [2, 6]),
    ('Range("A1:C6").AutoFilter Field:=2, Criteria1:="ap*"', [3, 5, 6]),
    ('Range("A1:C6").AutoFilter Field:=2, Criteria1:="banana"', [2, 4, 5, 6]),
    ('Range("A1:C6").AutoFilter Field:=2, Criteria1:="<>*an*"', [3]),
    ('Range("A1:C6").AutoFilter Field:=2, Criteria1:="="', [2, 3, 4, 5]),
    ('Range("A1:C6").AutoFilter Field:=2, Criteria1:="<>"', [6]),
    ('Range("A1:C6").AutoFilter Field:=2, Criteria1:=">b"', [2, 4, 6]),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:="2", Operator:=xlTop10Items', [2, 3, 4]),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:="2", Operator:=xlBottom10Items', [4, 5, 6]),
    ('Range("A1:C6").AutoFilter Field:=2, Criteria1:=Array("apple", "cherry"), Operator:=xlFilterValues', [3, 4, 6]),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"\nRange("A1:C6").AutoFilter Field:=2, Criteria1:="a*"',
     [2, 3, 5, 6]),
    ('Set ws = ActiveSheet\nws.Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"', [2]),
    ('With ActiveSheet\n.Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"\nEnd With', [2]),
    ('ActiveSheet.Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"', [2]),
    ('Worksheets("Sheet1").Range("A1").AutoFilter Field:=1, Criteria1:=">=10"', [2]),
    ('Set r = Range("A1:C6")\nr.AutoFilter Field:=1, Criteria1:=">=10"', [2]),
    # Off again: the filter goes and every row shows.
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"\nRange("A1:C6").AutoFilter', []),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"\nActiveSheet.AutoFilterMode = False', []),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"\nActiveSheet.ShowAllData', []),
    ('Range("A1:C6").AutoFilter Field:=1, Criteria1:=">=10"\nRange("A1").AutoFilter Field:=1', []),
]

TABLE = {(1, 1): "n", (1, 2): "t", (1, 3): "k"}
for _i, (_n, _t) in enumerate([(8, "apple"), (12, "Banana"), (16, "apricot"), (20, "cherry"), (24, None)], start=2):
    TABLE[(_i, 1)] = _n
    if _t is not None:
        TABLE[(_i, 2)] = _t
    TABLE[(_i, 3)] = _i - 1


@pytest.mark.parametrize("body, hidden", AUTOFILTER_FORMS)
def test_autofilter_hides_the_rows_excel_hides(body, hidden):
    vm = run_in(two_sheet_vm(TABLE), body)
    assert vm.hidden_rows() == hidden


@pytest.mark.parametrize("body, expected", [
    ('x = ActiveSheet.AutoFilterMode', False),
    ('Range("A1").AutoFilter\nx = ActiveSheet.AutoFilterMode', True),
    ('Range("A1").AutoFilter\nRange("A1").AutoFilter\nx = ActiveSheet.AutoFilterMode', False),
    ('Range("A1").AutoFilter 1, ">10"\nActiveSheet.ShowAllData\nx = ActiveSheet.AutoFilterMode', True),
])
def test_autofilter_mode_reads_whether_the_sheet_is_filtered(body, expected):
    vm = run_in(two_sheet_vm(TABLE), f"{body}\nCells(20, 1).Value = x")
    assert vm.get_cell(20, 1) is expected


@pytest.mark.parametrize("body, expected", [
    ('Range("A1:C6").AutoFilter Field:=4, Criteria1:="x"', (1004, "AutoFilter method of Range class failed")),
    ('Range("A1:C6").AutoFilter Field:=0, Criteria1:="x"', (1004, "AutoFilter method of Range class failed")),
    ("ActiveSheet.ShowAllData", (1004, "ShowAllData method of Worksheet class failed")),
])
def test_autofilter_refusals_are_excels(body, expected):
    source = (f"Sub Main()\nOn Error GoTo Handler\n{body}\nExit Sub\nHandler:\n"
              "Cells(20, 1).Value = Err.Number\nCells(20, 2).Value = Err.Description\nEnd Sub\n")
    vm = two_sheet_vm(TABLE)
    vm.run(source, "Main")
    assert (vm.get_cell(20, 1), vm.get_cell(20, 2)) == expected


FUNCTIONS = ("Function F(ok) As Range\nIf ok Then Set F = Range(\"A1\")\nEnd Function\n"
             "Function G() As Object\nEnd Function\n")

# expression -> what `expression Is Nothing` gives
IS_NOTHING_FORMS = [
    ("F(True)", False),
    ("F(False)", True),
    ("G()", True),
    ("ActiveSheet.UsedRange", False),
    ('Range("A1:B2").Cells(2, 2)', False),
    ("c(1)", False),
    ("c.Item(1)", False),
    ('Worksheets("Sheet1").Range("A1")', False),
    ('Range("A1").Offset(1, 0)', False),
    ("r", False),
]


@pytest.mark.parametrize("expression, expected", IS_NOTHING_FORMS)
def test_is_nothing_after_any_object_expression(expression, expected):
    body = (f'Set r = Range("B2")\nSet c = New Collection\nc.Add Range("C3")\nCells(20, 1).Value = {expression} Is Nothing\n'
            f'If Not {expression} Is Nothing Then Cells(20, 2).Value = "set" Else Cells(20, 2).Value = "nothing"')
    vm = run_in(Vm(), body, FUNCTIONS)
    assert (vm.get_cell(20, 1), vm.get_cell(20, 2)) == (expected, "nothing" if expected else "set")


def test_is_nothing_of_a_value_is_object_required():
    assert trapped("x = (1 + 2) Is Nothing") == (424, "Object required")


@pytest.mark.parametrize("body", [
    "With WorksheetFunction\nx = .Sum(Range(\"A1:A3\")) + .Max(1, 2)\nEnd With",
    "With Application.WorksheetFunction\nx = .Sum(Range(\"A1:A3\")) + .Max(1, 2)\nEnd With",
    "With WorksheetFunction\nWith Range(\"A1\")\ny = .Value\nEnd With\nx = .Sum(Range(\"A1:A3\"), y + 1) - y - 1 + 2\nEnd With",
])
def test_with_worksheet_function_calls_its_members(body):
    vm = run_vm(f"Sub Main()\n{body}\nCells(20, 1).Value = x\nEnd Sub\n", {(1, 1): 1, (2, 1): 2, (3, 1): 3})
    assert vm.get_cell(20, 1) == 8


SHEET_ARGUMENTS = ["ActiveSheet", "Sheets(2)", "Worksheets(\"Sheet2\")", "ThisWorkbook.Worksheets(\"Sheet2\")",
                   "Sheet1", "ws", "ActiveWorkbook.Sheets(1)", "Application.ActiveSheet"]


@pytest.mark.parametrize("parameter_type", ["Worksheet", "Object"])
@pytest.mark.parametrize("argument", SHEET_ARGUMENTS)
def test_any_worksheet_expression_binds_to_an_object_parameter(argument, parameter_type):
    procedures = f"Function LastCell(target As {parameter_type}) As String\nLastCell = target.Name\nEnd Function\n"
    vm = run_in(two_sheet_vm(), f'Set ws = Worksheets(2)\nCells(20, 1).Value = LastCell({argument})', procedures)
    expected = "Sheet1" if argument in ("ActiveSheet", "Sheet1", "ActiveWorkbook.Sheets(1)",
                                         "Application.ActiveSheet") else "Sheet2"
    assert vm.get_cell(20, 1) == expected


# A constant passed to a parameter ByRef (by default or written) goes as a copy.
@pytest.mark.parametrize("declaration", ["x", "ByRef x", "x As Long", "ByRef x As Variant"])
@pytest.mark.parametrize("argument, expected", [
    ("K", 5), ("xlDown", -4121), ("vbTab", "\t"), ("Colour.Red", 1), ("Red", 1),
])
def test_a_constant_passed_by_reference_never_changes(declaration, argument, expected):
    if "Long" in declaration and argument == "vbTab":
        pytest.skip("a text for a Long parameter is a type mismatch")
    source = (f"Const K = 5\nEnum Colour\nRed = 1\nEnd Enum\nSub Main()\nP {argument}\nCall P({argument})\n"
              f"Cells(20, 1).Value = {argument}\nEnd Sub\nSub P({declaration})\nx = 99\nEnd Sub\n")
    vm = Vm()
    vm.run(source, "Main")
    assert vm.get_cell(20, 1) == expected


# WorksheetFunction over a whole column or row reads the cells in use.
@pytest.mark.parametrize("expression, expected", [
    ("WorksheetFunction.Sum(Columns(1))", 10),
    ("WorksheetFunction.CountA(Columns(1))", 3),
    ("Application.WorksheetFunction.Count(Columns(1))", 2),
    ("WorksheetFunction.Max(Rows(1))", 9),
    ("WorksheetFunction.Min(Rows(1))", 3),
    ("WorksheetFunction.Match(7, Columns(1), 0)", 5),
    ("WorksheetFunction.CountBlank(Columns(2))", 1048575),
    ('WorksheetFunction.CountIf(Columns(1), ">2")', 2),
    ("WorksheetFunction.Average(Columns(1))", 5),
    ("WorksheetFunction.Sum(Rows(1), Columns(1))", 22),
])
def test_worksheet_functions_over_whole_columns_and_rows(expression, expected):
    vm = run_vm(f"Sub Main()\nCells(20, 5).Value = {expression}\nEnd Sub\n",
                {(1, 1): 3, (1, 3): 9, (3, 1): "x", (5, 1): 7, (1, 2): "b"})
    assert vm.get_cell(20, 5) == expected


# --- Values: Value and Value2, and the type of a value read ----------------------------------------

# A1 holds 45306 shown as a date, A2 the number 2.5, A3 a text, A4 True, A5 nothing.
@pytest.mark.parametrize("expression, expected", [
    ("TypeName(Cells(1, 1).Value)", "Date"),
    ('TypeName(Range("A1").Value)', "Date"),
    ('TypeName(Range("A1").Value2)', "Double"),
    ("TypeName(Cells(1, 1).Value2)", "Double"),
    ('TypeName(ActiveSheet.Range("A1").Value2)', "Double"),
    ('Range("A1").Value2 + 1', 45307),
    ('VarType(Range("A1").Value)', 7),
    ('VarType(Range("A1").Value2)', 5),
    ('VarType(Range("A1"))', 7),
    ("TypeName(Cells(2, 1).Value)", "Double"),
    ("VarType(Cells(2, 1))", 5),
    ("TypeName(Cells(3, 1).Value)", "String"),
    ("TypeName(Cells(4, 1).Value)", "Boolean"),
    ("TypeName(Cells(5, 1).Value)", "Empty"),
    ("VarType(Cells(5, 1))", 0),
    ("TypeName(Cells(1, 1))", "Range"),
    ('TypeName(Range("A1"))', "Range"),
    # Every other form reading the cell's value reads the same Date.
    ("TypeName(ws.Cells(1, 1).Value)", "Date"),
    ('TypeName(Worksheets("Sheet1").Cells(1, 1) + 0)', "Date"),
    ("TypeName(ws.Cells(1, 1))", "Range"),
    ('TypeName(Worksheets("Sheet1").Cells(1, 1))', "Range"),
    ("IsObject(ws.Cells(1, 1))", True),
    ("IsObject(ws.Cells(1, 1).Value)", False),
    ("VarType(ws.Cells(1, 1))", 7),
    ("TypeName(Sheets(1).Cells(1, 1).Value)", "Date"),
    ('TypeName(ws.Range("A1").Value)', "Date"),
    ('TypeName(Range("A1").Offset(0, 0).Value)', "Date"),
    ('TypeName(Range("B1").Offset(0, -1).Value)', "Date"),
    ("TypeName(ws.Cells(1, 1).Value2)", "Double"),
    ('TypeName(ThisWorkbook.Worksheets("Sheet1").Cells(1, 1).Value2)', "Double"),
])
def test_value_reads_a_date_cell_as_a_date_and_value2_as_its_serial(expression, expected):
    vm = Vm()
    vm.run('Sub Main()\nSet ws = ActiveSheet\nRange("A1").Value = 45306\nRange("A1").NumberFormat = "yyyy-mm-dd"\n'
           'Cells(2, 1).Value = 2.5\nCells(3, 1).Value = "x"\nCells(4, 1).Value = True\n'
           f"Cells(20, 1).Value = {expression}\nEnd Sub\n", "Main")
    assert vm.get_cell(20, 1) == expected


# A block read: each cell shown with a date format is a Date in the array, as a cell read gives it;
# copied on through the array, the dates stay dates.
@pytest.mark.parametrize("block", ['Range("A1:B2").Value', 'ws.Range("A1:B2").Value',
                                   'Worksheets("Sheet1").Range("A1:B2").Value', 'ws.Range("A1").Resize(2, 2).Value',
                                   'Workbooks("book.xlsx").Worksheets("Sheet1").Range("A1:B2").Value'])
def test_a_block_read_holds_the_cells_shown_as_dates_as_dates(tmp_path, block):
    Vm().save_workbook(tmp_path / "book.xlsx")
    vm = load_workbook(tmp_path / "book.xlsx")
    vm.run('Sub Main()\nSet ws = ActiveSheet\nRange("A1").Value = 45306\nRange("A1").NumberFormat = "yyyy-mm-dd"\n'
           'Range("B2").Value = 45306.5\nRange("B2").NumberFormat = "yyyy-mm-dd hh:mm"\nRange("A2").Value = 7\n'
           f"v = {block}\nCells(9, 1) = TypeName(v(1, 1)) & TypeName(v(2, 1)) & TypeName(v(2, 2)) & TypeName(v(1, 2))\n"
           "Cells(10, 1) = v(1, 1)\nEnd Sub\n", "Main")
    assert vm.get_cell(9, 1) == "DateDoubleDoubleEmpty"
    assert vm.get_cell_number_format(10, 1) is not None


# A1, A3 and C2 hold constants. expression -> its value
@pytest.mark.parametrize("expression, expected", [
    ('Range("A1:A3").SpecialCells(xlCellTypeBlanks).Address', "$A$2"),
    ('ws.Range("A1:A3").SpecialCells(xlCellTypeBlanks).Address', "$A$2"),
    ('ActiveSheet.Range("A1:C3").SpecialCells(xlCellTypeConstants).Count', 3),
    ('Worksheets("Sheet1").Range("A1:A3").SpecialCells(xlCellTypeConstants).Count', 2),
    ('Range("B2").SpecialCells(xlCellTypeConstants).Count', 3),
    ('Range("A1").SpecialCells(xlCellTypeBlanks).Count', 6),
])
def test_special_cells_on_any_range_expression(expression, expected):
    # Inside With ActiveSheet, .Range(...) is the same range as Range(...).
    in_with = f".{expression}" if expression.startswith("Range") else expression
    vm = run_vm(f"Sub Main()\nSet ws = ActiveSheet\nx = {expression}\nWith ActiveSheet\ny = {in_with}\nEnd With\n"
                "Cells(20, 1).Value = x\nCells(20, 2).Value = y\nEnd Sub\n",
                {(1, 1): 1, (3, 1): 1, (2, 3): "c"})
    assert (vm.get_cell(20, 1), vm.get_cell(20, 2)) == (expected, expected)


# Column A holds 1, -, 3, -, 5, 6, - in rows 1-7 and column C labels every row: the blanks of A1:A7
# are A2, A4 and A7. statement -> columns A and C of rows 1-7 afterwards.
SPECIAL_CELLS_CHAINS = [
    ('Range("A1:A7").SpecialCells(xlCellTypeBlanks).EntireRow.Delete',
     [[1, "c1"], [3, "c3"], [5, "c5"], [6, "c6"], [None, None], [None, None], [None, None]]),
    ('Set r = Range("A1:A7").SpecialCells(xlCellTypeBlanks)\nr.EntireRow.Delete',
     [[1, "c1"], [3, "c3"], [5, "c5"], [6, "c6"], [None, None], [None, None], [None, None]]),
    ('Range("A1:A7").SpecialCells(xlCellTypeBlanks).Value = 0',
     [[1, "c1"], [0, "c2"], [3, "c3"], [0, "c4"], [5, "c5"], [6, "c6"], [0, "c7"]]),
    ('Set r = Range("A1:A7").SpecialCells(xlCellTypeBlanks)\nr.Value = 0',
     [[1, "c1"], [0, "c2"], [3, "c3"], [0, "c4"], [5, "c5"], [6, "c6"], [0, "c7"]]),
    ('Range("A1:A7").SpecialCells(xlCellTypeConstants).ClearContents',
     [[None, f"c{r}"] for r in range(1, 8)]),
    ('With Range("A1:A7").SpecialCells(xlCellTypeConstants)\n.ClearContents\nEnd With',
     [[None, f"c{r}"] for r in range(1, 8)]),
    # Only the look of the cells: nothing changes.
    ('Range("A1:A7").SpecialCells(xlCellTypeBlanks).Interior.Color = 255',
     [[1, "c1"], [None, "c2"], [3, "c3"], [None, "c4"], [5, "c5"], [6, "c6"], [None, "c7"]]),
    # A copy of the areas of one column takes them as one block, the gaps left out.
    ('Range("A1:A7").SpecialCells(xlCellTypeConstants).Copy Range("C1")',
     [[1, 1], [None, 3], [3, 5], [None, 6], [5, "c5"], [6, "c6"], [None, "c7"]]),
    ('Range("C1").Value = Range("A1:A7").SpecialCells(xlCellTypeBlanks).Count',
     [[1, 3], [None, "c2"], [3, "c3"], [None, "c4"], [5, "c5"], [6, "c6"], [None, "c7"]]),
    # No blank cell: error 1004, which the idiom's On Error Resume Next passes over.
    ('On Error Resume Next\nRange("C1:C7").SpecialCells(xlCellTypeBlanks).EntireRow.Delete\n'
     'Range("C1").Value = Err.Number',
     [[1, 1004], [None, "c2"], [3, "c3"], [None, "c4"], [5, "c5"], [6, "c6"], [None, "c7"]]),
]


@pytest.mark.parametrize("body, expected", SPECIAL_CELLS_CHAINS)
def test_statements_on_the_cells_special_cells_selects(body, expected):
    cells = {(r, 1): r for r in (1, 3, 5, 6)} | {(r, 3): f"c{r}" for r in range(1, 8)}
    vm = run_vm(f"Sub Main()\nDim r As Range\n{body}\nEnd Sub\n", cells)
    assert [[vm.get_cell(r, c) for c in (1, 3)] for r in range(1, 8)] == expected


def test_special_cells_statement_errors():
    assert trapped('Range("C1:C7").Value = 1\nRange("C1:C7").SpecialCells(xlCellTypeBlanks).EntireRow.Delete') == (
        1004, "SpecialCells: no cells were found (Error 1004)")
    # Cells that share neither rows nor columns make no block to copy.
    message = run_failure('On Error Resume Next\nRange("A1:B2").SpecialCells(xlCellTypeConstants).Copy Range("E1")',
                          prelude='Range("A1").Value = 1\nRange("B2").Value = 2')
    assert message == "Range.Copy of areas that share neither their rows nor their columns is not supported"


# An object reaches a Variant (untyped) parameter as it is, whatever the form that gives it; a Set
# through a qualified sheet is the same Range as through ActiveSheet. Statements -> A1 afterwards.
OBJECT_ARGUMENT_FORMS = [
    ('Range("A1").Value = Cnt(c)', 'Dim c As New Collection\nc.Add 1\nc.Add 2', 2),
    ('Add2 c, 5\nAdd2 c, 6\nRange("A1").Value = c.Count & "|" & c(2)', "Dim c As New Collection", "2|6"),
    ('Set d = CreateObject("Scripting.Dictionary")\nKind d', "Dim d", "Dictionary"),
    ('Set d = New Collection\nKind d', "Dim d", "Collection"),
    ('Range("A1").Value = Nm(ActiveSheet) & Nm(Worksheets(2)) & Nm(Sheets(1))', "", "Sheet1Sheet2Sheet1"),
    ('Renew c\nRange("A1").Value = c.Count & "|" & c(1)', "Dim c As Collection\nSet c = New Collection", "1|9"),
    ('Set r = Worksheets("Sheet2").Range("B2:C3")\nr.Value = 4\nRange("A1").Value = r.Count & Worksheets("Sheet2").Range("C3").Value',
     "Dim r As Range", 44),
    ('q = 1\nBump q\nRange("A1").Value = q', "Dim q", 2),
]
OBJECT_ARGUMENT_PROCEDURES = """
Function Cnt(x)
  Cnt = x.Count
End Function
Sub Add2(c, v)
  c.Add v
End Sub
Sub Kind(ByVal o)
  Range("A1").Value = TypeName(o)
End Sub
Function Nm(ws)
  Nm = ws.Name
End Function
Sub Renew(c)
  Set c = New Collection
  c.Add 9
End Sub
Sub Bump(n)
  n = n + 1
End Sub
"""


@pytest.mark.parametrize("body, prelude, expected", OBJECT_ARGUMENT_FORMS)
def test_an_object_reaches_a_variant_parameter_in_every_form(body, prelude, expected):
    vm = run_in(two_sheet_vm(), f"{prelude}\n{body}", OBJECT_ARGUMENT_PROCEDURES)
    got = vm.get_range("A1")[0][0]
    assert (got.lower() if isinstance(got, str) else got) == (expected.lower() if isinstance(expected, str) else expected)


# --- A Const of a procedure is a constant like the module's ---------------------------------------

CONST_CALLEES = """
Sub P(x)
  x = 99
End Sub
Sub PLong(ByRef x As Long)
  x = 99
End Sub
Function F(x)
  x = 99
  F = 0
End Function
"""


# declaration, the call, what is read after it -> VBA's value: the callee changed a copy.
@pytest.mark.parametrize("declaration, call, read, expected", [
    ("Const K = 5", "P K", "K", 5),
    ("Const K = 5", "Call P(K)", "K * 2", 10),
    ("Const K As Long = 5", "y = F(K)", "K + 1", 6),
    ("Const K As Long = 5", "PLong K", "K", 5),
    ('Const K As String = "ab"', "P K", 'K & "!"', "ab!"),
    ("Const K As Double = 1.5", "y = F(K)", "K", 1.5),
    ("Const K As Boolean = True", "Call P(K)", "K", True),
    ("Const K As Date = #1/2/2024#", "P K", "CLng(K)", 45293),
    ("Const A = 1, K = 2", "P K", "A + K", 3),
    ("Const K = 5", "For i = 1 To 3\nP K\nNext", "K", 5),
])
def test_a_procedure_constant_passed_by_reference_never_changes(declaration, call, read, expected):
    vm = run_vm(f"Sub Main()\n{declaration}\n{call}\nCells(20, 1).Value = {read}\nEnd Sub\n{CONST_CALLEES}")
    assert vm.get_cell(20, 1) == expected


# A typed Const holds its value converted to the type, as the module's do.
@pytest.mark.parametrize("declaration, expected", [
    ("Const K As Long = 2.5", (2, "Long")),
    ("Const K As Integer = 3.5", (4, "Integer")),
    ("Const K As String = 12", (12, "String")),  # the cell takes the text "12" as a number
    ("Const K = 1.5", (1.5, "Double")),
    ("Const K = \"x\"", ("x", "String")),
])
def test_a_typed_procedure_constant_takes_its_type(declaration, expected):
    vm = run_vm(f"Sub Main()\n{declaration}\nCells(20, 1).Value = K\nCells(20, 2).Value = TypeName(K)\nEnd Sub\n")
    assert (vm.get_cell(20, 1), vm.get_cell(20, 2)) == expected


# Storing into a Const is refused with the module constants' message.
@pytest.mark.parametrize("body", [
    "Const K = 5\nK = 6",
    "Const K = 5\nK = K + 1",
    'Const K = "a"\nK = K & "b"',
    "Const K As Long = 5\nFor K = 1 To 2\nNext",
])
def test_storing_into_a_procedure_constant_is_refused(body):
    assert run_failure(body) == "Cannot assign to constant 'k': constant is read-only"


def test_a_procedure_constant_is_its_own_procedure_s():
    # Q's constant K leaves Main's variable K a variable; a Const line may sit among others.
    source = ("Option Explicit\nSub Main()\nDim K\nK = 1\nQ\nQ\nK = 2\nCells(20, 1).Value = K\nEnd Sub\n"
              "Sub Q()\nCells(21, 1).Value = 3\nConst K = 7, L As String = \"x\"\nCells(21, 1).Value = K & L\nEnd Sub\n")
    vm = run_vm(source)
    assert (vm.get_cell(20, 1), vm.get_cell(21, 1)) == (2, "7x")


def test_a_module_constant_line_declares_every_constant():
    vm = run_vm("Const A = 1, B As String = \"b\", C = A + 2\nSub Main()\nCells(20, 1).Value = A & B & C\nEnd Sub\n")
    assert vm.get_cell(20, 1) == "1b3"


# --- A parameterless Function named without parentheses is called ----------------------------------

OBJECT_FUNCTIONS = """
Function G() As Collection
  Set G = New Collection
  G.Add 3
  G.Add 4
End Function
Function N() As Object
  Set N = Nothing
End Function
Function R() As Range
  Set R = Range("A1:A2")
End Function
Function R1() As Range
  Set R1 = Range("A2")
End Function
Function D() As Object
  Set D = CreateObject("Scripting.Dictionary")
  D("a") = 1
End Function
Function S() As Worksheet
  Set S = Worksheets(1)
End Function
Function V()
  V = 5
End Function
Function Cnt(c As Collection) As Long
  Cnt = c.Count
End Function
Sub P(x)
  x = 99
End Sub
Function H(n) As Collection
  Set H = New Collection
  H.Add n
End Function
Function Own() As Collection
  If Own Is Nothing Then Set Own = New Collection
  Own.Add 1
End Function
"""


def run_with_functions(body):
    vm = Vm()
    vm.set_cell(1, 1, 7)
    vm.set_cell(2, 1, 8)
    vm.run(f"Sub Main()\nDim c As Object\nt = 0\n{body}\nEnd Sub\n{OBJECT_FUNCTIONS}", "Main")
    return vm.get_cell(20, 1)


# expression ({f} marks each Function name) -> VBA's value, the same with and without parentheses.
@pytest.mark.parametrize("parentheses", ["", "()"])
@pytest.mark.parametrize("expression, expected", [
    ("{G} Is Nothing", False),
    ("{N} Is Nothing", True),
    ("{R} Is Nothing", False),
    ("Not {G} Is Nothing", True),
    ("{G}.Count", 2),
    ("{G}.Item(2)", 4),
    ("{D}.Count", 1),
    ("{R}.Address", "$A$1:$A$2"),
    ("{R}.Rows.Count", 2),
    ("{S}.Name", "Sheet1"),
    ("{S}.Range(\"A2\").Value", 8),
    ("{S}.Cells(2, 1).Value", 8),
    ("TypeName({G})", "Collection"),
    ("TypeName({N})", "Nothing"),
    ("TypeName({R})", "Range"),
    ("VarType({G})", 9),
    ("IsObject({G})", True),
    ("IsObject({V})", False),
    ("{R1}", 8),
    ("{R1} + 1", 9),
    ("{V}", 5),
    ("{V} * 2", 10),
    ("Cnt({G})", 2),
])
def test_a_function_named_without_parentheses_is_called(expression, expected, parentheses):
    names = {name: name + parentheses for name in ("G", "N", "R", "R1", "D", "S", "V")}
    assert run_with_functions(f"Cells(20, 1).Value = {expression.format(**names)}") == expected


@pytest.mark.parametrize("body, expected", [
    ("If N Is Nothing Then Cells(20, 1).Value = \"none\"", "none"),
    ("If Not G Is Nothing Then Cells(20, 1).Value = G.Count", 2),
    ("Set c = G\nCells(20, 1).Value = c.Count", 2),
    ("For Each x In G\nt = t + x\nNext\nCells(20, 1).Value = t", 7),
    ("For Each x In G()\nt = t + x\nNext\nCells(20, 1).Value = t", 7),
    ("For Each x In H(6)\nt = t + x\nNext\nCells(20, 1).Value = t", 6),
    ("For Each x In R\nt = t + x\nNext\nCells(20, 1).Value = t", 15),
    ("For Each x In R()\nt = t + x\nNext\nCells(20, 1).Value = t", 15),
    ("If H(1) Is Nothing Then t = 1 Else t = 2\nCells(20, 1).Value = t", 2),
    ("With G\nCells(20, 1).Value = .Count + .Item(1)\nEnd With", 5),
    ("P V\nCells(20, 1).Value = V", 5),
    ("Cells(20, 1).Value = Own.Count", 1),
    ("S.Range(\"B1\").Value = 5\nCells(20, 1).Value = Range(\"B1\").Value", 5),
    ("R1.Value = 55\nCells(20, 1).Value = Range(\"A2\").Value", 55),
    ("R1().Value = 56\nCells(20, 1).Value = Range(\"A2\").Value", 56),
])
def test_a_function_named_without_parentheses_in_statements(body, expected):
    assert run_with_functions(body) == expected


@pytest.mark.parametrize("parentheses", ["", "()"])
def test_add_and_remove_reach_the_object_a_function_gives(parentheses):
    items = "Items" + parentheses
    source = ("Dim kept As Collection\nFunction Items() As Collection\n"
              "If kept Is Nothing Then Set kept = New Collection\nSet Items = kept\nEnd Function\n"
              f"Sub Main()\n{items}.Add 5\n{items}.Add 6\n{items}.Add 7\n{items}.Remove 2\n"
              f"Cells(20, 1).Value = {items}.Count * 10 + {items}.Item(2)\nEnd Sub\n")
    assert run_vm(source).get_cell(20, 1) == 27


def test_a_function_without_an_object_type_gives_no_object_in_any_form():
    source = "Sub Main()\nCells(20, 1).Value = W().Count\nEnd Sub\nFunction W()\nSet W = New Collection\nEnd Function\n"
    with pytest.raises(RuntimeError, match="does not return an object"):
        run_vm(source)


# --- What an object Function gives heads a chain of members as a variable holding it would ---------

# Each Function counts its calls in `calls`; R gives B2:C3, so that its Cells and Range count from B2.
HEAD_FUNCTIONS = """
Dim calls As Long
Dim kept As Object
Function R() As Range
  calls = calls + 1
  Set R = Range("B2:C3")
End Function
Function WS() As Worksheet
  calls = calls + 1
  Set WS = Worksheets(1)
End Function
Function D() As Object
  calls = calls + 1
  If kept Is Nothing Then
    Set kept = CreateObject("Scripting.Dictionary")
    kept.Add "k", 3
  End If
  Set D = kept
End Function
Function C() As Collection
  calls = calls + 1
  Set C = New Collection
  C.Add 42
  C.Add 43
End Function
Function N() As Range
  calls = calls + 1
End Function
"""


def run_head(body):
    """Cells(20, 1) after `body`, and how many times the Functions were called."""
    source = f"Sub Main()\n{body}\nCells(20, 2).Value = calls\nEnd Sub\n{HEAD_FUNCTIONS}"
    vm = run_vm(source, {(2, 1): 5, (3, 2): 8, (3, 3): 22})
    return vm.get_cell(20, 1), vm.get_cell(20, 2)


# statement(s) naming one Function once -> VBA's value of Cells(20, 1); the Function runs once.
@pytest.mark.parametrize("body, expected", [
    ("Cells(20, 1).Value = R.Cells(2, 1).Value", 8),
    ("Cells(20, 1).Value = R().Cells(2, 1).Value", 8),
    ('Cells(20, 1).Value = R.Range("B2").Value', 22),
    ('Cells(20, 1).Value = R().Range("B2").Value', 22),
    ("R.Cells(2, 1).Value = 6\nCells(20, 1).Value = Range(\"B3\").Value", 6),
    ("R().Cells(2, 1).Value = 6\nCells(20, 1).Value = Range(\"B3\").Value", 6),
    ('R.Range("B2").Value = 6\nCells(20, 1).Value = Range("C3").Value', 6),
    ('R().Range("B2").Value = 6\nCells(20, 1).Value = Range("C3").Value', 6),
    ("R().Offset(1).Value = 6\nCells(20, 1).Value = Range(\"B3\").Value", 6),
    ("R().Cells(1, 1).Offset(0, 1).Value = 6\nCells(20, 1).Value = Range(\"C2\").Value", 6),
    ("Cells(20, 1).Value = WS.Cells(2, 1).Value", 5),
    ('Cells(20, 1).Value = WS().Range("A2").Value', 5),
    ("WS.Cells(2, 1).Value = 6\nCells(20, 1).Value = Range(\"A2\").Value", 6),
    ('WS().Range("A2").Value = 6\nCells(20, 1).Value = Range("A2").Value', 6),
    ('Cells(20, 1).Value = D()("k")', 3),
    ('Cells(20, 1).Value = D.Item("k")', 3),
    ('D().Item("k") = 7\nCells(20, 1).Value = kept("k")', 7),
    ('D.Item("k") = 7\nCells(20, 1).Value = kept("k")', 7),
    ('D()("k") = 8\nCells(20, 1).Value = kept("k")', 8),
    ('D()("n") = 5\nCells(20, 1).Value = kept("n") * 10 + kept.Count', 52),
    ("Cells(20, 1).Value = C()(2)", 43),
    ("Cells(20, 1).Value = C.Item(2)", 43),
    ("Cells(20, 1).Value = C().Item(1)", 42),
])
def test_an_object_function_heads_a_member_chain(body, expected):
    assert run_head(body) == (expected, 1)


@pytest.mark.parametrize("body", [
    "x = N.Cells(1, 1).Value", "x = N().Cells(1, 1).Value", 'x = N.Range("A1").Value',
    "N.Cells(1, 1).Value = 2", "N().Cells(1, 1).Value = 2", 'N().Range("A1").Value = 2', "N().Offset(1).Value = 2",
])
def test_an_object_function_giving_nothing_as_a_head_is_error_91(body):
    assert trapped(body, HEAD_FUNCTIONS) == (91, "Object variable or With block variable not set")


def test_a_class_instance_a_function_gives_takes_its_property_let():
    vm = Vm()
    with pytest.raises(RuntimeError):
        vm.run('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Tags"\nPrivate t(3)\n'
               "Public Property Let Tag(i, v)\nt(i) = v\nEnd Property\n"
               "Public Property Get Tag(i)\nTag = t(i)\nEnd Property\n", "Install")
    vm.run('Dim kept As Tags\nFunction K() As Tags\nIf kept Is Nothing Then Set kept = New Tags\nSet K = kept\n'
           'End Function\nSub Main()\nK.Tag(1) = "a"\nK().Tag(2) = "b"\nCells(20, 1).Value = K.Tag(1) & K().Tag(2)\n'
           "End Sub\n", "Main")
    assert vm.get_cell(20, 1) == "ab"


# An element that holds a value rather than an object: VBA reaches into it, which is not modelled.
@pytest.mark.parametrize("prelude, body", [
    ("Dim a(2)\na(1) = Array(1, 2, 3)", "a(1)(2) = 9"),
    ("Dim a(2) As Q", "a(1).p.x = 5"),
])
def test_a_chain_into_an_element_holding_values_is_refused(prelude, body):
    source = f"Type P\nx As Long\nEnd Type\nType Q\np As P\nEnd Type\nSub Main()\n{prelude}\n{body}\nEnd Sub\n"
    with pytest.raises(RuntimeError) as info:
        run_vm(source)
    assert info.value.args[0] == ("statement not supported: 'a(...)' gives no object here: members and items of "
                                  "what it holds are not supported")


# --- Sheet names keep the letter case they are shown with -----------------------------------------

@pytest.mark.parametrize("expression", [
    "Sheet1.Name", "Worksheets(1).Name", "Sheets(1).Name", "ActiveSheet.Name", "ThisWorkbook.Worksheets(1).Name",
    'Worksheets("sheet1").Name',
])
def test_a_new_workbook_s_sheet_is_named_sheet1(expression):
    assert run_vm(f"Sub Main()\nCells(20, 1).Value = {expression}\nEnd Sub\n").get_cell(20, 1) == "Sheet1"


# --- Address texts: absolute markers, a sheet qualifier, several areas -----------------------------

def address_vm():
    """Sheet1 active, with Sheet2 and 'My Sheet'; A1:B3 of Sheet1 hold 1..6 row by row."""
    vm = Vm()
    vm.set_sheet("Sheet2")
    vm.set_sheet("My Sheet")
    vm.set_sheet("Sheet1")
    for index in range(6):
        vm.set_cell(index // 2 + 1, index % 2 + 1, index + 1)
    return vm


# statement(s) -> {(sheet, address): value} afterwards; each road that takes an address text reads
# "$A$1", "A$1", "$A1" as "A1".
MARKED_ADDRESS_FORMS = [
    ('Range("$D$1").Value = 5', {("Sheet1", "D1"): 5}),
    ('Range("D$1:$E2") = 3', {("Sheet1", "D1"): 3, ("Sheet1", "E2"): 3}),
    ('Range("Z1").Value = Range("$B$2").Value + Range("A$3") + Range("$A2")', {("Sheet1", "Z1"): 4 + 5 + 3}),
    ('Range("$A$1").Offset(1, 1).Value = 7', {("Sheet1", "B2"): 7}),
    ('Range("Z1").Value = Range("$A$1").Offset(2, 1).Value', {("Sheet1", "Z1"): 6}),
    ('Range("Z1").Value = Range("$A$1:$B$3").Address', {("Sheet1", "Z1"): "$A$1:$B$3"}),
    ('Range("Z1").Value = Range("$A$1").Resize(2, 2).Address(False, False)', {("Sheet1", "Z1"): "A1:B2"}),
    ('Range("Z1").Value = Range("$A$1:$B$3").Cells(3, 2).Value', {("Sheet1", "Z1"): 6}),
    ('Range("$A$1:$B$1").ClearContents\nRange("Z1").Value = IsEmpty(Range("B1").Value)', {("Sheet1", "Z1"): True}),
    ('Range("Z1").Value = WorksheetFunction.Sum(Range("$A$1:$A$3"))', {("Sheet1", "Z1"): 9}),
    ('Set r = Range("$A$1:$B$2")\nRange("Z1").Value = r.Count', {("Sheet1", "Z1"): 4}),
    ('s = 0\nFor Each c In Range("$B$1:$B$3")\ns = s + c.Value\nNext\nRange("Z1").Value = s', {("Sheet1", "Z1"): 12}),
    ('With Range("$D$2")\n.Value = 9\nEnd With', {("Sheet1", "D2"): 9}),
    ('ActiveSheet.Range("$D$3").Value = 2', {("Sheet1", "D3"): 2}),
    ('Worksheets("Sheet2").Range("$A$1").Value = 4', {("Sheet2", "A1"): 4, ("Sheet1", "A1"): 1}),
    ('Set ws = Worksheets("Sheet2")\nws.Range("$B$1") = 8\nRange("Z1").Value = ws.Range("B$1").Value',
     {("Sheet2", "B1"): 8, ("Sheet1", "Z1"): 8}),
    ('Range("$D$1").Formula = "=$A$1+A2"', {("Sheet1", "D1"): "=$A$1+A2"}),
    ('Range("$A$1:$A$3").Copy Destination:=Range("$D$1")', {("Sheet1", "D3"): 5}),
    ('Range("$B$3").Select\nRange("Z1").Value = Selection.Address', {("Sheet1", "Z1"): "$B$3"}),
    ('Application.Goto Range("$B$2")\nRange("Z1").Value = ActiveCell.Address', {("Sheet1", "Z1"): "$B$2"}),
    ('Range("$A$1").EntireRow.Delete', {("Sheet1", "A1"): 3}),
    ('Range("$A$1:$B$3").Sort Key1:=Range("$A$1"), Order1:=xlDescending', {("Sheet1", "A1"): 5}),
]


def read_back(vm, expected):
    return {key: (vm.get_range_formulas(key[1], sheet=key[0])[0][0] if isinstance(value, str) and value.startswith("=")
                  else vm.get_range(key[1], sheet=key[0])[0][0])
            for key, value in expected.items()}


@pytest.mark.parametrize("body, expected", MARKED_ADDRESS_FORMS)
def test_absolute_markers_in_an_address_text(body, expected):
    assert read_back(run_in(address_vm(), body), expected) == expected


# A marker anywhere else, or a text of markers alone, is no address: error 1004.
@pytest.mark.parametrize("text", ["A$$1", "$", "1$A", "$$A1", "A1$", "A1:$", "$ A1"])
@pytest.mark.parametrize("form", ['Range("{}").Value = 1', 'x = Range("{}").Value', 'Set r = Range("{}")'])
def test_a_misplaced_absolute_marker_is_error_1004(form, text):
    number, description = trapped(form.format(text))
    assert number == 1004
    assert f"invalid address '{text}'" in description


# statement(s) -> {(sheet, address): value} afterwards: a qualified text reaches the sheet it names
# whichever sheet is active.
QUALIFIED_ADDRESS_FORMS = [
    ('Range("Sheet2!A1").Value = 1', {("Sheet2", "A1"): 1, ("Sheet1", "A1"): 1}),
    ('Range("Sheet2!A2:B2").Value = 7', {("Sheet2", "A2"): 7, ("Sheet2", "B2"): 7, ("Sheet1", "A2"): 3}),
    ("Range(\"'My Sheet'!$B$1\").Value = 2", {("My Sheet", "B1"): 2, ("Sheet1", "B1"): 2}),
    ('Range("Sheet1!C1").Value = 3', {("Sheet1", "C1"): 3}),
    ('Range("Sheet2!A1").Value = 4\nRange("Z1").Value = Range("Sheet2!A1").Value', {("Sheet1", "Z1"): 4}),
    ('Range("Z1").Value = Range("Sheet2!A1:B2").Address', {("Sheet1", "Z1"): "$A$1:$B$2"}),
    ('Set r = Range("Sheet2!B3")\nr.Value = 5\nRange("Z1").Value = r.Offset(-1, -1).Value',
     {("Sheet2", "B3"): 5, ("Sheet1", "Z1"): None, ("Sheet1", "B3"): 6}),
    ('Range("Sheet2!A1").Value = 6\nRange("Sheet2!A1").ClearContents\nRange("Z1").Value = IsEmpty(Range("Sheet2!A1"))',
     {("Sheet1", "Z1"): True}),
    ('Range("Sheet2!A1:A2").Value = 2\ns = 0\nFor Each c In Range("Sheet2!A1:A2")\ns = s + c.Value\nNext\n'
     'Range("Z1").Value = s', {("Sheet1", "Z1"): 4}),
    ('Range("Sheet2!A1:A3").Value = 5\nRange("Z1").Value = WorksheetFunction.Sum(Range("Sheet2!A1:A3"))',
     {("Sheet1", "Z1"): 15}),
    ('Range("Sheet2!A1").Offset(1, 1).Value = 5', {("Sheet2", "B2"): 5, ("Sheet1", "B2"): 4}),
    ('Range("Sheet2!B2").Value = 3\nRange("Z1").Value = Range("Sheet2!$A$1").Offset(1, 1).Value', {("Sheet1", "Z1"): 3}),
    ('Range("A1:A2").Copy Destination:=Range("Sheet2!C1")', {("Sheet2", "C2"): 3, ("Sheet1", "C2"): None}),
    ('Range("Sheet2!A1").Value = 9\nRange("Sheet2!A1").Copy Destination:=Range("D1")', {("Sheet1", "D1"): 9}),
]


@pytest.mark.parametrize("body, expected", QUALIFIED_ADDRESS_FORMS)
def test_a_sheet_qualified_address_text(body, expected):
    assert read_back(run_in(address_vm(), body), expected) == expected


@pytest.mark.parametrize("body", ['Range("Nope!A1").Value = 1', 'x = Range("Nope!A1").Value',
                                  'Set r = Range("Nope!A1")', 'Range("!A1").Value = 1'])
def test_a_qualifier_naming_no_sheet_is_error_1004(body):
    assert trapped(body)[0] == 1004


# statement(s) -> {(sheet, address): value} afterwards: a text of several areas acts on each.
MULTI_AREA_FORMS = [
    ('Range("D1,F1").Value = 5', {("Sheet1", "D1"): 5, ("Sheet1", "E1"): None, ("Sheet1", "F1"): 5}),
    ('Range("A1:A2,B3").ClearContents',
     {("Sheet1", "A1"): None, ("Sheet1", "A2"): None, ("Sheet1", "B3"): None, ("Sheet1", "B1"): 2}),
    ('Range("Z1").Value = Range("A1,B3").Address', {("Sheet1", "Z1"): "$A$1,$B$3"}),
    ('Range("Z1").Value = Range("A1:B2,B3").Count', {("Sheet1", "Z1"): 5}),
    ('Range("Z1").Value = Range("B2,A1").Value', {("Sheet1", "Z1"): 4}),
    ('Set r = Range("$A$1,$B$3")\nRange("Z1").Value = r.Areas.Count', {("Sheet1", "Z1"): 2}),
    ('Range("Sheet2!A1,Sheet2!C1").Value = 1', {("Sheet2", "A1"): 1, ("Sheet2", "B1"): None, ("Sheet2", "C1"): 1}),
    ('s = 0\nFor Each c In Range("A1,B3")\ns = s + c.Value\nNext\nRange("Z1").Value = s', {("Sheet1", "Z1"): 7}),
    ('Set g = Union(Range("A1"), Range("B3"))\ng.ClearContents', {("Sheet1", "A1"): None, ("Sheet1", "B3"): None}),
    ('Set g = Union(Range("A1"), Range("B3"))\nRange("Z1").Value = g.Value', {("Sheet1", "Z1"): 1}),
    ('Set g = Range("D1,D3")\ng.Value = 8', {("Sheet1", "D1"): 8, ("Sheet1", "D2"): None, ("Sheet1", "D3"): 8}),
    # Whole lines of several areas go at once, written as a text or through a variable.
    ('Range("A1,A3").EntireRow.Delete', {("Sheet1", "A1"): 3, ("Sheet1", "B1"): 4, ("Sheet1", "A2"): None}),
    ('Set r = Range("A1,A3")\nr.EntireRow.Delete', {("Sheet1", "A1"): 3, ("Sheet1", "B1"): 4, ("Sheet1", "A2"): None}),
    ('Range("A3,A1:B1").EntireRow.Delete', {("Sheet1", "A1"): 3, ("Sheet1", "B1"): 4, ("Sheet1", "A2"): None}),
    ('Range("A1,C1").EntireColumn.Delete', {("Sheet1", "A1"): 2, ("Sheet1", "A2"): 4, ("Sheet1", "B1"): None}),
]


@pytest.mark.parametrize("body, expected", MULTI_AREA_FORMS)
def test_an_address_text_of_several_areas(body, expected):
    assert read_back(run_in(address_vm(), body), expected) == expected


# What is not modelled on several areas is refused before any cell changes.
@pytest.mark.parametrize("body, message", [
    ('Range("D1,F1").Formula = "=A1"', "a formula entered into several areas at once is not supported"),
    ('Range("D1,F1").Value = "=A1"', "a formula entered into several areas at once is not supported"),
    ('Range("A1,A3").EntireRow.Insert', "Range.insert is not supported"),
    ('Set r = Range("A1,A3")\nr.EntireRow.Insert', "Range.insert is not supported"),
    ('Range("A1,A3").Delete', "Range.delete is not supported"),
    ('Range("A1,A3").Insert', "Range.insert is not supported"),
    ('Range("Sheet2!A1").Insert Shift:=xlDown', "Range.insert is not supported"),
    ('Range("Z1").Value = WorksheetFunction.Sum(Range("A1,B3"))', "several areas as an argument is not supported"),
])
def test_what_several_areas_cannot_take_is_refused(body, message):
    vm = address_vm()
    with pytest.raises(RuntimeError, match=message):
        run_in(vm, "On Error Resume Next\n" + body)
    assert vm.get_range("A1:F3") == [[1, 2, None, None, None, None], [3, 4] + [None] * 4, [5, 6] + [None] * 4]
# --- Rows and Columns unqualified, through a variable or ActiveSheet -----------------------------

# Column B holds 1, 2, 3; row 1 holds A1 and B1.
LINES = {(1, 1): "a", (1, 2): 1, (2, 2): 2, (3, 2): 3}


@pytest.mark.parametrize("body, expected", [
    ("Set r = Columns(2)\nx = r.Address", "$B:$B"),
    ("Set r = Rows(2)\nx = r.Address", "$2:$2"),
    ('Set r = Columns("B:C")\nx = r.Address', "$B:$C"),
    ("Set r = Columns(2).Cells(2, 1)\nx = r.Value", 2),
    ("Set r = ActiveSheet.Columns(2)\nx = r.Address", "$B:$B"),
    ("x = WorksheetFunction.Sum(ActiveSheet.Columns(2))", 6),
    ("Set ws = ActiveSheet\nx = WorksheetFunction.Sum(ws.Columns(2))", 6),
    ("Dim ws As Worksheet\nSet ws = ActiveSheet\nx = WorksheetFunction.Max(ws.Columns(2))", 3),
    ("x = WorksheetFunction.Sum(Columns(2))", 6),
    ("Set ws = ActiveSheet\nx = WorksheetFunction.CountA(ws.Rows(1))", 2),
    ("Set ws = ActiveSheet\nx = Application.WorksheetFunction.Sum(ws.Columns(2))", 6),
])
def test_sheet_lines_in_every_form(body, expected):
    vm = run_vm(f"Sub Main()\n{body}\nCells(20, 1).Value = x\nEnd Sub\n", LINES)
    assert vm.get_cell(20, 1) == expected


# --- With forms: a chain, a nested member and the workbook as the object --------------------------

@pytest.mark.parametrize("body, cell, expected", [
    ('With Worksheets("Sheet1").Range("A1")\n.Value = 7\nEnd With', (1, 1), 7),
    # With does not activate its sheet: Cells unqualified is the active sheet's.
    ('Set ws = Worksheets.Add\nws.Name = "Data"\nWorksheets("Sheet1").Activate\n'
     'With Worksheets("Data")\nCells(1, 1).Value = 5\n.Cells(1, 1).Value = 6\nEnd With', (1, 1), 5),
    ('With Worksheets(1).Range("A1:B1")\n.Value = 8\nEnd With', (1, 2), 8),
    ('With Worksheets("Sheet1").Range("A1")\n.Offset(1, 0).Value = 3\nEnd With', (2, 1), 3),
    ("Set ws = ActiveSheet\nWith ws\nWith .Range(\"A1:B2\")\n.Value = 3\nEnd With\nEnd With", (2, 2), 3),
    ("Set ws = ActiveSheet\nWith ws\nWith .Cells(2, 3)\n.Value = 4\nEnd With\nEnd With", (2, 3), 4),
    ("Set ws = ActiveSheet\nWith ws\nWith .Range(\"A1\").Offset(1, 0)\n.Value = 5\nEnd With\nEnd With", (2, 1), 5),
    ("Set ws = ActiveSheet\nWith ws\nWith .Rows(3)\nx = .Address\nEnd With\nEnd With\nRange(\"A1\").Value = x",
     (1, 1), "$3:$3"),
    ('With ActiveSheet.Range("B2:C4")\nWith .Cells(2, 2)\nx = .Address\nEnd With\nEnd With\nRange("A1").Value = x',
     (1, 1), "$C$3"),
    ('With ThisWorkbook\n.Worksheets(1).Range("A1").Value = 1\nEnd With', (1, 1), 1),
    ('With ThisWorkbook\nx = .Worksheets("Sheet1").Name\nEnd With\nRange("A1").Value = x', (1, 1), "Sheet1"),
    ('With Worksheets("Sheet1")\nx = .Rows.Count\nEnd With\nRange("A1").Value = x', (1, 1), 1048576),
    ("Set ws = ActiveSheet\nWith ws\nx = .Columns.Count\nEnd With\nRange(\"A1\").Value = x", (1, 1), 16384),
    ('Range("A1:A3").Value = 1\nSet ws = ActiveSheet\nWith ws\nx = .Cells(.Rows.Count, 1).End(xlUp).Row\nEnd With\n'
     'Range("B1").Value = x', (1, 2), 3),
])
def test_with_forms_act_as_their_unnested_twins(body, cell, expected):
    assert run_vm(f"Sub Main()\n{body}\nEnd Sub\n").get_cell(*cell) == expected


# Application.WorksheetFunction held by a variable works as the written-out form does.
@pytest.mark.parametrize("body, expected", [
    ("Set wf = Application.WorksheetFunction\nCells(1, 1).Value = wf.Sum(1, 2, Range(\"B1:B2\"))", 13),
    ("Dim wf As WorksheetFunction\nSet wf = WorksheetFunction\nCells(1, 1).Value = wf.Max(Range(\"B1:B2\"))", 6),
    ("Set wf = Application.WorksheetFunction\nWith wf\nCells(1, 1).Value = .Min(Range(\"B1:B2\"))\nEnd With", 4),
    ("Set wf = Application.WorksheetFunction\nCells(1, 1).Value = TypeName(wf)", "WorksheetFunction"),
    ("Cells(1, 1).Value = Application.WorksheetFunction.Sum(1, 2, Range(\"B1:B2\"))", 13),
])
def test_worksheet_function_through_a_variable(body, expected):
    vm = run_vm(f"Sub Main()\n{body}\nEnd Sub\n", {(1, 2): 4, (2, 2): 6})
    assert vm.get_cell(1, 1) == expected


def test_paste_operation_and_filter_constants_have_excels_values():
    names = ["xlAdd", "xlSubtract", "xlMultiply", "xlDivide", "xlTextFormat", "xlDateFormat", "xlUnique",
             "xlFilterInPlace", "xlFilterCopy"]
    body = "\n".join(f"Cells(1, {i}).Value = {name}" for i, name in enumerate(names, start=1))
    vm = run_vm(f"Option Explicit\nSub Main()\n{body}\nEnd Sub\n")
    assert [vm.get_cell(1, i) for i in range(1, len(names) + 1)] == [2, 3, 4, 5, 2, 4, 1, 1, 2]


# A1 holds 3, B1 a date; inside a With block over the sheet (or a Range from A1): the bare member
# forms read the cell's value as ws.Cells(1, 1) does, in an expression and as an argument.
@pytest.mark.parametrize("target", ["ActiveSheet", "ws", 'Worksheets("Sheet1")', "Sheets(1)", 'Range("A1:B2")'])
@pytest.mark.parametrize("expression, expected", [
    (".Cells(1, 1)", 3),
    (".Cells(1, 1) + 1", 4),
    ('.Range("A1") * 2', 6),
    ("Sq(.Cells(1, 1))", 9),
    ("TypeName(.Cells(1, 2))", "Range"),
    ("TypeName(.Cells(1, 2).Value)", "Date"),
    (".Cells(1, 2) + 1", datetime.date(2024, 3, 16)),
    ("IsObject(.Cells(1, 1))", True),
    ('TypeName(.Range("A1"))', "Range"),
])
def test_the_cells_of_a_with_block_s_sheet_read_as_its_values(target, expression, expected):
    vm = Vm()
    vm.run(f'Sub Main()\nSet ws = ActiveSheet\nCells(1, 1) = 3\nCells(1, 2) = #3/15/2024#\nWith {target}\n'
           f"Cells(5, 1) = {expression}\nEnd With\nEnd Sub\nFunction Sq(n)\nSq = n * n\nEnd Function\n", "Main")
    assert vm.get_cell(5, 1) == expected


# A worksheet function gives VBA a Double for every number, whole or not, as a cell read does.
@pytest.mark.parametrize("expression, expected", [
    ("TypeName(WorksheetFunction.Max(1, 2))", "Double"),
    ("VarType(WorksheetFunction.Sum(Range(\"A1:A2\")))", 5),
    ("TypeName(Application.WorksheetFunction.CountA(Range(\"A1:A3\")))", "Double"),
    ("TypeName(WorksheetFunction.Match(7, Range(\"A1:A3\"), 0))", "Double"),
    ("TypeName(WorksheetFunction.Max(1.5, 2) * 2)", "Double"),
    ("WorksheetFunction.Sum(Range(\"A1:A2\")) * 100000", 1000000),
    ("TypeName(WorksheetFunction.Rept(\"ab\", 2))", "String"),
    ("TypeName(WorksheetFunction.Index(Range(\"A1:A3\"), 2))", "Double"),
])
def test_a_worksheet_function_gives_its_numbers_as_doubles(expression, expected):
    vm = Vm()
    vm.run(f"Sub Main()\nCells(1, 1) = 3\nCells(2, 1) = 7\nCells(20, 1) = {expression}\nEnd Sub\n", "Main")
    assert vm.get_cell(20, 1) == expected


# Inside a With block, a call without Call whose first argument is a member of the With object
# (the blank before the dot tells it from a member of the procedure's name); a chain continued on
# the next line stays a member. statement -> A2 (A1 holds 3).
@pytest.mark.parametrize("statement, expected", [
    ("Add .Cells(1, 1), 2", 5),
    ("Add .Cells(1, 1)", 3),
    ('Add .Range("A1"), .Cells(1, 1)', 6),
    ("Add\t.Cells(1, 1), 4", 7),
    ("ws _\n    .Cells(2, 1) = 7", 7),
    ("ws.Cells(2, 1) = 8", 8),
])
def test_a_call_takes_a_member_of_the_with_object_as_its_first_argument(statement, expected):
    vm = Vm()
    vm.run(f"Sub Main()\nSet ws = ActiveSheet\nCells(1, 1) = 3\nWith ActiveSheet\n{statement}\nEnd With\nEnd Sub\n"
           "Sub Add(a, Optional b)\nCells(2, 1) = a + b\nEnd Sub\n", "Main")
    assert vm.get_cell(2, 1) == expected
