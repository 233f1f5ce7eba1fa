"""One behaviour whatever the form a macro is written in: VBA's own error numbers and texts, what
the interpreter does not model stopping the run even under On Error, and equivalent forms of the
same statement giving the same result. Each macro runs through Vm.run; the expected values are what
VBA 7 in Excel 365 gives."""

import pytest

from vorpane import Vm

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
    ('Range("A1:A7").SpecialCells(xlCellTypeBlanks).EntireRow.Delete', "Range.specialcells is not supported"),
    ('Range("A1:B1").Merge', "Range.merge is not supported"),
    ('x = Range("A1").Font.Bold', "Range.font is not supported"),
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
    ('Sheets.Add\nx = Worksheets(2).Range("A1").End(xlDown).Row',
     "Range.End: only the active sheet's cells are searched"),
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
    ('Range("A1:B2").Borders(1 / 0).LineStyle = 1', (11, "Division by zero")),
    ("Columns(1).ColumnWidth = 1 / 0", (11, "Division by zero")),
    ("Cells(1, 1).Font.Bold = 1 / 0", (11, "Division by zero")),
    ("Cells(0, 1).Font.Bold = True", (1004, APP_DEFINED)),
    ('Set r = Range("A1")\nr.ColumnWidth = 1 / 0', (11, "Division by zero")),
    ('Set r = Range("A1")\nr.BorderAround 1, 1 / 0', (11, "Division by zero")),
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
    "Cells(1, 1).Interior.ColorIndex = Mark()",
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
])
def test_value_reads_a_date_cell_as_a_date_and_value2_as_its_serial(expression, expected):
    vm = Vm()
    vm.run('Sub Main()\nRange("A1").Value = 45306\nRange("A1").NumberFormat = "yyyy-mm-dd"\n'
           'Cells(2, 1).Value = 2.5\nCells(3, 1).Value = "x"\nCells(4, 1).Value = True\n'
           f"Cells(20, 1).Value = {expression}\nEnd Sub\n", "Main")
    assert vm.get_cell(20, 1) == expected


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


# --- Sheet names keep the letter case they are shown with -----------------------------------------

@pytest.mark.parametrize("expression", [
    "Sheet1.Name", "Worksheets(1).Name", "Sheets(1).Name", "ActiveSheet.Name", "ThisWorkbook.Worksheets(1).Name",
    'Worksheets("sheet1").Name',
])
def test_a_new_workbook_s_sheet_is_named_sheet1(expression):
    assert run_vm(f"Sub Main()\nCells(20, 1).Value = {expression}\nEnd Sub\n").get_cell(20, 1) == "Sheet1"
