"""Ctrl-C stops long calls: a child process starts one, receives SIGINT a moment later and reports
what it saw. The call stops soon after the signal, as a cancellation stops it, with KeyboardInterrupt
in the calling thread, and the Vm is usable after."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import vorpane

# Each pass sums a large block, so the loop outlasts its deadline long before it meets the
# instruction budget.
LOOP = 'Sub Spin()\n  Dim s\n  Do\n    s = WorksheetFunction.Sum(Range("A1:A100000"))\n  Loop\nEnd Sub\n'

CHILD = textwrap.dedent("""
    import sys, time, vorpane
    LOOP = %(loop)r
    vm = vorpane.Vm()
    call = sys.argv[1]
    vm.set_range("A1:A100000", [[i] for i in range(100000)])
    if call == "recalculate":
        # Many formulas, each over the whole block.
        vm.set_cell_formula_batch({(r, 2): "=SUMPRODUCT($A$1:$A$100000*(A" + str(r) + ">0))" for r in range(1, 20001)})
    if call == "diagnose":
        vm.save_workbook(sys.argv[2])
    print("ready", flush=True)
    start = time.monotonic()
    try:
        if call == "run":
            vm.run(LOOP, "Spin", timeout_ms=20000)
        elif call == "run_and_save":
            vm.run_and_save(LOOP, "Spin", sys.argv[2], timeout_ms=20000)
        elif call == "recalculate":
            vm.recalculate()
        elif call == "diagnose":
            vorpane.diagnose_macro(LOOP, "Spin", sys.argv[2], timeout_ms=20000)
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    print("after", round(time.monotonic() - start, 3), flush=True)
    vm.set_cell(1, 5, 7)
    print("usable", vm.get_cell(1, 5), flush=True)
""") % {"loop": LOOP}


@pytest.mark.parametrize("call", ["run", "run_and_save", "recalculate", "diagnose"])
def test_sigint_stops_the_call_with_keyboard_interrupt(tmp_path, call):
    target = str(tmp_path / ("out.xlsx" if call == "run_and_save" else "book.xlsx"))
    env = dict(os.environ)
    child = subprocess.Popen([sys.executable, "-c", CHILD, call, target], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    assert child.stdout.readline().strip() == "ready"
    time.sleep(1.0)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    stopped = time.monotonic() - sent
    lines = out.split()
    assert "interrupted" in lines, (out, err)
    assert "usable" in out and out.strip().endswith("7"), (out, err)
    # Well under the run's own 20 s deadline: the signal stopped it (the bound is loose for slow machines;
    # the call itself polls as often as a cancellation does).
    assert stopped < 5, stopped
    if call == "run_and_save":
        assert not os.path.exists(target)  # nothing half-written


def test_a_vm_without_signal_keeps_running_normally():
    vm = vorpane.Vm()
    vm.run("Sub A()\nx = 1\nEnd Sub\n", "A")
    assert vm.last_termination_class == "success"
