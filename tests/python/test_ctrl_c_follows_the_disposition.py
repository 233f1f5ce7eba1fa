"""Ctrl-C does what the process chose for SIGINT: ignored, it stops nothing; left to the system, it
ends the process; Python's default handler stops the call with KeyboardInterrupt; a handler of the
program's own runs during the call, on the calling thread, and stops the call only when it raises,
with its own exception.

Each case runs in a child that sets its own disposition, then starts the call and has a helper
process send it SIGINT while the call runs. A profile hook notes how the call ended (returned, or
raised from inside) and the handler notes whether the call was still running when it ran, so the
tests see the order of events and no timing figure."""
import json
import os
import signal
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import json, os, signal, subprocess, sys, vorpane

    disposition, call, target = sys.argv[1], sys.argv[2], sys.argv[3]

    class Stop(Exception):
        pass

    running = False
    handled = []  # per handler run: whether the call was still running

    def own_handler(signum, frame):
        handled.append(running)
        if disposition == "raises":
            raise Stop("the program's own stop")

    signal.signal(signal.SIGINT, {"ignore": signal.SIG_IGN, "system": signal.SIG_DFL,
                                  "default": signal.default_int_handler}.get(disposition, own_handler))

    ROWS = 250000
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    if call == "run":
        vm.set_range("A1:A100000", [[i % 10] for i in range(100000)])
    elif call == "recalculate":
        vm.set_range("A1:A20000", [[i % 10] for i in range(20000)])
        vm.set_cell_formula_batch({(r, 2): "=SUMPRODUCT($A$1:$A$20000*(A" + str(r) + ">=0))" for r in range(1, 3001)})
    elif call == "save_workbook":
        vm.run('Sub Fill()\\nRange("A1:T120000").Value = 1.5\\nEnd Sub\\n', "Fill")
    else:
        if call == "cells_df":
            import pandas  # its first import is not part of the read
        vm.run('Sub Fill()\\nRange("A1:D' + str(ROWS) + '").Value = 0.5\\nEnd Sub\\n', "Fill")

    def make_call():
        if call == "run":
            vm.run('Sub Spin()\\nDim i As Long, s As Double\\nFor i = 1 To 300\\n'
                   '  s = s + WorksheetFunction.Sum(Range("A1:A100000"))\\nNext\\n'
                   'Range("C1").Value = s\\nEnd Sub\\n', "Spin", timeout_ms=600000)
            return vm.get_cell(1, 3) == 300 * 450000
        if call == "recalculate":
            vm.recalculate()
            return vm.get_cell(3000, 2) == 2000 * 45
        if call == "save_workbook":
            vm.save_workbook(target)
            return os.path.exists(target)
        if call == "get_range":
            return len(vm.get_range("A1:D" + str(ROWS))) == ROWS
        if call == "iter_rows":
            return len(vm.iter_rows()) == ROWS
        if call == "iter_cols":
            return len(vm.iter_cols()[0]) == ROWS
        if call == "get_sheet":
            return len(vm.get_sheet("Sheet1")) == 4 * ROWS
        if call == "cells":
            return len(vm.cells()) == 4 * ROWS
        if call == "cells_df":
            return vm.cells_df().shape == (ROWS, 4)
        if call == "snapshot":
            return len(vm.snapshot()["sheets"]["sheet1"]) == 4 * ROWS

    ended_by = []  # the profile event that ended the call: c_return, or c_exception when it raised

    def profile(frame, event, arg):
        global running
        if event in ("c_call", "c_return", "c_exception") and getattr(arg, "__name__", None) == call:
            running = event == "c_call"
            if event != "c_call":
                ended_by.append(event)

    # The helper sends the signal once it is told the call starts, after a moment for long work to
    # be well under way.
    helper = subprocess.Popen(["sh", "-c", 'read go; sleep "$1"; kill -INT "$2"', "sh",
                               "0" if call not in ("run", "recalculate", "save_workbook") else "0.3",
                               str(os.getpid())], stdin=subprocess.PIPE)
    helper.stdin.write(b"go\\n")
    helper.stdin.flush()
    sys.setprofile(profile)
    try:
        whole = make_call()
        outcome = "returned"
    except KeyboardInterrupt:
        whole, outcome = None, "KeyboardInterrupt"
    except Stop as e:
        whole, outcome = None, "Stop: " + str(e)
    sys.setprofile(None)
    helper.wait()
    print(json.dumps({"outcome": outcome, "whole": whole, "ended_by": ended_by, "handled": handled,
                      "saved": os.path.exists(target)}), flush=True)
""")


def run_child(tmp_path, disposition, call):
    target = str(tmp_path / "out.xlsx")
    child = subprocess.run([sys.executable, "-c", CHILD, disposition, call, target],
                           capture_output=True, text=True, timeout=300)
    return child, target


CALLS = ["run", "recalculate", "save_workbook", "get_range", "iter_rows"]


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("disposition, outcome, whole, handled", [
    # Ignored: the call runs to its end as if nothing came.
    ("ignore", "returned", True, []),
    # A handler that returns runs while the call runs, and the call goes on to its end.
    ("returns", "returned", True, [True]),
    # Python's default handler, and a handler that raises: the call stops with the exception.
    ("default", "KeyboardInterrupt", None, []),
    ("raises", "Stop: the program's own stop", None, [True]),
])
def test_sigint_during_a_long_call_follows_the_disposition(tmp_path, call, disposition, outcome, whole, handled):
    child, _ = run_child(tmp_path, disposition, call)
    assert child.returncode == 0, child.stderr
    seen = json.loads(child.stdout)
    assert (seen["outcome"], seen["whole"], seen["handled"]) == (outcome, whole, handled), seen
    # A stop is raised from inside the call, not after it returned; nothing half-saved is left.
    assert seen["ended_by"] == ["c_return" if outcome == "returned" else "c_exception"], seen
    if call == "save_workbook":
        assert seen["saved"] == (outcome == "returned")


@pytest.mark.parametrize("call", ["run", "get_range"])
def test_sigint_left_to_the_system_ends_the_process(tmp_path, call):
    child, _ = run_child(tmp_path, "system", call)
    assert child.returncode == -signal.SIGINT, (child.stdout, child.stderr)
    assert child.stdout == ""


@pytest.mark.parametrize("call", ["iter_cols", "get_sheet", "cells", "cells_df", "snapshot"])
def test_every_long_read_into_python_stops_inside_for_a_raising_handler(tmp_path, call):
    if call == "cells_df":
        pytest.importorskip("pandas")
    child, _ = run_child(tmp_path, "raises", call)
    assert child.returncode == 0, child.stderr
    seen = json.loads(child.stdout)
    assert seen["outcome"] == "Stop: the program's own stop" and seen["handled"] == [True], seen
    assert seen["ended_by"] == ["c_exception"], seen
