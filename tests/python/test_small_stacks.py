"""Work on a thread with a small stack: every recursive walk stops before the stack runs out, with a
message that names the stack (the same work succeeds on the main thread, so the input is not at
fault), and never a nesting depth the input does not reach or a call-depth budget of 0."""
import subprocess
import sys
import threading
import zipfile

import pytest

import vorpane
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NOT_ENOUGH_STACK = "not enough stack to run on this thread"


def on_small_stack(call, size=256 * 1024):
    """call() on a thread with a stack of `size` bytes: its result, or the exception it raised."""
    outcome = []

    def run():
        try:
            outcome.append(call())
        except Exception as e:  # handed to the test
            outcome.append(e)

    previous = threading.stack_size(size)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    return outcome[0]


def nested(depth, open_, inner, close):
    return open_ * depth + inner + close * depth


def macro(expression):
    return f'Sub T()\nx = {expression}\nRange("A1").Value = x\nEnd Sub'


def test_deep_formulas_and_macros_fail_cleanly():
    # Each is nested less deeply than its limit allows (256 formula levels, 200 statement levels,
    # 1000 expression levels): only the stack stops it.
    calls = [
        lambda: vorpane.Vm().set_cell_formula(1, 1, "=" + nested(250, "(", "1", ")")),
        lambda: vorpane.Vm().set_cell_formula(1, 1, "=" + nested(250, "SUM(", "1", ")")),
        lambda: vorpane.run_macro(macro(nested(195, "(", "1", ")")), "T"),
        lambda: vorpane.run_macro(macro("Not " * 990 + "1"), "T"),
        lambda: vorpane.run_macro(macro("1" + " + 1" * 990), "T"),
    ]
    for call in calls:
        got = on_small_stack(call)
        assert type(got) is RuntimeError and str(got) == NOT_ENOUGH_STACK, got
        call()  # the main thread has the room


TINY_STACK_SCRIPT = """
import threading, vorpane
calls = [lambda: vorpane.run_macro('Sub T()\\nRange("A1").Value = 1\\nEnd Sub', "T"),
         lambda: vorpane.Vm().set_cell_formula(1, 1, "=1+2")]
for call in calls:
    got = []
    def run():
        try:
            got.append(call())
        except Exception as e:
            got.append(e)
    threading.stack_size(64 * 1024)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(type(got[0]).__name__, got[0])
"""


def test_a_thread_without_room_is_told_so():
    # No statement nests and no procedure calls another: the thread's stack is all there is to
    # blame. A process of its own: a thread may otherwise be given a larger stack another left.
    out = subprocess.run([sys.executable, "-c", TINY_STACK_SCRIPT], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == [f"RuntimeError {NOT_ENOUGH_STACK}"] * 2


def workbook(path, formula):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>1</v></c>'
                   f'<c r="B1"><f>{formula}</f><v>0</v></c></row></sheetData></worksheet>')
    return str(path)


# The load parses a formula on the loading thread, which has the room; what is left deep for the
# recalculation is the evaluation: a nest of calls, not of parentheses (they leave no node).
@pytest.mark.parametrize("formula, deep", [(nested(250, "(", "A1", ")"), False),
                                           (nested(250, "SUM(", "A1", ")"), True)])
def test_recalculating_a_deep_loaded_formula(tmp_path, formula, deep):
    vm = vorpane.load_workbook(workbook(tmp_path / "deep.xlsx", formula))
    vm.set_cell(1, 1, 5)
    got = on_small_stack(vm.recalculate)
    if deep:
        assert type(got) is RuntimeError and str(got) == NOT_ENOUGH_STACK
        # The failure is no verdict on the formula: with room, it recalculates.
        vm.recalculate()
    else:
        assert got is None
    assert vm.get_cell(1, 2) == 5
