# Errors name their place: a VBA syntax error carries Python's own SyntaxError attributes, a macro's
# run-time error the line, procedure and VBA error number, and the cycle report each cell on it.
import pytest

import vorpane
from vorpane import Vm

RUNTIME = """Sub Main()
  Dim total As Long
  total = Helper(0)
End Sub

Function Helper(n)
  Dim a(1 To 3)
  Helper = 10 / n
End Function

Sub Subscript()
  Dim a(1 To 3)
  a(1) = 1
  a(5) = 2
End Sub

Sub Mismatch()
  Dim n As Long

  n = "abc"
End Sub

Sub Raised()
  Err.Raise 1234, , "custom"
End Sub

Sub Trapped()
  On Error Resume Next
  x = 1 / 0
  On Error GoTo 0
  Dim o As Object
  o.Value = 1
End Sub
"""


@pytest.mark.parametrize("macro, message, line, procedure, number", [
    ("Main", "Division by zero", 8, "Helper", 11),
    ("Subscript", "Subscript out of range", 14, "Subscript", 9),
    ("Mismatch", "Type mismatch", 20, "Mismatch", 13),
    ("Raised", "custom", 24, "Raised", 1234),
    ("Trapped", None, 32, "Trapped", 91),
])
def test_run_time_errors_carry_line_procedure_and_number(macro, message, line, procedure, number):
    vm = Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(RUNTIME, macro)
    e = info.value
    if message is not None:
        assert e.args == (message,)
    assert (e.vba_line, e.vba_procedure, e.vba_number) == (line, procedure, number)
    # The same from run_macro, whose Vm is thrown away.
    with pytest.raises(RuntimeError) as again:
        vorpane.run_macro(RUNTIME, macro)
    assert (again.value.vba_line, again.value.vba_procedure) == (line, procedure)


def test_a_failure_before_any_statement_has_no_place():
    vm = Vm()
    with pytest.raises(RuntimeError) as first:
        vm.run(RUNTIME, "Main")
    assert first.value.vba_line == 8
    # The next run fails before a statement: nothing of the last run's place is carried over.
    with pytest.raises(RuntimeError) as info:
        vm.run(RUNTIME, "Nope")
    assert info.value.args == ("Sub 'Nope' not found",)
    assert info.value.vba_line is None and info.value.vba_procedure is None


@pytest.mark.parametrize("source, message, lineno, offset, text", [
    ("Sub A()\n  Dim x\n  x = (1 + \nEnd Sub\n", "expected an expression, found end of line", 3, 12, "  x = (1 + "),
    ("Sub (", "expected a name, found '('", 1, 5, "Sub ("),
    ("Sub A()\r\n  x = 1 +\r\nEnd Sub\r\n", "expected an expression, found end of line", 2, 10, "  x = 1 +"),
    ("Sub Ünï()\n  x = 1 +* 2\nEnd Sub\n", "expected an expression, found '*'", 2, 10, "  x = 1 +* 2"),
    # A block left open points at its opening line, not at the end of the module.
    ("Sub A()\n  If x Then\n    y = 1\nEnd Sub\n", "Block If without End If", 2, 3, "  If x Then"),
])
def test_syntax_errors_carry_their_place(tmp_path, source, message, lineno, offset, text):
    def check(e):
        assert e.args == (message,)
        assert (e.filename, e.lineno, e.offset, e.text) == ("<vba>", lineno, offset, text)
        assert e.end_lineno >= e.lineno

    with pytest.raises(SyntaxError) as info:
        Vm().run(source, "A")
    check(info.value)
    with pytest.raises(SyntaxError) as info:
        Vm().run_event(source, "Workbook_Open")
    check(info.value)
    book = tmp_path / "b.xlsx"
    Vm().save_workbook(str(book))
    with pytest.raises(SyntaxError) as info:
        vorpane.diagnose_macro(source, "A", str(book))
    check(info.value)


def test_cycle_report_names_each_cell_on_the_cycle():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell_formula(2, 2, "=Sheet1!A1*2")
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=Data!B2+1")          # Sheet1!A1 -> Data!B2 -> Sheet1!A1
    vm.set_cell_formula(3, 1, "=A1")                  # reads the cycle, is not on it
    vm.set_cell_formula(4, 1, "=A4")                  # reads itself
    report = vm.snapshot(include_dependencies=True)
    cycles = [(d["sheet"], d["address"]) for d in report["dependency_diagnostics"] if d["kind"] == "cycle"]
    assert cycles == [("data", "B2"), ("sheet1", "A1"), ("sheet1", "A4")]
    assert report["has_formula_cycle"] is True
