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


# A member that no object of Excel has is a typo: the trappable 438.
@pytest.mark.parametrize("body, object_name", [
    ('x = Range("A1").Frobble', "Range"), ('Range("A1").Frobble', "Range"),
    ("x = ActiveSheet.Frobble", "Worksheet"), ("x = Application.Frobble", "Application"),
    ("Set c = New Collection\nc.Frobble", "Collection"),
])
def test_a_member_found_nowhere_is_the_trappable_438(body, object_name):
    source = f"Sub Main()\nOn Error Resume Next\n{body}\nCells(9, 9).Value = Err.Number\nEnd Sub\n"
    assert run_vm(source).get_cell(9, 9) == 438
