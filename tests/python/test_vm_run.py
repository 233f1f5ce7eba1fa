import pytest

import vorpane
from vorpane import Vm

MODULE = """Sub Main()
  x = 1 + 2
  Call Helper
End Sub
Sub Helper()
  y = "a" & 1
End Sub
Sub Bad()
  x = 1 / 0
End Sub
"""


def test_run_macro_returns_the_active_sheet():
    assert vorpane.run_macro(MODULE, "Main") == {}
    assert vorpane.run_macro(MODULE, "main", on_msgbox="ERROR", timeout_ms=10_000) == {}


@pytest.mark.parametrize("source, macro, exc, message, outcome", [
    (MODULE, "Nope", RuntimeError, "Sub 'Nope' not found", "runtime_error"),
    (MODULE, "Bad", RuntimeError, "Division by zero", "runtime_error"),
    ("Sub (", "x", SyntaxError, "expected a name, found '('", "parse_error"),
])
def test_failed_runs(source, macro, exc, message, outcome):
    vm = Vm()
    with pytest.raises(exc) as info:
        vm.run(source, macro)
    assert info.value.args == (message,)
    assert vm.last_termination_class == outcome
    with pytest.raises(exc):
        vorpane.run_macro(source, macro)


def test_outcome_lifecycle():
    vm = Vm(timeout_ms=5_000)
    assert vm.last_termination_class is None
    vm.run(MODULE, "Main")
    assert vm.last_termination_class == "success"
    with pytest.raises(ValueError, match="^timeout_ms must be greater than zero$"):
        vm.run(MODULE, "Main", timeout_ms=0)
    assert vm.last_termination_class == "success"  # a refused timeout leaves it in place
    with pytest.raises(SyntaxError):
        vm.run("Sub Main(", "Main")
    assert vm.last_termination_class == "parse_error"
    vm.run(MODULE, "Main", timeout_ms=2**64 - 1)  # any count of milliseconds is accepted
    assert vm.last_termination_class == "success"
    with pytest.raises(ValueError):
        vorpane.run_macro(MODULE, "Main", timeout_ms=0)
    with pytest.raises(TypeError) as info:
        vorpane.run_macro(MODULE, "Main", on_msgbox=None)
    assert info.value.__notes__ == ["while processing 'on_msgbox'"]


def test_settings():
    vm = Vm()
    assert vm.enable_events is True
    vm.set_enable_events(False)
    assert vm.enable_events is False
    with pytest.raises(TypeError):
        vm.set_enable_events(0)
    vm.set_debug_assert_policy("ERROR")
    vm.set_debug_assert_policy("ignore")
    with pytest.raises(ValueError, match="^debug assert policy must be 'ignore' or 'error'$"):
        vm.set_debug_assert_policy("error ")


def test_set_cell_with_events_writes_the_cell_before_the_handler():
    vm = Vm()
    vm.run(MODULE, "Main")
    with pytest.raises(RuntimeError):
        vm.set_cell(2, 3, 9, trigger_events=True)
    assert vm.get_cell(2, 3) == 9
    assert vm.last_termination_class == "success"


def test_event_methods():
    vm = Vm()
    vm.run_with_events(MODULE, "Main")  # no Workbook_Open: only the macro runs
    assert vm.last_termination_class == "success"
    with pytest.raises(RuntimeError, match="Sub 'Nope' not found"):
        vm.run_with_events(MODULE, "Nope")
    for call in (lambda: vm.run_event("Sub (", "Workbook_Open"),
                 lambda: vm.run_worksheet_change("Sub (", "A1")):
        with pytest.raises(SyntaxError):
            call()
        assert vm.last_termination_class == "parse_error"
    with pytest.raises(ValueError, match="^timeout_ms must be greater than zero$"):
        vm.run_event(MODULE, "Workbook_Open", timeout_ms=0)
    assert vm.last_termination_class == "parse_error"
