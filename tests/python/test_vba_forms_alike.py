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
