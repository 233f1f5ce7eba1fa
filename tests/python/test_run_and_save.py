"""Vm.run_and_save: the macro, the recalculation with its spills and the save run on a working copy
that the Vm takes over only when all three succeeded; every failure leaves the Vm's cells, its
cached program and an existing target as they were."""
import os
import threading

import pytest

import vorpane
from vorpane import ReadCancellation, Vm

# The change handler shows which program the Vm has cached: set_cell(trigger_events=True) runs it.
HANDLER = """Sub Worksheet_Change(ByVal Target As Range)
  Range("Z1").Value = "{tag}"
End Sub
"""
WRITE = HANDLER.format(tag="new") + """Sub Main()
  Range("A1").Value = 3
  Range("A2").Value = "text"
  Range("B1").Formula2 = "=SEQUENCE(3, 1, 10)"
End Sub
Sub Loop()
  Range("A1").Value = "partial"
  Do: Loop
End Sub
Sub Bad()
  Range("A1").Value = "partial"
  x = 1 / 0
End Sub
"""
CELLS = {(1, 1): 3, (2, 1): "text", (1, 2): 10, (2, 2): 11, (3, 2): 12}


def leftovers(directory):
    return [n for n in os.listdir(directory) if ".vorpane-tmp-" in n]


def cached_tag(vm):
    vm.set_cell(9, 9, 1, trigger_events=True)
    return vm.get_cell(1, 26)


@pytest.mark.parametrize("name", ["out.xlsx", "out.xlsm", "out.ods", "out.ODS", "out.Ods"])
def test_success_saves_the_spilled_copy_and_takes_it_over(tmp_path, name):
    vm = Vm()
    target = tmp_path / name
    vm.run_and_save(WRITE, "Main", str(target))
    assert vm.last_termination_class == "success"
    assert {k: vm.get_cell(*k) for k in CELLS} == CELLS
    loaded = vorpane.load_workbook(str(target))
    assert {k: loaded.get_cell(*k) for k in CELLS} == CELLS
    assert sorted(os.listdir(tmp_path)) == [name]
    assert cached_tag(vm) == "new"  # the program parsed by the call is now the Vm's


@pytest.mark.parametrize("macro, target, timeout, exc, message, outcome", [
    ("Main", "out.xlsx", 0, ValueError, "timeout_ms must be greater than zero", None),
    ("Main", "out.xlsx", None, SyntaxError, None, "parse_error"),
    ("Bad", "out.xlsx", None, RuntimeError, "Division by zero", "runtime_error"),
    ("Loop", "out.xlsx", 50, TimeoutError, None, "timeout"),
    ("Main", "out.txt", None, OSError, "unsupported output extension; use .xlsx, .xlsm, or .ods", "io_error"),
])
def test_failures_leave_the_vm_and_the_target_as_they_were(tmp_path, macro, target, timeout, exc, message,
                                                           outcome):
    vm = Vm()
    vm.run(HANDLER.format(tag="old") + "Sub Setup()\n  Range(\"A1\").Value = \"before\"\nEnd Sub\n", "Setup")
    path = tmp_path / target
    old = b"PK\x03\x04 not touched"
    path.write_bytes(old)
    source = "Sub Main(" if exc is SyntaxError else WRITE
    if exc is TimeoutError:
        vm.set_budgets(max_instructions=None)  # an empty loop may reach the instruction limit first
    with pytest.raises(exc) as info:
        vm.run_and_save(source, macro, str(path), timeout_ms=timeout)
    if message is not None:
        assert info.value.args == (message,)
    if exc is TimeoutError:
        assert str(info.value).startswith("TIMEOUT:")
    assert vm.last_termination_class == outcome
    assert vm.get_range("A1:B3") == [["before", None], [None, None], [None, None]]
    assert path.read_bytes() == old and leftovers(tmp_path) == []
    assert cached_tag(vm) == "old"


def test_cancelled_recalculation(tmp_path):
    vm = Vm()
    cancel = ReadCancellation()
    vm.set_cancellation(cancel)
    cancel.cancel()  # a macro without loops never looks at the handle; the recalculation does
    with pytest.raises(RuntimeError) as info:
        vm.run_and_save(WRITE, "Main", str(tmp_path / "out.xlsx"))
    assert info.value.args == ("CANCELED: workbook recalculation was canceled",)
    assert vm.last_termination_class == "canceled"
    assert vm.get_cell(1, 1) is None and os.listdir(tmp_path) == []


def test_cancelled_save(tmp_path):
    # The handle is cancelled once the writer's temporary file exists, so the run and the
    # recalculation are over; a sheet large enough keeps the writer busy meanwhile.
    vm = Vm()
    cancel = ReadCancellation()
    vm.set_cancellation(cancel)
    vm.set_range("A1:T20000", [[r * 20 + c for c in range(20)] for r in range(20000)])
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"old")
    done = threading.Event()

    def cancel_when_writing():
        while not done.is_set():
            if leftovers(tmp_path):
                cancel.cancel()
                return

    watcher = threading.Thread(target=cancel_when_writing)
    watcher.start()
    try:
        with pytest.raises(OSError) as info:
            vm.run_and_save("Sub Main()\n  Range(\"A1\").Value = -1\nEnd Sub\n", "Main", str(target))
    finally:
        done.set()
        watcher.join()
    assert str(info.value).startswith("CANCELED: workbook save was canceled")
    assert vm.last_termination_class == "io_error"
    assert vm.get_cell(1, 1) == 0 and vm.get_cell(2, 1) == 20
    assert target.read_bytes() == b"old" and leftovers(tmp_path) == []
